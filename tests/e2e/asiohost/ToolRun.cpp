/*
 * Runs a program through fork and execve with standard input read from /dev/null and standard
 * output and standard error on separate pipes. It polls both pipes until each reaches end of file,
 * then collects the exit status with waitpid. The child's environment is the caller's entries,
 * then three defaults, then the parent's own environment, and each name is taken only the first
 * time it appears. A one-minute deadline kills the child with SIGKILL and marks the run as not
 * ended.
 */
#include "ToolRun.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace asiohoste2e
{
namespace
{
// "NAME=" of "NAME=value", and of "NAME" (which leaves NAME out).
std::string nameOf(const std::string& entry)
{
    // For "A=b" this gives "A="; for a bare "A", find returns npos and substr takes the whole
    // string, so it also gives "A=" and a bare name claims that name.
    return entry.substr(0, entry.find('=')) + '=';
}
} // namespace

tToolRun runTool(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& folder, const std::vector<std::string>& environment)
{
    std::vector<std::string> entries = environment;
    const auto named = [&](const std::string& name)
    {
        for (const std::string& entry : entries)
        {
            if (nameOf(entry) == name)
                return true;
        }
        return false;
    };
    // A default goes in only if the caller has not already named its variable.
    for (const std::string& entry :
         {"QX_REGISTRY_DIR=" + folder + "/registry", "QX_RUNTIME_DIR=" + folder + "/run",
          std::string("QX_DISPLAY_BACKEND=headless")})
    {
        if (!named(nameOf(entry)))
            entries.push_back(entry);
    }
    // The inherited environment comes last, so a caller's entry or a default shadows the inherited
    // entry of the same name.
    for (char** entry = environ; *entry; ++entry)
    {
        if (!named(nameOf(*entry)))
            entries.push_back(*entry);
    }
    // envp and argv point into the buffers of entries and words, so neither vector may change
    // after this point.
    std::vector<char*> envp;
    for (std::string& entry : entries)
    {
        // Bare names are dropped here, after they have claimed their name, so "NAME" removes NAME
        // from the child's environment altogether.
        if (entry.find('=') != std::string::npos)
            envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    tToolRun result;
    int out[2];
    int err[2];
    // If a pipe cannot be made, the default result comes back: exitStatus -1 and ended true.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return result;
    const pid_t child = ::fork();
    if (child == 0)
    {
        const int input = ::open("/dev/null", O_RDONLY);
        ::dup2(input, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // 126 means chdir failed and 127 means execve returned, so exitStatus tells these two
        // cases apart.
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // A fork failure gives child -1, so the loop is skipped and waitpid is never called.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    int openStreams = 2;
    while (openStreams > 0 && child > 0)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            guard - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            ::kill(child, SIGKILL);
            result.ended = false;
            break;
        }
        // The timeout is the time left before the deadline. EINTR starts another round.
        if (::poll(streams, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i)
        {
            if (streams[i].fd < 0 || streams[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t count = ::read(streams[i].fd, buffer, sizeof buffer);
            if (count > 0)
                texts[i]->append(buffer, static_cast<std::size_t>(count));
            else if (count == 0 || errno != EINTR)
            {
                streams[i].fd = -1;
                --openStreams;
            }
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child)
        result.exitStatus = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return result;
}
} // namespace asiohoste2e
