// The widget tree the control panel builds: ids, order, classes, attributes and help ids; and
// a panel made only through create.
#include "PanelFinder.h"
#include "WidgetFixture.h"

#include "cplviews/ControlPanel.h"
#include "cplviews/DiagnosticsTab.h"
#include "cplviews/InfoBar.h"

#include "qx/qwl/Button.h"

#include <type_traits>

namespace
{
using namespace qwltest;
using namespace viewstest;
using QX::GP::String;

// Each test gets a panel made with no window and no device, set as root of an 800 x 600 pane, then
// initialised and ticked once so its timers have run.
class PanelTreeTest : public WidgetFixture
{
protected:
    void SetUp() override
    {
        WidgetFixture::SetUp();
        pane = std::make_unique<TestPane>();
        pane->setSize(Point(800, 600));
        panel = ControlPanel::create(nullptr, nullptr);
        pane->setRootWidget(panel, u"RootPanel");
        panel->initialize();
        tick();
    }
    void TearDown() override
    {
        // The root is detached before the fixture's reference is dropped, which takes the panel's
        // help manager out of the pane while the panel still exists.
        pane->setRootWidget(nullptr, u"");
        panel.reset();
        WidgetFixture::TearDown();
    }
    // Returns only the direct children, in order, so each comparison checks the order and that no
    // other child is there.
    std::vector<String> childIds(const Widget::Ptr& widget) const
    {
        std::vector<String> out;
        for (const Widget::Ptr& child : widget->getChildren())
            out.push_back(child->getId().get());
        return out;
    }
    // byId returns null both for a missing id and for an id used twice, so duplicated ids such as
    // barDeviceMonitorRow2 are looked up with allById instead.
    Widget::Ptr find(const char16_t* id) const { return byId(panel, id); }

