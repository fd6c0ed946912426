#include "SignalTrace.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace signaltrace
{
namespace
{
// Opened once, before the first signal; never closed, as signals may come until the host ends.
int traceFile()
{
    static const int fd = []
    {
        const char* path = std::getenv("QX_SIGNAL_TRACE");
        if (path == nullptr || *path == '\0')
            return -1;
        return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    }();
    return fd;
}
} // namespace

bool enabled()
{
    return traceFile() >= 0;
}

std::uint64_t now()
{
    timespec time{};
    ::clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<std::uint64_t>(time.tv_sec) * 1000000000ull +
           static_cast<std::uint64_t>(time.tv_nsec);
}

void record(std::uint64_t monotonicNs, std::uint64_t handleValue)
{
    const tRecord entry{monotonicNs, handleValue};
    // One write per record on an appending file: records of several threads never mix.
    (void)!::write(traceFile(), &entry, sizeof entry);
}
} // namespace signaltrace
