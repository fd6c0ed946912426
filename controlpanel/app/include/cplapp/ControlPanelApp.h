// The program's application: its start-up (single instance, style sheet, driver control client,
// menus, command line, main window, tray icon, the preferences applied), its commands and its
// exit. Everything runs on the window thread.
#pragma once

#include "cplapp/ControlPanelCommandLineInfo.h"

#include "qx/gp/FilePath.h"
#include "qx/uia/Application.h"

#include <vector>

namespace AudioClient
{
class Device;
}
class ControlPanelWindow;

class ControlPanelApp : public QX::UIA::Application
{
public:
    using tCmdLnInfo = ControlPanelCommandLineInfo;

    // The anchor that keeps one instance running.
    static constexpr const char16_t* kInstanceAnchor =
        u"qorx4cpl-977D93A0-478A-439b-9099-DB73088DE274";

    // programFile: where the Documentation folder of the manuals is looked for (the running
    // program's file unless a test says otherwise).
    ControlPanelApp();
    explicit ControlPanelApp(QX::GP::FilePath programFile);
    ~ControlPanelApp() override;

    // The program's commands, menu check marks and menu opening; the rest goes to the base.
    bool handleEvent(int eventId, void* data) override;
    // The start-up in order; false ends the program before its message loop.
    bool init() override;
    // A window still there goes (after any latency test it runs is stopped), then the client,
    // the preferences object and the base.
    void exit(int initResult) override;

    // The client's device-changed callback: caches refreshed, the views told.
    void onDeviceChanged();
    // The manuals of the Documentation folder beside the program file.
    void buildDocumentList();

    ControlPanelWindow* getWindow() const { return m_pWindow; }
    const std::vector<QX::GP::FilePath>& getDocuments() const { return m_arrDocuments; }
    const tCmdLnInfo& getCommandLineInfo() const { return m_cmdLnInfo; }

    // The process-wide driver control client; null before init and after exit.
    static AudioClient::Device* getClient();

private:
    QX::GP::FilePath m_programFile;
    ControlPanelWindow* m_pWindow = nullptr;
    std::vector<QX::GP::FilePath> m_arrDocuments;
    tCmdLnInfo m_cmdLnInfo;
};
