// A path that must be a regular file, opened without ever waiting on what stands there instead: a
// pipe with no writer (or no reader), a device, a folder. What is refused is said in one wording
// for every program: "it is a pipe (FIFO), not a regular file".
#pragma once

#include <string>
#include <sys/types.h>

namespace qxfiles
{
struct tOpenedFile
{
    int fd = -1;          // the caller's to close; -1 when the path was refused
    bool missing = false; // nothing is at the path (or, for writing, no folder to make it in)
    std::string why;      // why it was refused: what the path is, or the system's words
};

// "it is a folder, not a regular file", "it is a character device, not a regular file", ...
std::string notARegularFile(mode_t mode);

// A regular file opened for reading, blocking as usual once it is open.
tOpenedFile openForReading(const std::string& path);
// A regular file opened for writing, made (0666 less the umask) when missing; what it holds is
// left as it is, for the caller to truncate or append to.
tOpenedFile openForWriting(const std::string& path);
} // namespace qxfiles
