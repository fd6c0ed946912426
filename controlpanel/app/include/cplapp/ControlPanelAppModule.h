// The program's module object: starts the foundation, the window-system layer, the widget
// toolkit and the XML platform with the program's version words, switches skin folders on and
// registers the program's application; shuts them down again in reverse.
#pragma once

#include "qx/uia/AppModule.h"

namespace QX::UIA
{
class Application;
}

// The calls through which the module starts and stops the libraries, in one table so that their
// order can be followed with calls of a test's own.
struct tProgramLibraryCalls
{
    bool (*initFoundation)();
    void (*exitFoundation)();
    bool (*initWindowSystem)();
    void (*exitWindowSystem)();
    bool (*initToolkit)();
    void (*exitToolkit)();
    bool (*initXml)();
    void (*exitXml)();
    void (*enableSkinFolders)();
};

// The calls of the libraries linked into the program, with the program's version words.
const tProgramLibraryCalls& programLibraryCalls();

class ControlPanelAppModule final : public QX::UIA::AppModule
{
public:
    // Makes the program's application when the libraries are up; null: none could be made.
    using tApplicationFactory = QX::UIA::Application* (*)();

    explicit ControlPanelAppModule(tApplicationFactory makeApplication,
                                   const tProgramLibraryCalls& calls = programLibraryCalls());
    ~ControlPanelAppModule() override;

    // The libraries in order, skin folders on, then the application: the application's init
    // decides the result. A library that does not start ends the start-up with false at once,
    // so no later library and no application runs on top of it; exit takes down what started.
    bool init() override;
    // The application first (its exit, then its deletion), then the XML platform, the toolkit,
    // the window-system layer and the foundation. Each library's exit is safe when it is not
    // up, so this runs after a failed init too.
    void exit(int initResult) override;

private:
    tApplicationFactory m_makeApplication;
    tProgramLibraryCalls m_calls;
};
