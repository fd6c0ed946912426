#include "cplapp/ControlPanelSettings.h"

#include "cplapp/ProgramPath.h"
#include "cplapp/ProgramTitle.h"

#include <memory>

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

ControlPanelSettings::ControlPanelSettings()
{
    // Both are always tried, so a failing first one does not keep the second closed.
    const bool runKeyOpen = m_runKey.open(QX::GP::String(kRunKeyPath), kOpenFlags);
    const bool programKeyOpen =
        m_programKey.open(QX::GP::String(ControlPanelNames::kMakerKey) +
                              QX::GP::String(ControlPanelNames::kProductName),
                          kOpenFlags);
    m_bValid = runKeyOpen && programKeyOpen;
}

ControlPanelSettings::~ControlPanelSettings()
{
    m_bValid = false;
    m_runKey.close();
    m_programKey.close();
}

bool ControlPanelSettings::isAutoStartEnabled()
{
    return m_bValid && m_runKey.hasValue(QX::GP::String(ControlPanelNames::kProgramTitle));
}

void ControlPanelSettings::setAutoStart(bool enabled)
{
    if (!m_bValid)
        return;
    if (enabled)
    {
        const QX::GP::String data = u"\"" + getProgramFilePath() + u"\"";
        m_runKey.setString(ControlPanelNames::kProgramTitleNarrow, data);
    }
    else
    {
        m_runKey.deleteValue(QX::GP::String(ControlPanelNames::kProgramTitle));
    }
}

bool ControlPanelSettings::getStartMinimized()
{
    bool value = false;
    return m_bValid && m_programKey.getBool(kStartMinimizedValue, value) && value;
}

bool ControlPanelSettings::getShowTooltips()
{
    bool value = true;
    return !m_bValid || !m_programKey.getBool(kShowTooltipsValue, value) || value;
}

void ControlPanelSettings::setStartMinimized(bool value)
{
    if (!m_bValid)
        return;
    m_programKey.setBool(kStartMinimizedValue, value);
    m_programKey.flush();
}

void ControlPanelSettings::setShowTooltips(bool value)
{
    if (!m_bValid)
        return;
    m_programKey.setBool(kShowTooltipsValue, value);
    m_programKey.flush();
}
