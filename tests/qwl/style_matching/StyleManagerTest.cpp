// The style manager: its built-in sheet, choosing the active sheet by name, and forgetting
// widgets.
#include "StyleDump.h"
#include "TestWidget.h"

#include "qx/qwl/Init.h"
#include "qx/qwl/ManagerContainer.h"
#include "qx/qwl/StyleManager.h"
#include "qx/qwl/StyleSheet.h"

#include "win/Resources.h"

#include <gtest/gtest.h>

using QXTest::TestWidget;

namespace
{
class StyleManagerTest : public testing::Test
{
protected:
    // Each test starts the toolkit and, on tear-down, stops it and removes the resources it added.
    void SetUp() override { ASSERT_TRUE(QX::QWL::init(QX::QWL::kVersion, 0x000F0001)); }
    void TearDown() override
    {
        QX::QWL::exit();
        qxwin::removeResources(nullptr);
    }

    // The property is looked up in the active sheet, giving 0 when it is absent or holds no u32,
    // as for margin below.
    static QX::GP::u32 color(const TestWidget& widget, const char* name)
    {
        const QX::QWL::Property* property =
            QX::QWL::StyleManager::get()->getActiveStyleSheet()->findProperties(
                widget, QX::QWL::InternedString(name));
        return property && property->get<QX::GP::u32>() ? *property->get<QX::GP::u32>() : 0;
    }
};

TEST_F(StyleManagerTest, TheBuiltInSheetIsActiveAfterStartUp)
{
    QX::QWL::StyleManager* manager = QX::QWL::StyleManager::get();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager, QX::QWL::ManagerContainer::instance()->getStyleManager());
    EXPECT_EQ(manager->getActiveName(), "");

    // The built-in text is parsed here apart from the manager, only to compare its rules.
    QX::QWL::StyleParser2 parser;
    ASSERT_TRUE(parser.processString(QX::QWL::StyleManager::getBuiltInText()));
    EXPECT_EQ(QXTest::dumpRules(parser.getRules()),
              (std::vector<std::string>{"L1 * {background-color=uFFC0C0C0/6; "
                                        "background-border-color=uFF808080/6; "
                                        "foreground-color=uFF000000/6}",
                                        "L8 *:down {background-color=uFFB0B0B0/6}",
                                        "L13 *:over {background-color=uFFD0D0D0/6}",
                                        "L18 Bar {background-color=uFF202020/6}"}));

    TestWidget panel(u"Panel");
    // A Panel matches only the * rules; over brings in *:over, which at 0x100 outweighs *.
    EXPECT_EQ(color(panel, "background-color"), 0xFFC0C0C0u);
    EXPECT_EQ(color(panel, "background-border-color"), 0xFF808080u);
    EXPECT_EQ(color(panel, "margin"), 0u);
    panel.over = true;
    EXPECT_EQ(color(panel, "background-color"), 0xFFD0D0D0u);
    // ":down" is written first and wins the tie with ":over".
    panel.down = true;
    EXPECT_EQ(color(panel, "background-color"), 0xFFB0B0B0u);
    TestWidget bar(u"Bar");
    // The Bar type's weight of 1 beats *, but once the bar is over, a state rule at 0x100 beats
    // Bar.
    EXPECT_EQ(color(bar, "background-color"), 0xFF202020u);
    bar.over = true;
    EXPECT_EQ(color(bar, "background-color"), 0xFFD0D0D0u);
}

TEST_F(StyleManagerTest, SetStyleSheetLoadsANewNameOnly)
{
    const std::string first = "*{background-color: #010203}";
    qxwin::addResource(nullptr, "STYLESHEET", "DefaultStyles.txt", first.data(), first.size());
    QXTest::MessageRecorder recorder;
    QX::QWL::StyleManager* manager = QX::QWL::StyleManager::get();
    TestWidget panel(u"Panel");
    // Before setStyleSheet the built-in sheet answers, even though DefaultStyles.txt already
    // exists as a resource.
    EXPECT_EQ(color(panel, "background-color"), 0xFFC0C0C0u);

    manager->setStyleSheet("DefaultStyles.txt");
    EXPECT_EQ(manager->getActiveName(), "DefaultStyles.txt");
    EXPECT_EQ(color(panel, "background-color"), 0xFF010203u);

    const std::string second = "*{background-color: #040506}";
    qxwin::addResource(nullptr, "STYLESHEET", "DefaultStyles.txt", second.data(), second.size());
    // The same name again loads nothing, so the replaced resource text is not seen.
    manager->setStyleSheet("DefaultStyles.txt");
    EXPECT_EQ(color(panel, "background-color"), 0xFF010203u);

    // A missing sheet keeps the styles and is reported.
    manager->setStyleSheet("Missing.txt");
    EXPECT_EQ(color(panel, "background-color"), 0xFF010203u);
    // The recorder collects reported messages; the only one is the failed load.
    EXPECT_EQ(recorder.messages(),
              (std::vector<std::string>{"QWL::ManagerContainer::getResourceStream - can't load "
                                        "linked resource Missing.txt"}));
}

TEST_F(StyleManagerTest, ForgettingAWidgetDropsItsCandidates)
{
    QX::QWL::StyleManager* manager = QX::QWL::StyleManager::get();
    TestWidget widget(u"Panel");
    EXPECT_EQ(color(widget, "background-color"), 0xFFC0C0C0u);
    // The assignment keeps the address, so the Panel's list, holding only the * rules, still
    // serves the Bar.
    widget = TestWidget(u"Bar");
    EXPECT_EQ(color(widget, "background-color"), 0xFFC0C0C0u);
    manager->forgetWidget(&widget);
    // After forgetting, the Bar rule is a candidate again.
    EXPECT_EQ(color(widget, "background-color"), 0xFF202020u);
}
} // namespace
