// OutputDebugStringW / OutputDebugStringA.
//
// The debugger's output is a sink: by default each string goes to stderr in UTF-8 as it is
// (no line feed is added). Tests install their own sink to collect the strings.
#pragma once

#include "win/Types.h"

#include <functional>
#include <string_view>

void OutputDebugStringW(LPCWSTR text);
void OutputDebugStringA(LPCSTR text);

namespace qxwin
{
// Receives one debug string (UTF-16, up to its terminator).
using DebugOutputSink = std::function<void(std::u16string_view)>;

// Installs a sink and returns the previous one; an empty function restores the default sink.
DebugOutputSink setDebugOutputSink(DebugOutputSink sink);
} // namespace qxwin
