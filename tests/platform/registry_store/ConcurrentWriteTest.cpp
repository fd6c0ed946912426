// Writers in several processes at once lose nothing, and a write that fails leaves the old file.
#include "RegistryFolder.h"

#include <csignal>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace QX::Registry::Testing
{
namespace
{

// Runs body in a child process and returns its exit code (-1 when it did not exit normally).
template <class Body> int runInChild(Body body)
{
    // The child leaves through _exit with the body's result, so it never returns into the test
    // framework or runs the parent's exit handlers. Only the low 8 bits of that result reach the
    // parent.
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::_exit(body());
    }
    int status = 0;
    // A failed fork, a failed wait, or a child killed by a signal all come back as -1.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
    {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::u16string widen(const std::string& text)
{
    // Each char becomes one char16_t unit, so only ASCII text converts correctly; the names built
    // here are ASCII.
    return std::u16string(text.begin(), text.end());
}

class ConcurrentWriteTest : public RegistryFolder
{
};

TEST_F(ConcurrentWriteTest, ProcessesWritingAtOnceLoseNoChange)
{
    // With 4 processes of 40 writes each, the key must end with 160 values and 160 subkeys.
    constexpr int kProcesses = 4;
    constexpr int kWritesEach = 40;
    // The shared key exists before any fork, so every child writes into one existing key.
    ASSERT_TRUE(store().createKey(Hive::LocalMachine, u"Shared").ok());

    // The children wait on this pipe until the parent closes it, so that they all start together.
    int startGate[2];
    ASSERT_EQ(::pipe(startGate), 0);
    std::vector<pid_t> children;
    for (int process = 0; process < kProcesses; ++process)
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            ::close(startGate[1]);
            char ignored = 0;
            // read blocks until the parent closes the last write end, then returns 0 and releases
            // every child together. An error return of -1 also ends the wait.
            while (::read(startGate[0], &ignored, 1) > 0)
            {
            }
            // Each child opens its own Store on the folder, so the writes contend across processes
            // and not within one object.
            Store registry(folder());
            int failures = 0;
            for (int write = 0; write < kWritesEach; ++write)
            {
                const std::u16string name =
                    widen("p" + std::to_string(process) + "-" + std::to_string(write));
                // Each value's data encodes its writer, e.g. process 2, write 7 stores 2007, so a
                // value taken over by another writer shows up later.
                failures += registry.setValue(Hive::LocalMachine, u"Shared", name,
                                              Value::fromDword(process * 1000 + write))
                                    .ok()
                                ? 0
                                : 1;
                failures += registry.createKey(Hive::LocalMachine, u"Shared\\" + name).ok() ? 0 : 1;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    ::close(startGate[0]);
    ::close(startGate[1]);
    for (const pid_t child : children)
    {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    const Result<KeyContents> shared = store().readKey(Hive::LocalMachine, u"Shared");
    ASSERT_TRUE(shared.ok()) << shared.status().message();
    // Exactly 160 values shows that no process's write replaced the file without another's
    // changes.
    EXPECT_EQ(shared.value().values.size(), static_cast<std::size_t>(kProcesses * kWritesEach));
    EXPECT_EQ(shared.value().subkeyNames.size(),
              static_cast<std::size_t>(kProcesses * kWritesEach));
    for (int process = 0; process < kProcesses; ++process)
    {
        for (int write = 0; write < kWritesEach; ++write)
        {
            const std::u16string name =
                widen("p" + std::to_string(process) + "-" + std::to_string(write));
            const Result<Value> value = store().getValue(Hive::LocalMachine, u"Shared", name);
            ASSERT_TRUE(value.ok()) << value.status().message();
            // Each value still holds its own writer's number, so none was overwritten by another
            // name's write.
            EXPECT_EQ(value.value().toDword(), static_cast<std::uint32_t>(process * 1000 + write));
        }
    }
    // Only the hive and its lock file remain, so no temporary file is left behind by 320
    // concurrent writes.
    EXPECT_EQ(folderEntries(),
              (std::set<std::string>{"HKEY_LOCAL_MACHINE.reg", "HKEY_LOCAL_MACHINE.reg.lock"}));
}

TEST_F(ConcurrentWriteTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    Store registry = store();
    ASSERT_TRUE(registry.createKey(Hive::LocalMachine, u"Software\\Settings").ok());
    ASSERT_TRUE(
        registry
            .setValue(Hive::LocalMachine, u"Software\\Settings", u"Rate", Value::fromDword(48000))
            .ok());
    const std::filesystem::path file = registry.hiveFile(Hive::LocalMachine);
    // These are the exact bytes the failed write must leave in place.
    const std::string before = readFile(file);

    // The child may write files no larger than the current hive, so the new one, where "Rate"
    // becomes a long binary value, cannot be written completely.
    const int childResult = runInChild(
        [&]
        {
            // Writing past RLIMIT_FSIZE raises SIGXFSZ, which would kill the child. With the
            // signal ignored, the write fails with an error instead, and the store must report
            // that error.
            std::signal(SIGXFSZ, SIG_IGN);
            // The soft limit is the current hive size, and the hard limit stays unlimited.
            const rlimit limit{static_cast<rlim_t>(before.size()), RLIM_INFINITY};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            {
                // Returning 2 keeps a failure to set the limit apart from a wrong status, which
                // returns 1.
                return 2;
            }
            Store child(folder());
            // 4096 bytes written as hex make the new hive far larger than the old one.
            const std::vector<std::uint8_t> large(4096, 0x5A);
            const Status status = child.setValue(Hive::LocalMachine, u"Software\\Settings", u"Rate",
                                                 Value::fromBinary(large));
            return status.code() == ErrorCode::IoError ? 0 : 1;
        });
    ASSERT_EQ(childResult, 0);

    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(folderEntries(),
              (std::set<std::string>{"HKEY_LOCAL_MACHINE.reg", "HKEY_LOCAL_MACHINE.reg.lock"}));
    const Result<Value> rate =
        registry.getValue(Hive::LocalMachine, u"Software\\Settings", u"Rate");
    ASSERT_TRUE(rate.ok());
    EXPECT_EQ(rate.value().toDword(), 48000u);

    // The lock was released with the failed writer, so the next write goes through.
    EXPECT_TRUE(
        registry
            .setValue(Hive::LocalMachine, u"Software\\Settings", u"Rate", Value::fromDword(96000))
            .ok());
}

} // namespace
} // namespace QX::Registry::Testing
