// The module object of a deliverable: it starts the system's libraries for the image and shuts
// them down again (init and exit, which each deliverable implements). One per process: the
// first AppModule constructed is the singleton the free functions below act on.
#pragma once

#include "qx/uia/OSModule.h"

#include "qx/gp/ResourceStream.h"

#include <memory>
#include <string>

namespace QX::UIA
{
class Application;

class AppModule : public OSModule
{
public:
    AppModule();
    ~AppModule() override;

    // The deliverable's start-up of its libraries; false when they did not start.
    virtual bool init() = 0;
    // The deliverable's shut-down; initResult is what init returned.
    virtual void exit(int initResult) = 0;

    // Heads the module list with this module and runs init, keeping its result.
    bool initModule();
    // Runs exit with the kept result and leaves the module list.
    void exitModule();

    // A stream over the linked resource of that numeric id and type on the module's instance,
    // reading in the given byte order; null when there is none.
    std::unique_ptr<QX::GP::ResourceStream> openResource(int resourceId, const char* type,
                                                         int byteOrder) const;

    bool getInitResult() const { return m_bInitResult; }
    bool isListOwner() const { return m_pListOwner == this; }

    // Registers the application and runs its init; an init that fails gets exit(0) at once and
    // the application stays registered. False, changing nothing, while one is registered or
    // before initModule.
    bool setApplication(Application* application);
    // Runs the application's exit with the module's init result and deletes it.
    void releaseApplication();
    Application* getApplication() const;
    bool hasApplication() const { return getApplication() != nullptr; }

    // Appends the image's file version ("\StringFileInfo\000004b0\FileVersion"); appends
    // "?.??.???" and answers false when it cannot be read. out is never cleared.
    bool getFileVersion(std::string& out) const;
    // Opens a document with its associated program, or the system's Open With dialog when its
    // type has no (complete) association; false for an empty path.
    bool openDocument(const QX::GP::FilePath& path) const;
    // Opens a web address, after the registered application's prepareUrl; false for null.
    bool openUrl(const char* url) const;

    // The singleton, or null.
    static AppModule* getInstance();

private:
    bool m_bInitResult = false;
    // The module that heads the module list (in this system the module itself), null before
    // initModule.
    AppModule* m_pListOwner = nullptr;
    // Kept in the list owner.
    Application* m_pRegisteredApplication = nullptr;
    // The application this module registered.
    Application* m_pOwnApplication = nullptr;
};

// The singleton's attachInstance.
void setModuleInstance(HINSTANCE instance);
// The singleton's initModule; false without a singleton.
bool initAppModule();
// The singleton's exitModule.
void exitAppModule();
// The singleton's application's message loop, when it has one.
void runApplication();
// The whole run of a program: initAppModule, runApplication when it succeeded, exitAppModule.
// An exception ends the run at once.
void runAppModule();
} // namespace QX::UIA
