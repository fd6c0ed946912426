// The control panel's content in a window of the display backend the environment chooses (X11
// under the test's Xvfb), against the driver host the environment names: the libraries, the
// embedded resources and the default sheet as the program has them, a control client, and the
// ControlPanel root in a widget window. It reports on stdout, one line each:
//   "connected <x> <y> <width> <height> <left> <top> <right> <bottom>" once "Interface
//   connected." shows: the client area's screen position and size, and btnDiagnostics's
//   rectangle in client coordinates;
//   "dropdown <left> <top> <right> <bottom>" right after it: menuSampleRate's rectangle in
//   client coordinates;
//   "popups <n>" each time the number of open popups (drop-down menus) changed;
//   "client <x> <y>" right after it: the client area's place in the window (its frame's width
//   at the left and its caption's height with the frame's at the top);
//   "item <left> <top> <right> <bottom> <text>" for each item of a drop-down menu that opened,
//   once it is laid out: its rectangle in client coordinates;
//   "samplerate <text>" each time menuSampleRate's text changed once connected;
//   "diagnostics <x> <y> <width> <height> <fitWidth> <fitHeight>" once the Diagnostics page
//   shows: the client area and the size the content asks for (the sum fitWindowToContent makes);
//   "frame <n>" each time the canvas changed after painting, its pixels written to
//   <dump folder>/canvas.pixels first (width, height, then 0xAARRGGBB words; replaced as a whole).
// Usage: qx_views_x11_program <dump folder>. It runs until it is ended (its test kills it).
#include "registerViewsX11Resources.h"

#include "cplviews/ControlPanel.h"

#include "AudioClient/Device.h"
#include "qx/gp/Init.h"
#include "qx/qwl/Init.h"
#include "qx/qwl/PopupMenu.h"
#include "qx/qwl/StyleManager.h"
#include "qx/qwl/Window.h"
#include "qx/uia/AppModule.h"
#include "qx/uia/Application.h"
#include "qx/uia/EventTarget.h"
#include "qx/uia/Events.h"
#include "qx/uia/Init.h"
#include "qx/uia/Picture.h"
#include "qx/uia/StandaloneWindow.h"

#include "win/Resources.h"
#include "win/Window.h"
#include "win/WindowPosition.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using WidgetWindow = QX::QWL::Window<QX::UIA::StandaloneWindow>;
constexpr QX::GP::u32 kCompatibility = 0x000F0001;

