// The toolkit started on the headless display with the default skin linked into the test
// program as a deliverable links it, and every toolkit message kept.
#pragma once

#include "WindowFixture.h"
#include "registerDefaultSkin.h"

#include "qx/gp/TextConversion.h"
#include "qx/qwl/Init.h"
#include "qx/qwl/Messages.h"
#include "qx/qwl/StyleManager.h"
#include "qx/uia/AppModule.h"

#include "win/Resources.h"

#include <string>
#include <vector>

namespace skintest
{
inline constexpr const char* kSheetName = "DefaultStyles.txt";

class DefaultSkinFixture : public uiatest::WindowFixture
{
protected:
    void SetUp() override
    {
        uiatest::WindowFixture::SetUp();
        module = QX::UIA::AppModule::getInstance()->getInstanceHandle();
        registerDefaultSkin(module);
        ASSERT_TRUE(QX::QWL::init(QX::QWL::kVersion, 0x000F0001));
        listener = QX::QWL::addMessageListener([this](const QX::GP::String& text)
                                               { messages.push_back(text); });
    }
    void TearDown() override
    {
        QX::QWL::removeMessageListener(listener);
        QX::QWL::exit();
        qxwin::removeResources(module);
        uiatest::WindowFixture::TearDown();
    }

    void loadSheet() { QX::QWL::StyleManager::get()->setStyleSheet(kSheetName); }

    // The messages, one a line, for a failure's report.
    std::string messageText() const
    {
        std::string all;
        for (const QX::GP::String& message : messages)
        {
            std::string line;
            QX::GP::toUtf8(line, QX::GP::WideTextRef(message));
            all += line + "\n";
        }
        return all;
    }

    // The bytes of a linked resource of the module, empty when there is none.
    std::string resourceText(const char* type, const char* name) const
    {
        HRSRC found = FindResourceA(module, name, type);
        if (!found)
            return {};
        const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
        return std::string(bytes, SizeofResource(module, found));
    }

    HMODULE module = nullptr;
    int listener = 0;
    std::vector<QX::GP::String> messages;
};
} // namespace skintest
