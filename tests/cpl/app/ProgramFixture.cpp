/*
 * Runs the control-panel program inside a views harness for each test. startProgram sets the
 * command line, makes the harness and gives it callbacks that start the program, find its window
 * and stop it. Starting sets whether a tray exists, writes the registry values queued before the
 * start, then builds and initialises the module through a factory that reads the program path
 * chosen in SetUp. The app, window and handle accessors each return null once the module or window
 * is gone. Menu and tray helpers inject input through the headless backend, then pump (and mostly
 * tick) the harness so the program has handled it before results are read.
 */
#include "ProgramFixture.h"

#include "cplapp/ControlPanelCommands.h"

#include "qx/uia/Application.h"
#include "qx/uia/Events.h"
#include "qx/uia/SysTrayIcon.h"

#include "ui/HeadlessBackend.h"
#include "win/CommandLine.h"
#include "win/Libraries.h"
#include "win/Menus.h"
#include "win/Messages.h"
#include "win/Paint.h"

namespace cpltest
{
namespace
{
constexpr unsigned kDoubleClick = 0x0203; // WM_LBUTTONDBLCLK
constexpr unsigned kRightUp = 0x0205;     // WM_RBUTTONUP

// A global because makeApplication is handed to the module as a plain function that cannot capture
// the fixture; SetUp sets it for each test.
std::u16string g_programFile;

QX::UIA::Application* makeApplication()
{
    return new ControlPanelApp(QX::GP::FilePath(g_programFile));
}

// Reads the items by position and recurses into submenus. A submenu's id is recorded as 0 whatever
// wID holds, so its children are what tMenuEntry equality compares.
std::vector<tMenuEntry> readMenu(HMENU menu)
{
    std::vector<tMenuEntry> entries;
    const int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position)
    {
        char16_t text[256] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING | MIIM_ID | MIIM_STATE | MIIM_SUBMENU | MIIM_FTYPE;
        info.dwTypeData = text;
        // One character less than the buffer leaves room for the terminator; longer texts come
        // back cut.
        info.cch = 255;
        GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info);
        tMenuEntry entry;
        if (info.fType & MFT_SEPARATOR)
            entry.text = "-";
        else
            entry.text = narrow(text);
        entry.id = info.hSubMenu ? 0 : info.wID;
        entry.checked = (info.fState & MFS_CHECKED) != 0;
        if (info.hSubMenu)
            entry.entries = readMenu(info.hSubMenu);
        entries.push_back(entry);
    }
    return entries;
}
} // namespace

std::ostream& operator<<(std::ostream& out, const tMenuEntry& entry)
{
    out << "{\"" << entry.text << "\" " << entry.id;
    for (const tMenuEntry& sub : entry.entries)
        out << " " << sub;
    return out << "}";
}

