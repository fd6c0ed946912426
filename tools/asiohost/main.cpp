// asiohost: an ASIO host application of the kind a user runs. It lists the registered ASIO
// drivers, or plays a WAV file or a tone per output through one of them, and prints the
// periods played and the notifications the driver sent.
//
// With --panel it opens the driver's settings dialog while it plays, as a host's settings button
// does.
//
// Exit status: 0 played (or listed), 1 bad command line, 2 the file cannot be played (or read to
// its end), 3 the driver cannot be found or started, 4 the driver stopped playing and could not
// be restarted.
#include "DriverList.h"
#include "DriverSession.h"
#include "FilePlayer.h"
#include "HostOptions.h"
#include "PlaybackLoop.h"
#include "Say.h"
#include "SettingsPanel.h"
#include "ToneGenerator.h"
#include "WavReader.h"

#include "ui/DisplayBackend.h"
#include "win/ComInit.h"
#include "win/DriverHost.h"

#include <rt/Priorities.h>
#include <rt/ThreadScheduling.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <system_error>

using namespace asiohost;

namespace
{
enum eExitCode
{
    kDone = 0,
    kBadArguments = 1,
    kCannotPlayFile = 2,
    kNoDriver = 3,
    kPlaybackFailed = 4
};

constexpr double kDefaultToneSeconds = 5;
// Rates a file may come at, asked of the driver to tell the user what it does play.
constexpr double kCommonRates[] = {8000,  11025, 16000, 22050,  32000, 44100,
                                   48000, 88200, 96000, 176400, 192000};

std::atomic<bool> g_interrupted{false};

void onInterrupt(int)
{
    g_interrupted = true;
}

void catchInterrupts()
{
    struct sigaction action
    {
    };
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Said once, plainly: whether the driver's streaming thread can run in real time here.
void sayRealTime()
{
    if (qxrt::realTimePermitted(qxrt::PRO_AUDIO_PRIORITY))
        say("real time: the driver's time-critical \"Pro Audio\" thread runs SCHED_FIFO " +
            std::to_string(qxrt::PRO_AUDIO_PRIORITY));
    else
        say("no real time: " + qxrt::realTimeRefusal(qxrt::PRO_AUDIO_PRIORITY) +
            ", so the driver's streaming thread runs at ordinary priority and may miss periods "
            "under load");
}

std::string hz(double rate)
{
    return std::to_string(static_cast<long long>(std::llround(rate))) + " Hz";
}

// "1 channel", "2 channels".
std::string counted(std::uint64_t count, const std::string& thing)
{
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

int listDriversCommand(const std::vector<tDriverEntry>& drivers)
{
    if (drivers.empty())
    {
        say("no ASIO driver is registered under HKEY_LOCAL_MACHINE\\SOFTWARE\\ASIO");
        return kDone;
    }
    say("ASIO drivers registered under HKEY_LOCAL_MACHINE\\SOFTWARE\\ASIO:");
    for (const tDriverEntry& entry : drivers)
    {
        std::string line = "  \"" + entry.name + "\" " + entry.clsidText;
        if (!entry.description.empty())
            line += " (" + entry.description + ")";
        if (!entry.clsidValid)
            line += " - no valid class identifier";
        say(line);
    }
    return kDone;
}

std::string ratesTheDriverPlays(DriverSession& session)
{
    std::string rates;
    for (const double rate : kCommonRates)
    {
        if (session.canPlay(rate))
            rates += (rates.empty() ? "" : ", ") + hz(rate);
    }
    return rates.empty() ? "none of the usual rates" : rates;
}

// Output n for channel n; a stereo file goes to the outputs named "Ch A Left" and
// "Ch A Right" where the driver has them.
std::vector<LONG> outputsForFile(unsigned channels, const std::vector<std::string>& names)
{
    std::vector<LONG> outputs;
    for (unsigned c = 0; c < channels; ++c)
        outputs.push_back(static_cast<LONG>(c));
    if (channels == 2)
    {
        for (LONG o = 0; o < static_cast<LONG>(names.size()); ++o)
        {
            if (names[static_cast<std::size_t>(o)] == "Ch A Left")
                outputs[0] = o;
            else if (names[static_cast<std::size_t>(o)] == "Ch A Right")
                outputs[1] = o;
        }
    }
    return outputs;
}

std::string outputText(LONG output, const std::vector<std::string>& names)
{
    std::string text = "output " + std::to_string(output + 1);
    if (output < static_cast<LONG>(names.size()) &&
        !names[static_cast<std::size_t>(output)].empty())
        text += " \"" + names[static_cast<std::size_t>(output)] + "\"";
    return text;
}

int playCommand(const tHostOptions& options, const std::vector<tDriverEntry>& drivers)
{
    // A file that is no use is refused before any driver is loaded. It is read as it plays.
    WavReader file;
    if (!options.file.empty())
    {
        std::string error;
        if (!file.open(options.file, error))
        {
            complain(options.file + " " + error);
            return kCannotPlayFile;
        }
        if (!file.warning().empty())
        {
            complain("warning: " + options.file + " " + file.warning() + "; playing the " +
                     counted(file.frames(), "frame") +
                     (file.frames() == 1 ? " there is" : " there are"));
        }
    }
    const tDriverEntry* found = findDriver(drivers, options.driver);
    if (!found)
    {
        complain(options.driver.empty()
                     ? std::string("no ASIO driver is registered; register one with regsvr32")
                     : "no ASIO driver \"" + options.driver + "\" is registered (see --list)");
        return kNoDriver;
    }
    const tDriverEntry& entry = *found;

    DriverSession session(entry);
    std::string error;
    if (!session.open(error))
    {
        complain("the driver \"" + entry.name + "\" cannot be used: " + error);
        if (const std::string absence = qxwin::driverHostAbsence(); !absence.empty())
            complain(absence);
        return kNoDriver;
    }
    tStreamFormat format;
    if (!session.readFormat(format, error))
    {
        complain("the driver \"" + entry.name + "\" cannot be used: " + error);
        return kNoDriver;
    }
    const std::vector<std::string> names = session.outputNames();
    say("driver \"" + entry.name + "\": " + std::to_string(format.outputs) + " outputs, " +
        hz(format.sampleRate) + ", " + std::to_string(format.frames) + " frames per buffer");
    sayRealTime();

    std::unique_ptr<SignalSource> source;
    const FilePlayer* filePlayer = nullptr;
    tPlayOptions play;
    play.seconds = options.seconds > 0 ? options.seconds : 0;
    if (!options.file.empty())
    {
        const tWavFormat& wav = file.format();
        if (wav.channels > format.outputs)
        {
            complain(options.file + " has " + counted(wav.channels, "channel") + "; the driver \"" +
                     entry.name + "\" has " +
                     counted(static_cast<std::uint64_t>(format.outputs), "output") +
                     ", so it cannot be played");
            return kCannotPlayFile;
        }
        if (!session.canPlay(wav.sampleRate))
        {
            complain(options.file + " is at " + hz(wav.sampleRate) + ", which the driver \"" +
                     entry.name + "\" cannot play (it plays " + ratesTheDriverPlays(session) + ")");
            return kCannotPlayFile;
        }
        if (std::llround(format.sampleRate) != wav.sampleRate)
        {
            const ASIOError result = session.driver()->setSampleRate(wav.sampleRate);
            if (result != ASE_OK)
            {
                complain("the driver \"" + entry.name + "\" did not switch to " +
                         hz(wav.sampleRate) + ": " + asioErrorText(result));
                return kCannotPlayFile;
            }
            say("switched the driver to " + hz(wav.sampleRate) + " for the file");
            play.awaitRateReset = true;
        }
        play.outputs = outputsForFile(wav.channels, names);
        std::string where;
        for (unsigned c = 0; c < wav.channels; ++c)
            where += (c ? ", " : "") + outputText(play.outputs[c], names);
        say("playing " + options.file + " (" + std::to_string(wav.bits) + "-bit, " +
            counted(wav.channels, "channel") + ", " + hz(wav.sampleRate) + ", " +
            counted(file.frames(), "frame") + ") on " + where);
        auto player = std::make_unique<FilePlayer>(std::move(file));
        filePlayer = player.get();
        source = std::move(player);
    }
    else
    {
        for (LONG o = 0; o < format.outputs; ++o)
            play.outputs.push_back(o);
        source = std::make_unique<ToneGenerator>(static_cast<unsigned>(format.outputs),
                                                 format.sampleRate);
        // With the settings dialog a tone plays until the dialog is closed.
        if (play.seconds <= 0 && !options.panel)
            play.seconds = kDefaultToneSeconds;
        for (LONG o = 0; o < format.outputs; ++o)
        {
            say("tone of " + std::to_string(std::lround(ToneGenerator::frequency(o))) + " Hz on " +
                outputText(o, names));
        }
    }
    play.source = source.get();
    SettingsPanel panel;
    if (options.panel)
    {
        if (!panel.createHostWindow())
        {
            complain("the host's window for the driver's settings dialog cannot be made");
            return kPlaybackFailed;
        }
        play.panel = &panel;
    }

    catchInterrupts();
    const tPlayReport report = asiohost::play(session, play, g_interrupted);
    session.close();
    say("summary:");
    for (const std::string& line : summaryLines(report))
        say("  " + line);
    if (filePlayer && filePlayer->lateFrames() != 0)
        complain("warning: " + options.file + " was not read in time: " +
                 counted(filePlayer->lateFrames(), "frame") + " of silence played in its place");
    const std::string readError = filePlayer ? filePlayer->readError() : std::string();
    if (!readError.empty())
        complain(options.file + " " + readError + "; played the " +
                 counted(filePlayer->position(), "frame") + " read before");
    if (report.failed)
    {
        complain("the driver stopped playing and could not be restarted (" + report.error + ")");
        return kPlaybackFailed;
    }
    return readError.empty() ? kDone : kCannotPlayFile;
}
} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const std::optional<tHostOptions> options = parseOptions(argc, argv, error);
    if (!options)
    {
        complain(error);
        std::fputs(kUsage, stderr);
        return kBadArguments;
    }
    if (options->help)
    {
        std::fputs(kUsage, stdout);
        return kDone;
    }
    // The driver's own windows are hidden ones unless its settings dialog is asked for: without
    // a screen (none set, or one that cannot be opened, and no display chosen) they live on the
    // headless display, and only --panel needs a screen.
    if (!std::getenv("QX_DISPLAY_BACKEND"))
    {
        if (const std::string why = qxui::displayUnavailable(); !why.empty())
        {
            if (options->panel)
            {
                complain("--panel shows the driver's settings dialog, which needs a display (" +
                         why + ")");
                return kBadArguments;
            }
            setenv("QX_DISPLAY_BACKEND", "headless", 0);
        }
    }

    CoInitialize(nullptr);
    std::vector<tDriverEntry> drivers;
    int status = kDone;
    if (!listDrivers(drivers, error))
    {
        complain(error);
        status = kNoDriver;
    }
    else if (options->list)
        status = listDriversCommand(drivers);
    else
    {
        try
        {
            status = playCommand(*options, drivers);
        }
        catch (const std::bad_alloc&)
        {
            complain("there is not the memory to play" +
                     (options->file.empty() ? std::string() : " " + options->file));
            status = kCannotPlayFile;
        }
        catch (const std::system_error& error)
        {
            // A thread to read the file ahead of playing could not be started.
            complain("cannot play: " + std::string(error.what()));
            status = kCannotPlayFile;
        }
    }
    CoUninitialize();
    return status;
}