    std::shared_ptr<ControlPanel> panel;
};

TEST_F(PanelTreeTest, TheRootHoldsHeaderMainAboutAndToolTip)
{
    EXPECT_EQ(panel->getId().get(), u"RootPanel");
    EXPECT_EQ(panel->getStyle().get(), "RootPanel");
    EXPECT_EQ(panel->getOrientation(), 16u);
    EXPECT_EQ(panel->getFlexibleChild(), 1);
    EXPECT_EQ(childIds(panel),
              (std::vector<String>{u"HeaderPanel", u"MainPanel", u"AboutPanel", u"labelToolTip"}));
    EXPECT_EQ(childIds(find(u"barTitleBackground")),
              (std::vector<String>{u"btnAbout", u"labelTitle"}));
    EXPECT_EQ(attributeOf(*find(u"labelTitle"), "device"), u"KA2");
    EXPECT_EQ(childIds(find(u"MainPanel")), (std::vector<String>{u"ButtonPanel", u"TabPanel"}));
    EXPECT_EQ(childIds(find(u"ButtonPanel")),
              (std::vector<String>{u"btnAudioSettings", u"btnDiagnostics"}));
    EXPECT_EQ(attributeOf(*find(u"btnAudioSettings"), "isTopButton"), u"true");
    EXPECT_EQ(find(u"btnDiagnostics")->getStyle().get(), "ButtonPanelButton");
    EXPECT_EQ(childIds(find(u"TabStack")),
              (std::vector<String>{u"AudioSettingsTab", u"DiagnosticsTab"}));
    EXPECT_EQ(childIds(find(u"AboutBar")),
              (std::vector<String>{u"AboutLabelBar", u"AboutCopyright"}));
    EXPECT_EQ(find(u"AboutVersionFirmware")->getStyle().get(), "VersionLabel");
    const Widget::Ptr tip = find(u"labelToolTip");
    EXPECT_EQ(tip->getStyle().get(), "ToolTip");
    EXPECT_FALSE(tip->hasFlags(Widget::eFlag_Drawn));
    EXPECT_FALSE(tip->hasFlags(Widget::eFlag_Enabled));
    EXPECT_TRUE(tip->hasFlags(Widget::eFlag_ExplicitPosition));
    // The pane holds the panel's own help manager by address, and that manager's tooltip is the
    // labelToolTip widget itself.
    EXPECT_EQ(panel->getHelpManager().m_pToolTip, tip);
    EXPECT_EQ(panel->getHelpManager().m_nDelay, 1u);
    EXPECT_EQ(pane->getHelpManager(), &panel->getHelpManager());
    // The poll restarts its timer every time it runs.
    for (int i = 0; i < 2 * ControlPanel::kPollTicks + 3; ++i)
    {
        // getWidgetTimer gives the ticks left on the panel's timer. It stays between 1 and
        // kPollTicks for more than two poll periods, which it could only do if each poll restarts
        // it.
        const s32 left = pane->getWidgetTimer(panel.get());
        EXPECT_GE(left, 1);
        EXPECT_LE(left, ControlPanel::kPollTicks);
        tick();
    }
}

TEST_F(PanelTreeTest, TheAudioSettingsPageHasItsSectionsAndRows)
{
    EXPECT_EQ(childIds(find(u"AudioSettingsTab")),
              (std::vector<String>{u"barSettings1", u"barInfo"}));
    EXPECT_EQ(childIds(find(u"barProcessing")),
              (std::vector<String>{u"labelHeadlineProcessing", u"barProcessingRow1",
                                   u"barProcessingRow2", u"barProcessingRow3"}));
    // Two rows share this id and are told apart by their help ids, 4 and 5; the second holds the
    // Output Latency value and its label.
    const auto monitorRows = allById(panel, u"barDeviceMonitorRow2");
    ASSERT_EQ(monitorRows.size(), 2u) << "both monitor rows carry the second row's id";
    EXPECT_EQ(monitorRows[0]->getHelpId(), 4);
    EXPECT_EQ(monitorRows[1]->getHelpId(), 5);
    EXPECT_EQ(childIds(monitorRows[1]), (std::vector<String>{u"readOnlyLatency", u"label"}));
    // In a row the value comes first and the label second, so index 1 is the label.
    EXPECT_EQ(monitorRows[1]->getChildren()[1]->getText(), u"Output Latency");
    EXPECT_EQ(monitorRows[1]->getChildren()[1]->getStyle().get(), "ControlPanelLabel");
    EXPECT_EQ(find(u"readOnlyLatency")->getStyle().get(), "ControlPanelReadOnlyValue");
    EXPECT_EQ(find(u"menuSampleRate")->getStyle().get(), "ControlPanelDropdown");
    EXPECT_EQ(find(u"barProcessingRow3")->getHelpId(), 3);
    EXPECT_EQ(find(u"barProcessing")->getStyle().get(), "ControlPanel");
    EXPECT_EQ(find(u"labelHeadlineDeviceMonitor")->getStyle().get(), "ControlPanelHeadline");
    EXPECT_EQ(find(u"labelHeadlineDeviceMonitor")->getText(), u"Device Monitor");
}

TEST_F(PanelTreeTest, TheDiagnosticsPageHasItsSectionsRowsAndGraph)
{
    EXPECT_EQ(childIds(find(u"DiagnosticsTab")),
              (std::vector<String>{u"barDiagnostics1", u"barDiagnostics2"}));
    EXPECT_EQ(childIds(find(u"barErrorDetection")),
              (std::vector<String>{u"labelHeadlineErrorDetection", u"barErrorDetectionRow1",
                                   u"barErrorDetectionRow2", u"barErrorDetectionRow3"}));
    // Index 1 is the row's label here too; help id 20 belongs to the row, not to the label.
    EXPECT_EQ(find(u"barErrorDetectionRow2")->getChildren()[1]->getText(), u"Buffer Underruns");
    EXPECT_EQ(find(u"barErrorDetectionRow2")->getHelpId(), 20);
    EXPECT_EQ(find(u"buttonResetDetection")->getText(), u"Reset");
    EXPECT_EQ(find(u"buttonResetDetection")->getStyle().get(), "ControlPanelButton");
    EXPECT_EQ(find(u"barConnectionMonitorRow3")->getChildren()[1]->getText(), u"");
    EXPECT_EQ(attributeOf(*find(u"barSystemPerformance"), "isBlankedOut"), u"false");
    EXPECT_EQ(find(u"buttonStartTest")->getHelpId(), 28);
    EXPECT_EQ(find(u"buttonStartTest")->getText(), u"Start");
    // Two widgets carry this id: a Bar and a LatencyDisplay inside it. Tree order puts the parent
    // first, which the class and parent checks rely on.
    const auto graphs = allById(panel, u"barLatencyDisplay");
    ASSERT_EQ(graphs.size(), 2u);
    EXPECT_EQ(graphs[0]->getStyle().get(), "LatencyDisplay");
    EXPECT_EQ(graphs[0]->getHelpId(), 29);
    EXPECT_EQ(graphs[0]->getClassName(), u"Bar");
    EXPECT_EQ(graphs[1]->getClassName(), u"LatencyDisplay");
    EXPECT_EQ(graphs[1]->getParent(), graphs[0]);
    // The Show button's id is the text ControlPanelButton, the same text as the Reset button's
    // style; byId finds it because no other widget has that id.
    const auto show = find(u"ControlPanelButton");
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->getText(), u"Show");
    EXPECT_EQ(show->getParent()->getId().get(), u"barInformationRow3");
    EXPECT_EQ(show->getParent()->getChildren()[1]->getText(), u"Troubleshooting Guide");
    EXPECT_EQ(find(u"barInformationRow2")->getHelpId(), 31);
}

