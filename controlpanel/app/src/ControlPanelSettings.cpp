/*
 * Keeps two registry keys open for the object's life, behind one process-wide instance that the
 * first getInstance makes and releaseInstance drops. Each accessor checks its own key's open flag
 * first, so a key that failed touches only its own preferences. Reads ask the registry on every
 * call, and writes report failure only through the log, never to the caller.
 */
#include "cplapp/ControlPanelSettings.h"

#include "cplapp/ProgramPath.h"
#include "cplapp/ProgramTitle.h"

#include "qx/gp/Log.h"

#include <memory>
#include <utility>

namespace
{
std::unique_ptr<ControlPanelSettings> g_pInstance;
} // namespace

ControlPanelSettings& ControlPanelSettings::getInstance()
{
    if (!g_pInstance)
        g_pInstance = std::make_unique<ControlPanelSettings>();
    return *g_pInstance;
}

void ControlPanelSettings::releaseInstance()
{
    g_pInstance.reset();
}

ControlPanelSettings::ControlPanelSettings() : ControlPanelSettings(getProgramFilePath()) {}

ControlPanelSettings::ControlPanelSettings(const QX::GP::String& programFile)
    : m_strProgramFile(programFile)
{
    // The program key's path is the maker key followed by the product name, both taken from
    // ProgramTitle.
    const QX::GP::String programKeyPath = QX::GP::String(ControlPanelNames::kMakerKey) +
                                          QX::GP::String(ControlPanelNames::kProductName);
    // Both are always tried, so a failing first one does not keep the second closed.
    m_bRunKeyOpen = m_runKey.open(QX::GP::String(kRunKeyPath), kOpenFlags);
    m_bProgramKeyOpen = m_programKey.open(programKeyPath, kOpenFlags);
    m_bValid = m_bRunKeyOpen && m_bProgramKeyOpen;
    // Each key that failed is logged with its own path, so two failed keys give two messages.
    for (const auto& [open, path] : {std::pair{m_bRunKeyOpen, QX::GP::String(kRunKeyPath)},
                                     std::pair{m_bProgramKeyOpen, programKeyPath}})
    {
        if (!open)
            QX::GP::log(kLogChannel, u"The key \"" + path +
                                         u"\" could not be opened: its preferences read as their "
                                         u"defaults and cannot be saved.");
    }
}

ControlPanelSettings::~ControlPanelSettings()
{
    m_bValid = false;
    m_bRunKeyOpen = false;
    m_bProgramKeyOpen = false;
    m_runKey.close();
    m_programKey.close();
}

bool ControlPanelSettings::isAutoStartEnabled()
{
    return m_bRunKeyOpen && m_runKey.hasValue(QX::GP::String(ControlPanelNames::kProgramTitle));
}

void ControlPanelSettings::setAutoStart(bool enabled)
{
    const QX::GP::String name(ControlPanelNames::kProgramTitle);
    // An entry without the path would start nothing at log-on, and show as set.
    if (enabled && m_strProgramFile.empty())
    {
        QX::GP::log(kLogChannel, u"The autostart entry was not written: the program's path could "
                                 u"not be read.");
        return;
    }
    // The value is written under the narrow title but removed and tested under the wide one; both
    // constants hold the same text.
    const bool done =
        m_bRunKeyOpen && (enabled ? m_runKey.setString(ControlPanelNames::kProgramTitleNarrow,
                                                       u"\"" + m_strProgramFile + u"\"")
                                  // A value that was not there is not a failure; one that stays
                                  // is, and so is one the registry cannot say is gone.
                                  : m_runKey.deleteValue(name) || m_runKey.lacksValue(name));
    // A closed Run key also lands here, so turning autostart off while the key is unopened is
    // logged as a failed removal.
    if (!done)
        QX::GP::log(kLogChannel, u"The autostart entry \"" + name + u"\" could not be " +
                                     (enabled ? u"written." : u"removed."));
}

bool ControlPanelSettings::getStartMinimized()
{
    bool value = false;
    // True only when the key is open, getBool succeeds and the stored flag is true; a stored zero
    // gives false.
    return m_bProgramKeyOpen && m_programKey.getBool(kStartMinimizedValue, value) && value;
}

bool ControlPanelSettings::getShowTooltips()
{
    bool value = true;
    // A closed key or a failed read returns true at once; only a successful read of false gives
    // false.
    return !m_bProgramKeyOpen || !m_programKey.getBool(kShowTooltipsValue, value) || value;
}

void ControlPanelSettings::setStartMinimized(bool value)
{
    setPreference(kStartMinimizedValue, value);
}

void ControlPanelSettings::setShowTooltips(bool value)
{
    setPreference(kShowTooltipsValue, value);
}

void ControlPanelSettings::setPreference(const char* name, bool value)
{
    // A closed key skips both the write and the flush and is logged; an open key is flushed even
    // after a failed setBool.
    const bool written = m_bProgramKeyOpen && m_programKey.setBool(name, value);
    if (m_bProgramKeyOpen)
        m_programKey.flush();
    if (!written)
        QX::GP::log(kLogChannel, u"The preference \"" + QX::GP::String::fromAscii(name) +
                                     u"\" could not be saved.");
}
