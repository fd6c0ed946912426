// The control panel without a device: message 1 from the start, "-" everywhere and the device
// sections disabled, the message rule while the error stands, the initial tab and the About
// panel.
#include "PanelFinder.h"
#include "WidgetFixture.h"

#include "cplviews/AudioSettingsTab.h"
#include "cplviews/ControlPanel.h"
#include "cplviews/DiagnosticsTab.h"
#include "cplviews/InfoBar.h"

#include "qx/qwl/Button.h"

namespace
{
using namespace qwltest;
using namespace viewstest;
using QX::GP::String;

// No SetUp: each test calls build itself, and one test builds and drops a panel for each case.
class PanelWithoutDeviceTest : public WidgetFixture
{
protected:
    void TearDown() override
    {
        // The pane exists only once build has run.
        if (pane)
            pane->setRootWidget(nullptr, u"");
        panel.reset();
        WidgetFixture::TearDown();
    }
    // A panel in a pane; initialised unless told otherwise, after the initial tab.
    void build(const char16_t* initialTab = nullptr, bool initialize = true)
    {
        pane = std::make_unique<TestPane>();
        pane->setSize(Point(800, 600));
        // The null device is what makes the panel start without one.
        panel = ControlPanel::create(nullptr, nullptr);
        pane->setRootWidget(panel, u"RootPanel");
        if (initialTab)
            panel->setInitialTab(initialTab);
        if (initialize)
            panel->initialize();
        tick();
    }
    Widget::Ptr find(const char16_t* id) const { return byId(panel, id); }
    // The info bar's second child holds the message text.
    String infoText() const { return panel->getInfoBar()->getChildren()[1]->getText(); }

