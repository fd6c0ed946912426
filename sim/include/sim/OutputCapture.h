#pragma once
// The capture of the device's outputs to a WAV file. The file is made as soon as the capture is
// asked for, so a path that cannot be written fails at once: as a WAV file when the device
// streams, as an empty file until the stream (and so the rate) is known. One file holds one rate:
// a stream at another rate starts the file over at that rate, and what the file held is counted
// as dropped. The device calls every member under its own lock.

#include "sim/WavWriter.h"

#include <cstdint>
#include <span>
#include <string>

namespace QX::SIM
{

struct tCaptureStatus
{
    std::string path;           // the file the last capture asked for; empty before any
    bool active = false;        // begun and not ended
    bool written = false;       // the file became a WAV file: the device streamed into it
    bool failed = false;        // the file could not be made or written
    std::string why;            // why the file could not be made, said plainly
    uint32_t rate = 0;          // the file's rate; 0 before the device streamed into it
    uint64_t frames = 0;        // in the file
    uint64_t restarts = 0;      // times the file started over at another rate
    uint32_t droppedRate = 0;   // the rate of what the last start-over dropped
    uint64_t droppedFrames = 0; // what the last start-over dropped
};

class OutputCapture
{
public:
    explicit OutputCapture(uint32_t channels) : m_channels(channels) {}
    // Ends the capture under way.
    ~OutputCapture() { end(); }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Captures to path from now on, ending the capture under way first; streamingRate is the
    // rate of the stream under way, 0 when the device does not stream. False when the file
    // cannot be made.
    bool begin(const std::string& path, uint32_t streamingRate);
    // Ends the capture; false when its file could not be made or written. A file made for a
    // capture the device never streamed into, which the capture created, goes again.
    bool end();

    // The device starts streaming at rate, or stops.
    void streamStarted(uint32_t rate);
    void streamStopped();
    // Whole frames, channels interleaved.
    void write(std::span<const int32_t> frames);

    tCaptureStatus status() const;

private:
    bool openAt(uint32_t rate);

    const uint32_t m_channels;
    WavWriter m_file;
    tCaptureStatus m_status;
    bool m_createdFile = false; // the capture made the file (none was there before)
};

} // namespace QX::SIM
