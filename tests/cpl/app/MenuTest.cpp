// The menu bar: its entries, the manuals of the Help menu, and the File and View entries that
// toggle the preferences with their check marks.
#include "ProgramFixture.h"

#include "cplapp/ControlPanelCommands.h"
#include "cplapp/WebPages.h"

#include "qx/qwl/Popup.h"

#include "ui/HeadlessBackend.h"
#include "win/Window.h"

#include <cstdio>

namespace cpltest
{
namespace
{
using namespace ControlPanelCommands;
using QX::Registry::Value;

class MenuTest : public ProgramFixture
{
};

const tMenuEntry kFile = {"&File",
                          0,
                          false,
                          {{"Enable auto start on login", 40000},
                           {"Hide Window on Startup", 40001},
                           {"-", 0},
                           {"E&xit", 30002}}};
const tMenuEntry kView = {"&View", 0, false, {{"Show Tooltips", 40028}}};
const std::vector<tMenuEntry> kHelpEnd = {{"Visit Kelvane Audio 2 on the web", 40003},
                                          {"Visit the Knowledge Base", 40004},
                                          {"-", 0},
                                          {"&About Kelvane Audio 2 Control Panel", 30003}};

std::string manualName(int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "manual%02d.pdf", index);
    return name;
}

TEST_F(MenuTest, TheBarHoldsFileViewAndHelpWithTheManualsFirst)
{
    std::vector<std::string> many;
    std::vector<tMenuEntry> twenty;
    for (int index = 1; index <= 25; ++index)
    {
        many.push_back(manualName(index));
        if (index <= 20)
            twenty.push_back({manualName(index), static_cast<u32>(40004 + index)});
    }
    const struct
    {
        const char* name;
        std::vector<std::string> files;
        std::vector<tMenuEntry> manuals;
    } cases[] = {
        {"no Documentation folder", {}, {}},
        {"no manuals in it", {"readme.txt"}, {}},
        {"two manuals and a text",
         {"Manual.pdf", "Quick Start.pdf", "readme.txt"},
         {{"Manual.pdf", 40005}, {"Quick Start.pdf", 40006}}},
        // The twenty-first would take the command of "Show Control Panel".
        {"twenty-five manuals", many, twenty},
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        if (!entry.files.empty())
            addManuals(entry.files);
        ASSERT_TRUE(startProgram());
        std::vector<tMenuEntry> help;
        if (!entry.manuals.empty())
        {
            // No string table ships: the key is the submenu's title.
            help.push_back({"Open Manual", 0, false, entry.manuals});
            help.push_back({"-", 0});
        }
        help.insert(help.end(), kHelpEnd.begin(), kHelpEnd.end());
        EXPECT_EQ(menuBar(), (std::vector<tMenuEntry>{kFile, kView, {"&Help", 0, false, help}}));
        EXPECT_EQ(app()->getDocuments().size(), entry.manuals.size());
        endProgram();
        std::filesystem::remove_all(m_drive.native("Mirolan"));
    }
}

TEST_F(MenuTest, AManualAndTheWebPagesOpenThroughTheShell)
{
    addManuals({"Manual.pdf", "Quick Start.pdf"});
    ASSERT_TRUE(startProgram());
    chooseFromMenuBar(2, 40006);
    chooseFromMenuBar(2, CMD_VISIT_WEB);
    chooseFromMenuBar(2, CMD_KNOWLEDGE_BASE);
    // An id past the manuals opens nothing.
    sendCommand(40007);
    const auto requests = qxui::headless().shellRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(narrow(requests[0].file).find("Quick Start.pdf"), std::string::npos)
        << narrow(requests[0].file);
    EXPECT_EQ(narrow(requests[1].file), ControlPanelWebPages::kProductPage);
    EXPECT_EQ(narrow(requests[2].file), ControlPanelWebPages::kKnowledgeBase);
    // Both addresses are the build's settings, and real ones.
    EXPECT_EQ(std::string(ControlPanelWebPages::kProductPage).rfind("https://", 0), 0u);
    EXPECT_EQ(std::string(ControlPanelWebPages::kKnowledgeBase).rfind("https://", 0), 0u);
}

TEST_F(MenuTest, AutostartWritesTheQuotedProgramPathAndItsCheckFollowsThePresence)
{
    ASSERT_TRUE(startProgram());
    chooseFromMenuBar(0, 0);
    EXPECT_FALSE(isChecked(CMD_AUTOSTART));

    chooseFromMenuBar(0, CMD_AUTOSTART);
    const std::optional<Value> value = getValue(kRunKey, kTitle);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type(), QX::Registry::ValueType::String);
    const std::u16string data = value->toString().value_or(u"");
    ASSERT_GE(data.size(), 3u);
    EXPECT_EQ(data.front(), u'"');
    EXPECT_EQ(data.back(), u'"');
    EXPECT_NE(data.find(u"cpl_app_tests"), std::u16string::npos) << narrow(data);
    chooseFromMenuBar(0, 0);
    EXPECT_TRUE(isChecked(CMD_AUTOSTART));

