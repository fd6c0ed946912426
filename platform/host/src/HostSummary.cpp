/*
 * Turns the host's end-of-run report into lines to print: the device's output counts, each
 * channel's sequence counts, the driver's counters, the capture's files, failed capture commands,
 * pool blocks still held and recorded stops. captureLines and captureFileLine describe the
 * capture's files, and summaryLines folds captureLines into its own list. driverEndedClean judges
 * only the pool and the stops.
 */
#include "HostSummary.h"

#include <cstdio>

namespace
{
// Frames over rate with three decimals, for example 24000 frames at 48000 Hz gives "0.500 s". A
// rate of zero gives "0.000 s" instead of dividing by zero.
std::string seconds(std::uint64_t frames, std::uint32_t rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", rate ? static_cast<double>(frames) / rate : 0.0);
    return text;
}
} // namespace

std::string captureFileLine(const QX::SIM::tCaptureStatus& capture, std::size_t index)
{
    // at() throws std::out_of_range for index 0, where index - 1 wraps to the largest size_t, or
    // for an index past the last file, so callers pass 1 up to size - 1.
    const QX::SIM::tCaptureFile& before = capture.files.at(index - 1);
    const QX::SIM::tCaptureFile& now = capture.files.at(index);
    return "the device's rate changed from " + std::to_string(before.rate) + " Hz to " +
           std::to_string(now.rate) + " Hz: capturing to " + now.path +
           " from now on, as a WAV file holds one rate (" + before.path + " keeps its " +
           seconds(before.frames, before.rate) + " at " + std::to_string(before.rate) + " Hz)";
}

std::vector<std::string> captureLines(const QX::SIM::tCaptureStatus& capture)
{
    std::vector<std::string> lines;
    // An empty path means no capture was asked for, so there are no lines at all.
    if (capture.path.empty())
        return lines;
    // A capture refused at its start has no file.
    if (capture.files.empty())
        lines.push_back("  capture: writing " + capture.path + " failed");
    for (std::size_t i = 0; i < capture.files.size(); ++i)
    {
        const QX::SIM::tCaptureFile& file = capture.files[i];
        // Only the last file can be reported as failed; the files before it still get their normal
        // line.
        if (capture.failed && i + 1 == capture.files.size())
            lines.push_back("  capture: writing " + file.path + " failed");
        else if (!capture.streamed)
            lines.push_back("  capture: " + file.path +
                            ": no audio (the device did not stream while it was asked for)");
        else
            lines.push_back("  capture: " + file.path + ": " + std::to_string(file.rate) + " Hz, " +
                            std::to_string(file.frames) + " frames (" +
                            seconds(file.frames, file.rate) + ")");
    }
    return lines;
}

std::vector<std::string> summaryLines(const tHostReport& report)
{
    std::vector<std::string> lines;
    const QX::SIM::tOutputStats& out = report.output;
    lines.push_back("summary:");
    lines.push_back("  frames per channel: " + std::to_string(out.frames));
    lines.push_back("  marker errors: " + std::to_string(out.markerErrors));
    lines.push_back("  gaps: " + std::to_string(out.gaps) + " (" +
                    std::to_string(out.missingPackets) + " microframes missing)");
    for (std::size_t ch = 0; ch < report.channels.size(); ++ch)
    {
        const QX::SIM::tSequenceCounts& c = report.channels[ch];
        // Channels with no samples are skipped, but numbering keeps the vector position, so the
        // printed channel numbers can have gaps.
        if (c.samples == 0)
            continue;
        const std::string channel = "  channel " + std::to_string(ch + 1) + ": ";
        // The counts describe the device's sequence signal; any other signal (a host playing a
        // file) would read as nothing but jumps.
        if (c.matched < c.jumps + c.invalid)
        {
            // For example, 10 matched against 8 jumps and 5 invalid gives 10 < 13, so only the
            // silent count is shown.
            lines.push_back(channel + std::to_string(c.silent) +
                            " silent, not the sequence signal");
            continue;
        }
        lines.push_back(channel + std::to_string(c.silent) + " silent, " +
                        std::to_string(c.matched) + " in sequence, " + std::to_string(c.jumps) +
                        " jumps, " + std::to_string(c.dropouts) + " dropouts");
    }
    // What the driver counted says whether a run dropped out even where the device's view
    // above looks clean (a late period plays as the slot the driver last had).
    if (!report.driver.read)
        lines.push_back("  driver counters: not read (no audio interface answered)");
    else
    {
        lines.push_back("  buffer underruns: " + std::to_string(report.driver.underruns));
        lines.push_back("  USB I/O errors: " + std::to_string(report.driver.ioErrors));
        lines.push_back("  USB data errors: " + std::to_string(report.driver.dataErrors));
    }
    for (const std::string& line : captureLines(report.capture))
        lines.push_back(line);
    // The reason a run whose last capture is whole still ends failed.
    if (report.captureCommandFailures > 0)
        lines.push_back(
            "  capture commands that failed: " + std::to_string(report.captureCommandFailures) +
            " (each said when it was given)");
    // A single "balanced" line appears only when no tag holds blocks; otherwise there is one line
    // per tag, in the map's ascending tag order.
    if (report.outstandingPool.empty())
        lines.push_back("  pool: balanced");
    for (const auto& [tag, usage] : report.outstandingPool)
    {
        lines.push_back("  pool: tag '" + km::poolTagName(tag) + "' still holds " +
                        std::to_string(usage.blocks) + " block(s), " + std::to_string(usage.bytes) +
                        " bytes");
    }
    for (const km::BugCheckRecord& stop : report.stops)
    {
        char code[16];
        // The stop code is printed in hex without zero padding, unlike the status text elsewhere
        // in the host.
        std::snprintf(code, sizeof code, "0x%X", static_cast<unsigned>(stop.code));
        lines.push_back(std::string("  stop ") + code + ": " + stop.message);
    }
    return lines;
}

bool driverEndedClean(const tHostReport& report)
{
    // Capture failures and the driver's counters play no part here.
    return report.outstandingPool.empty() && report.stops.empty();
}
