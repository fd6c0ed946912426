// What the host says when it ends: what the device received and whether the driver left
// anything behind.
#pragma once

#include "DriverCounts.h"

#include <km/BugCheck.h>
#include <km/PoolAudit.h>
#include <sim/AudioInterface.h>

#include <map>
#include <string>
#include <vector>

struct tHostReport
{
    QX::SIM::tOutputStats output;
    std::vector<QX::SIM::tSequenceCounts> channels;
    QX::SIM::tCaptureStatus capture;     // the last capture asked for, once ended
    unsigned captureCommandFailures = 0; // said when they happened; they fail the run
    tDriverCounts driver;
    std::map<ULONG, km::PoolUsage> outstandingPool;
    std::vector<km::BugCheckRecord> stops;
};

// What the host says when the capture goes on in its file at index (1 or later: the device's
// rate changed), naming the file before it and what that holds.
std::string captureFileLine(const QX::SIM::tCaptureStatus& capture, std::size_t index);
// The summary's lines about the capture: each of its files with its rate and length.
std::vector<std::string> captureLines(const QX::SIM::tCaptureStatus& capture);

// A few lines, each to be printed after the program's name.
std::vector<std::string> summaryLines(const tHostReport& report);

// Whether the driver ended as it should: every pool block returned and no stop recorded.
bool driverEndedClean(const tHostReport& report);
