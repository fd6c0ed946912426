#include "ProcessCpu.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace asiobench
{
tProcessCpu readProcessCpu(pid_t process)
{
    tProcessCpu cpu;
    const std::string folder = "/proc/" + std::to_string(process);
    std::ifstream stat(folder + "/stat");
    std::string line;
    if (!std::getline(stat, line))
    {
        cpu.seconds = -1;
        return cpu;
    }
    // The command name may hold spaces: the fields are counted from its closing parenthesis.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    for (int index = 3; index <= 15 && fields >> field; ++index)
    {
        if (index == 14)
            user = std::stoull(field);
        else if (index == 15)
            system = std::stoull(field);
    }
    cpu.seconds = static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));

    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(folder + "/task", error))
    {
        std::ifstream status(task.path() / "status");
        while (std::getline(status, line))
        {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                cpu.switches += std::stoull(line.substr(line.find(':') + 1));
        }
    }
    return cpu;
}
} // namespace asiobench
