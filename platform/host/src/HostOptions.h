// The driver host's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct tHostOptions
{
    std::string capturePath;  // --capture: the device's outputs as a WAV file; empty: none
    double driftPpm = 0.0;    // --drift: the device clock's deviation
    std::string serialNumber; // --serial: the device's serial number; empty: the model's own
    bool serialGiven = false;
    std::string driverModule; // --driver: the module to load; empty: qorx4usb beside the host
    bool help = false;
};

// Reads the arguments after the program name; on a mistake, nothing and the reason in error.
std::optional<tHostOptions> parseHostOptions(const std::vector<std::string>& arguments,
                                             std::string& error);

std::string hostUsage();
