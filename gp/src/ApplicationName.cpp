/*
 * Holds the application name, zero-filled until it is written; the assertion box uses it as its
 * title.
 */
#include "qx/gp/ApplicationName.h"

namespace QX::GP
{
char16_t applicationName[kApplicationNameCapacity] = {};
}
