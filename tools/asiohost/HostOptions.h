// The host's command line.
#pragma once

#include <optional>
#include <string>

namespace asiohost
{
struct tHostOptions
{
    bool help = false;
    bool list = false;
    bool tone = false;
    bool panel = false; // open the driver's settings dialog while playing
    std::string file;
    std::string driver;  // empty: the first registered driver
    double seconds = -1; // negative: not given
};

// Nothing, with the reason in error, for a command line that does not make sense.
std::optional<tHostOptions> parseOptions(int argc, char** argv, std::string& error);

extern const char* const kUsage;
} // namespace asiohost
