/*
 * Runs a widget window against the real driver on a virtual clock for the views tests. start
 * brings up the driver first. Then either the options' program starts, or the toolkit libraries,
 * module, application, embedded resources, an audio client and a window holding the options' root
 * widget come up. shutDown undoes whichever of these the flags record, in reverse order. Each tick
 * advances the driver and the headless display by 40 ms and then drains window messages. Widgets
 * are found by id or by popup text and clicked with injected mouse events. textOnPixels redraws
 * the expected text off screen and compares it with the framebuffer.
 */
#include "ViewsHarness.h"

#include "registerViewsHarnessResources.h"

#include <qorx4/SharedBuffer.h>

#include "qx/gp/Init.h"
#include "qx/qwl/BackgroundDrawingCanvas.h"
#include "qx/qwl/Init.h"
#include "qx/qwl/Messages.h"
#include "qx/qwl/PanelProperties.h"
#include "qx/qwl/StyleManager.h"
#include "qx/qwl/Window.h"
#include "qx/uia/AppModule.h"
#include "qx/uia/Application.h"
#include "qx/uia/Font.h"
#include "qx/uia/Init.h"
#include "qx/uia/Picture.h"

#include "ui/HeadlessBackend.h"
#include "win/Handles.h"
#include "win/Libraries.h"
#include "win/Messages.h"
#include "win/Resources.h"
#include "win/Synch.h"
#include "win/VirtualMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace viewstest
{
namespace
{
// The control panel's deliverable code (build code 1).
constexpr QX::GP::u32 kCompatibility = 0x000F0001;
constexpr QX::GP::u32 kApplicationCode = 0x51585654; // "QXVT"
// Length of one tick on both clocks. The tick test expects 40000 µs on the driver and 40 ms on
// GetTickCount per tick.
constexpr std::uint32_t kTickMs = 40;
// Name of the stylesheet resource. It is applied only when the module has one embedded.
constexpr const char* kDefaultSheet = "DefaultStyles.txt";

// Module with no startup or exit work of its own. It only gives the toolkit an application module
// and an instance handle for resources.
class HarnessModule final : public QX::UIA::AppModule
{
public:
    bool init() override { return true; }
    void exit(int) override {}
};

// The module singleton of the test program, as a program's entry has one.
HarnessModule& harnessModule()
{
    // One instance for the whole test process. Each harness starts and exits the same module.
    static HarnessModule module;
    return module;
}

qxui::WindowId windowId(const WidgetWindow& window)
{
    // The headless display knows the window by its native handle, reinterpreted as its window id.
    return reinterpret_cast<qxui::WindowId>(window.getHandle());
}

// Visits in preorder. When visit returns false, only that widget's children are skipped and its
// siblings are still visited, so the finders also test their own result to stop early. Null
// children are skipped.
void collect(QX::QWL::Widget& widget, const std::function<bool(QX::QWL::Widget&)>& visit)
{
    if (!visit(widget))
        return;
    for (const QX::QWL::Widget::Ptr& child : widget.getChildren())
        if (child)
            collect(*child, visit);
}

// Keeps ASCII characters and writes '?' for any other, for failure messages only.
std::string narrow(const QX::GP::String& text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}
} // namespace

// The extra client and the pieces it holds. The two flags record which steps succeeded, so
// stopping undoes only those.
struct ViewsHarness::tUnderrun
{
    AudioClient::Device client;
    HANDLE notification = nullptr;
    HANDLE period = nullptr;
    void* memory = nullptr;
    bool registered = false;
    bool mapped = false;
};

ViewsHarness::ViewsHarness() = default;

ViewsHarness::~ViewsHarness()
{
    // shutDown checks each flag and pointer before acting, so it can follow an earlier call or a
    // failed start.
    shutDown();
}

bool ViewsHarness::start(tHarnessOptions options)
{
    m_options = std::move(options);
    // The driver starts first. When it fails, start returns false without adding a test failure of
    // its own.
    if (!m_driver.start(m_options.pluggedAtStart))
        return false;
    if (isProgramMode())
        return startProgram();

    // The libraries in the control panel's order, with linked resources only (no skin folder).
    QX::QWL::setSkinFolderEnabled(false);
    // Set before init runs, so shutDown also calls exit after a partial start.
    m_librariesUp = true;
    if (!QX::GP::init(kApplicationCode, u"Kelvane Audio 2 Control Panel", QX::GP::kVersion,
                      kCompatibility) ||
        !QX::UIA::init(QX::UIA::kVersion, kCompatibility) ||
        !QX::QWL::init(QX::QWL::kVersion, kCompatibility))
    {
        ADD_FAILURE() << "the libraries did not start";
        return false;
    }
    // Every toolkit message is kept. The skin tests expect none.
    m_messageListener = QX::QWL::addMessageListener([this](const QX::GP::String& text)
                                                    { m_toolkitMessages.push_back(text); });
    // Clears the headless display, so nothing from an earlier test's windows remains.
    qxui::headless().reset();
    if (!harnessModule().initModule())
    {
        ADD_FAILURE() << "the module did not start";
        return false;
    }
    m_moduleUp = true;
    // shutDown calls releaseApplication for this application.
    if (!harnessModule().setApplication(new QX::UIA::Application))
    {
        ADD_FAILURE() << "the application was refused";
        return false;
    }
    const HMODULE module = harnessModule().getInstanceHandle();
    // The harness's embedded resources are registered first, then those the options add.
    // HarnessTest links a font there only when none is embedded.
    registerViewsHarnessResources(module);
    if (m_options.linkResources)
        m_options.linkResources(module);
    if (FindResourceA(module, kDefaultSheet, "STYLESHEET") != nullptr)
    {
        QX::QWL::StyleManager::get()->setStyleSheet(kDefaultSheet);
        m_defaultSheet = true;
    }

    // The client finds the device (when there is one) by its arrival, as the program does.
    pump();
    m_client = std::make_unique<AudioClient::Device>();
    // The callback counts each device change and forwards it. It can run before m_root is set,
    // which is why the skin test's handler checks for a root.
    m_client->connect(
        [this]
        {
            ++m_deviceChanges;
            if (m_options.deviceChanged)
                m_options.deviceChanged();
        });

    m_window = std::make_unique<WidgetWindow>();
    // A missing makeRoot leaves no root, and start fails.
    m_root = m_options.makeRoot ? m_options.makeRoot(*m_window, m_client.get()) : nullptr;
    if (!m_root)
    {
        ADD_FAILURE() << "no root widget";
        return false;
    }
    m_window->setRootWidget(m_root, m_options.rootId);
    QX::UIA::WindowBase::tCreateParams params;
    // Both size fields are set, and right and bottom carry the client width and height.
    // HarnessTest's options give a 480 x 360 framebuffer.
    params.fields = QX::UIA::WindowBase::tCreateParams::FIELD_SIZE |
                    QX::UIA::WindowBase::tCreateParams::FIELD_CLIENT_SIZE;
    params.right = m_options.clientWidth;
    params.bottom = m_options.clientHeight;
    if (!m_window->create(params))
    {
        ADD_FAILURE() << "the window was not created";
        return false;
    }
    m_window->show(true);
    // Creation and show messages are handled before windowCreated runs. The tick after it lets the
    // first frame be drawn before a test reads pixels.
    pump();
    if (m_options.windowCreated)
        m_options.windowCreated(*m_root);
    tick();
    return true;
}

bool ViewsHarness::startProgram()
{
    qxui::headless().reset();
    // A program registers its own linked resources when its module starts.
    if (m_options.linkResources)
        m_options.linkResources(GetModuleHandleW(nullptr));
    // The program's client finds the device (when there is one) by its arrival.
    pump();
    // Set before the program starts, so shutDown calls stopProgram even if startProgram fails.
    m_programUp = true;
    if (!m_options.startProgram())
    {
        ADD_FAILURE() << "the program did not start";
        return false;
    }
    if (WidgetWindow* window = currentWindow())
        m_root = window->getRootWidget();
    pump();
    tick();
    return true;
}

WidgetWindow* ViewsHarness::currentWindow() const
{
    if (isProgramMode())
        return m_programUp && m_options.programWindow ? m_options.programWindow() : nullptr;
    return m_window.get();
}

void ViewsHarness::shutDown()
{
    if (m_programUp)
    {
        // The root is released before stopProgram, so the harness holds none of the program's
        // widgets when it stops.
        m_root.reset();
        if (m_options.stopProgram)
            m_options.stopProgram();
        m_programUp = false;
        pump();
        qxwin::removeResources(GetModuleHandleW(nullptr));
    }
    if (m_window)
    {
        // The window is destroyed and its messages are pumped while the module and libraries still
        // run.
        m_window->destroyWindow();
        pump();
    }
    m_window.reset();
    m_root.reset();
    stopUnderrunningClient();
    m_underrun.reset();
    if (m_reader)
        m_reader->disconnect();
    m_reader.reset();
    if (m_client)
        m_client->disconnect();
    m_client.reset();
    if (m_moduleUp)
    {
        harnessModule().releaseApplication();
        harnessModule().exitModule();
        m_moduleUp = false;
    }
    // -1 marks that no listener is registered.
    if (m_messageListener >= 0)
        QX::QWL::removeMessageListener(m_messageListener);
    m_messageListener = -1;
    if (m_librariesUp)
    {
        // QWL exits only if it started. UIA and GP exit whenever the flag is set.
        if (QX::QWL::isStarted())
            QX::QWL::exit();
        QX::UIA::exit();
        QX::GP::exit();
        m_librariesUp = false;
        qxwin::removeResources(harnessModule().getInstanceHandle());
    }
    // The driver finishes last, after every client has disconnected.
    m_driver.finish();
}

void ViewsHarness::pump()
{
    // The driver settles first, then every queued message is handled. Nothing waits, so an empty
    // queue ends at once.
    m_driver.settle();
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void ViewsHarness::tick()
{
    // The kernel clock moves before the window system's, then messages are drained, as the tick
    // test's name states.
    m_driver.runForMilliseconds(kTickMs);
    qxui::headless().advanceMilliseconds(kTickMs);
    pump();
}

void ViewsHarness::ticks(int count)
{
    for (int i = 0; i < count; ++i)
        tick();
}

bool ViewsHarness::plug()
{
    // Pumping after the plug lets the arrival reach the client before the result returns. The
    // device test sees isOpen and the count right away.
    const bool done = m_driver.plug();
    pump();
    return done;
}

bool ViewsHarness::unplug()
{
    const bool done = m_driver.unplug();
    pump();
    return done;
}

void ViewsHarness::stallDpcs(std::uint32_t microseconds)
{
    // Nothing is pumped here. The stall acts on the driver during the following ticks.
    m_driver.stallDpcs(microseconds);
}

// Returns the first match in preorder below parent, never parent itself, or null.
QX::QWL::Widget* ViewsHarness::findUnder(const QX::QWL::Widget& parent,
                                         const QX::GP::String& id) const
{
    QX::QWL::Widget* found = nullptr;
    collect(const_cast<QX::QWL::Widget&>(parent),
            [&](QX::QWL::Widget& widget)
            {
                if (found)
                    return false;
                if (&widget != &parent && widget.getId().get() == id)
                {
                    found = &widget;
                    return false;
                }
                return true;
            });
    return found;
}

QX::QWL::Widget* ViewsHarness::find(const QX::GP::String& id) const
{
    if (!m_root)
        return nullptr;
    // The root is checked by id first, because findUnder leaves out the widget it starts from.
    if (m_root->getId().get() == id)
        return m_root.get();
    return findUnder(*m_root, id);
}

// Every widget with the id, the root included, in preorder.
std::vector<QX::QWL::Widget*> ViewsHarness::findAll(const QX::GP::String& id) const
{
    std::vector<QX::QWL::Widget*> out;
    if (m_root)
        collect(*m_root,
                [&](QX::QWL::Widget& widget)
                {
                    if (widget.getId().get() == id)
                        out.push_back(&widget);
                    return true;
                });
    return out;
}

// The first shown Button whose text equals text, looking through the current window's popups in
// order. It returns null without a window.
QX::QWL::Widget* ViewsHarness::findPopupEntry(const QX::GP::String& text) const
{
    const WidgetWindow* window = currentWindow();
    if (!window)
        return nullptr;
    QX::QWL::Widget* found = nullptr;
    for (const QX::QWL::Widget::Ptr& popup : window->getPopups())
        if (popup && !found)
            collect(*popup,
                    [&](QX::QWL::Widget& widget)
                    {
                        if (found)
                            return false;
                        if (widget.getClassName() == u"Button" && widget.getText() == text &&
                            widget.isShown())
                        {
                            found = &widget;
                            return false;
                        }
                        return true;
                    });
    return found;
}

// Texts of all shown Buttons in every popup, in preorder. The list is empty once the popup has
// closed.
std::vector<QX::GP::String> ViewsHarness::popupEntries() const
{
    std::vector<QX::GP::String> out;
    if (const WidgetWindow* window = currentWindow())
        for (const QX::QWL::Widget::Ptr& popup : window->getPopups())
            if (popup)
                collect(*popup,
                        [&](QX::QWL::Widget& widget)
                        {
                            if (widget.getClassName() == u"Button" && widget.isShown())
                                out.push_back(widget.getText());
                            return true;
                        });
    return out;
}

// Right and bottom are the origin plus the size. A widget at (10, 20), 100 x 30, gives right 110
// and bottom 50.
ViewsHarness::tRect ViewsHarness::windowRect(const QX::QWL::Widget& widget)
{
    const QX::QWL::Point origin = widget.localToWindow(0, 0);
    return tRect{origin.x, origin.y, origin.x + widget.getWidth(), origin.y + widget.getHeight()};
}

void ViewsHarness::moveTo(int x, int y)
{
    // Only moves the pointer. The skin test uses this to bring up a tooltip.
    qxui::headless().injectMouseMove(windowId(*currentWindow()), x, y);
    pump();
}

void ViewsHarness::clickAt(int x, int y)
{
    auto& display = qxui::headless();
    const qxui::WindowId id = windowId(*currentWindow());
    // Move, press and release of button 1 are each pumped, so the widget sees them in order.
    display.injectMouseMove(id, x, y);
    pump();
    display.injectMouseButton(id, x, y, 1, true);
    pump();
    display.injectMouseButton(id, x, y, 1, false);
    pump();
    // The pointer leaves, as a user's hand goes back to the keyboard: no tooltip comes up over
    // what the test reads next.
    display.injectMouseLeave(id);
    pump();
    tick();
}

bool ViewsHarness::click(const QX::QWL::Widget& widget)
{
    const tRect r = windowRect(widget);
    // A widget without area or not shown adds a failure instead of a click. The message notes when
    // it is hidden.
    if (r.width() <= 0 || r.height() <= 0 || !widget.isShown())
    {
        ADD_FAILURE() << "\"" << narrow(widget.getId().get())
                      << "\" cannot be clicked: " << r.width() << " x " << r.height()
                      << (widget.isShown() ? "" : ", hidden");
        return false;
    }
    // Clicks the centre. The rectangle from the example above is clicked at (60, 35).
    clickAt(r.left + r.width() / 2, r.top + r.height() / 2);
    return true;
}

bool ViewsHarness::click(const QX::GP::String& id)
{
    const QX::QWL::Widget* widget = find(id);
    if (!widget)
    {
        ADD_FAILURE() << "no widget \"" << narrow(id) << "\"";
        return false;
    }
    return click(*widget);
}

bool ViewsHarness::clickPopupEntry(const QX::GP::String& text)
{
    const QX::QWL::Widget* entry = findPopupEntry(text);
    if (!entry)
    {
        ADD_FAILURE() << "no open menu entry \"" << narrow(text) << "\"";
        return false;
    }
    return click(*entry);
}

qxui::Framebuffer ViewsHarness::framebuffer() const
{
    const WidgetWindow* window = currentWindow();
    if (!window)
        return qxui::Framebuffer();
    // Gives an empty framebuffer when there is no window or the display has none for it.
    return qxui::headless().framebuffer(windowId(*window)).value_or(qxui::Framebuffer());
}

std::uint32_t ViewsHarness::pixel(int x, int y) const
{
    const qxui::Framebuffer fb = framebuffer();
    // Points outside the framebuffer read as 0.
    if (x < 0 || y < 0 || x >= fb.width() || y >= fb.height())
        return 0;
    return fb.pixel(x, y);
}

std::uint32_t ViewsHarness::pixelOf(const QX::QWL::Widget& widget, int dx, int dy) const
{
    const tRect r = windowRect(widget);
    return pixel(r.left + dx, r.top + dy);
}

bool ViewsHarness::savePng(const std::string& path) const
{
    return framebuffer().savePng(path);
}

void ViewsHarness::saveShot(const std::string& name) const
{
    // Pictures are written only when the variable names a folder. Otherwise nothing is saved.
    if (const char* folder = std::getenv("QX_VIEWS_PNG_DIR"))
        savePng(std::string(folder) + "/" + name + ".png");
}

tTextCheck ViewsHarness::textOnPixels(const QX::GP::String& id,
                                      const QX::GP::String& expected) const
{
    const QX::QWL::Widget* label = find(id);
    if (!label)
    {
        tTextCheck check;
        check.detail = "no widget \"" + narrow(id) + "\"";
        return check;
    }
    return textOnPixels(*label, expected);
}

tTextCheck ViewsHarness::textOnPixels(const QX::QWL::Widget& label,
                                      const QX::GP::String& expected) const
{
    tTextCheck check;
    const std::string name = narrow(label.getId().get());
    const qxui::Framebuffer fb = framebuffer();
    const tRect r = windowRect(label);
    // The whole rectangle must lie inside the framebuffer, because every pixel of it is read
    // below.
    if (r.width() <= 0 || r.height() <= 0 || r.left < 0 || r.top < 0 || r.right > fb.width() ||
        r.bottom > fb.height())
    {
        check.detail = "\"" + name + "\" lies outside the window or has no area";
        return check;
    }
    QX::QWL::PanelProperties* properties = label.getPanelProperties();
    const QX::QWL::FontRef font = properties ? properties->getFont() : nullptr;
    if (!font)
    {
        check.detail = "\"" + name + "\" has no font";
        return check;
    }
    // The label's foreground colour. When it is 0, no text is drawn into the scratch picture,
    // which stays plain ground.
    const QX::GP::u32 colour =
        properties->getColor(QX::QWL::PanelProperties::eColorSlot_Foreground, false, 0);

    // The colour most of the rectangle shows is the ground the text is drawn on.
    std::map<std::uint32_t, int> counts;
    // Alpha is forced to opaque, so colours that differ only in alpha count as one. Among equal
    // counts, max_element keeps the first, the lowest colour value.
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            ++counts[fb.pixel(x, y) | 0xFF000000u];
    const std::uint32_t ground =
        std::max_element(counts.begin(), counts.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; })
            ->first;

    QX::QWL::BackgroundDrawingCanvas scratch;
    scratch.setSize(QX::QWL::Point(r.width(), r.height()));
    scratch.resetClip();
    scratch.resetOrigin();
    scratch.fillRect(QX::QWL::Rect(0, 0, r.width(), r.height()), ground);
    const QX::QWL::Rect& margin = label.getMargin();
    const QX::QWL::tPoint displacement = properties->getTextDisplacement();
    // The text area is the rectangle inset by the margins and shifted by the text displacement. A
    // 100 x 30 label with margins of 3 and no displacement gives (3, 3) to (97, 27).
    const QX::QWL::Rect area(margin.left + displacement.x, margin.top + displacement.y,
                             r.width() - margin.right + displacement.x,
                             r.height() - margin.bottom + displacement.y);
    // Text that does not fit is cut at its rectangle on the screen as in the scratch picture:
    // it is clipped whatever the pixels say. It is drawn once more at the same place in a
    // picture with room around the label, in a rectangle grown away from the sides it is
    // aligned to, to see whether any ink falls outside the label.
    if (colour != 0)
    {
        // With a line height of 15, pad is 68, and the roomy picture is the label grown by 68 on
        // every side.
        const int pad = 4 * font->getLineHeight() + 8;
        const QX::GP::u32 alignment = properties->getAlignment();
        // Aligned to the low side or centred: room beyond the high side; aligned to the high
        // side or centred: room before the low side.
        const auto grow = [pad](int low, int high, bool toLow, bool toHigh, int& from, int& to)
        {
            // In the roomy picture the label starts at pad. For left alignment with low 3 and high
            // 97, from is 71 and to is 233, so the text starts where it would in the label and can
            // run past its right side. Centred gives 3 to 233, room on both sides.
            from = low + pad - (toLow ? 0 : pad);
            to = high + pad + (toHigh ? 0 : pad);
        };
        int left = 0, right = 0, top = 0, bottom = 0;
        grow(area.left, area.right, (alignment & QX::UIA::Font::eDraw_Left) != 0,
             (alignment & QX::UIA::Font::eDraw_Right) != 0, left, right);
        grow(area.top, area.bottom, (alignment & QX::UIA::Font::eDraw_Top) != 0,
             (alignment & QX::UIA::Font::eDraw_Bottom) != 0, top, bottom);
        QX::QWL::BackgroundDrawingCanvas roomy;
        roomy.setSize(QX::QWL::Point(r.width() + 2 * pad, r.height() + 2 * pad));
        roomy.resetClip();
        roomy.resetOrigin();
        roomy.fillRect(QX::QWL::Rect(0, 0, r.width() + 2 * pad, r.height() + 2 * pad), ground);
        roomy.drawText(expected, QX::QWL::Rect(left, top, right, bottom), *font, colour, alignment,
                       false);
        // Counts every pixel outside the label's place in the roomy picture that is not ground.
        int outside = 0;
        for (int y = 0; y < r.height() + 2 * pad; ++y)
            for (int x = 0; x < r.width() + 2 * pad; ++x)
            {
                const bool inLabel =
                    x >= pad && x < pad + r.width() && y >= pad && y < pad + r.height();
                if (!inLabel && (roomy.getPixel(QX::QWL::Point(x, y)) | 0xFF000000u) != ground)
                    ++outside;
            }
        if (outside > 0)
        {
            char clipped[200];
            std::snprintf(clipped, sizeof clipped,
                          "\"%s\" is clipped: %d pixels of \"%s\" fall outside its %d x %d",
                          name.c_str(), outside, narrow(expected).c_str(), r.width(), r.height());
            check.detail = clipped;
            return check;
        }
        // The expected text is drawn into the scratch picture only when nothing spilled, with the
        // same area and alignment.
        scratch.drawText(expected, area, *font, colour, properties->getAlignment(), false);
    }

    // Compared: the pixels inside the label's margins (where text goes) and wherever the text
    // has ink; left out are the outermost ring and the corners (a border or rounded corners may
    // be drawn there, under the text) and the margins' decorations (a drop-down's arrow).
    constexpr int kCorner = 4;
    // True in the 4 x 4 square at each of the four corners.
    const auto inCorner = [&](int x, int y)
    {
        const bool left = x < kCorner, right = x >= r.width() - kCorner;
        const bool top = y < kCorner, bottom = y >= r.height() - kCorner;
        return (left || right) && (top || bottom);
    };
    int firstX = -1, firstY = -1;
    // Starting at 1 and stopping one short of each edge leaves out the outermost ring.
    for (int y = 1; y + 1 < r.height(); ++y)
        for (int x = 1; x + 1 < r.width(); ++x)
        {
            if (inCorner(x, y))
                continue;
            const std::uint32_t want = scratch.getPixel(QX::QWL::Point(x, y)) | 0xFF000000u;
            const bool inArea =
                x >= area.left && x < area.right && y >= area.top && y < area.bottom;
            // Outside the text area, a pixel is compared only where the expected text has ink. The
            // margins' own decorations are not checked.
            if (!inArea && want == ground)
                continue;
            const std::uint32_t seen = fb.pixel(r.left + x, r.top + y) | 0xFF000000u;
            if (want != seen)
            {
                // Counts every differing pixel and keeps where the first one is, for the message.
                if (check.differingPixels++ == 0)
                {
                    firstX = x;
                    firstY = y;
                }
            }
        }
    check.equal = check.differingPixels == 0;
    if (!check.equal)
    {
        char where[160];
        std::snprintf(where, sizeof where,
                      "\"%s\" at (%d, %d) %d x %d: %d pixels differ from \"%s\", the first at "
                      "(%d, %d)",
                      name.c_str(), r.left, r.top, r.width(), r.height(), check.differingPixels,
                      narrow(expected).c_str(), firstX, firstY);
        check.detail = where;
        // With the picture folder set, the expected and seen rectangles are saved side by side as
        // text-<id>-expected and text-<id>-seen.
        if (const char* folder = std::getenv("QX_VIEWS_PNG_DIR"))
        {
            qxui::Framebuffer wanted(r.width(), r.height());
            qxui::Framebuffer seen(r.width(), r.height());
            for (int y = 0; y < r.height(); ++y)
                for (int x = 0; x < r.width(); ++x)
                {
                    wanted.setPixel(x, y, scratch.getPixel(QX::QWL::Point(x, y)) | 0xFF000000u);
                    seen.setPixel(x, y, fb.pixel(r.left + x, r.top + y));
                }
            wanted.savePng(std::string(folder) + "/text-" + name + "-expected.png");
            seen.savePng(std::string(folder) + "/text-" + name + "-seen.png");
        }
    }
    return check;
}

AudioClient::Device& ViewsHarness::reader()
{
    // A second connection made on first use, with a callback that does nothing. The pump before
    // connecting lets a pending arrival be seen. It stays connected until shutDown.
    if (!m_reader)
    {
        m_reader = std::make_unique<AudioClient::Device>();
        pump();
        m_reader->connect([] {});
    }
    return *m_reader;
}

bool ViewsHarness::startUnderrunningClient()
{
    // A second start while one client is running returns false and leaves the first running.
    if (m_underrun)
        return false;
    // On a failure further down, the partly built client stays in m_underrun, and the flags let
    // stopUnderrunningClient undo only what was done.
    m_underrun = std::make_unique<tUnderrun>();
    tUnderrun& u = *m_underrun;
    pump();
    if (!u.client.connect([] {}) || !u.client.updateStreamInfo())
        return false;
    // Auto-reset events that start unsignalled, handed to the driver when the client registers.
    u.notification = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    u.period = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!u.client.registerClient(u.notification, u.period))
        return false;
    u.registered = true;
    constexpr std::uint32_t kOutputs = 4;
    const std::uint32_t frames = u.client.getCachedStreamInfo().frames;
    // Sized for no inputs, four outputs and the stream's frame count. The mask (1 << 4) - 1 is
    // 0xF, which selects all four outputs.
    const auto size = static_cast<std::uint32_t>(sharedBufferSize(0, kOutputs, frames));
    u.memory = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!u.memory)
        return false;
    auto* header = static_cast<tSharedBufferHeader*>(u.memory);
    header->size = size;
    header->frames = frames;
    header->inputs = 0;
    header->outputs = kOutputs;
    header->outputMask = (1u << kOutputs) - 1;
    u.mapped = u.client.mapSharedBuffer(header);
    return u.mapped;
}

void ViewsHarness::stopUnderrunningClient()
{
    // Returns at once when no client runs. Otherwise it unmaps, unregisters and disconnects before
    // freeing the memory and closing the events.
    if (!m_underrun)
        return;
    tUnderrun& u = *m_underrun;
    if (u.mapped)
        u.client.unmapSharedBuffer();
    if (u.registered)
        u.client.unregisterClient();
    u.client.disconnect();
    if (u.memory)
        VirtualFree(u.memory, 0, MEM_RELEASE);
    if (u.notification)
        CloseHandle(u.notification);
    if (u.period)
        CloseHandle(u.period);
    m_underrun.reset();
}
} // namespace viewstest
