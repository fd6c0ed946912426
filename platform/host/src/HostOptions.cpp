/*
 * Turns the host's command line into tHostOptions, or into an error text for the caller to report,
 * and holds the usage text. Every option takes a value, given either as --name=value or as the
 * next argument. A repeated option overwrites the earlier value. Help is looked for across all
 * arguments first, so it wins over any error elsewhere on the line.
 */
#include "HostOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace
{
// The device model holds its clock to a few thousand ppm; more is no clock any more.
constexpr double kMaxDriftPpm = 10000.0;

// Accepts only text that strtod consumes whole, that does not overflow, is neither NaN nor
// infinite, and has a magnitude of at most kMaxDriftPpm: "12.5" and "-1e4" pass, while "12ppm" and
// "1e5" fail. value is written even when false is returned.
bool parseDrift(const std::string& text, double& value)
{
    // Without this check, strtod would consume nothing and leave end at the string's end, so an
    // empty string would read as 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtod reports overflow only through errno, so errno is cleared first.
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value) &&
           std::fabs(value) <= kMaxDriftPpm;
}
} // namespace

std::optional<tHostOptions> parseHostOptions(const std::vector<std::string>& arguments,
                                             std::string& error)
{
    tHostOptions options;
    // Help is asked for wherever it stands, even as an option's value.
    for (const std::string& argument : arguments)
    {
        if (argument == "--help" || argument == "-h")
        {
            options.help = true;
            return options;
        }
    }
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        std::string name = argument;
        std::optional<std::string> value;
        // Only an argument starting with -- is split, and only at its first '=': "--serial=a=b"
        // gives the value "a=b", while "-x=1" stays whole and is refused as unknown.
        if (const std::size_t equals = argument.find('=');
            argument.rfind("--", 0) == 0 && equals != std::string::npos)
        {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        // Every known option takes a value, so any other name is unknown, whether it is a flag or
        // a positional argument.
        const bool takesValue =
            name == "--capture" || name == "--drift" || name == "--serial" || name == "--driver";
        if (!takesValue)
        {
            error = "unknown option '" + argument + "'";
            return std::nullopt;
        }
        if (!value)
        {
            // For example, --drift as the last argument has no value to take.
            if (i + 1 >= arguments.size())
            {
                error = "option '" + name + "' needs a value";
                return std::nullopt;
            }
            // The next argument is taken even when it starts with --, so "--serial --drift" sets
            // the serial number to "--drift".
            value = arguments[++i];
        }
        if (name == "--capture")
        {
            if (value->empty())
            {
                error = "--capture needs a file name";
                return std::nullopt;
            }
            options.capturePath = *value;
        }
        else if (name == "--drift")
        {
            if (!parseDrift(*value, options.driftPpm))
            {
                error = "--drift takes a number of ppm from -10000 to 10000, not '" + *value + "'";
                return std::nullopt;
            }
        }
        else if (name == "--serial")
        {
            // An empty value is accepted here, unlike for --capture and --driver; serialGiven
            // records that the option appeared at all.
            options.serialNumber = *value;
            options.serialGiven = true;
        }
        else
        {
            // Only --driver reaches this branch, because takesValue admits just four names.
            if (value->empty())
            {
                error = "--driver needs a file name";
                return std::nullopt;
            }
            options.driverModule = *value;
        }
    }
    return options;
}

std::string hostUsage()
{
    return "usage: driverhost [--capture FILE] [--drift PPM] [--serial TEXT] [--driver MODULE]\n"
           "\n"
           "Runs the kernel driver with a simulated audio interface plugged in and serves its\n"
           "device interfaces to other processes through sockets in the runtime folder\n"
           "($QX_RUNTIME_DIR, else $XDG_RUNTIME_DIR/qorx4, else /tmp/qorx4-<uid>). The registry\n"
           "comes from $QX_REGISTRY_DIR.\n"
           "\n"
           "  --capture FILE  write what the device's four outputs receive to FILE (24-bit WAV;\n"
           "                  a regular file: a pipe, a device or a folder is refused)\n"
           "  --drift PPM     let the device's clock run off by PPM parts per million\n"
           "  --serial TEXT   the device's serial number (empty: none)\n"
           "  --driver MODULE load this driver module instead of qorx4usb.so\n"
           "  --help, -h      show this text (anywhere on the command line)\n"
           "\n"
           "Commands on standard input: unplug, plug, capture FILE (the outputs from now on into\n"
           "a new file, made at once, ending the one before; a path that cannot be written\n"
           "leaves the capture under way running), quit. The end of the input quits, and so do\n"
           "SIGINT and SIGTERM. FILE is a WAV file of 0 frames from the start. A WAV file holds\n"
           "one sample rate: when the device's rate changes, FILE keeps what it holds and the\n"
           "capture goes on beside it in FILE-2-48000Hz.wav (the stem of FILE, a running number\n"
           "and the rate), made new when it begins; the summary lists each file.\n"
           "Quitting stops the device, unloads the driver and prints a summary of what the\n"
           "device received and what the driver counted (buffer underruns, USB errors).\n"
           "A standard input that cannot be read (opened for writing only, as nohup leaves it)\n"
           "ends the commands, said once on standard error; the host serves on until SIGINT or\n"
           "SIGTERM.\n"
           "\n"
           "Exit status: 0 ended clean, 1 the host could not start (another host serves the\n"
           "folder, the driver or the capture file cannot be used) or a capture could not be\n"
           "written, 2 a bad command line, 3 the driver left pool behind or broke a rule of the\n"
           "kernel.\n";
}
