#include "WindowsFolder.h"

#include "ui/DisplayBackend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qxwin::detail
{
namespace
{
std::string modeText(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

std::string errorText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// Why the folder cannot be the meeting place; empty when it can. A missing one is made 0700.
std::string folderProblem(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return errorText("it cannot be made");
    struct stat named
    {
    };
    if (lstat(path.c_str(), &named) != 0)
        return errorText("it cannot be looked at");
    if (S_ISLNK(named.st_mode))
        return "it is a symbolic link";
    if (!S_ISDIR(named.st_mode))
        return "it is not a folder";
    // The owner and mode checked are those of the folder itself, never of what a link that
    // replaced it meanwhile points to.
    const int folder = open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return errorText("it cannot be opened");
    struct stat info
    {
    };
    const bool known = fstat(folder, &info) == 0;
    close(folder);
    if (!known)
        return errorText("it cannot be looked at");
    if (info.st_uid != getuid())
        return "it is owned by user " + std::to_string(info.st_uid) + ", not by you (user " +
               std::to_string(getuid()) + ")";
    const bool group = (info.st_mode & S_IWGRP) != 0;
    const bool others = (info.st_mode & S_IWOTH) != 0;
    if (group || others)
        return std::string("it is writable by ") +
               (group && others ? "its group and others"
                : group         ? "its group"
                                : "others") +
               " (mode " + modeText(info.st_mode) + ")";
    if (access(path.c_str(), R_OK | W_OK | X_OK) != 0)
        return errorText("you cannot list, write and enter it");
    return {};
}

// A folder that must not be used ends the process at once, with no teardown: other threads may
// be making windows meanwhile, and a program that went on would run as a second instance.
[[noreturn]] void refuse(const std::string& path, const char* origin, const std::string& problem)
{
    std::fflush(stdout);
    std::fprintf(stderr,
                 "the windows folder \"%s\" (%s) is refused: %s; it must be a folder of yours that "
                 "no one else can write to\n",
                 path.c_str(), origin, problem.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

std::string checked(const std::string& path, const char* origin)
{
    if (const std::string problem = folderProblem(path); !problem.empty())
        refuse(path, origin, problem);
    return path;
}

// The X display a process shows its windows on, as a file name: "host:number" without the
// screen, since the screens of one display are one desktop; '/' cannot stand in a file name.
std::string displayFolderName(const char* display)
{
    std::string name = display ? display : "";
    const std::size_t colon = name.rfind(':');
    if (const std::size_t dot = name.find('.', colon == std::string::npos ? 0 : colon);
        colon != std::string::npos && dot != std::string::npos)
        name.erase(dot);
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}
} // namespace

// Without QX_WINDOWS_DIR each X display has a folder of its own, as each Windows session has its
// own windows: a program shown on one display never finds, raises or hands over to one running
// on another (a second control panel on another display took the first one's for itself and
// ended).
const std::string& windowsFolder()
{
    static const std::string chosen = []() -> std::string
    {
        const char* given = std::getenv("QX_WINDOWS_DIR");
        if (given && *given)
            return checked(given, "QX_WINDOWS_DIR");
        if (std::strcmp(qxui::display().name(), "headless") == 0)
            return {};
        const char* origin = "the default, as QX_WINDOWS_DIR is not set";
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const std::string base =
            checked(runtime && *runtime ? std::string(runtime) + "/qx-windows"
                                        : "/tmp/qx-windows-" + std::to_string(getuid()),
                    origin);
        return checked(base + "/" + displayFolderName(std::getenv("DISPLAY")), origin);
    }();
    return chosen;
}
} // namespace qxwin::detail