// Stops at the first NUL and turns every character above 0x7F into '?', so u"Café" gives "Caf?";
// the result is only for comparing and printing.
std::string narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
    {
        if (c == 0)
            break;
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

void ProgramFixture::SetUp()
{
    g_programFile = m_drive.windows("Mirolan/qorx4cpl.exe");
}

// Resetting m_harness ends the harness, which calls stopProgram through its option; that call
// pumps through m_pHarness, so the pointer is cleared only after the reset.
void ProgramFixture::endProgram()
{
    m_harness.reset();
    m_pHarness = nullptr;
}

void ProgramFixture::TearDown()
{
    endProgram();
    // Usually already null after endProgram; resetting again does nothing then.
    m_module.reset();
    qxwin::setCommandLine(u"qorx4cpl.exe");
}

bool ProgramFixture::startProgram(const std::u16string& arguments, bool trayPresent)
{
    // Empty arguments leave a trailing space after the quoted path.
    qxwin::setCommandLine(u"\"C:\\Program Files\\Mirolan\\qorx4cpl.exe\" " + arguments);
    m_harness = std::make_unique<viewstest::ViewsHarness>();
    m_pHarness = m_harness.get();
    viewstest::tHarnessOptions options;
    // m_pHarness is already set, so the putValue calls here write straight to the store instead of
    // queueing again.
    options.startProgram = [this, trayPresent]
    {
        qxui::headless().setTrayPresent(trayPresent);
        // The values the test put before the start, into the registry of this run.
        for (const tPendingValue& pending : m_pendingValues)
            putValue(pending.key, pending.name, pending.value);
        m_pendingValues.clear();
        m_module = std::make_unique<ControlPanelAppModule>(&makeApplication);
        QX::UIA::setModuleInstance(GetModuleHandleW(nullptr));
        return m_module->initModule();
    };
    options.programWindow = [this] { return app() ? app()->getWindow() : nullptr; };
    options.stopProgram = [this] { stopProgram(); };
    return m_pHarness->start(options);
}

// Does nothing without a module, so a second call after the program ended has no effect. A live
// window gets the exit command and a pump first; the anchor is destroyed here because no message
// loop ran to take it.
void ProgramFixture::stopProgram()
{
    if (!m_module)
        return;
    if (app() && app()->getWindow())
    {
        sendCommand(QX::UIA::CMD_EXIT);
        m_pHarness->pump();
    }
    // The message loop's end takes the anchor; the test ran none.
    QX::UIA::Application::destroyInstanceAnchor();
    m_module->exitModule();
    m_module.reset();
}

ControlPanelApp* ProgramFixture::app() const
{
    // Null both when there is no module and when its application is not a ControlPanelApp.
    return m_module ? dynamic_cast<ControlPanelApp*>(m_module->getApplication()) : nullptr;
}

ControlPanelWindow* ProgramFixture::window() const
{
    return app() ? app()->getWindow() : nullptr;
}

HWND ProgramFixture::handle() const
{
    return window() ? window()->getHandle() : nullptr;
}

bool ProgramFixture::shownOnScreen() const
{
    return handle() && IsWindowVisible(handle());
}

std::vector<tMenuEntry> ProgramFixture::menuBar() const
{
    return handle() ? readMenu(GetMenu(handle())) : std::vector<tMenuEntry>();
}

void ProgramFixture::chooseFromMenuBar(int position, u32 command)
{
    HMENU menu = GetSubMenu(GetMenu(handle()), position);
    ASSERT_NE(menu, nullptr);
    // Only WM_INITMENUPOPUP is sent, letting the program set its check marks; nothing is chosen
    // and the harness is not ticked.
    if (command == 0)
    {
        // Opened and closed again: only the check marks are asked for.
        SendMessageW(handle(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
        m_pHarness->pump();
        return;
    }
    qxui::headless().injectMenuChoice(reinterpret_cast<qxui::WindowId>(handle()),
                                      reinterpret_cast<std::uintptr_t>(menu), command, false);
    m_pHarness->pump();
    m_pHarness->tick();
}

bool ProgramFixture::isChecked(u32 command) const
{
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE;
    // Looks the entry up by identifier, not position; false when no entry has that id.
    return GetMenuItemInfoW(GetMenu(handle()), command, FALSE, &info) &&
           (info.fState & MFS_CHECKED) != 0;
}

// The scripted choice is registered before the right click so the popup takes it. Texts are
// returned only if exactly one menu was tracked during the call: with 2 before and 3 after,
// menus[2] is read; otherwise the vector is empty.
std::vector<std::string> ProgramFixture::openTrayMenu(u32 choose)
{
    auto& display = qxui::headless();
    const std::size_t before = display.trackedMenus().size();
    if (choose)
        display.scriptPopupMenuChoice(choose);
    display.injectTrayInput(
        reinterpret_cast<qxui::WindowId>(QX::UIA::SysTrayIcon::getInstance()->getWindow()),
        QX::UIA::SysTrayIcon::kCallbackMessage, QX::UIA::SysTrayIcon::kIconId, kRightUp);
    m_pHarness->pump();
    m_pHarness->tick();
    std::vector<std::string> texts;
    const auto menus = display.trackedMenus();
    if (menus.size() == before + 1)
        for (const qxui::tMenuEntry& entry : menus.back().menu.items)
            texts.push_back(entry.separator ? "-" : narrow(entry.text));
    return texts;
}

void ProgramFixture::doubleClickTray()
{
    qxui::headless().injectTrayInput(
        reinterpret_cast<qxui::WindowId>(QX::UIA::SysTrayIcon::getInstance()->getWindow()),
        QX::UIA::SysTrayIcon::kCallbackMessage, QX::UIA::SysTrayIcon::kIconId, kDoubleClick);
    m_pHarness->pump();
    m_pHarness->tick();
}

// The id lives on this frame and is passed by address; app() must not be null here. The answer is
// whether dispatch handled the command.
bool ProgramFixture::sendCommand(u32 command)
{
    u32 id = command;
    const bool answer = app()->dispatchEvent(QX::UIA::EVENT_COMMAND, &id);
    m_pHarness->pump();
    return answer;
}

QX::Registry::Store ProgramFixture::store() const
{
    // An unset QX_REGISTRY_DIR gives an empty folder name.
    const char* folder = std::getenv("QX_REGISTRY_DIR");
    return QX::Registry::Store(folder ? folder : "");
}

void ProgramFixture::putValue(const std::u16string& key, const std::u16string& name,
                              const QX::Registry::Value& value)
{
    // Before startProgram has made a harness, values are queued and written when the program
    // starts.
    if (!m_pHarness)
    {
        m_pendingValues.push_back({key, name, value});
        return;
    }
    // The key is created first so setValue has somewhere to write; either failure ends this
    // function through the assertion.
    ASSERT_TRUE(store().createKey(QX::Registry::Hive::CurrentUser, key).ok());
    ASSERT_TRUE(store().setValue(QX::Registry::Hive::CurrentUser, key, name, value).ok());
}

std::optional<QX::Registry::Value> ProgramFixture::getValue(const std::u16string& key,
                                                            const std::u16string& name) const
{
    auto value = store().getValue(QX::Registry::Hive::CurrentUser, key, name);
    // Any failure, a missing value included, becomes nullopt.
    return value.ok() ? std::optional<QX::Registry::Value>(value.value()) : std::nullopt;
}

QX::GP::FilePath ProgramFixture::programFile() const
{
    return QX::GP::FilePath(g_programFile);
}

void ProgramFixture::addManuals(const std::vector<std::string>& names)
{
    // Each file gets only a PDF header line; the folder is made first.
    m_drive.makeFolder("Mirolan/Documentation");
    for (const std::string& name : names)
        m_drive.writeText("Mirolan/Documentation/" + name, "%PDF-1.4\n");
}
} // namespace cpltest
