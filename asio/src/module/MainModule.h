// The library's module object: brings the system's libraries up for the first driver object
// (or a registration call) and takes them down after the last. Built when the library is
// loaded; the module lock drives it through the window-system layer's module functions.
#pragma once

#include "qx/uia/AppModule.h"

// The calls through which the module starts and stops the system's libraries and the scheduler
// service, in one table so that their order and the unwinding of a failed start can be followed
// with calls of a test's own.
struct tModuleLibraryCalls
{
    bool (*initFoundation)();
    void (*exitFoundation)();
    bool (*initWindowSystem)();
    void (*exitWindowSystem)();
    bool (*initToolkit)();
    void (*exitToolkit)();
    void (*loadSchedulerService)();
    void (*unloadSchedulerService)();
    void (*enableSkinFolders)();
};

// The calls of the libraries linked into this image, with the driver's version words.
const tModuleLibraryCalls& libraryCalls();

class MainModule final : public QX::UIA::AppModule
{
public:
    explicit MainModule(const tModuleLibraryCalls& calls = libraryCalls());

    // Foundation, window-system layer, widget toolkit, scheduler service, then the application.
    // False, with every library already started shut down again, when a library does not start;
    // the application's own result does not change the module's.
    bool init() override;
    // Nothing when initResult is 0. Otherwise the application goes first, then the scheduler
    // service, then the libraries in reverse order; skin folders are switched on before the
    // toolkit stops, so only a later lifetime in this process looks for one.
    void exit(int initResult) override;

private:
    tModuleLibraryCalls m_calls;
};
