// The regsvr32 tool, run as a user runs it: registering and unregistering the driver library,
// and what it answers for libraries it cannot use.
#include "support/AsioTestSupport.h"

#include "ReadOnlyFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using namespace QXAsioTest;

struct tToolRun
{
    int exitCode = -1;
    std::string output; // what it wrote to stdout and stderr
};

// Runs the tool with these arguments and collects what it says. Without writeOverride the tool
// runs as an ordinary user does, unable to write where the permission bits forbid it, even when
// the tests run as root. With a screen it runs as from a terminal with that DISPLAY (empty: none)
// and no display backend chosen.
tToolRun runRegsvr32(const std::vector<std::string>& arguments, bool writeOverride = true,
                     const char* screen = nullptr)
{
    std::vector<std::string> words{QX_REGSVR32};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        if (!writeOverride)
            qxtest::withoutWriteOverride();
        if (screen)
        {
            if (*screen)
                ::setenv("DISPLAY", screen, 1);
            else
                ::unsetenv("DISPLAY");
            ::unsetenv("QX_DISPLAY_BACKEND");
        }
        ::execve(QX_REGSVR32, argv.data(), environ);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    tToolRun run;
    char buffer[4096];
    for (ssize_t count; (count = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;)
    {
        if (count > 0)
            run.output.append(buffer, static_cast<std::size_t>(count));
        else if (errno != EINTR)
            break;
    }
    ::close(pipeFds[0]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

using Regsvr32Test = AsioServerTest;

TEST_F(Regsvr32Test, RegistersAndUnregistersTheDriverLibrary)
{
    EXPECT_EQ(runRegsvr32({QX_ASIO_LIBRARY}).exitCode, 0);
    EXPECT_TRUE(machineKeyExists(kDriverClassKey + u"\\InprocServer32"));
    EXPECT_TRUE(machineKeyExists(kDriverAsioKey));

    EXPECT_EQ(runRegsvr32({"/u", QX_ASIO_LIBRARY}).exitCode, 0);
    EXPECT_FALSE(machineKeyExists(kDriverClassKey));
    EXPECT_FALSE(machineKeyExists(kDriverAsioKey));
}

// The library's windows are hidden ones: registering needs no screen, neither where none is set
// nor where the one set cannot be opened (a display gone, a connection forwarded no more).
TEST_F(Regsvr32Test, RegistersWithoutADisplay)
{
    struct tCase
    {
        const char* name;
        const char* screen;
    };
    const tCase cases[] = {{"no DISPLAY", ""}, {"a display no server serves", ":59000"}};
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const tToolRun registered = runRegsvr32({QX_ASIO_LIBRARY}, true, c.screen);
        EXPECT_EQ(registered.exitCode, 0) << registered.output;
        EXPECT_TRUE(machineKeyExists(kDriverAsioKey));
        const tToolRun unregistered = runRegsvr32({"/u", QX_ASIO_LIBRARY}, true, c.screen);
        EXPECT_EQ(unregistered.exitCode, 0) << unregistered.output;
        EXPECT_FALSE(machineKeyExists(kDriverAsioKey));
    }
}

TEST_F(Regsvr32Test, RefusesWhatItCannotUse)
{
    m_drive.writeText("text.so", "not a library");
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
    } cases[] = {
        {"no library", {}, 1},
        {"two libraries", {QX_ASIO_LIBRARY, QX_ASIO_LIBRARY}, 1},
        {"unknown switch", {"/x", QX_ASIO_LIBRARY}, 1},
        {"missing file", {m_drive.native("absent.so")}, 3},
        {"not a library", {m_drive.native("text.so")}, 3},
        {"no registration entry", {QX_WIN_LIBRARY}, 4},
    };
    for (const auto& run : cases)
        EXPECT_EQ(runRegsvr32(run.arguments).exitCode, run.exitCode) << run.name;
    EXPECT_FALSE(machineKeyExists(kDriverClassKey));
}

TEST_F(Regsvr32Test, ARegistryItCannotWriteFailsWithTheErrorShownAndChangesNothing)
{
    const struct
    {
        const char* name;
        bool registeredBefore;
        std::vector<std::string> arguments;
        const char* entryPoint;
        // A registry folder with no hive yet, so that not even the keys every system has can be
        // made.
        bool empty = false;
    } cases[] = {
        {"register", false, {QX_ASIO_LIBRARY}, "DllRegisterServer"},
        {"register again", true, {QX_ASIO_LIBRARY}, "DllRegisterServer"},
        {"unregister", true, {"/u", QX_ASIO_LIBRARY}, "DllUnregisterServer"},
        {"register into an empty registry", false, {QX_ASIO_LIBRARY}, "DllRegisterServer", true},
    };
    for (const auto& run : cases)
    {
        if (run.empty)
        {
            for (const auto& entry : std::filesystem::directory_iterator(m_registry.native()))
                std::filesystem::remove_all(entry.path());
        }
        // Registered from elsewhere, so that registering again has entries to replace. A copy
        // of its own each time: a loaded library is not overwritten.
        if (run.registeredBefore)
        {
            const std::u16string copy =
                copyServer(std::string("elsewhere/") + run.name + "/qorx4asio64.so");
            ASSERT_EQ(callServer(copy, "DllRegisterServer"), S_OK) << run.name;
        }
        const tKeyTree before = machineTree(u"SOFTWARE");
        tToolRun result;
        {
            qxtest::ReadOnlyFolder readOnly(m_registry.native());
            ASSERT_TRUE(readOnly.refuses()) << run.name;
            result = runRegsvr32(run.arguments, false);
        }
        EXPECT_EQ(result.exitCode, 5) << run.name << ":\n" << result.output;
        // The library's message box, then the tool's own line with the failure code.
        const std::string message = std::string(run.entryPoint) + " failed with -105!";
        const std::string failure = " failed. Return code was: 0x80040201";
        EXPECT_NE(result.output.find(message), std::string::npos) << run.name << ":\n"
                                                                  << result.output;
        EXPECT_NE(result.output.find(std::string(run.entryPoint) + " in "), std::string::npos)
            << run.name;
        EXPECT_NE(result.output.find(failure), std::string::npos) << run.name;
        // And which of the registry's files it could not write, and why.
        const std::string refused = "The registry cannot be used: ";
        const std::size_t said = result.output.find(refused);
        ASSERT_NE(said, std::string::npos) << run.name << ":\n" << result.output;
        const std::string reason =
            result.output.substr(said, result.output.find('\n', said) - said);
        EXPECT_NE(reason.find(m_registry.native() + "/HKEY_"), std::string::npos) << reason;
        EXPECT_NE(reason.find(": Permission denied"), std::string::npos) << reason;
        EXPECT_EQ(result.output.find("succeeded"), std::string::npos) << run.name;
        EXPECT_EQ(machineTree(u"SOFTWARE"), before) << run.name;

        // Once the registry may be written the same command succeeds.
        EXPECT_EQ(runRegsvr32(run.arguments).exitCode, 0) << run.name;
        EXPECT_EQ(machineKeyExists(kDriverAsioKey), run.arguments.size() == 1) << run.name;
        ASSERT_EQ(runRegsvr32({"/u", QX_ASIO_LIBRARY}).exitCode, 0) << run.name;
    }
}
// A hive that cannot be read as one (a damaged file) is no registry without the driver's entries:
// registering and unregistering both fail with the error shown and the file named, whichever hive
// it is, and leave that file as it was. Unregistering used to find no class entry to remove and
// succeed.
TEST_F(Regsvr32Test, AnUnreadableHiveFailsWithTheErrorShownAndIsLeftAsItWas)
{
    const std::filesystem::path folder(m_registry.native());
    const auto readText = [](const std::filesystem::path& file)
    {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const struct
    {
        const char* name;
        const char* hiveFile;
        std::vector<std::string> arguments;
        const char* entryPoint;
        // The driver's ASIO key lies in the machine's hive: with only the user's hive unreadable,
        // unregistering removes it (and fails for the class entry it cannot look up).
        bool asioKeyStays;
    } cases[] = {
        {"register, machine hive",
         "HKEY_LOCAL_MACHINE.reg",
         {QX_ASIO_LIBRARY},
         "DllRegisterServer",
         true},
        {"unregister, machine hive",
         "HKEY_LOCAL_MACHINE.reg",
         {"/u", QX_ASIO_LIBRARY},
         "DllUnregisterServer",
         true},
        {"register, user hive",
         "HKEY_CURRENT_USER.reg",
         {QX_ASIO_LIBRARY},
         "DllRegisterServer",
         true},
        {"unregister, user hive",
         "HKEY_CURRENT_USER.reg",
         {"/u", QX_ASIO_LIBRARY},
         "DllUnregisterServer",
         false},
    };
    for (const auto& run : cases)
    {
        ASSERT_EQ(runRegsvr32({QX_ASIO_LIBRARY}).exitCode, 0) << run.name;
        const std::filesystem::path spoilt = folder / run.hiveFile;
        const bool existed = std::filesystem::exists(spoilt);
        const std::string intact = readText(spoilt);
        const std::string damaged = "not a hive\n" + intact;
        std::ofstream(spoilt) << damaged;

        const tToolRun result = runRegsvr32(run.arguments);
        EXPECT_EQ(result.exitCode, 5) << run.name << ":\n" << result.output;
        const std::string message = std::string(run.entryPoint) + " failed with -105!";
        EXPECT_NE(result.output.find(message), std::string::npos) << run.name << ":\n"
                                                                  << result.output;
        EXPECT_NE(result.output.find(" failed. Return code was: 0x80040201"), std::string::npos)
            << run.name;
        // The damaged file, the line and why.
        EXPECT_NE(result.output.find("The registry cannot be used: " + spoilt.string() +
                                     ":1: not a registry hive file"),
                  std::string::npos)
            << run.name << ":\n"
            << result.output;
        EXPECT_EQ(result.output.find("succeeded"), std::string::npos) << run.name;
        EXPECT_EQ(readText(spoilt), damaged) << run.name;

        // The class entry, which could not be looked up, is there still.
        if (existed)
            std::ofstream(spoilt) << intact;
        else
            std::filesystem::remove(spoilt);
        EXPECT_TRUE(machineKeyExists(kDriverClassKey + u"\\InprocServer32")) << run.name;
        EXPECT_EQ(machineKeyExists(kDriverAsioKey), run.asioKeyStays) << run.name;
    }
    EXPECT_EQ(runRegsvr32({"/u", QX_ASIO_LIBRARY}).exitCode, 0);
    EXPECT_FALSE(machineKeyExists(kDriverClassKey));
}
} // namespace
