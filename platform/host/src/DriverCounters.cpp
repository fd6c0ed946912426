#include "DriverCounters.h"

#include <qorx4/ControlCodes.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace
{
// How much a counter grew since its last reading; one that went down was cleared meanwhile,
// and everything it holds came since.
std::uint64_t growth(std::uint32_t now, std::uint32_t before)
{
    return now >= before ? now - before : now;
}

bool isAudioInterface(const std::u16string& path)
{
    const tDeviceInterfaceGuid& g = GUID_DEVINTERFACE_AUDIO_DRIVER;
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    const std::string suffix = text;
    if (path.size() < suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), path.end() - suffix.size(),
                      [](char a, char16_t b)
                      { return b < 128 && std::tolower(a) == std::tolower(static_cast<char>(b)); });
}
} // namespace

DriverCounters::DriverCounters() : m_process(std::make_unique<km::UserProcess>(false)) {}

DriverCounters::~DriverCounters()
{
    release();
}

bool DriverCounters::mayClear(std::uint32_t ioControlCode)
{
    // Besides clearing them when asked, the driver starts its counters anew at a new rate or
    // buffer.
    return ioControlCode == IOCTL_AUDIO_RESET_STATISTICS ||
           ioControlCode == IOCTL_AUDIO_SET_SAMPLE_RATE ||
           ioControlCode == IOCTL_AUDIO_SET_BUFFER_CONFIG;
}

bool DriverCounters::open(const std::vector<std::u16string>& interfacePaths)
{
    for (const std::u16string& path : interfacePaths)
    {
        if (isAudioInterface(path) && NT_SUCCESS(m_process->openDevice(path, m_file)))
            return true;
    }
    m_file.reset();
    return false;
}

void DriverCounters::read(const std::vector<std::u16string>& interfacePaths)
{
    std::lock_guard guard(m_lock);
    if (!m_file && !open(interfacePaths))
        return;
    readOpen();
}

std::shared_ptr<km::PendingIo> DriverCounters::readAround(const tSend& send)
{
    std::lock_guard guard(m_lock);
    // Without a handle open there is no device whose counters were read and could be lost.
    if (m_file)
        readOpen();
    std::shared_ptr<km::PendingIo> request = send();
    if (request)
        request->wait(km::SECOND_TIME);
    if (m_file)
        readOpen();
    return request;
}

void DriverCounters::readOpen()
{
    m_reply = tDriverStatus{};
    const km::IoResult result = m_file->deviceIoControl(IOCTL_AUDIO_GET_STATUS, nullptr, 0,
                                                        &m_reply, sizeof m_reply, km::SECOND_TIME);
    // A request the driver still holds is cancelled with its handle; the reply buffer outlives
    // it. The device stays the same, so the next reading, through a handle opened anew, goes on
    // from the last one.
    if (result.status == STATUS_PENDING)
        closeHandle();
    if (!NT_SUCCESS(result.status) || result.status == STATUS_PENDING ||
        result.information != sizeof m_reply)
        return;
    const tDriverStatus status = m_reply;
    m_counts.read = true;
    m_counts.underruns += growth(status.clientUnderruns, m_last.clientUnderruns);
    m_counts.ioErrors += growth(status.inputErrors, m_last.inputErrors) +
                         growth(status.outputErrors, m_last.outputErrors);
    m_counts.dataErrors += growth(status.streamErrors, m_last.streamErrors);
    m_last = status;
}

void DriverCounters::closeHandle()
{
    if (m_file)
        m_file->close();
    m_file.reset();
}

void DriverCounters::release()
{
    std::lock_guard guard(m_lock);
    closeHandle();
    m_last = tDriverStatus{};
}

tDriverCounts DriverCounters::counts() const
{
    std::lock_guard guard(m_lock);
    return m_counts;
}
