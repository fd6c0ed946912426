// ControlPanelSettings: the program's three preferences in the current user's registry. Start at
// log-on is a value under the Run key, named by the program title, holding the quoted program
// path; "StartMinimized" and "ShowTooltips" are DWORDs in the program's own key.
//
// Both keys are opened (and made when missing) at construction. A key that did not open answers
// its reads with the defaults (autostart off, not minimized, tooltips on); the other key goes on
// answering with what it holds. The registry is the only store: reads ask it each time, so they
// give what is stored even after a write that the registry refused. A key that cannot be opened
// and a write that does not take are logged on the channel kLogChannel.
#pragma once

#include "qx/gp/RegistryKey.h"

class ControlPanelSettings
{
public:
    // "Software\Microsoft\Windows\CurrentVersion\Run" under the current user.
    static constexpr const char16_t* kRunKeyPath =
        u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    static constexpr const char* kStartMinimizedValue = "StartMinimized";
    static constexpr const char* kShowTooltipsValue = "ShowTooltips";
    // Always printed.
    static constexpr const char* kLogChannel = "+QXCP.Preferences";
    // Read, write, create when missing, current user.
    static constexpr QX::GP::u32 kOpenFlags =
        QX::GP::RegistryKey::eOpen_Read | QX::GP::RegistryKey::eOpen_Write |
        QX::GP::RegistryKey::eOpen_Create | QX::GP::RegistryKey::eOpen_CurrentUser;

    // The process-wide object, made on first use. The foundation library must be up while it
    // lives: its keys take the foundation's registry lock.
    static ControlPanelSettings& getInstance();
    // Closes the keys and deletes the object, before the foundation stops; the next getInstance
    // (in a later start of the libraries) opens them again.
    static void releaseInstance();

    // The autostart entry names programFile; an empty path (the program's file could not be
    // read) makes no entry.
    ControlPanelSettings();
    explicit ControlPanelSettings(const QX::GP::String& programFile);
    ~ControlPanelSettings();
    ControlPanelSettings(const ControlPanelSettings&) = delete;
    ControlPanelSettings& operator=(const ControlPanelSettings&) = delete;

    // Whether both keys opened.
    bool isValid() const { return m_bValid; }

    // The autostart value is present, whatever its data.
    bool isAutoStartEnabled();
    // On: the value with "\"<program path>\""; off: the value removed.
    void setAutoStart(bool enabled);
    // False unless the value is a 4-byte DWORD and non-zero.
    bool getStartMinimized();
    // True unless the value is a 4-byte DWORD and zero.
    bool getShowTooltips();
    // Each write is flushed at once.
    void setStartMinimized(bool value);
    void setShowTooltips(bool value);

private:
    void setPreference(const char* name, bool value);

    bool m_bValid = false;
    bool m_bRunKeyOpen = false;
    bool m_bProgramKeyOpen = false;
    QX::GP::String m_strProgramFile;
    QX::GP::RegistryKey m_runKey;
    QX::GP::RegistryKey m_programKey;
};