TEST_F(PanelTreeTest, TheInfoBarMovesIntoTheSelectedPage)
{
    // The info bar is moved, not copied: after each selectTab it hangs as the last child of the
    // selected page, and only one barInfo exists in the tree.
    const auto info = panel->getInfoBar();
    EXPECT_EQ(info->getParent(), panel->getTabStack()->getChildren()[0]);
    panel->selectTab(ControlPanel::eTab_Diagnostics);
    EXPECT_EQ(info->getParent(), panel->getTabStack()->getChildren()[1]);
    EXPECT_EQ(info->getId().get(), u"barInfo");
    EXPECT_EQ(panel->getTabStack()->getChildren()[1]->getChildren().back(), info);
    EXPECT_EQ(allById(panel, u"barInfo").size(), 1u);
    panel->selectTab(ControlPanel::eTab_AudioSettings);
    EXPECT_EQ(info->getParent(), panel->getTabStack()->getChildren()[0]);
}

TEST_F(PanelTreeTest, APanelThatGoesTakesItsHelpManagerOutOfThePaneAndFreesTheInfoBar)
{
    const auto keep = panel->getInfoBar();
    ASSERT_EQ(pane->getHelpManager(), &panel->getHelpManager());
    // The test keeps a raw pointer and drops its own reference first, so the pane's reference is
    // the only one left when detachWidget is called.
    ControlPanel* raw = panel.get();
    panel.reset();
    // The pane drops its only reference while the panel is still attached to it.
    pane->detachWidget(raw);
    // Detaching removed the help manager from the pane and cut the info bar, kept alive by keep,
    // loose from its parent.
    EXPECT_EQ(pane->getHelpManager(), nullptr);
    EXPECT_EQ(keep->getParent(), nullptr);
    // A mouse leave asks the pane's help manager to hide: there is none left to call.
    mouse(QX::UIA::EVENT_MOUSE_LEAVE, 0, 0);
}

TEST_F(PanelTreeTest, APanelTakenOutOfItsPaneTakesItsHelpManagerWithIt)
{
    // Clearing the root alone removes the help manager from the pane before the panel is freed, so
    // the mouse leave that follows runs with no manager and no panel.
    pane->setRootWidget(nullptr, u"");
    EXPECT_EQ(pane->getHelpManager(), nullptr);
    panel.reset();
    mouse(QX::UIA::EVENT_MOUSE_LEAVE, 0, 0);
}

TEST_F(PanelTreeTest, AHiddenPanelKeepsItsHelpManager)
{
    // The showing state follows the window; only leaving the pane takes the manager away.
    panel->onShowingChanged(false);
    // onShowingChanged(false) leaves the pane's help manager in place.
    EXPECT_EQ(pane->getHelpManager(), &panel->getHelpManager());
}

// A panel is only ever built whole: no constructor is open to make one that create has not
// built, which would crash in its first layout.
TEST(PanelConstructionTest, OnlyCreateMakesAPanel)
{
    // The check uses the argument types create takes. The extra parentheses keep the comma out of
    // the macro's argument list.
    EXPECT_FALSE(
        (std::is_constructible_v<ControlPanel, QX::UIA::WindowBase*, AudioClient::Device*>));
    EXPECT_FALSE((std::is_default_constructible_v<ControlPanel>));
}
} // namespace
