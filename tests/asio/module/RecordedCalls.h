// The module's library calls, each passed on to the real library and written to a log, with one
// start that can be made to fail.
#pragma once

#include "MainModule.h"

#include <string>
#include <vector>

namespace QXAsioModuleTest
{
enum class eFailingStart
{
    None,
    Foundation,
    WindowSystem,
    Toolkit,
};

struct tCallRecord
{
    std::vector<std::string> log;
    eFailingStart failing = eFailingStart::None;
};

// The record the calls write to; tests reset it.
tCallRecord& callRecord();

// The real calls with logging; a failing start answers false without starting its library.
const tModuleLibraryCalls& recordedCalls();
} // namespace QXAsioModuleTest
