/*
 * Delivers debug text to an installed sink, or writes it to stderr as UTF-8 when no sink is set;
 * 8-bit text is first widened from the ANSI code page.
 */
#include "win/DebugOutput.h"

#include "Utf8Stderr.h"
#include "win/TextConversion.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace qxwin
{
namespace
{
std::mutex g_sinkLock;
DebugOutputSink g_sink;

void deliver(std::u16string_view text)
{
    // The sink is copied under the lock and called outside it, so a sink that replaces the sink
    // does not block on the non-recursive mutex.
    DebugOutputSink sink;
    {
        std::lock_guard<std::mutex> lock(g_sinkLock);
        sink = g_sink;
    }
    if (sink)
    {
        sink(text);
        return;
    }
    const std::string bytes = toUtf8ForStderr(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}
} // namespace

DebugOutputSink setDebugOutputSink(DebugOutputSink sink)
{
    std::lock_guard<std::mutex> lock(g_sinkLock);
    DebugOutputSink previous = std::move(g_sink);
    g_sink = std::move(sink);
    return previous;
}
} // namespace qxwin

void OutputDebugStringW(LPCWSTR text)
{
    qxwin::deliver(text ? std::u16string_view(text) : std::u16string_view());
}

void OutputDebugStringA(LPCSTR text)
{
    // 8-bit debug text is in the ANSI code page.
    std::u16string wide;
    if (text && *text)
    {
        const int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
        wide.resize(static_cast<size_t>(needed));
        MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), needed);
        wide.pop_back(); // the terminator
    }
    qxwin::deliver(wide);
}
