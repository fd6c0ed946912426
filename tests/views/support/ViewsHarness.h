// The views end to end on the stand-ins: the shipped driver module in this process on the
// kernel's virtual clock with the simulated device, a driver control client connected to it, and
// a widget window on the headless display with the embedded resources, whose root widget the
// test makes. Time moves only in ticks: each first runs the kernel 40 ms, then the window
// system's clock 40 ms (one application tick), and then handles the messages that are due.
// Input goes through the display at a widget's rectangle; effects are read from the window's
// framebuffer and, through a second client, from the driver.
#pragma once

#include "InProcessDriver.h"

#include "AudioClient/Device.h"
#include "qx/qwl/Widget.h"
#include "qx/uia/StandaloneWindow.h"

#include "ui/Framebuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QX::QWL
{
template <class W> class Window;
}

namespace viewstest
{
using WidgetWindow = QX::QWL::Window<QX::UIA::StandaloneWindow>;

struct tHarnessOptions
{
    // Makes the root widget for the window (before the window exists): the window that owns
    // it and the client it talks through.
    std::function<std::shared_ptr<QX::QWL::Widget>(QX::UIA::WindowBase& owner,
                                                   AudioClient::Device* client)>
        makeRoot;
    // Links resources of the test's own into the module, after the embedded ones and before
    // anything is drawn.
    std::function<void(HMODULE module)> linkResources;
    // Runs once the window exists and shows the root (a root's initialize, for one).
    std::function<void(QX::QWL::Widget& root)> windowCreated;
    // Runs when the client reports a device change (the program's refresh, for one).
    std::function<void()> deviceChanged;
    QX::GP::String rootId = u"RootPanel";
    // A program of the test's own in place of the harness's libraries, module, application,
    // client and window: started once the driver runs and the display is reset (true: it runs;
    // the program links its own resources, linkResources adds the test's); its main window as it
    // is now (null once the program destroyed it); stopped before the driver. With these the
    // harness makes no window and no client of its own, and makeRoot is not used.
    std::function<bool()> startProgram;
    std::function<WidgetWindow*()> programWindow;
    std::function<void()> stopProgram;
    bool pluggedAtStart = true;
    int clientWidth = 480;
    int clientHeight = 360;
};

// Where a text was looked for and what was found.
struct tTextCheck
{
    bool equal = false;
    int differingPixels = 0;
    std::string detail;
    explicit operator bool() const { return equal; }
};

class ViewsHarness
{
public:
    ViewsHarness();
    // Closes the window, the clients, the libraries and the driver, in that order.
    ~ViewsHarness();
    ViewsHarness(const ViewsHarness&) = delete;
    ViewsHarness& operator=(const ViewsHarness&) = delete;

    // Starts everything and runs one tick; false (with the failure reported) when a step
    // failed.
    bool start(tHarnessOptions options);

    // One tick: kernel 40 ms, window-system clock 40 ms, the messages that are due.
    void tick();
    void ticks(int count);
    // Handles the arrivals and removals broadcast so far and every message already due.
    void pump();

    // The device.
    bool plug();
    bool unplug();
    // Keeps the kernel's DPCs from running for that long of kernel time from now.
    void stallDpcs(std::uint32_t microseconds);

    // A widget of the root's tree (popups included, as children of their owners) by id: the
    // first in depth-first order, or the first under parent. Null when none.
    QX::QWL::Widget* find(const QX::GP::String& id) const;
    QX::QWL::Widget* findUnder(const QX::QWL::Widget& parent, const QX::GP::String& id) const;
    std::vector<QX::QWL::Widget*> findAll(const QX::GP::String& id) const;
    // An entry of an open popup (menu) by its text, or null.
    QX::QWL::Widget* findPopupEntry(const QX::GP::String& text) const;
    // The texts of the entries of the open popups, in order.
    std::vector<QX::GP::String> popupEntries() const;

