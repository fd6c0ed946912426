// A client that keeps the driver host busy with device messages, in a process of its own: the
// benchmark runs its own program again with "--flood SECONDS".
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace hostbench
{
// Keeps kFloodDepth device messages {1} in flight on the first audio interface for seconds and
// prints "answered N"; the process's exit status (0 when every message was answered).
int floodMessages(int seconds);

// The flooding processes of one run, started from this program's own file.
class Flooders
{
public:
    Flooders() = default;
    // Waits for those still running.
    ~Flooders();
    Flooders(const Flooders&) = delete;
    Flooders& operator=(const Flooders&) = delete;

    // Starts count processes that flood for seconds; false when one could not be started.
    bool start(unsigned count, int seconds);
    // Waits for every flooder to end: the messages they had answered, or -1 when one failed
    // (what it said in failure).
    std::int64_t finish();
    const std::string& failure() const { return m_failure; }

private:
    struct tChild
    {
        pid_t pid;
        int output; // the read end of its standard output
    };
    std::vector<tChild> m_children;
    std::string m_failure;
};
} // namespace hostbench
