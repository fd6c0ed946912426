// The host's thread start for the tests of this folder: it refuses the starts a test names, and
// counts the threads it started that still run.
#pragma once

#include <cstddef>
#include <set>

namespace refusingthreads
{
// Refuses the starts numbered in refused (0 is the next one), counting from now.
void refuse(std::set<std::size_t> refused);
// Threads started since the last refuse() that have not ended yet.
std::size_t running();
// Starts attempted since the last refuse().
std::size_t attempts();
} // namespace refusingthreads