void report(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class ProgramModule final : public QX::UIA::AppModule
{
public:
    bool init() override { return true; }
    void exit(int) override {}
};

QX::QWL::Widget* findWidget(QX::QWL::Widget& widget, const QX::GP::String& id)
{
    if (widget.getId().get() == id)
        return &widget;
    for (const QX::QWL::Widget::Ptr& child : widget.getChildren())
        if (child)
            if (QX::QWL::Widget* found = findWidget(*child, id))
                return found;
    return nullptr;
}

// Watches the window after each tick of it: what it reports and the canvas it dumps.
class Watcher : public QX::UIA::EventTarget
{
public:
    Watcher(WidgetWindow& window, ControlPanel& panel, std::string folder)
        : m_window(window), m_panel(panel), m_folder(std::move(folder))
    {
    }

    bool handleEvent(int eventId, void*) override
    {
        if (eventId == QX::UIA::EVENT_TIMER)
            check();
        return true;
    }

private:
    QX::QWL::Widget* find(const char16_t* id) { return findWidget(m_panel, id); }

    POINT clientOrigin() const
    {
        POINT origin{0, 0};
        ClientToScreen(static_cast<HWND>(m_window.getHandle()), &origin);
        return origin;
    }

    void check()
    {
        dumpWhenChanged();
        const QX::QWL::Widget* bar = find(u"barInfo");
        const QX::QWL::Widget* message =
            bar ? findWidget(const_cast<QX::QWL::Widget&>(*bar), u"labelInfoMessage") : nullptr;
        const QX::UIA::Point size = m_window.getSize(true);
        const POINT origin = clientOrigin();
        if (!m_connected && message && message->getText() == u"Interface connected.")
        {
            m_connected = true;
            const QX::QWL::Widget* button = find(u"btnDiagnostics");
            const QX::QWL::Point at = button->localToWindow(0, 0);
            char line[200];
            std::snprintf(line, sizeof line, "connected %d %d %d %d %d %d %d %d", int(origin.x),
                          int(origin.y), size.x, size.y, at.x, at.y, at.x + button->getWidth(),
                          at.y + button->getHeight());
            report(line);
            const QX::QWL::Widget* dropDown = find(u"menuSampleRate");
            const QX::QWL::Point corner = dropDown->localToWindow(0, 0);
            std::snprintf(line, sizeof line, "dropdown %d %d %d %d", corner.x, corner.y,
                          corner.x + dropDown->getWidth(), corner.y + dropDown->getHeight());
            report(line);
            RECT frame{};
            GetWindowRect(static_cast<HWND>(m_window.getHandle()), &frame);
            std::snprintf(line, sizeof line, "client %d %d", int(origin.x - frame.left),
                          int(origin.y - frame.top));
            report(line);
        }
        const std::size_t popups = m_window.getPopups().size();
        if (popups != m_popups)
        {
            m_popups = popups;
            m_itemsReported = false;
            report("popups " + std::to_string(popups));
        }
        if (popups && !m_itemsReported)
            reportItems();
        if (const QX::QWL::Widget* rate = find(u"menuSampleRate");
            m_connected && rate && rate->getText().toAscii() != m_sampleRate)
        {
            m_sampleRate = rate->getText().toAscii();
            report("samplerate " + m_sampleRate);
        }
        if (!m_diagnostics && m_panel.getCurrentTab() == ControlPanel::eTab_Diagnostics)
        {
            const QX::UIA::Point fit = fitSize();
            if (fit.x == size.x && fit.y == size.y)
            {
                m_diagnostics = true;
                char line[200];
                std::snprintf(line, sizeof line, "diagnostics %d %d %d %d %d %d", int(origin.x),
                              int(origin.y), size.x, size.y, fit.x, fit.y);
                report(line);
            }
        }
    }

    // The items of the open drop-down menu, once its list is laid out.
    void reportItems()
    {
        const auto* menu =
            dynamic_cast<const QX::QWL::PopupMenu*>(m_window.getPopups().front().get());
        if (!menu || !menu->getItemList())
            return;
        const auto& items = menu->getItemList()->getRowBar()->getChildren();
        if (items.empty() || items.front()->getHeight() <= 0)
            return;
        m_itemsReported = true;
        for (const QX::QWL::Widget::Ptr& item : items)
        {
            if (!item->isShown())
                continue;
            const QX::QWL::Point at = item->localToWindow(0, 0);
            char line[200];
            std::snprintf(line, sizeof line, "item %d %d %d %d %s", at.x, at.y,
                          at.x + item->getWidth(), at.y + item->getHeight(),
                          item->getText().toAscii().c_str());
            report(line);
        }
    }

    // The size the content asks for, summed as fitWindowToContent sums it.
    QX::UIA::Point fitSize()
    {
        const QX::QWL::Widget* stack = find(u"TabStack");
        const QX::QWL::Widget* tabPanel = find(u"TabPanel");
        const QX::QWL::Widget* buttons = find(u"ButtonPanel");
        const QX::QWL::Widget* main = find(u"MainPanel");
        const QX::QWL::Widget* header = find(u"HeaderPanel");
        if (!stack || !tabPanel || !buttons || !main || !header)
            return QX::UIA::Point(-1, -1);
        const auto outer = [](const QX::QWL::Widget* w) { return w->getOuterMargin(); };
        const int width = outer(stack).left + stack->getWidth() + outer(stack).right +
                          tabPanel->getMargin().left + tabPanel->getMargin().right +
                          outer(buttons).left + buttons->getWidth() + outer(buttons).right +
                          outer(main).left + outer(main).right;
        const int height = outer(stack).top + stack->getHeight() + outer(stack).bottom +
                           tabPanel->getMargin().top + tabPanel->getMargin().bottom +
                           outer(header).top + header->getHeight() + outer(header).bottom +
                           outer(main).top + outer(main).bottom;
        return QX::UIA::Point(width, height);
    }

    void dumpWhenChanged()
    {
        const QX::UIA::Picture* picture = m_window.getCanvas().getPicture();
        if (!picture || picture->getWidth() <= 0 || picture->getHeight() <= 0)
            return;
        const int width = picture->getWidth();
        const int height = picture->getHeight();
        std::vector<std::uint32_t> pixels(std::size_t(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[std::size_t(y) * width + x] = picture->getPixel(x, y);
        if (width == m_lastWidth && height == m_lastHeight && pixels == m_last)
            return;
        const std::string path = m_folder + "/canvas.pixels";
        const std::string temporary = path + ".new";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            const std::int32_t size[2] = {width, height};
            out.write(reinterpret_cast<const char*>(size), sizeof size);
            out.write(reinterpret_cast<const char*>(pixels.data()),
                      std::streamsize(pixels.size() * 4));
        }
        std::rename(temporary.c_str(), path.c_str());
        m_last = std::move(pixels);
        m_lastWidth = width;
        m_lastHeight = height;
        report("frame " + std::to_string(++m_frames));
    }

    WidgetWindow& m_window;
    ControlPanel& m_panel;
    std::string m_folder;
    bool m_connected = false;
    bool m_diagnostics = false;
    std::size_t m_popups = 0;
    bool m_itemsReported = false;
    std::string m_sampleRate;
    std::vector<std::uint32_t> m_last;
    int m_lastWidth = 0;
    int m_lastHeight = 0;
    int m_frames = 0;
};
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: qx_views_x11_program <dump folder>\n");
        return 2;
    }
    static ProgramModule module;
    QX::QWL::setSkinFolderEnabled(false);
    if (!QX::GP::init(0x51584350u, u"Kelvane Audio 2 Control Panel", QX::GP::kVersion,
                      kCompatibility) ||
        !QX::UIA::init(QX::UIA::kVersion, kCompatibility) ||
        !QX::QWL::init(QX::QWL::kVersion, kCompatibility) || !module.initModule())
    {
        report("failed to start the libraries");
        return 1;
    }
    auto* application = new QX::UIA::Application;
    if (!module.setApplication(application))
        return 1;
    registerViewsX11Resources(module.getInstanceHandle());
    if (FindResourceA(module.getInstanceHandle(), "DefaultStyles.txt", "STYLESHEET") != nullptr)
        QX::QWL::StyleManager::get()->setStyleSheet("DefaultStyles.txt");

    int result = 0;
    {
        AudioClient::Device client;
        ControlPanel* panel = nullptr;
        client.connect(
            [&panel]
            {
                if (panel)
                    panel->refreshFromDevice();
            });
        WidgetWindow window;
        std::shared_ptr<ControlPanel> root = ControlPanel::create(&window, &client);
        panel = root.get();
        window.setRootWidget(root, u"RootPanel");
        QX::UIA::WindowBase::tCreateParams params;
        params.fields = QX::UIA::WindowBase::tCreateParams::FIELD_SIZE |
                        QX::UIA::WindowBase::tCreateParams::FIELD_CLIENT_SIZE |
                        QX::UIA::WindowBase::tCreateParams::FIELD_TITLE;
        params.left = 40;
        params.top = 40;
        params.right = 40 + 480;
        params.bottom = 40 + 360;
        params.setTitle(u"Kelvane Audio 2");
        if (!window.create(params))
        {
            report("failed to create the window");
            return 1;
        }
        window.show(true);
        root->initialize();
        Watcher watcher(window, *root, argv[1]);
        QX::UIA::ApplicationTimer* timer = watcher.startTimer(40, -20);
        application->runMessageLoop();
        watcher.stopTimer(timer);
        panel = nullptr;
        window.destroyWindow();
        root.reset();
        client.disconnect();
    }
    module.releaseApplication();
    module.exitModule();
    QX::QWL::exit();
    QX::UIA::exit();
    QX::GP::exit();
    return result;
}
