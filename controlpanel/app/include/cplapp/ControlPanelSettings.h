// ControlPanelSettings: the program's three preferences in the current user's registry. Start at
// log-on is a value under the Run key, named by the program title, holding the quoted program
// path; "StartMinimized" and "ShowTooltips" are DWORDs in the program's own key.
//
// Both keys are opened (and made when missing) at construction. Unless both opened, every read
// answers its default (autostart off, not minimized, tooltips on) and writes are dropped without
// a message. The registry is the only store: reads ask it each time.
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

    ControlPanelSettings();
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
    bool m_bValid = false;
    QX::GP::RegistryKey m_runKey;
    QX::GP::RegistryKey m_programKey;
};
