/*
 * Turns a shell request into the one thing to open and hands it to a desktop opener program as a
 * child process. shellTarget picks the target: a rundll32 call with the fixed prefix names its
 * target after it, any other file names itself, and a mapped native path replaces a drive path.
 * spawnOpener starts the opener with that target as its only argument and returns at once, while a
 * detached thread waits for the child. Failures found then or later go to one process-wide report
 * callback, which setOpenFailureReport swaps under g_reportLock.
 */
#include "ui/DesktopOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <mutex>
#include <string>
#include <thread>

extern char** environ;

namespace qxui
{
namespace
{
// A rundll32 call is opened only when its parameters start with this prefix; the rest of the
// parameters is the target.
constexpr char16_t kOpenWithPrefix[] = u"shell32.dll,OpenAs_RunDLL ";

// Only ASCII letters fold, so "RunDLL32.EXE" equals "rundll32.exe", while non-ASCII characters
// must match exactly.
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
        // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, written as four bytes. A lone surrogate is written as
        // its own three-byte sequence.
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
    // Anything holding "://" or starting with "mailto:" counts as an address and keeps its
    // backslashes; a path such as "C:\docs\a.pdf" becomes "C:/docs/a.pdf".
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
std::mutex g_reportLock;
OpenFailureReport g_report;

// The callback is copied under the lock and called outside it, so a callback may itself call
// setOpenFailureReport without deadlocking.
void report(const std::u16string& message)
{
    OpenFailureReport current;
    {
        std::lock_guard guard(g_reportLock);
        current = g_report;
    }
    if (current)
        current(message);
}

std::u16string widen(const char* text)
{
    std::u16string out;
    // Each byte becomes one code unit as it is; a null pointer gives an empty string.
    for (const char* c = text; c && *c; ++c)
        out += char16_t(static_cast<unsigned char>(*c));
    return out;
}

// Why an opener that ended with status failed; xdg-open's own statuses are told apart.
std::u16string failureOf(const std::u16string& program, const std::u16string& target, int status)
{
    const std::u16string quoted = u"\"" + target + u"\"";
    switch (status)
    {
    case 2:
        return quoted + u" cannot be opened: it does not exist.";
    case 3:
        return u"There is no program on this desktop to open " + quoted +
               u". Install one for this kind of file or address.";
    // Any other status, for example 4, is reported with its number and the opener's name.
    default:
        return quoted + u" cannot be opened: " + program + u" ended with the status " +
               widen(std::to_string(status).c_str()) + u".";
    }
}
} // namespace

// Returns the callback it replaces so a caller can put it back; an empty callback makes report do
// nothing.
OpenFailureReport setOpenFailureReport(OpenFailureReport report)
{
    std::lock_guard guard(g_reportLock);
    OpenFailureReport previous = std::move(g_report);
    g_report = std::move(report);
    return previous;
}

std::u16string shellTarget(const tShellRequest& request)
{
    std::u16string target;
    if (equalsNoCase(request.file, u"rundll32.exe"))
    {
        const std::u16string prefix(kOpenWithPrefix);
        // A rundll32 call without the prefix opens nothing: the empty target makes spawnOpener
        // refuse it.
        if (request.parameters.rfind(prefix, 0) != 0)
            return {};
        target = hostPath(request.parameters.substr(prefix.size()));
    }
    else if (!request.file.empty())
        target = hostPath(request.file);
    // "C:/docs/a.pdf" is no file here: the opener needs the path the drive maps to.
    return target.empty() || request.nativeTarget.empty() ? target : request.nativeTarget;
}

int spawnOpener(const char* program, const std::u16string& target)
{
    // These numbers are the results callers see. kStarted is also the headless backend's
    // unscripted shell answer.
    constexpr int kStarted = 42;
    constexpr int kFileNotFound = 2;
    constexpr int kAccessDenied = 5;
    if (target.empty() || !program)
        return kFileNotFound;
    // A target starting with '-' would reach the opener as an option, so it is refused before
    // anything starts.
    if (target.front() == u'-')
        return kAccessDenied;
    std::string argument = toUtf8(target);
    std::string name(program);
    // The target is passed as one argument with no shell in between, so blanks and quotes in it
    // reach the opener unchanged.
    char* argv[] = {name.data(), argument.data(), nullptr};
    pid_t child = 0;
    const std::u16string programName = widen(program);
    // posix_spawnp looks the program up on PATH; when it cannot start, the failure is reported
    // here and the call returns kFileNotFound.
    if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0)
    {
        report(u"\"" + target + u"\" cannot be opened: " + programName +
               u", which opens files and web addresses here, is not installed.");
        return kFileNotFound;
    }
    // The opener hands the target to the desktop and ends, or runs the program that shows it
    // until that ends; a thread of its own waits for it, so that no zombie is left behind, the
    // caller does not wait, and a failure the opener finds is still reported.
    std::thread(
        [child, programName, target]
        {
            int status = 0;
            // The thread holds its own copies of the name and the target because it outlives the
            // call. Only a normal exit with a non-zero status is reported; a child ended by a
            // signal, or a failed waitpid, reports nothing.
            if (waitpid(child, &status, 0) != child)
                return;
            if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
                report(failureOf(programName, target, WEXITSTATUS(status)));
        })
        .detach();
    return kStarted;
}
} // namespace qxui
