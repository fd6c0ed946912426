#include "PlaybackLoop.h"

#include "Say.h"

#include "win/Messages.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace asiohost
{
namespace
{
using Clock = std::chrono::steady_clock;

constexpr auto kPollInterval = std::chrono::milliseconds(10);
// Buffer switches missing for this long are worth telling the user about.
constexpr auto kStallNotice = std::chrono::seconds(1);
// Missing for this long, the device is gone for good: a device plugged in again, or a driver
// host started again, comes back sooner (the driver asks for a reset, and playing resumes).
constexpr auto kGiveUp = std::chrono::seconds(5);
// Periods played after the source ran out, beyond the output latency, before stopping: the
// driver takes a slot one period after it was written.
constexpr std::uint64_t kDrainPeriods = 4;
// How long the first buffers wait in silence for the reset that follows the host's own rate
// switch before the source starts without it.
constexpr auto kRateResetWait = std::chrono::seconds(2);

std::string rateText(double rate)
{
    return std::to_string(static_cast<long long>(std::llround(rate))) + " Hz";
}

void pumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

class Player
{
public:
    Player(DriverSession& session, const tPlayOptions& options)
        : m_session(session), m_options(options), m_host(HostCallbacks::instance())
    {
    }

    tPlayReport run(const std::atomic<bool>& interrupted);

private:
    // Starts streaming; on failure once more with the driver loaded anew.
    bool start(const char* why);
    void closeSegment();
    void reportEvents();
    bool finishedPlaying() const;
    // Playing time runs from the first buffer switch of what is played.
    bool timeIsUp() const;
    // How long the loop waits before its next round: never past the end of the playing time.
    Clock::duration pause() const;
    // Buffer switches have stopped for clearly longer than a stream may pause between them.
    bool switchesStopped() const;
    // Notices buffer switches that come, stop or resume; false when they stopped for good.
    bool watchSwitches();
    // One round of the loop's work (pump: handle the thread's messages first); false when
    // playing is over.
    bool step(bool pump);
    // Buffer switches stopped and did not resume: playing failed.
    void stoppedPlaying();
    void showSettings();

    DriverSession& m_session;
    const tPlayOptions& m_options;
    HostCallbacks& m_host;
    tPlayReport m_report;
    std::uint64_t m_segmentStart = 0;
    std::uint64_t m_finishedAt = 0;
    bool m_sourceFinished = false;
    bool m_segmentRunning = false; // a buffer switch came since the last start
    const std::atomic<bool>* m_interrupted = nullptr;
    Clock::time_point m_started; // the first start
    Clock::duration m_length{};
    std::uint64_t m_lastPeriods = 0;
    Clock::time_point m_lastProgress;
    bool m_stallReported = false;
    // The source waits for the reset that follows the host's own rate switch.
    bool m_awaitingRateReset = false;
};

bool Player::start(const char* why)
{
    std::string error;
    SignalSource* source = m_awaitingRateReset ? nullptr : m_options.source;
    if (!m_session.startPlayback(m_options.outputs, source, error))
    {
        say(std::string("the buffers could not be ") + why + " (" + error +
            "); loading the driver again");
        m_session.close();
        if (!m_session.open(error) || !m_session.startPlayback(m_options.outputs, source, error))
        {
            m_report.failed = true;
            m_report.error = error;
            say("the driver cannot play now: " + error);
            return false;
        }
    }
    const tStreamFormat& format = m_session.format();
    say("playing at " + rateText(format.sampleRate) + ", " + std::to_string(format.frames) +
        " frames per buffer, output latency " + std::to_string(format.outputLatency) + " frames");
    m_segmentStart = m_host.periods();
    m_segmentRunning = false;
    m_report.segments.push_back({format.sampleRate, format.frames, 0});
    return true;
}

void Player::stoppedPlaying()
{
    const auto silent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_lastProgress);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(silent.count()) / 1000);
    m_report.failed = true;
    m_report.error = std::string("no buffer switch for the last ") + seconds + " s";
    say(m_report.error + ": the device is gone and did not come back");
}

