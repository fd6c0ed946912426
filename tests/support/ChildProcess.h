// Runs a check in a forked child process and gives back its exit code, for what must happen in
// a process of its own (a process that gave up a privilege, for one). The child ends with
// _exit, so nothing of the parent's (test framework, static objects) runs twice; a child that
// dies of a signal reports 128 + the signal.
#pragma once

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace qxtest
{
inline int exitCodeInChild(const std::function<int()>& check)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(check());
    if (child < 0)
        return -1;
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace qxtest
