// The control panel in the default skin, through the views harness (the real driver on the
// virtual clock, the embedded resources): both pages show without a toolkit message with the
// device and without it, and every text of a shown label or button fits inside it, so no text is
// clipped or shortened. QX_VIEWS_PNG_DIR keeps the pages as pictures.
#include "ViewsHarness.h"

#include "cplviews/ControlPanel.h"

#include "qx/gp/TextConversion.h"
#include "qx/qwl/DrawnTextPanel.h"
#include "qx/qwl/Window.h"

#include <gtest/gtest.h>

#include <string>

namespace viewstest
{
namespace
{
std::string narrow(const QX::GP::String& text)
{
    std::string out;
    QX::GP::toUtf8(out, QX::GP::WideTextRef(text));
    return out;
}

class PanelSkinTest : public ::testing::Test
{
protected:
    void start(bool plugged)
    {
        tHarnessOptions options;
        options.makeRoot = [](QX::UIA::WindowBase& owner, AudioClient::Device* client)
        { return ControlPanel::create(&owner, client); };
        options.windowCreated = [](QX::QWL::Widget& root)
        { static_cast<ControlPanel&>(root).initialize(); };
        // The client reports the device it finds at connection, before the panel exists.
        options.deviceChanged = [this]
        {
            if (harness.root())
                static_cast<ControlPanel&>(*harness.root()).refreshFromDevice();
        };
        options.pluggedAtStart = plugged;
        ASSERT_TRUE(harness.start(options));
        ASSERT_TRUE(harness.defaultSheetLoaded());
        harness.ticks(30);
    }

    // Every drawn text panel with a text, below the widget, that is narrower or lower than its
    // text with its margins.
    void expectTextsFit(const QX::QWL::Widget& widget, const char* page)
    {
        if (!widget.isVisible() || !(widget.getFlags() & QX::QWL::Widget::eFlag_Drawn))
            return;
        if (const auto* panel = dynamic_cast<const QX::QWL::DrawnTextPanel*>(&widget))
        {
            const QX::GP::String& text = panel->getText();
            if (!text.empty())
            {
                ++texts;
                EXPECT_GE(panel->getWidth(), panel->getTextWidth(text))
                    << page << ": \"" << narrow(text) << "\" in " << narrow(widget.getId().get());
                EXPECT_GE(panel->getHeight(), panel->getTextHeight(text))
                    << page << ": \"" << narrow(text) << "\" in " << narrow(widget.getId().get());
            }
        }
        for (const QX::QWL::Widget::Ptr& child : widget.getChildren())
            expectTextsFit(*child, page);
    }

    std::string messageText() const
    {
        std::string all;
        for (const QX::GP::String& message : harness.toolkitMessages())
            all += narrow(message) + "\n";
        return all;
    }

    ViewsHarness harness;
    int texts = 0;
};

TEST_F(PanelSkinTest, BothPagesWithTheDeviceShowWithoutAMessageAndFitTheirTexts)
{
    start(true);
    harness.saveShot("skin-audio-settings");
    expectTextsFit(*harness.root(), "Audio Settings");
    ASSERT_TRUE(harness.click(u"btnDiagnostics"));
    harness.ticks(30);
    harness.saveShot("skin-diagnostics");
    expectTextsFit(*harness.root(), "Diagnostics");
    EXPECT_GT(texts, 30);
    EXPECT_TRUE(harness.toolkitMessages().empty()) << messageText();
}

TEST_F(PanelSkinTest, BothPagesWithoutADeviceShowWithoutAMessageAndFitTheirTexts)
{
    start(false);
    harness.saveShot("skin-audio-settings-no-device");
    expectTextsFit(*harness.root(), "Audio Settings");
    ASSERT_TRUE(harness.click(u"btnDiagnostics"));
    harness.ticks(30);
    harness.saveShot("skin-diagnostics-no-device");
    expectTextsFit(*harness.root(), "Diagnostics");
    ASSERT_TRUE(harness.click(u"btnAbout"));
    harness.ticks(5);
    harness.saveShot("skin-about");
    expectTextsFit(*harness.root(), "About");
    EXPECT_TRUE(harness.toolkitMessages().empty()) << messageText();
}
} // namespace
} // namespace viewstest
