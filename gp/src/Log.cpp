/*
 * Writes log lines, filtered by channel name, to a console handle if one is set, or else to the
 * debugger output. A null or empty channel, or one starting with '+', always passes. Otherwise the
 * filter mode decides, using the set of enabled prefixes. Each line is the channel name without
 * its '+' or '-' mark, then ": ", then the text and a newline.
 */
#include "qx/gp/Log.h"

#include "win/Console.h"
#include "win/DebugOutput.h"

#include <atomic>
#include <set>
#include <string>
#include <string_view>

namespace QX::GP
{
namespace
{
std::atomic<int> g_filterMode{eLogFilterMode_None};
// Read without a lock: it changes only while no log call runs (start-up and the library's exit).
std::set<std::string, std::less<>> g_enabledPrefixes;
std::atomic<HANDLE> g_console{nullptr};

// Some prefix of the set begins the name and ends at its end or just before a '.'.
bool isListed(std::string_view name)
{
    for (const std::string& prefix : g_enabledPrefixes)
    {
        if (prefix.empty() || name.size() < prefix.size() ||
            name.compare(0, prefix.size(), prefix) != 0)
            continue;
        if (name.size() == prefix.size() || name[prefix.size()] == '.')
            return true;
    }
    return false;
}
} // namespace

bool isLogChannelEnabled(const char* channel)
{
    if (!channel || channel[0] == '\0' || channel[0] == '+')
        return true;
    const std::string_view name(channel);
    // In the prefix mode, a leading '-' is dropped before matching. In the plain-and-prefixes
    // mode, names without '-' always pass and "-net.tcp" passes only if "net" or "net.tcp" is
    // listed. Any other mode, including none, blocks every such channel.
    switch (g_filterMode.load())
    {
    case eLogFilterMode_Prefixes:
        return isListed(name[0] == '-' ? name.substr(1) : name);
    case eLogFilterMode_PlainAndPrefixes:
        return name[0] != '-' || isListed(name.substr(1));
    default:
        return false;
    }
}

void log(const char* channel, WideTextRef text)
{
    if (!isLogChannelEnabled(channel))
        return;
    std::string_view name = channel ? std::string_view(channel) : std::string_view();
    if (!name.empty() && (name[0] == '+' || name[0] == '-'))
        name.remove_prefix(1);

    // The name is written as narrow text and the message as wide text, in two separate console
    // writes.
    if (HANDLE console = g_console.load())
    {
        DWORD written = 0;
        if (!name.empty())
        {
            const std::string prefix = std::string(name) + ": ";
            WriteConsoleA(console, prefix.data(), static_cast<DWORD>(prefix.size()), &written,
                          nullptr);
        }
        std::u16string rest(text.view());
        rest.push_back(u'\n');
        WriteConsoleW(console, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr);
        return;
    }

    std::u16string line;
    line.reserve(name.size() + 2 + static_cast<size_t>(text.m_nLength) + 1);
    if (!name.empty())
    {
        // Each byte becomes one UTF-16 unit, so a byte above 127 shows as the Latin-1 character
        // with that value.
        for (char c : name)
            line.push_back(static_cast<unsigned char>(c)); // widened byte by byte
        line += u": ";
    }
    line += text.view();
    line.push_back(u'\n');
    OutputDebugStringW(line.c_str());
}

void setLogFilterMode(eLogFilterMode mode)
{
    g_filterMode = mode;
}

void enableLogChannelPrefix(const char* prefix)
{
    if (prefix && *prefix)
        g_enabledPrefixes.emplace(prefix);
}

void setLogConsoleOutput(HANDLE console)
{
    g_console = console;
}

void resetLogChannels()
{
    // The console handle is kept; only the filter is reset, which leaves every channel blocked
    // except the ones that always pass.
    g_enabledPrefixes.clear();
    g_filterMode = eLogFilterMode_None;
}
} // namespace QX::GP
