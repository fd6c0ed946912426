// The regsvr32 tool, run as a user runs it: registering and unregistering the driver library,
// and what it answers for libraries it cannot use.
#include "support/AsioTestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
using namespace QXAsioTest;

// Runs the tool with these arguments (its output discarded) and returns its exit code.
int runRegsvr32(const std::vector<std::string>& arguments)
{
    std::vector<std::string> words{QX_REGSVR32};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, QX_REGSVR32, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using Regsvr32Test = AsioServerTest;

TEST_F(Regsvr32Test, RegistersAndUnregistersTheDriverLibrary)
{
    EXPECT_EQ(runRegsvr32({QX_ASIO_LIBRARY}), 0);
    EXPECT_TRUE(machineKeyExists(kDriverClassKey + u"\\InprocServer32"));
    EXPECT_TRUE(machineKeyExists(kDriverAsioKey));

    EXPECT_EQ(runRegsvr32({"/u", QX_ASIO_LIBRARY}), 0);
    EXPECT_FALSE(machineKeyExists(kDriverClassKey));
    EXPECT_FALSE(machineKeyExists(kDriverAsioKey));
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
        EXPECT_EQ(runRegsvr32(run.arguments), run.exitCode) << run.name;
    EXPECT_FALSE(machineKeyExists(kDriverClassKey));
}
} // namespace
