#include "MainModule.h"

#include "App.h"
#include "SchedulerService.h"

#include "qx/gp/Init.h"
#include "qx/qwl/Init.h"
#include "qx/uia/Init.h"

#include <memory>
#include <new>

namespace
{
// "QxAS", the first character in the high byte.
constexpr QX::GP::u32 kApplicationCode = (QX::GP::u32('Q') << 24) | (QX::GP::u32('x') << 16) |
                                         (QX::GP::u32('A') << 8) | QX::GP::u32('S');
constexpr QX::GP::u32 kCompatibility = 0x000F0002;
} // namespace

const tModuleLibraryCalls& libraryCalls()
{
    static const tModuleLibraryCalls s_calls = {
        [] { return QX::GP::init(kApplicationCode, u"ASIO", QX::GP::kVersion, kCompatibility); },
        [] { QX::GP::exit(); },
        [] { return QX::UIA::init(QX::UIA::kVersion, kCompatibility); },
        [] { QX::UIA::exit(); },
        [] { return QX::QWL::init(QX::QWL::kVersion, kCompatibility); },
        [] { QX::QWL::exit(); },
        [] { loadSchedulerService(); },
        [] { unloadSchedulerService(); },
        [] { QX::QWL::setSkinFolderEnabled(true); },
    };
    return s_calls;
}

MainModule::MainModule(const tModuleLibraryCalls& calls) : m_calls(calls) {}

bool MainModule::init()
{
    if (!m_calls.initFoundation())
        return false;
    if (!m_calls.initWindowSystem())
    {
        m_calls.exitFoundation();
        return false;
    }
    if (!m_calls.initToolkit())
    {
        m_calls.exitWindowSystem();
        m_calls.exitFoundation();
        return false;
    }
    // A missing or incomplete service is no error: threads then run without joining a task.
    m_calls.loadSchedulerService();
    // Whatever the application's init answers, the libraries are up and the module started.
    // Module start-up runs inside COM calls, where no exception may escape: without memory for
    // the application there is simply none.
    std::unique_ptr<App> application(new (std::nothrow) App);
    if (application && (setApplication(application.get()) || getApplication() == application.get()))
        application.release();
    return true;
}

void MainModule::exit(int initResult)
{
    if (!initResult)
        return;
    releaseApplication();
    m_calls.unloadSchedulerService();
    m_calls.enableSkinFolders();
    m_calls.exitToolkit();
    m_calls.exitWindowSystem();
    m_calls.exitFoundation();
}
