/*
 * Prints the host's prefixed lines; complain flushes standard output first so both streams keep
 * their order.
 */
#include "Say.h"

#include <cstdio>

namespace asiohost
{
void say(const std::string& line)
{
    std::printf("asiohost: %s\n", line.c_str());
    std::fflush(stdout);
}

void complain(const std::string& line)
{
    std::fflush(stdout);
    std::fprintf(stderr, "asiohost: %s\n", line.c_str());
    std::fflush(stderr);
}
} // namespace asiohost
