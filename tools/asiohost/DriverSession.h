// One ASIO driver as a host drives it: the driver object created through COM and
// initialised, its format read, buffers created for the outputs the host plays, streaming
// started and stopped, and everything given back in reverse order.
#pragma once

#include "DriverList.h"
#include "SignalSource.h"

#include "qxasio/IASIO.h"

#include <cstdint>
#include <string>
#include <vector>

namespace asiohost
{
struct tStreamFormat
{
    double sampleRate = 0;
    LONG frames = 0; // the driver's preferred buffer size, used for every buffer
    LONG inputs = 0;
    LONG outputs = 0;
    LONG inputLatency = 0;
    LONG outputLatency = 0;
};

class DriverSession
{
public:
    explicit DriverSession(tDriverEntry entry) : m_entry(std::move(entry)) {}
    ~DriverSession() { close(); }
    DriverSession(const DriverSession&) = delete;
    DriverSession& operator=(const DriverSession&) = delete;

    // Creates the driver object and initialises it; false with the reason in error.
    bool open(std::string& error);
    // Stops, disposes of the buffers and releases the driver object.
    void close();
    bool isOpen() const { return m_driver != nullptr; }
    IASIO* driver() const { return m_driver; }
    const tDriverEntry& entry() const { return m_entry; }

    // Reads rate, buffer size, channels and latencies; false with the reason in error.
    bool readFormat(tStreamFormat& format, std::string& error);
    // The driver's name for each output channel ("" when it does not answer).
    std::vector<std::string> outputNames();
    // The driver's answer to canSampleRate.
    bool canPlay(double rate);

    // Creates buffers for the outputs (channel n of source plays on outputs[n]) at the
    // driver's buffer size and starts streaming; false with the reason in error (the driver
    // then holds no buffers).
    bool startPlayback(const std::vector<LONG>& outputs, SignalSource* source, std::string& error);
    // Stops streaming and disposes of the buffers; harmless when not playing.
    void stopPlayback();
    bool isPlaying() const { return m_playing; }
    const tStreamFormat& format() const { return m_format; }

private:
    tDriverEntry m_entry;
    IASIO* m_driver = nullptr;
    bool m_buffersCreated = false;
    bool m_playing = false;
    tStreamFormat m_format;
    std::vector<ASIOBufferInfo> m_buffers;
};

// How many periods a stream of this format may be behind the clock: a transfer brings several
// periods at once, and the output latency covers what it brings.
std::uint64_t slackPeriods(const tStreamFormat& format);

// An ASIO result as text ("ASE_NotPresent (-1000)").
std::string asioErrorText(ASIOError error);
} // namespace asiohost
