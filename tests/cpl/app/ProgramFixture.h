// The control-panel program run in the test process: its module, application and main window
// on the headless display, the driver in process on the virtual clock (the views harness) with
// its private registry, and the command line a test gives.
#pragma once

#include "ViewsHarness.h"

#include "cplapp/ControlPanelApp.h"
#include "cplapp/ControlPanelAppModule.h"
#include "cplapp/ControlPanelWindow.h"

#include "registry/Store.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cpltest
{
using QX::UIA::u32;

inline const std::u16string kRunKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline const std::u16string kProgramKey = u"Software\\Mirolan\\Kelvane Audio 2 Control Panel";
inline const std::u16string kTitle = u"Mirolan Kelvane Audio 2 Control Panel";

// One entry of a menu as the window shows it: "-" for a separator; a submenu has its entries.
struct tMenuEntry
{
    std::string text;
    u32 id = 0;
    bool checked = false;
    std::vector<tMenuEntry> entries{};
    bool operator==(const tMenuEntry& other) const
    {
        return text == other.text && id == other.id && entries == other.entries;
    }
};
std::ostream& operator<<(std::ostream& out, const tMenuEntry& entry);

std::string narrow(const std::u16string& text);

class ProgramFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the program with these arguments after its name; false when it did not start. With
    // trayPresent false the display has no notification area.
    bool startProgram(const std::u16string& arguments = u"", bool trayPresent = true);
    // The program's exit as Exit or Quit ends it, then the module's.
    void stopProgram();
    // The program, the window system and the driver all end.
    void endProgram();

    ControlPanelApp* app() const;
    ControlPanelWindow* window() const;
    HWND handle() const;
    bool shownOnScreen() const;

    // The menu bar's menus (File, View, Help), read back from the window.
    std::vector<tMenuEntry> menuBar() const;
    // The bar's menu at that position opens (its check marks asked for) and the command is
    // chosen (0: none), as a user does with the mouse.
    void chooseFromMenuBar(int position, u32 command);
    // The check mark of an entry as the menu shows it now.
    bool isChecked(u32 command) const;
    // The tray menu after a right click on the icon, choosing command (0: none).
    std::vector<std::string> openTrayMenu(u32 choose = 0);
    void doubleClickTray();
    // A command straight to the application, as a menu sends it; its answer.
    bool sendCommand(u32 command);

    // The registry of the running program (the in-process driver's private one). Values put
    // before the program starts are written when it starts.
    QX::Registry::Store store() const;
    void putValue(const std::u16string& key, const std::u16string& name,
                  const QX::Registry::Value& value);
    std::optional<QX::Registry::Value> getValue(const std::u16string& key,
                                                const std::u16string& name) const;

    // The program file the manuals are looked for beside.
    QX::GP::FilePath programFile() const;
    void addManuals(const std::vector<std::string>& names);

    viewstest::ViewsHarness& harness() { return *m_harness; }

    QXTest::TempFolder m_drive{u'P'};
    std::unique_ptr<viewstest::ViewsHarness> m_harness;
    // The same harness, reachable while m_harness is being reset (its end stops the program).
    viewstest::ViewsHarness* m_pHarness = nullptr;
    struct tPendingValue
    {
        std::u16string key;
        std::u16string name;
        QX::Registry::Value value;
    };
    std::vector<tPendingValue> m_pendingValues;
    std::unique_ptr<ControlPanelAppModule> m_module;
};
} // namespace cpltest
