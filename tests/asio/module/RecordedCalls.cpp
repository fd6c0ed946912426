/*
 * Each library call the module makes is wrapped in a lambda that first appends its name to one
 * shared record and then calls the real library; the three init calls answer false without
 * starting their library when the record's failing field names them. The call table and the record
 * are function-local statics, so all callers share them and tests reset the record between runs.
 */
#include "RecordedCalls.h"

#include "qx/gp/Init.h"
#include "qx/qwl/Init.h"
#include "qx/uia/AppModule.h"
#include "qx/uia/Init.h"

namespace QXAsioModuleTest
{
namespace
{
void note(const std::string& entry)
{
    callRecord().log.push_back(entry);
}

bool failing(eFailingStart start)
{
    return callRecord().failing == start;
}

// What is still up when the service goes or skin folders are switched on.
std::string state()
{
    const QX::UIA::AppModule* module = QX::UIA::AppModule::getInstance();
    // For example, with no application registered and the toolkit still running this gives " (no
    // application, toolkit up)".
    std::string text = module && module->hasApplication() ? " (application" : " (no application";
    text += QX::QWL::isStarted() ? ", toolkit up)" : ", toolkit down)";
    return text;
}
} // namespace

tCallRecord& callRecord()
{
    static tCallRecord s_record;
    return s_record;
}

const tModuleLibraryCalls& recordedCalls()
{
    static const tModuleLibraryCalls s_calls = {
        []
        {
            note("foundation init");
            // The entry is logged before the failing check, so a start made to fail still appears
            // in the log, and && skips the real init when it fails.
            return !failing(eFailingStart::Foundation) && libraryCalls().initFoundation();
        },
        []
        {
            note("foundation exit");
            libraryCalls().exitFoundation();
        },
        []
        {
            note("window system init");
            return !failing(eFailingStart::WindowSystem) && libraryCalls().initWindowSystem();
        },
        []
        {
            note("window system exit");
            libraryCalls().exitWindowSystem();
        },
        []
        {
            note("toolkit init");
            return !failing(eFailingStart::Toolkit) && libraryCalls().initToolkit();
        },
        []
        {
            note("toolkit exit");
            libraryCalls().exitToolkit();
        },
        []
        {
            note("service load");
            libraryCalls().loadSchedulerService();
        },
        []
        {
            note("service unload" + state());
            libraryCalls().unloadSchedulerService();
        },
        []
        {
            note("skin folders on" + state());
            libraryCalls().enableSkinFolders();
        },
    };
    return s_calls;
}
} // namespace QXAsioModuleTest