void Player::closeSegment()
{
    if (!m_report.segments.empty())
        m_report.segments.back().periods = m_host.periods() - m_segmentStart;
    m_segmentStart = m_host.periods();
}

void Player::reportEvents()
{
    for (const std::string& line : m_host.takeEvents())
        say(line);
}

bool Player::finishedPlaying() const
{
    if (!m_sourceFinished || !m_session.isPlaying())
        return false;
    const tStreamFormat& format = m_session.format();
    const std::uint64_t latencyPeriods =
        static_cast<std::uint64_t>((format.outputLatency + format.frames - 1) / format.frames);
    return m_host.periods() - m_finishedAt >= latencyPeriods + kDrainPeriods;
}

bool Player::timeIsUp() const
{
    if (m_options.seconds <= 0 || m_awaitingRateReset)
        return false;
    const std::optional<Clock::time_point> begin = m_host.firstSwitch();
    return begin && Clock::now() - *begin >= m_length;
}

Clock::duration Player::pause() const
{
    const std::optional<Clock::time_point> begin = m_host.firstSwitch();
    if (m_options.seconds <= 0 || m_awaitingRateReset || !begin)
        return kPollInterval;
    return std::clamp<Clock::duration>(*begin + m_length - Clock::now(), Clock::duration{},
                                       kPollInterval);
}

bool Player::switchesStopped() const
{
    // A few periods beyond what a transfer brings at once, and the loop's own pace.
    const tStreamFormat& format = m_session.format();
    const double periods = static_cast<double>(slackPeriods(format) + 2);
    const auto allowed =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
            format.sampleRate > 0 ? periods * format.frames / format.sampleRate : 0)) +
        kPollInterval;
    return Clock::now() - m_lastProgress > allowed;
}

bool Player::watchSwitches()
{
    const std::uint64_t periods = m_host.periods();
    if (periods != m_lastPeriods)
    {
        if (periods != m_segmentStart && !m_segmentRunning)
            say("buffer switches under way");
        m_segmentRunning = periods != m_segmentStart;
        if (m_stallReported)
            say("buffer switches resumed");
        m_stallReported = false;
        m_lastPeriods = periods;
        m_lastProgress = Clock::now();
    }
    else if (!m_stallReported && Clock::now() - m_lastProgress >= kStallNotice)
    {
        say("no buffer switch for a second: the device may be gone");
        m_stallReported = true;
    }
    else if (Clock::now() - m_lastProgress >= kGiveUp)
    {
        stoppedPlaying();
        return false;
    }
    return true;
}

bool Player::step(bool pump)
{
    if (pump)
        pumpMessages();
    reportEvents();
    if (*m_interrupted)
        return false;
    if (!watchSwitches())
        return false;
    // At the end of the playing time, buffer switches that stopped must come back (within the
    // time given a device to return) for the run to have played to its end.
    if (timeIsUp() && !switchesStopped())
        return false;

    const bool requested = m_host.takeBufferRequest();
    const bool waitedForReset = m_awaitingRateReset && Clock::now() - m_started >= kRateResetWait;
    if (requested || waitedForReset)
    {
        closeSegment();
        if (requested)
            say("re-creating the buffers");
        else
            say("no reset followed the rate switch; re-creating the buffers for the signal");
        if (m_awaitingRateReset)
        {
            // The silence before the signal is no part of playing: its time starts with the
            // signal's first buffer switch.
            m_session.stopPlayback();
            m_host.restartTiming();
        }
        m_awaitingRateReset = false;
        if (!start("re-created"))
            return false;
        m_lastProgress = Clock::now();
        m_stallReported = false;
    }
    if (m_host.takeLatencyChange() && m_session.isPlaying())
    {
        LONG input = 0, output = 0;
        if (m_session.driver()->getLatencies(&input, &output) == ASE_OK)
            say("output latency now " + std::to_string(output) + " frames");
    }

    if (m_options.source && !m_sourceFinished && m_options.source->finished())
    {
        m_sourceFinished = true;
        m_finishedAt = m_host.periods();
    }
    return !(m_options.seconds <= 0 && finishedPlaying());
}

