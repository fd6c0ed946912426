// regsvr32 [/u] <library>: loads a COM server library and calls its DllRegisterServer, or its
// DllUnregisterServer with /u; --help (or -h) shows how to use it. The library is given as a Win32
// path ("C:\...") or as a path of the file system, which is turned into the Win32 path of the same
// file.
//
// Exit codes: 0 done (or help shown), 1 bad arguments, 3 the library does not load, 4 it lacks the
// entry point, 5 the entry point failed.
#include "ui/DisplayBackend.h"
#include "win/ComInterfaces.h"
#include "win/Errors.h"
#include "win/Libraries.h"
#include "win/RegistryFiles.h"
#include "win/TextConversion.h"
#include "win/Volumes.h"

#include <files/RegularFile.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace
{
enum eExitCode
{
    kDone = 0,
    kBadArguments = 1,
    kLoadFailed = 3,
    kNoEntryPoint = 4,
    kEntryPointFailed = 5
};

std::u16string fromUtf8(const std::string& text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0)
        return {};
    std::u16string wide(static_cast<std::size_t>(length), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

std::string toUtf8(const std::u16string& text)
{
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow.data(), length, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(length - 1));
    return narrow;
}

bool isWin32Path(const std::string& path)
{
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

std::u16string win32PathOf(const std::string& argument)
{
    if (isWin32Path(argument))
        return fromUtf8(argument);
    std::error_code error;
    const auto absolute = std::filesystem::absolute(argument, error);
    return error ? std::u16string() : qxwin::windowsPath(absolute.lexically_normal().string());
}

const char* const kUsage = "usage: regsvr32 [/u] <library>\n";

const char* const kHelp =
    "\n"
    "Loads a COM server library and calls its DllRegisterServer, or its DllUnregisterServer\n"
    "with /u. The library is a Win32 path (\"C:\\...\") or a path of the file system. The\n"
    "registry is the one in $QX_REGISTRY_DIR.\n"
    "\n"
    "  /u, -u      unregister instead of register\n"
    "  --help, -h  show this text (anywhere on the command line)\n"
    "\n"
    "Exit status: 0 done, 1 bad arguments, 3 the library does not load (with why), 4 it lacks\n"
    "the entry point, 5 the entry point failed (with the registry's file and why, where the\n"
    "registry could not be read or written).\n";

int usage(const std::string& problem)
{
    std::fprintf(stderr, "regsvr32: %s\n", problem.c_str());
    std::fputs(kUsage, stderr);
    return kBadArguments;
}

// Why the file at a Win32 path is no library that loads, as far as the file system says.
std::string whyNotLoaded(const std::u16string& path, DWORD error)
{
    const std::string native = qxwin::nativePath(path);
    struct stat info
    {
    };
    if (native.empty())
        return "the path names no file here";
    if (::stat(native.c_str(), &info) != 0)
        return native + ": " + std::strerror(errno);
    if (!S_ISREG(info.st_mode))
        return native + ": " + qxfiles::notARegularFile(info.st_mode) + ", so not a library";
    if (error == ERROR_BAD_EXE_FORMAT)
    {
        const char* reason = dlerror();
        return native + " is not a library that loads here" +
               (reason ? std::string(" (") + reason + ")" : std::string());
    }
    return native + " cannot be loaded";
}
} // namespace

int main(int argc, char** argv)
{
    // Help is asked for wherever it stands, whatever else the command line holds.
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h")
        {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return kDone;
        }
    }
    bool unregister = false;
    const char* library = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        const bool isSwitch = argument.size() == 2 && (argument[0] == '/' || argument[0] == '-');
        if (isSwitch && (argument[1] == 'u' || argument[1] == 'U'))
            unregister = true;
        else if (isSwitch)
            return usage("unknown switch " + argument);
        else if (library)
            return usage("one library at a time: " + std::string(library) + " and " + argument);
        else
            library = argv[i];
    }
    if (!library)
        return usage("name the library to register");
    // A COM server's windows are hidden ones (its device-notification window): without a screen
    // (none set, or one that cannot be opened, and no display chosen) they live on the headless
    // display instead of ending the program.
    if (!std::getenv("QX_DISPLAY_BACKEND") && !qxui::displayUnavailable().empty())
        setenv("QX_DISPLAY_BACKEND", "headless", 0);

    const std::u16string path = win32PathOf(library);
    const std::string shown = path.empty() ? std::string(library) : toUtf8(path);
    const HMODULE module = path.empty() ? nullptr : LoadLibraryW(path.c_str());
    if (!module)
    {
        const DWORD error = GetLastError();
        std::fprintf(stderr, "LoadLibrary(\"%s\") failed (error %u): %s.\n", shown.c_str(),
                     static_cast<unsigned>(error), whyNotLoaded(path, error).c_str());
        return kLoadFailed;
    }

    const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    using tEntryPoint = HRESULT(STDAPICALLTYPE*)();
    const auto entry = reinterpret_cast<tEntryPoint>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, entryName)));
    if (!entry)
    {
        std::fprintf(stderr, "%s was not found in %s.\n", entryName, shown.c_str());
        FreeLibrary(module);
        return kNoEntryPoint;
    }
    qxwin::takeRegistryFileProblem(); // only what the entry point meets counts
    const HRESULT result = entry();
    const std::string registryProblem = qxwin::takeRegistryFileProblem();
    FreeLibrary(module);
    if (FAILED(result))
    {
        std::fprintf(stderr, "%s in %s failed. Return code was: 0x%08X\n", entryName, shown.c_str(),
                     static_cast<unsigned>(result));
        if (!registryProblem.empty())
            std::fprintf(stderr, "The registry cannot be used: %s\n", registryProblem.c_str());
        return kEntryPointFailed;
    }
    std::printf("%s in %s succeeded.\n", entryName, shown.c_str());
    return kDone;
}
