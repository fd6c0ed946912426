// The class of the tests' own COM server, and its test hooks.
#pragma once

#include "win/ComInterfaces.h"

// {6A0F3C52-1B7E-4D2A-9C31-5E8B7F20D4A6}
constexpr CLSID CLSID_TestServerObject = {
    0x6A0F3C52, 0x1B7E, 0x4D2A, {0x9C, 0x31, 0x5E, 0x8B, 0x7F, 0x20, 0xD4, 0xA6}};

// The number of objects of the server alive now (exported as "TestServerObjectCount").
using tObjectCountFunction = int (*)();
