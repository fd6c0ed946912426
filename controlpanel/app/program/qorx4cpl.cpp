// The control-panel program's entry: the module object exists before the entry runs; the entry
// gives it the program's instance and runs it (the module registers the linked resources).
#include "cplapp/ControlPanelApp.h"
#include "cplapp/ControlPanelAppModule.h"

#include "win/Libraries.h"

namespace
{
ControlPanelAppModule g_module([]() -> QX::UIA::Application* { return new ControlPanelApp; });
} // namespace

int main()
{
    QX::UIA::setModuleInstance(GetModuleHandleW(nullptr));
    QX::UIA::runAppModule();
    return 0;
}
