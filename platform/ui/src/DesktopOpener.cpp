#include "ui/DesktopOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>

extern char** environ;

namespace qxui
{
namespace
{
constexpr char16_t kOpenWithPrefix[] = u"shell32.dll,OpenAs_RunDLL ";

bool equalsNoCase(const std::u16string& a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string toUtf8(const std::u16string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80)
            out += char(c);
        else if (c < 0x800)
            out += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
        else if (c < 0x10000)
            out +=
                {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
        else
            out += {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)),
                    char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
    }
    return out;
}

// A Win32 path names the same file with forward slashes here.
std::u16string hostPath(std::u16string path)
{
    const bool address =
        path.find(u"://") != std::u16string::npos || path.rfind(u"mailto:", 0) == 0;
    if (!address)
    {
        for (char16_t& c : path)
        {
            if (c == u'\\')
                c = u'/';
        }
    }
    return path;
}
} // namespace

std::u16string shellTarget(const tShellRequest& request)
{
    if (equalsNoCase(request.file, u"rundll32.exe"))
    {
        const std::u16string prefix(kOpenWithPrefix);
        if (request.parameters.rfind(prefix, 0) != 0)
            return {};
        return hostPath(request.parameters.substr(prefix.size()));
    }
    return request.file.empty() ? std::u16string() : hostPath(request.file);
}

int spawnOpener(const char* program, const std::u16string& target)
{
    constexpr int kStarted = 42;
    constexpr int kFileNotFound = 2;
    constexpr int kAccessDenied = 5;
    if (target.empty() || !program)
        return kFileNotFound;
    if (target.front() == u'-')
        return kAccessDenied;
    std::string argument = toUtf8(target);
    std::string name(program);
    char* argv[] = {name.data(), argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0)
        return kFileNotFound;
    // The opener hands the target to the desktop and ends; a thread of its own reaps it so that
    // no zombie is left behind and the caller does not wait.
    std::thread(
        [child]
        {
            int status = 0;
            waitpid(child, &status, 0);
        })
        .detach();
    return kStarted;
}
} // namespace qxui
