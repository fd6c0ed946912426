/*
 * Turns the command line into tHostOptions and holds the usage text. parseOptions makes two
 * passes. The first looks only for help, and returns at once if it finds it. The second reads each
 * argument in turn, takes the next one as the value of --file, --driver or --seconds, and stops at
 * the first bad argument with the reason in error. Last, it checks that the chosen options fit
 * together. A repeated option keeps its last value, so --driver a --driver b plays through b.
 */
#include "HostOptions.h"

#include <cmath>
#include <cstdlib>

namespace asiohost
{
const char* const kUsage =
    "usage: asiohost --list\n"
    "       asiohost [--driver NAME] (--file WAV | --tone) [--seconds N] [--panel]\n"
    "\n"
    "  --list         show the ASIO drivers registered under \"SOFTWARE\\ASIO\"\n"
    "  --driver NAME  the driver to play through (default: the first registered one)\n"
    "  --file WAV     play a PCM WAV file (16, 24 or 32-bit integer, one channel per output,\n"
    "                 channel n on output n), at the file's sample rate; a file cut short, or\n"
    "                 whose data chunk says 0 bytes with audio after it (a recording never\n"
    "                 finished), plays as far as it goes, with a warning\n"
    "  --tone         play a distinct tone on each output\n"
    "  --seconds N    play for N seconds from the first period (default: a file to its end,\n"
    "                 a tone for 5 s)\n"
    "  --panel        open the driver's settings dialog once playing is under way, as a\n"
    "                 host's settings button does; playing ends when it is closed, and at\n"
    "                 the end of --seconds (or of the file) the host closes it (a tone with\n"
    "                 --panel plays until the dialog is closed unless --seconds is given)\n"
    "  --help, -h     show this text (anywhere on the command line)\n"
    "\n"
    "The host follows the driver's sample-rate changes and reset requests by creating its\n"
    "buffers anew, and prints the periods played, the late periods (the time the device went\n"
    "without the host's buffers, in periods) and the notifications received at the end. When\n"
    "buffer switches stop (the device unplugged, the driver host ended), it waits 5 s for the\n"
    "device to come back, also past the end of --seconds, then ends with status 4.\n"
    "Ctrl-C ends playing early.\n"
    "\n"
    "Exit status: 0 played (or listed), 1 bad command line, 2 the file cannot be played (or\n"
    "read to its end), 3 the driver cannot be found or started (the registry unreadable, no\n"
    "driver host serving the runtime folder),\n"
    "4 the driver stopped playing and could not be restarted.\n";

std::optional<tHostOptions> parseOptions(int argc, char** argv, std::string& error)
{
    tHostOptions options;
    // Help is asked for wherever it stands, even as an option's value.
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h")
        {
            options.help = true;
            // Returns before any other argument is checked, so --seconds x --help shows help
            // rather than an error.
            return options;
        }
    }
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        // Guards each read of argv[i + 1] below. A value is taken as it stands, so --file --list
        // names a file called --list.
        const bool hasValue = i + 1 < argc;
        if (argument == "--list")
            options.list = true;
        else if (argument == "--tone")
            options.tone = true;
        else if (argument == "--panel")
            options.panel = true;
        else if ((argument == "--file" || argument == "--driver" || argument == "--seconds") &&
                 !hasValue)
        {
            error = argument + " needs a value";
            return std::nullopt;
        }
        else if ((argument == "--file" || argument == "--driver") && !*argv[i + 1])
        {
            // An empty name names nothing: taken as given, it would read as no --file at all
            // ("say what to do") or as no --driver (the first registered one played).
            error = argument + " needs a value, not an empty one";
            return std::nullopt;
        }
        else if (argument == "--file")
            options.file = argv[++i];
        else if (argument == "--driver")
            options.driver = argv[++i];
        else if (argument == "--seconds")
        {
            const std::string value = argv[++i];
            char* end = nullptr;
            // strtod skips leading white space and stops at the first character it cannot use,
            // leaving end there.
            options.seconds = std::strtod(value.c_str(), &end);
            // end must reach the terminator, so "5s" fails at 's'. isfinite rejects "inf" and
            // "nan". The range check rejects "0", "-3" and "1e5", which is 100000 and so above
            // 86400.
            if (value.empty() || *end != '\0' || !std::isfinite(options.seconds) ||
                options.seconds <= 0 || options.seconds > 24 * 3600)
            {
                error = "--seconds takes a number of seconds above 0 and at most 86400 (a day), "
                        "not \"" +
                        value + "\"";
                return std::nullopt;
            }
        }
        else
        {
            error = "unknown argument \"" + argument + "\"";
            return std::nullopt;
        }
    }
    // Only --list, --tone and a non-empty --file count as actions; --driver and --seconds never
    // do. For example, --tone --file a.wav counts 2 and is rejected.
    const int actions =
        (options.list ? 1 : 0) + (options.tone ? 1 : 0) + (options.file.empty() ? 0 : 1);
    // Checked before the action count, so --list --tone --panel reports the --panel error rather
    // than the exclusion one.
    if (options.panel && options.list)
    {
        error = "--panel goes with --file or --tone, not with --list";
        return std::nullopt;
    }
    if (actions != 1)
    {
        error = actions == 0 ? "say what to do: --list, --file WAV or --tone"
                             : "--list, --file and --tone exclude each other";
        return std::nullopt;
    }
    return options;
}
} // namespace asiohost
