#include "HostSummary.h"

#include <cstdio>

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
        if (c.samples == 0)
            continue;
        const std::string channel = "  channel " + std::to_string(ch + 1) + ": ";
        // The counts describe the device's sequence signal; any other signal (a host playing a
        // file) would read as nothing but jumps.
        if (c.matched < c.jumps + c.invalid)
        {
            lines.push_back(channel + std::to_string(c.silent) +
                            " silent, not the sequence signal");
            continue;
        }
        lines.push_back(channel + std::to_string(c.silent) + " silent, " +
                        std::to_string(c.matched) + " in sequence, " + std::to_string(c.jumps) +
                        " jumps, " + std::to_string(c.dropouts) + " dropouts");
    }
    if (!report.capturePath.empty())
    {
        if (report.captureFailed)
            lines.push_back("  capture: writing " + report.capturePath + " failed");
        else if (report.captureWritten)
            lines.push_back("  capture: " + report.capturePath);
        else
            lines.push_back("  capture: nothing written to " + report.capturePath +
                            " (the device never streamed)");
    }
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
        std::snprintf(code, sizeof code, "0x%X", static_cast<unsigned>(stop.code));
        lines.push_back(std::string("  stop ") + code + ": " + stop.message);
    }
    return lines;
}

bool driverEndedClean(const tHostReport& report)
{
    return report.outstandingPool.empty() && report.stops.empty();
}