    std::shared_ptr<ControlPanel> panel;
};

TEST_F(PanelWithoutDeviceTest, MessageOneShowsFromConstruction)
{
    // Built without initialize, the panel already shows message 1 at level 1, which the info bar
    // draws with the error background.
    build(nullptr, false);
    EXPECT_EQ(panel->getMessageLevel(), 1);
    EXPECT_EQ(panel->getMessageId(), 1);
    EXPECT_EQ(infoText(),
              u"No Kelvane Audio 2 found. Please make sure that the interface is plugged in.");
    EXPECT_EQ(attributeOf(*panel->getInfoBar(), "background"), u"error");
    EXPECT_FALSE(panel->isDeviceConnected());
}

TEST_F(PanelWithoutDeviceTest, ValuesShowADashAndTheDeviceSectionsAreDisabled)
{
    build();
    for (const char16_t* id :
         {u"menuSampleRate", u"menuProcessBuffer", u"menuUSBBuffer", u"readOnlyProcessingState",
          u"readOnlyLatency", u"readOnlyIOErrors", u"readOnlyUnderruns", u"readOnlyNumClients",
          u"readOnlyUSBConnErrors", u"readOnlyCurrentLatency", u"readOnlyMaxLatency",
          u"readOnlyVDriver", u"readOnlyVFirmware"})
    {
        // The trace shows the id's length to tell the cases apart.
        SCOPED_TRACE(testing::Message() << QX::GP::String(id).size());
        ASSERT_NE(find(id), nullptr);
        EXPECT_EQ(find(id)->getText(), u"-");
    }
    for (const char16_t* id :
         {u"barProcessing", u"barDeviceMonitor", u"barErrorDetection", u"barConnectionMonitor",
          u"barSystemPerformance", u"labelHeadlineInformation", u"barInformationRow1",
          u"barInformationRow2"})
        EXPECT_FALSE(find(id)->isEnabled()) << String(id).size();
    // Row 3 holds the Troubleshooting Guide and its Show button, which stay enabled with no
    // device.
    EXPECT_TRUE(find(u"barInformationRow3")->isEnabled()) << "the guide needs no device";
    EXPECT_TRUE(find(u"ControlPanelButton")->isEnabled());
    const auto graphs = allById(panel, u"barLatencyDisplay");
    // graphs[1] is the LatencyDisplay inside the Bar graphs[0]; only the inner graph is disabled.
    EXPECT_FALSE(graphs[1]->isEnabled());
    EXPECT_EQ(attributeOf(*graphs[0], "background"), u"a");
}

TEST_F(PanelWithoutDeviceTest, WhileTheErrorStandsOnlyAnotherErrorIsShown)
{
    build();
    struct tStep
    {
        const char* name;
        int level, id; // -1: clearMessage
        int shownLevel, shownId;
    };
    // Traced from 1/1: level 0 and level 2 are refused while the level-1 message stands; 1/7
    // replaces it; clearMessage sets 0/0 whatever stands; 0/0 is neither level 1 nor id 14, so 2/9
    // is taken, and level 2 then lets 0/11 in.
    const tStep steps[] = {
        {"a tab's all clear is refused", 0, 0, 1, 1},
        {"information is refused", 2, 9, 1, 1},
        {"another error replaces it", 1, 7, 1, 7},
        {"clear bypasses the rule", -1, -1, 0, 0},
        {"information now shows", 2, 9, 2, 9},
        {"and a normal message after it", 0, 11, 0, 11},
    };
    for (const tStep& step : steps)
    {
        SCOPED_TRACE(step.name);
        if (step.level < 0)
            panel->clearMessage();
        else
            panel->showMessage(step.level, step.id);
        EXPECT_EQ(panel->getMessageLevel(), step.shownLevel);
        EXPECT_EQ(panel->getMessageId(), step.shownId);
        // The panel's record of the message and the info bar's own must agree after every step.
        EXPECT_EQ(panel->getInfoBar()->getLevel(), step.shownLevel);
        EXPECT_EQ(panel->getInfoBar()->getMessageId(), step.shownId);
    }
    // The poll without a device does not repeat message 1 over another message.
    panel->refreshFromDevice();
    // Message 11 still stands after the poll; message 1 is not shown again.
    EXPECT_EQ(panel->getMessageId(), 11);
}

TEST_F(PanelWithoutDeviceTest, TheInitialTabIsNamedInAnyCase)
{
    struct tCase
    {
        const char16_t* name;
        int initial, selected;
    };
    // The name must match a tab's whole name in any letter case: "diagnostic" and the empty name
    // match none, leaving the initial tab at -1 and selecting tab 0, the same as "Settings".
    const tCase cases[] = {
        {u"Diagnostics", 1, 1}, {u"DIAGNOSTICS", 1, 1}, {u"diagnostics", 1, 1}, {u"Settings", 0, 0},
        {u"other", -1, 0},      {u"", -1, 0},           {u"diagnostic", -1, 0},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(String(c.name).size());
        build(c.name);
        EXPECT_EQ(panel->getInitialTab(), c.initial);
        EXPECT_EQ(panel->getCurrentTab(), c.selected);
        EXPECT_EQ(panel->getTabStack()->getCurrentIndex(), c.selected);
        EXPECT_EQ(find(u"btnDiagnostics")->isSelected(), c.selected == 1);
        EXPECT_EQ(find(u"btnAudioSettings")->isSelected(), c.selected == 0);
        // Only the selected page carries eFlag_Drawn.
        EXPECT_EQ(panel->getDiagnosticsTab()->hasFlags(Widget::eFlag_Drawn), c.selected == 1);
        EXPECT_EQ(panel->getAudioSettingsTab()->hasFlags(Widget::eFlag_Drawn), c.selected == 0);
        EXPECT_EQ(panel->getInfoBar()->getParent(),
                  panel->getTabStack()->getChildren()[static_cast<size_t>(c.selected)]);
        // Each case frees its panel before the next build replaces the pane.
        pane->setRootWidget(nullptr, u"");
        panel.reset();
    }
}

TEST_F(PanelWithoutDeviceTest, TheAboutPanelOpensOnceAndIsSmallOnlyFromTheFirstTab)
{
    build();
    const auto about = panel->getAboutPanel();
    EXPECT_FALSE(panel->isAboutVisible());
    panel->showAbout();
    tick();
    EXPECT_TRUE(panel->isAboutVisible());
    // Opened from the first tab, the About panel is small and takes the panel's whole size.
    EXPECT_EQ(attributeOf(*about, "isSmall"), u"true");
    EXPECT_EQ(about->getSize(), panel->getSize());
    EXPECT_EQ(find(u"AboutSerial")->getText(), u"(no device connected)");
    EXPECT_EQ(find(u"AboutVersionFirmware")->getText().substr(0, 8), u"Version ");
    EXPECT_EQ(find(u"AboutVersionFirmware")->getText().substr(8 + 0), u"?.??.???")
        << "no program module to read a version from";
    EXPECT_FALSE(find(u"AboutCopyright")->getText().empty());
    EXPECT_FALSE(find(u"AboutCopyright")->isEnabled());

    // A second call while it shows changes nothing, not even the size attribute.
    panel->selectTab(ControlPanel::eTab_Diagnostics);
    panel->showAbout();
    EXPECT_EQ(attributeOf(*about, "isSmall"), u"true");

    // A click on the panel closes it; opened again from the second tab it is not small.
    about->sigClicked(nullptr);
    EXPECT_FALSE(panel->isAboutVisible());
    panel->showAbout();
    // Once closed and opened again with Diagnostics selected, it is not small, so isSmall is set
    // only when the panel opens, from the tab selected at that moment.
    EXPECT_EQ(attributeOf(*about, "isSmall"), u"false");
    tick();
    // The bar is centred by the panel's inner margins.
    const Widget::Ptr bar = find(u"AboutBar");
    const Rect margin = about->getMargin();
    // For an About panel 800 wide and a bar 500 wide, margin.left is (800 - 500) / 2 = 150; the
    // top margin centres the bar the same way.
    EXPECT_EQ(margin.left, (about->getWidth() - bar->getWidth()) / 2);
    EXPECT_EQ(margin.top, (about->getHeight() - bar->getHeight()) / 2);
    EXPECT_EQ(bar->getPosition().x, 0) << "placed at the start of the content area";
}
} // namespace
