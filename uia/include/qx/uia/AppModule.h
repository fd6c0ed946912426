// The module object of a deliverable: it starts the system's libraries for the image and shuts
// them down again (init and exit, which each deliverable implements). One per process: the
// first AppModule constructed is the singleton the free functions below act on.
#pragma once

#include "qx/uia/OSModule.h"

#include "qx/gp/ResourceStream.h"

#include <memory>

namespace QX::UIA
{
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

    // The singleton, or null.
    static AppModule* getInstance();

private:
    bool m_bInitResult = false;
    // The module that heads the module list (in this system the module itself), null before
    // initModule.
    AppModule* m_pListOwner = nullptr;
};

// The singleton's attachInstance.
void setModuleInstance(HINSTANCE instance);
// The singleton's initModule; false without a singleton.
bool initAppModule();
// The singleton's exitModule.
void exitAppModule();
} // namespace QX::UIA
