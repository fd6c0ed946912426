// What the host says when it ends: what the device received and whether the driver left
// anything behind.
#pragma once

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
    std::string capturePath; // empty: no capture asked for
    bool captureWritten = false;
    bool captureFailed = false;
    std::map<ULONG, km::PoolUsage> outstandingPool;
    std::vector<km::BugCheckRecord> stops;
};

// A few lines, each to be printed after the program's name.
std::vector<std::string> summaryLines(const tHostReport& report);

// Whether the driver ended as it should: every pool block returned and no stop recorded.
bool driverEndedClean(const tHostReport& report);
