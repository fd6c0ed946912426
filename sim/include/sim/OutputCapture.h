#pragma once
// The capture of the device's outputs to WAV files. The file asked for is made at once, a valid
// WAV file of 0 frames (whatever was there before is replaced), so a path that cannot be written
// fails at once and a capture the device never streams into holds nothing of another run. Until
// the device streams, its header names the rate the device streamed at last (its first rate
// before it ever streamed); the first stream's rate is written in its place. One file holds one
// rate: a stream at another rate goes on in a file of its own beside the first (see
// captureFilePath), made when that stream starts, and every file keeps what it received. The
// device calls every member under its own lock.

#include "sim/WavWriter.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace QX::SIM
{

// One file of a capture.
struct tCaptureFile
{
    std::string path;
    uint32_t rate = 0;   // in its header
    uint64_t frames = 0; // in the file
};

struct tCaptureStatus
{
    std::string path;                // the file the last capture asked for; empty before any
    bool active = false;             // begun and not ended
    bool streamed = false;           // the device streamed while the capture ran
    bool failed = false;             // a file could not be made or written (the last of files)
    std::string why;                 // why the file could not be made, said plainly
    std::vector<tCaptureFile> files; // in the order they began, path first
};

// Where a capture to first keeps the audio of the number-th rate it met (number 1 is first
// itself): beside first, named after it with the number and the rate, "out.wav" giving
// "out-2-48000Hz.wav".
std::string captureFilePath(const std::string& first, std::size_t number, uint32_t rate);

class OutputCapture
{
public:
    explicit OutputCapture(uint32_t channels) : m_channels(channels) {}
    // Ends the capture under way.
    ~OutputCapture() { end(); }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Captures to path from now on at rate, streaming or not: the capture under way ends once the
    // new file is known to be writable. False, with why, when it is not: a capture under way goes
    // on as it was; without one, the status says the failure.
    bool begin(const std::string& path, uint32_t rate, bool streaming, std::string& why);
    // Ends the capture; false when one of its files could not be made or written.
    bool end();

    // The device starts streaming at rate, or stops.
    void streamStarted(uint32_t rate);
    void streamStopped();
    // Whole frames, channels interleaved.
    void write(std::span<const int32_t> frames);

    tCaptureStatus status() const;

private:
    // Makes the capture's current file (the last of m_status.files) anew at rate.
    bool openCurrent(uint32_t rate);
    bool closeCurrent();

    const uint32_t m_channels;
    WavWriter m_file;
    tCaptureStatus m_status;
};

} // namespace QX::SIM