// The settings dialog opens once buffer switches are under way; the work of the loop goes on
// from the dialog's loop, and playing ends when the dialog closes.
void Player::showSettings()
{
    say("opening the driver's settings dialog");
    bool running = false;
    const SettingsPanel::tResult result =
        m_options.panel->run(m_session.driver(), static_cast<unsigned>(kPollInterval.count()),
                             [this, &running]
                             {
                                 // Called from the dialog's own loop: the dialog is up.
                                 if (!running)
                                     say("the driver's settings dialog is open");
                                 running = true;
                                 const bool goOn = step(false);
                                 // The dialog's loop comes back at once when nothing else is due:
                                 // the loop's pace.
                                 std::this_thread::sleep_for(kPollInterval);
                                 return goOn;
                             });
    if (result.error != ASE_OK)
        say("the driver's settings dialog did not open: " + asioErrorText(result.error));
    else if (result.closedByHost)
        say("closed the driver's settings dialog");
    else
        say("the driver's settings dialog was closed");
    reportEvents();
}

tPlayReport Player::run(const std::atomic<bool>& interrupted)
{
    m_interrupted = &interrupted;
    m_awaitingRateReset = m_options.awaitRateReset && m_options.source;
    if (!start("created"))
        return m_report;
    m_started = Clock::now();
    m_length = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(m_options.seconds));
    m_lastPeriods = m_host.periods();
    m_lastProgress = m_started;

    while (step(true))
    {
        if (m_options.panel && m_segmentRunning)
        {
            showSettings();
            break;
        }
        std::this_thread::sleep_for(pause());
    }
    if (interrupted)
        say("interrupted");
    closeSegment();
    m_session.stopPlayback();
    reportEvents();
    m_report.counts = m_host.counts();
    m_report.latePeriods = m_host.latePeriods();
    for (const tPlaySegment& segment : m_report.segments)
        m_report.periods += segment.periods;
    return m_report;
}
} // namespace

tPlayReport play(DriverSession& session, const tPlayOptions& options,
                 const std::atomic<bool>& interrupted)
{
    return Player(session, options).run(interrupted);
}

std::vector<std::string> summaryLines(const tPlayReport& report)
{
    std::vector<std::string> lines;
    lines.push_back("periods played: " + std::to_string(report.periods));
    // One line per format that played: buffers created anew at the same rate and size (after a
    // reset request) add their periods to the line of that format.
    std::vector<tPlaySegment> formats;
    for (const tPlaySegment& segment : report.segments)
    {
        // Buffers re-created before they played (a reset right after the start) show only in
        // the count below.
        if (segment.periods == 0)
            continue;
        const auto same = std::find_if(formats.begin(), formats.end(),
                                       [&](const tPlaySegment& format) {
                                           return format.sampleRate == segment.sampleRate &&
                                                  format.frames == segment.frames;
                                       });
        if (same == formats.end())
            formats.push_back(segment);
        else
            same->periods += segment.periods;
    }
    for (const tPlaySegment& format : formats)
        lines.push_back("  at " + rateText(format.sampleRate) + ", " +
                        std::to_string(format.frames) +
                        " frames: " + std::to_string(format.periods) + " periods");
    // Each late period is one the driver may have played without the host's buffer.
    lines.push_back("late periods: " + std::to_string(report.latePeriods));
    lines.push_back("buffer creations: " + std::to_string(report.segments.size()));
    lines.push_back("sample rate changes: " + std::to_string(report.counts.sampleRateChanges));
    lines.push_back("reset requests: " + std::to_string(report.counts.resetRequests));
    lines.push_back("buffer size changes: " + std::to_string(report.counts.bufferSizeChanges));
    lines.push_back("resync requests: " + std::to_string(report.counts.resyncRequests));
    lines.push_back("latency changes: " + std::to_string(report.counts.latencyChanges));
    return lines;
}
} // namespace asiohost