    // A widget's rectangle in window coordinates (left, top, right, bottom; exclusive).
    struct tRect
    {
        int left = 0, top = 0, right = 0, bottom = 0;
        int width() const { return right - left; }
        int height() const { return bottom - top; }
    };
    static tRect windowRect(const QX::QWL::Widget& widget);

    // Input through the display, at the centre of a widget's rectangle; each then handles its
    // messages and runs one tick, so the effect is painted. After a click the pointer leaves
    // the window (no tooltip comes up); moveTo leaves it where it is.
    bool click(const QX::GP::String& id);
    bool click(const QX::QWL::Widget& widget);
    bool clickPopupEntry(const QX::GP::String& text);
    void clickAt(int x, int y);
    void moveTo(int x, int y);

    // The window's framebuffer as the display shows it (never the toolkit's canvas).
    qxui::Framebuffer framebuffer() const;
    std::uint32_t pixel(int x, int y) const;
    // A pixel of a widget, at (dx, dy) in its own coordinates.
    std::uint32_t pixelOf(const QX::QWL::Widget& widget, int dx, int dy) const;
    bool savePng(const std::string& path) const;
    // Saves the framebuffer as name.png in $QX_VIEWS_PNG_DIR when it is set.
    void saveShot(const std::string& name) const;

    // Text on pixels: the expected text drawn with the label's font, colour, alignment and
    // margins over the colour most of its rectangle shows, compared with that rectangle of the
    // framebuffer pixel for pixel: inside the margins and wherever the text has ink, but not the
    // outermost ring and the corners (where a border or rounded corners may be drawn). Stale,
    // shortened or misplaced text differs; text with ink outside the label is clipped. The
    // label's ground must be flat where its text goes.
    tTextCheck textOnPixels(const QX::QWL::Widget& label, const QX::GP::String& expected) const;
    tTextCheck textOnPixels(const QX::GP::String& id, const QX::GP::String& expected) const;

    // The client the views talk through, and a second one for reading effects back.
    AudioClient::Device& client() { return *m_client; }
    AudioClient::Device& reader();
    int deviceChanges() const { return m_deviceChanges; }

    // A client that registers and maps a shared buffer, then never writes it: the driver
    // counts an underrun in every period it wants. Stopped by stopUnderrunningClient (or the
    // harness's end).
    bool startUnderrunningClient();
    void stopUnderrunningClient();

    // The window the harness shows, or the program's main window; null when there is none.
    WidgetWindow* currentWindow() const;
    WidgetWindow& window() { return *currentWindow(); }
    const std::shared_ptr<QX::QWL::Widget>& root() const { return m_root; }
    qxtest::InProcessDriver& driver() { return m_driver; }
    // Messages the toolkit reported (style-sheet errors, missing resources).
    const std::vector<QX::GP::String>& toolkitMessages() const { return m_toolkitMessages; }
    // Whether the embedded default style sheet was there to load.
    bool defaultSheetLoaded() const { return m_defaultSheet; }

private:
    struct tUnderrun;
    void shutDown();
    bool startProgram();
    bool isProgramMode() const { return static_cast<bool>(m_options.startProgram); }

    qxtest::InProcessDriver m_driver;
    // Made once the foundation runs (its locks come from the foundation's pool).
    std::unique_ptr<AudioClient::Device> m_client;
    std::unique_ptr<AudioClient::Device> m_reader;
    std::unique_ptr<tUnderrun> m_underrun;
    std::unique_ptr<WidgetWindow> m_window;
    std::shared_ptr<QX::QWL::Widget> m_root;
    tHarnessOptions m_options;
    int m_deviceChanges = 0;
    int m_messageListener = -1;
    std::vector<QX::GP::String> m_toolkitMessages;
    bool m_defaultSheet = false;
    bool m_librariesUp = false;
    bool m_moduleUp = false;
    bool m_programUp = false;
};
} // namespace viewstest
