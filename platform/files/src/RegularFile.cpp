#include "files/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qxfiles
{
namespace
{
const char* kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a pipe (FIFO)";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a file of another kind";
}

tOpenedFile refused(std::string why, bool missing = false)
{
    tOpenedFile result;
    result.why = std::move(why);
    result.missing = missing;
    return result;
}

tOpenedFile openRegular(const std::string& path, int access)
{
    // What is no regular file is not even opened: opening a device may do something of its own.
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return refused(notARegularFile(info.st_mode));
    // What stands there may have changed since. Without waiting, a pipe with no reader fails to
    // open for writing (ENXIO), one with no writer opens for reading, and whatever was opened is
    // looked at before it is used.
    const int fd = ::open(path.c_str(), access | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        const int error = errno;
        if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            return refused(notARegularFile(info.st_mode));
        return refused(std::strerror(error), error == ENOENT);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    std::string why;
    if (::fstat(fd, &info) != 0 || flags < 0)
        why = std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        why = notARegularFile(info.st_mode);
    else if (::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        why = std::strerror(errno);
    else
    {
        tOpenedFile result;
        result.fd = fd;
        return result;
    }
    ::close(fd);
    return refused(why);
}
} // namespace

std::string notARegularFile(mode_t mode)
{
    return std::string("it is ") + kindOf(mode) + ", not a regular file";
}

tOpenedFile openForReading(const std::string& path)
{
    return openRegular(path, O_RDONLY);
}

tOpenedFile openForWriting(const std::string& path)
{
    return openRegular(path, O_WRONLY | O_CREAT);
}
} // namespace qxfiles
