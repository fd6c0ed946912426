// The layer's four window classes, registered once per process by the layer's start-up.
#pragma once

#include "qx/uia/Types.h"

#include <string>

namespace QX::UIA
{
enum eWindowClassKind : int
{
    WINDOW_CLASS_NORMAL = 0,
    WINDOW_CLASS_FRAMELESS = 1,
    WINDOW_CLASS_CHILD = 2,
    WINDOW_CLASS_PLUGIN_CHILD = 3,
};

// Registers the four classes; when one fails, those registered before it are unregistered again
// and the answer is false. True at once when they are registered.
bool registerWindowClasses();
// Unregisters all four when they are registered.
void unregisterWindowClasses();
bool areWindowClassesRegistered();
// The class name of a kind, formatted with the module's instance ("QXNormalWindow%p", ...).
std::u16string getWindowClassName(int kind);
} // namespace QX::UIA
