/*
 * Opens capture paths for writing, giving back the descriptor or a reason for failure, and tests
 * whether a path can be written by opening it and closing it again.
 */
#include "sim/CaptureFile.h"

#include <files/RegularFile.h>

#include <unistd.h>

namespace QX::SIM
{

int openCaptureFile(const std::string& path, std::string& why)
{
    const qxfiles::tOpenedFile opened = qxfiles::openForWriting(path);
    if (opened.fd < 0)
        why = opened.why;
    return opened.fd;
}

bool captureFileWritable(const std::string& path, std::string& why)
{
    const bool existed = ::access(path.c_str(), F_OK) == 0;
    const int fd = openCaptureFile(path, why);
    if (fd < 0)
        return false;
    ::close(fd);
    // A file that only this check created is unlinked again.
    if (!existed)
        ::unlink(path.c_str());
    return true;
}

} // namespace QX::SIM
