#include "cplapp/ControlPanelAppModule.h"

#include "cplapp/ProgramTitle.h"

#include "registerLinkedResources.h"

#include "qx/gp/Init.h"
#include "qx/qwl/Init.h"
#include "qx/uia/Application.h"
#include "qx/uia/Init.h"
#include "qx/xml/Init.h"

namespace
{
// "QXCP", the first character in the most significant byte.
constexpr QX::GP::u32 kApplicationCode = (QX::GP::u32('Q') << 24) | (QX::GP::u32('X') << 16) |
                                         (QX::GP::u32('C') << 8) | QX::GP::u32('P');
constexpr QX::GP::u32 kCompatibility = 0x000F0001;
} // namespace

const tProgramLibraryCalls& programLibraryCalls()
{
    static const tProgramLibraryCalls s_calls = {
        []
        {
            return QX::GP::init(kApplicationCode, ControlPanelNames::kProgramTitle,
                                QX::GP::kVersion, kCompatibility);
        },
        [] { QX::GP::exit(); },
        [] { return QX::UIA::init(QX::UIA::kVersion, kCompatibility); },
        [] { QX::UIA::exit(); },
        [] { return QX::QWL::init(QX::QWL::kVersion, kCompatibility); },
        [] { QX::QWL::exit(); },
        [] { return QX::XML::init(QX::XML::kVersion, kCompatibility); },
        [] { QX::XML::exit(); },
        [] { QX::QWL::setSkinFolderEnabled(true); },
    };
    return s_calls;
}

ControlPanelAppModule::ControlPanelAppModule(tApplicationFactory makeApplication,
                                             const tProgramLibraryCalls& calls)
    : m_makeApplication(makeApplication), m_calls(calls)
{
}

ControlPanelAppModule::~ControlPanelAppModule() = default;

bool ControlPanelAppModule::init()
{
    // The platform's loader has no resource section: the program's linked resources are
    // registered under its own handle before any library can look for them.
    registerLinkedResources(getInstanceHandle());
    // An application started on a library that is not up would reach for what that library
    // should have made (the toolkit's style manager, for one) and crash: stop at the first
    // library that fails.
    if (!m_calls.initFoundation() || !m_calls.initWindowSystem() || !m_calls.initToolkit() ||
        !m_calls.initXml())
        return false;
    m_calls.enableSkinFolders();
    QX::UIA::Application* application = m_makeApplication ? m_makeApplication() : nullptr;
    if (!application)
        return false;
    if (setApplication(application))
        return true;
    // A refused application was never registered and is still ours to delete; one whose init
    // failed stays registered until exit releases it.
    if (getApplication() != application)
        delete application;
    return false;
}

void ControlPanelAppModule::exit(int initResult)
{
    (void)initResult;
    releaseApplication();
    m_calls.exitXml();
    m_calls.exitToolkit();
    m_calls.exitWindowSystem();
    m_calls.exitFoundation();
}
