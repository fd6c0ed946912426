#include "sim/CaptureFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QX::SIM
{

namespace
{

std::string notRegular(mode_t mode)
{
    const char* kind = S_ISDIR(mode)    ? "a folder"
                       : S_ISFIFO(mode) ? "a pipe (FIFO)"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "a file of another kind";
    return std::string("it is ") + kind +
           ", not a regular file: a capture is written to a WAV file";
}

} // namespace

int openCaptureFile(const std::string& path, std::string& why)
{
    // A device is not even opened: opening one may do something of its own.
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
    {
        why = notRegular(info.st_mode);
        return -1;
    }
    // What is there may have changed since: without waiting, a pipe with no reader fails to
    // open (ENXIO) and anything else opened is looked at before it is used.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        const int error = errno;
        why = ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) ? notRegular(info.st_mode)
                                                                         : std::strerror(error);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || flags < 0)
        why = std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        why = notRegular(info.st_mode);
    else if (::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        why = std::strerror(errno);
    else
        return fd;
    ::close(fd);
    return -1;
}

bool captureFileWritable(const std::string& path, std::string& why)
{
    const bool existed = ::access(path.c_str(), F_OK) == 0;
    const int fd = openCaptureFile(path, why);
    if (fd < 0)
        return false;
    ::close(fd);
    if (!existed)
        ::unlink(path.c_str());
    return true;
}

} // namespace QX::SIM
