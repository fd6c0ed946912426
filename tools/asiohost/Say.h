// The host's lines on standard output, each prefixed "asiohost: " and flushed at once, so a
// program reading them sees each as it happens.
#pragma once

#include <string>

namespace asiohost
{
void say(const std::string& line);
// On standard error.
void complain(const std::string& line);
} // namespace asiohost