    chooseFromMenuBar(0, CMD_AUTOSTART);
    EXPECT_FALSE(getValue(kRunKey, kTitle));
    chooseFromMenuBar(0, 0);
    EXPECT_FALSE(isChecked(CMD_AUTOSTART));

    // Another program put something else under the name: the check is on all the same, and
    // the toggle removes it.
    putValue(kRunKey, kTitle, Value::fromDword(7));
    chooseFromMenuBar(0, 0);
    EXPECT_TRUE(isChecked(CMD_AUTOSTART));
    chooseFromMenuBar(0, CMD_AUTOSTART);
    EXPECT_FALSE(getValue(kRunKey, kTitle));
}

TEST_F(MenuTest, HideOnStartupTogglesTheDwordAndItsCheck)
{
    ASSERT_TRUE(startProgram());
    const bool expected[] = {true, false, true};
    for (bool minimized : expected)
    {
        chooseFromMenuBar(0, CMD_HIDE_ON_STARTUP);
        EXPECT_EQ(getValue(kProgramKey, u"StartMinimized"), Value::fromDword(minimized ? 1 : 0));
        chooseFromMenuBar(0, 0);
        EXPECT_EQ(isChecked(CMD_HIDE_ON_STARTUP), minimized);
        // The window itself stays as it is.
        EXPECT_TRUE(shownOnScreen());
    }
}

TEST_F(MenuTest, TheTooltipToggleActsAtOnceOnTheHoverHelp)
{
    ASSERT_TRUE(startProgram());
    HelpManager& help = window()->getRootPanel()->getHelpManager();
    QX::QWL::Widget* row = harness().find(u"barProcessingRow3");
    const QX::QWL::Widget* tip = harness().find(u"labelToolTip");
    ASSERT_TRUE(row && tip);
    // What the pane does while the pointer rests on a control with help.
    const auto hover = [&]
    {
        help.showHelp(row, u"USB Buffer");
        // Two of the panel's timer periods: the delay runs out in one of them.
        harness().ticks(2 * ControlPanel::kPollTicks + 1);
        return tip->hasFlags(QX::QWL::Widget::eFlag_Drawn);
    };
    ASSERT_TRUE(hover());

    // Off while the tooltip shows: it goes at once and does not come back.
    chooseFromMenuBar(1, CMD_SHOW_TOOLTIPS);
    EXPECT_EQ(getValue(kProgramKey, u"ShowTooltips"), Value::fromDword(0));
    EXPECT_FALSE(tip->hasFlags(QX::QWL::Widget::eFlag_Drawn));
    EXPECT_FALSE(hover());
    chooseFromMenuBar(1, 0);
    EXPECT_FALSE(isChecked(CMD_SHOW_TOOLTIPS));

    chooseFromMenuBar(1, CMD_SHOW_TOOLTIPS);
    EXPECT_EQ(getValue(kProgramKey, u"ShowTooltips"), Value::fromDword(1));
    EXPECT_TRUE(hover());
    chooseFromMenuBar(1, 0);
    EXPECT_TRUE(isChecked(CMD_SHOW_TOOLTIPS));
}

TEST_F(MenuTest, OpeningAMenuClosesTheViewsDropDownUnlessAboutShows)
{
    const struct
    {
        const char* name;
        bool about;
        bool popupStays;
    } cases[] = {
        {"the tabs showing", false, false},
        {"About showing", true, true},
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(startProgram());
        if (entry.about)
            chooseFromMenuBar(2, CMD_ABOUT);
        ASSERT_EQ(window()->getRootPanel()->isAboutVisible(), entry.about);
        // A drop-down of the views, open in the pane's popup layer.
        QX::QWL::Widget* owner = harness().find(u"menuSampleRate");
        ASSERT_NE(owner, nullptr);
        owner->addChild(std::make_shared<QX::QWL::Popup>(true), u"openDropDown");
        harness().tick();
        ASSERT_EQ(window()->getPopups().size(), 1u);
        chooseFromMenuBar(0, 0);
        EXPECT_EQ(window()->getPopups().size(), entry.popupStays ? 1u : 0u);
        EXPECT_EQ(harness().find(u"openDropDown") != nullptr, entry.popupStays);
        endProgram();
    }
}
} // namespace
} // namespace cpltest
