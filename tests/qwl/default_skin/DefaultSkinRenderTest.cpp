// The default skin on the headless display: the linked font draws text inside a label's
// rectangle, and a tree of the control panel's kinds of controls (header, tab buttons, sections
// with rows, drop-downs, buttons, the info bar at each level, the latency graph, disabled rows)
// renders with the looks the sheet gives each state. QX_WIDGET_PNG_DIR saves the pictures.
#include "DefaultSkinFixture.h"

#include "qx/qwl/Bar.h"
#include "qx/qwl/Button.h"
#include "qx/qwl/Label.h"
#include "qx/qwl/Window.h"

#include "ui/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace
{
using QX::QWL::Bar;
using QX::QWL::Button;
using QX::QWL::Label;
using QX::QWL::Point;
using QX::QWL::Widget;
using u32 = QX::GP::u32;
using WidgetWindow = QX::QWL::Window<QX::UIA::StandaloneWindow>;

// Stand-ins for the views' own classes, which the sheet selects by type name.
class InfoBarDouble : public Bar
{
public:
    // Only the reported name changes; layout and drawing stay those of Bar, so the sheet's
    // info-bar rules apply to a plain Bar.
    QX::GP::String getClassName() const override { return u"InfoBar"; }
};

class ButtonMenuDouble : public Button
{
public:
    // A Button under this name takes the drop-down's rules from the sheet while keeping Button's
    // init and setSelected, which the render test calls on it.
    QX::GP::String getClassName() const override { return u"ButtonMenu"; }
};

// Takes the largest of the channels in bits 16 to 23, 8 to 15 and 0 to 7, so 0x00204080 gives
// 0x80, 128; the top byte plays no part and the result lies in 0 to 255.
int brightness(u32 pixel)
{
    return std::max({(pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF});
}

class DefaultSkinRenderTest : public skintest::DefaultSkinFixture
{
protected:
    // The window is released before the base TearDown removes the listener and calls exit, so no
    // widget of the test outlives the toolkit.
    void TearDown() override
    {
        window.reset();
        skintest::DefaultSkinFixture::TearDown();
    }

    // Opens a window of that client size over the root, with the default sheet active.
    void show(const std::shared_ptr<Widget>& root, int width, int height)
    {
        // The sheet is set before the window is created, so the window's first layout and paint
        // already use the default styles.
        loadSheet();
        window = std::make_unique<WidgetWindow>();
        window->setRootWidget(root, u"RootPanel");
        // In gtest a failed ASSERT here ends only this helper; the calling test goes on and reads
        // the window afterwards.
        ASSERT_TRUE(window->create(uiatest::sizedParams(
            uiatest::tCreateParams::FIELD_SIZE | uiatest::tCreateParams::FIELD_CLIENT_SIZE, 0, 0,
            width, height)));
        window->show(true);
        uiatest::pumpMessages();
        // Two rounds of timers and messages, as after every input in these tests, before any pixel
        // is read.
        tick();
        tick();
    }
    void tick()
    {
        // Runs the timers that are due, then pumps whatever messages they posted.
        application->processTimers();
        uiatest::pumpMessages();
    }
    qxui::Framebuffer framebuffer() const
    {
        const auto id = reinterpret_cast<qxui::WindowId>(window->getHandle());
        // When the headless display holds no buffer for this window, a default-constructed
        // Framebuffer is returned instead.
        return qxui::headless().framebuffer(id).value_or(qxui::Framebuffer());
    }
    void save(const qxui::Framebuffer& fb, const char* name) const
    {
        // Nothing is written unless the variable names a folder; the file name is joined to it
        // with a slash.
        if (const char* folder = std::getenv("QX_WIDGET_PNG_DIR"))
            fb.savePng(std::string(folder) + "/" + name);
    }
    // Pixels inside the widget, one pixel in from its edge, that differ from the colour there.
    int inkInside(const qxui::Framebuffer& fb, const Widget& widget, u32 background) const
    {
        // Scans the rectangle less a one-pixel border on every side: a widget 10 wide and 20 high
        // checks 8 x 18 = 144 pixels, one 2 or fewer across checks none and gives 0.
        const Point at = widget.getWindowPosition();
        int ink = 0;
        for (int y = at.y + 1; y < at.y + widget.getHeight() - 1; ++y)
            for (int x = at.x + 1; x < at.x + widget.getWidth() - 1; ++x)
                ink += fb.pixel(x, y) != background;
        return ink;
    }
    int brightestInside(const qxui::Framebuffer& fb, const Widget& widget) const
    {
        const Point at = widget.getWindowPosition();
        // Same inner rectangle as inkInside; starting at 0 means a widget with no inner pixels
        // reports 0.
        int brightest = 0;
        for (int y = at.y + 1; y < at.y + widget.getHeight() - 1; ++y)
            for (int x = at.x + 1; x < at.x + widget.getWidth() - 1; ++x)
                brightest = std::max(brightest, brightness(fb.pixel(x, y)));
        return brightest;
    }
    u32 pixelAt(const qxui::Framebuffer& fb, const Widget& widget, int x, int y) const
    {
        // x and y are offsets from the widget's top-left corner, turned into window coordinates
        // for the framebuffer.
        const Point at = widget.getWindowPosition();
        return fb.pixel(at.x + x, at.y + y);
    }

    static std::shared_ptr<Bar> bar(u32 orientation, const char* styleClass = "")
    {
        auto made = std::make_shared<Bar>();
        made->setOrientation(orientation, styleClass);
        return made;
    }
    static std::shared_ptr<Label> label(const QX::GP::String& text, const char* styleClass)
    {
        auto made = std::make_shared<Label>();
        made->init(text, styleClass);
        return made;
    }
    // T defaults to Button; ButtonMenuDouble is passed where a control should be styled as a
    // drop-down.
    template <class T = Button>
    static std::shared_ptr<T> button(const QX::GP::String& text, const char* styleClass)
    {
        auto made = std::make_shared<T>();
        made->init(text, styleClass);
        return made;
    }
    // A row of a section: the control, then its name.
    static std::shared_ptr<Bar> row(Bar& section, const QX::GP::String& id,
                                    const std::shared_ptr<Widget>& control,
                                    const QX::GP::String& controlId, const QX::GP::String& text)
    {
        // The row sizes its breadth to its content, and the control is added before the label, so
        // it comes first from the left.
        auto made = bar(Bar::eOrientation_LeftToRight);
        made->styleBreadthToContent();
        section.addChild(made, id);
        made->addChild(control, controlId);
        made->addChild(label(text, "ControlPanelLabel"), u"label");
        return made;
    }
    static std::shared_ptr<InfoBarDouble> infoBar(const char16_t* level, bool icon)
    {
        auto made = std::make_shared<InfoBarDouble>();
        made->setOrientation(Bar::eOrientation_LeftToRight, "");
        auto iconLabel = label(u"", "");
        made->addChild(iconLabel, u"labelInfoIcon");
        auto message = label(u"", "");
        made->addChild(message, u"labelInfoMessage");
        made->setFlexibleChild(1);
        // The level goes both to the bar's background and to the icon's attribute, so the sheet
        // can style each by level.
        made->setAttribute("background", level);
        iconLabel->setAttribute("icon", level);
        // With icon false the icon label is hidden; the render test hides it only for the info
        // level.
        iconLabel->setVisible(icon);
        return made;
    }

    std::unique_ptr<WidgetWindow> window;
};

TEST_F(DefaultSkinRenderTest, TheDefaultFontDrawsTextInsideALabel)
{
    // Two rows share the value style, one with text and one empty, so the empty one gives the
    // field colour the text is measured against.
    auto root = bar(Bar::eOrientation_TopToBottom, "RootPanel");
    auto section = bar(Bar::eOrientation_TopToBottom, "ControlPanel");
    root->addChild(section, u"barProcessing");
    auto value = label(u"48000 Hz", "ControlPanelReadOnlyValue");
    row(*section, u"barDeviceMonitorRow2", value, u"readOnlyLatency", u"Output Latency");
    auto blank = label(u"", "ControlPanelReadOnlyValue");
    row(*section, u"barDeviceMonitorRow2", blank, u"readOnlyProcessingState", u"Processing State");
    show(root, 360, 140);
    const qxui::Framebuffer fb = framebuffer();
    save(fb, "default_skin_font.png");

    ASSERT_GT(value->getWidth(), 60);
    ASSERT_GT(value->getHeight(), 16);
    // Sampled two pixels in from the empty value's corner, clear of its edge.
    const u32 field = pixelAt(fb, *blank, 2, 2);
    EXPECT_EQ(inkInside(fb, *blank, field), 0) << "an empty field is plain";
    // More than 60 differing pixels and a brightest channel more than 120 of 255 above the field's
    // count as drawn, readable light text.
    EXPECT_GT(inkInside(fb, *value, field), 60) << "the text's glyphs";
    EXPECT_GT(brightestInside(fb, *value), brightness(field) + 120) << "light text, well apart";
    EXPECT_TRUE(messages.empty()) << messageText();
}

TEST_F(DefaultSkinRenderTest, TheControlsOfThePanelShowEachStateInTheirOwnLook)
{
    auto root = bar(Bar::eOrientation_TopToBottom, "RootPanel");
    auto header = bar(Bar::eOrientation_TopToBottom);
    root->addChild(header, u"HeaderPanel");
    auto title = bar(Bar::eOrientation_RightToLeft);
    header->addChild(title, u"barTitleBackground");
    title->addChild(button(u"About", ""), u"btnAbout");
    auto titleLabel = label(u"", "");
    // The device attribute with an empty text leaves the title's look wholly to the sheet.
    titleLabel->setAttribute("device", u"KA2");
    title->addChild(titleLabel, u"labelTitle");

    auto main = bar(Bar::eOrientation_LeftToRight);
    root->addChild(main, u"MainPanel");
    // MainPanel, root's child 1, takes the height left over by the header; further down the page,
    // main's child 1, takes the width left by the tabs.
    root->setFlexibleChild(1);
    auto tabs = bar(Bar::eOrientation_TopToBottom);
    tabs->styleBreadthToContent();
    main->addChild(tabs, u"ButtonPanel");
    auto audio = button(u"Audio Settings", "ButtonPanelButton");
    audio->setAttribute("isTopButton", u"true");
    // Audio is selected and Diagnostics not; the pair is compared at the end of the test.
    audio->setSelected(true);
    tabs->addChild(audio, u"btnAudioSettings");
    auto diagnostics = button(u"Diagnostics", "ButtonPanelButton");
    tabs->addChild(diagnostics, u"btnDiagnostics");
    auto page = bar(Bar::eOrientation_TopToBottom);
    main->addChild(page, u"TabPanel");
    main->setFlexibleChild(1);

    auto sections = bar(Bar::eOrientation_LeftToRight);
    sections->styleLengthToContent();
    page->addChild(sections, u"barSettings1");
    auto processing = bar(Bar::eOrientation_TopToBottom, "ControlPanel");
    sections->addChild(processing, u"barProcessing");
    processing->addChild(label(u"Audio Processing", "ControlPanelHeadline"),
                         u"labelHeadlineProcessing");
    row(*processing, u"barProcessingRow1",
        button<ButtonMenuDouble>(u"48000 Hz", "ControlPanelDropdown"), u"menuSampleRate",
        u"Sample Rate");
    auto open = button<ButtonMenuDouble>(u"256 samples", "ControlPanelDropdown");
    // The one selected drop-down shows the sheet's selected state among the three rows.
    open->setSelected(true);
    row(*processing, u"barProcessingRow2", open, u"menuProcessBuffer", u"Process Buffer");
    row(*processing, u"barProcessingRow3",
        button<ButtonMenuDouble>(u"3 ms", "ControlPanelDropdown"), u"menuUSBBuffer", u"USB Buffer");
    auto monitor = bar(Bar::eOrientation_TopToBottom, "ControlPanel");
    sections->addChild(monitor, u"barDeviceMonitor");
    monitor->addChild(label(u"Device Monitor", "ControlPanelHeadline"),
                      u"labelHeadlineDeviceMonitor");
    auto state = label(u"Streaming", "ControlPanelReadOnlyValue");
    row(*monitor, u"barDeviceMonitorRow2", state, u"readOnlyProcessingState", u"Processing State");
    auto disabledRow =
        row(*monitor, u"barDeviceMonitorRow2", label(u"-", "ControlPanelReadOnlyValue"),
            u"readOnlyLatency", u"Output Latency");
    // Disabling the row reaches its value label, which the last check expects to be drawn dimmer
    // than the enabled state value.
    disabledRow->setEnabled(false);
    row(*monitor, u"barErrorDetectionRow3", button(u"Reset", "ControlPanelButton"),
        u"buttonResetDetection", u"");

    auto graphRow = bar(Bar::eOrientation_LeftToRight);
    page->addChild(graphRow, u"barSystemPerformanceRow3");
    auto graph = bar(Bar::eOrientation_LeftToRight);
    // The graph has no children, so only the sheet's rule for this background value gives it a
    // look.
    graph->setAttribute("background", u"c");
    graphRow->addChild(graph, u"barLatencyDisplay");
    // graphRow's only child is flexible, so the graph takes the row's whole width.
    graphRow->setFlexibleChild(0);

    const char16_t* levels[] = {u"ok", u"error", u"info"};
    const char16_t* texts[] = {
        u"Interface connected.",
        u"Audio dropouts have been detected. This computer can not process all audio in real "
        u"time.\nTry increasing the USB Buffer Size to the next higher setting.",
        u"Process Buffer was adapted to meet the USB Buffer."};
    std::shared_ptr<InfoBarDouble> infoBars[3];
    for (int i = 0; i < 3; ++i)
    {
        // i < 2 shows the icon for ok and error and hides it for info.
        infoBars[i] = infoBar(levels[i], i < 2);
        page->addChild(infoBars[i], u"barInfo");
        // Child 1 is the message label that infoBar adds second; the static cast relies on that
        // order.
        std::static_pointer_cast<Label>(infoBars[i]->getChildren()[1])->setText(texts[i]);
    }
    // 820 x 560 gives room for both sections side by side, the graph and all three info bars.
    show(root, 820, 560);
    const qxui::Framebuffer fb = framebuffer();
    save(fb, "default_skin_controls.png");
    EXPECT_TRUE(messages.empty()) << messageText();

    // The selected tab stands out from the other one.
    EXPECT_NE(pixelAt(fb, *audio, 1, audio->getHeight() / 2),
              pixelAt(fb, *diagnostics, 1, diagnostics->getHeight() / 2));
    EXPECT_GT(brightestInside(fb, *audio), brightestInside(fb, *diagnostics));
    // Each level has a background of its own.
    const u32 ok = pixelAt(fb, *infoBars[0], 4, 4);
    // Each bar is sampled four pixels in from its corner; the three pairwise checks fail if any
    // two levels share a colour.
    const u32 error = pixelAt(fb, *infoBars[1], 4, 4);
    const u32 info = pixelAt(fb, *infoBars[2], 4, 4);
    EXPECT_NE(ok, error);
    EXPECT_NE(error, info);
    EXPECT_NE(ok, info);
    // A disabled row's value is drawn dimmer than an enabled one.
    auto disabledValue = disabledRow->getChildren()[0];
    // The disabled value's brightest channel must sit more than 60 of 255 below the enabled
    // value's.
    EXPECT_LT(brightestInside(fb, *disabledValue) + 60, brightestInside(fb, *state));
}
} // namespace
