#pragma once
// The file a capture is written to. A capture is a WAV file whose header is written again as the
// file grows, so only a regular file will do: a pipe, a device, a socket or a folder is refused
// for what it is, and never waited on (opening a pipe for writing waits for a reader).

#include <string>

namespace QX::SIM
{

// Opens path for writing, made empty when it is not there and left as it is when it is. A
// blocking, close-on-exec descriptor of a regular file, or -1 with why in why: the system's word
// for the error, or what the path is instead of a regular file, in the words every program uses
// (files/RegularFile.h).
int openCaptureFile(const std::string& path, std::string& why);

// Whether a capture can be written to path, found out before anything is changed: a file that is
// there stays as it is, and one made to find out goes again. False, with why, when it cannot.
bool captureFileWritable(const std::string& path, std::string& why);

} // namespace QX::SIM
