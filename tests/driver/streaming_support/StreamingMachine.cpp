/*
 * Implements the streaming test rig. TimedDevice sits between the simulated USB bus and the audio
 * interface and times out-packet arrivals. SharedBufferClient plays a user process: it registers
 * two events, maps a shared buffer and fills periods whenever its period event fires.
 * StreamingMachine assembles kernel, device, bus, driver and node, and reaches the driver through
 * IOCTLs on device files. Write times and arrival times let tests compare when a frame was written
 * with when it reached the device. splitCapture trims leading silence from a recording.
 */
#include "StreamingMachine.h"

#include "DriverEntry.h"

#include <km/BugCheck.h>
#include <km/DeviceRegistry.h>
#include <km/PoolAudit.h>
#include <registry/Store.h>
#include <sim/SequenceSignal.h>
#include <usb/HostController.h>

#include <qorx4/SharedBuffer.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace streaming
{

// ---- TimedDevice -------------------------------------------------------------------------------

void TimedDevice::isoOut(uint8_t endpoint, uint64_t microframe, std::span<const uint8_t> data)
{
    // Forwarded first, so outputStats below already counts the frames of this packet.
    m_device->isoOut(endpoint, microframe, data);
    if (endpoint == QX::SIM::kEndpointAudioOut)
    {
        if (m_recordTraffic)
        {
            m_outPackets.push_back({microframe, static_cast<uint32_t>(data.size())});
        }
        const uint64_t frames = m_device->outputStats().frames;
        // An arrival is noted only when the decoded count changed, and upper_bound in arrivalOf
        // needs framesAfter in rising order.
        if (m_arrivals.empty() || m_arrivals.back().framesAfter != frames)
        {
            m_arrivals.push_back({km::scheduler().now(), frames});
        }
    }
}

std::optional<LONGLONG> TimedDevice::arrivalOf(uint64_t frame) const
{
    // Frame numbers are counted from the last resetArrivals, so m_base turns them into the
    // device's running count.
    const uint64_t absolute = m_base + frame;
    // Finds the first arrival whose framesAfter exceeds the frame, the first packet after which it
    // was decoded. With arrivals (t1, 96) and (t2, 192), frame 95 maps to t1 and frame 96 to t2.
    auto it = std::upper_bound(m_arrivals.begin(), m_arrivals.end(), absolute,
                               [](uint64_t f, const tArrival& a) { return f < a.framesAfter; });
    // That frame has not been decoded yet.
    if (it == m_arrivals.end())
    {
        return std::nullopt;
    }
    return it->time;
}

void TimedDevice::resetArrivals()
{
    // Frames already decoded become the new zero.
    m_base = m_device->outputStats().frames;
    m_arrivals.clear();
}

// ---- SharedBufferClient ------------------------------------------------------------------------

SharedBufferClient::SharedBufferClient(km::UserProcess& process,
                                       std::shared_ptr<km::DeviceFile> file)
    : signal([](uint32_t ch, uint64_t frame) { return QX::SIM::sequenceSample(ch, frame); }),
      m_process(process), m_file(std::move(file))
{
}

SharedBufferClient::~SharedBufferClient()
{
    close();
}

void SharedBufferClient::close()
{
    // The isOpen check keeps a file that close() already closed from being closed again when the
    // destructor calls it.
    if (m_file && m_file->isOpen())
    {
        m_file->close();
    }
    if (!m_buffer.empty())
    {
        m_process.unmapMemory(reinterpret_cast<uintptr_t>(m_buffer.data()));
    }
}

NTSTATUS SharedBufferClient::control(ULONG code, const void* input, ULONG inputLength, void* output,
                                     ULONG outputLength, ULONG_PTR* information)
{
    // The information count is copied out only when the caller asks for it; resetReason uses it to
    // check the reply's size.
    km::IoResult result = m_file->deviceIoControl(code, input, inputLength, output, outputLength);
    if (information != nullptr)
    {
        *information = result.information;
    }
    return result.status;
}

NTSTATUS SharedBufferClient::registerClient()
{
    // The events are created and observed once per client, so registering again reuses the same
    // handles.
    if (m_notificationEvent == nullptr)
    {
        m_notificationEvent = m_process.createEvent(false, false);
        m_periodEvent = m_process.createEvent(false, false);
        m_process.observeSignals(m_periodEvent, [this] { onPeriod(); });
        m_process.observeSignals(m_notificationEvent, [this] { ++m_notifications; });
    }
    // The two event handles travel as 64-bit numbers in the request record.
    tClientEvents events{reinterpret_cast<uint64_t>(m_notificationEvent),
                         reinterpret_cast<uint64_t>(m_periodEvent)};
    return control(IOCTL_AUDIO_REGISTER_CLIENT, &events, sizeof(events));
}

NTSTATUS SharedBufferClient::unregisterClient()
{
    return control(IOCTL_AUDIO_UNREGISTER_CLIENT, nullptr, 0);
}

tStreamInfo SharedBufferClient::streamInfo()
{
    tStreamInfo info{};
    // The status is ignored; info starts zeroed, so any field the driver leaves unfilled reads 0.
    control(IOCTL_AUDIO_GET_STREAM_INFO, nullptr, 0, &info, sizeof(info));
    return info;
}

NTSTATUS SharedBufferClient::map(uint32_t outputs)
{
    const tStreamInfo info = streamInfo();
    if (!m_buffer.empty())
    {
        // The driver may hold the old buffer until the new mapping replaces it: keep it.
        m_process.unmapMemory(reinterpret_cast<uintptr_t>(m_buffer.data()));
        // Moved rather than freed, so the old memory stays valid for as long as the client lives.
        m_retired.push_back(std::move(m_buffer));
        // A moved-from vector has unspecified contents, and clearing it lets the empty() checks
        // elsewhere work.
        m_buffer.clear();
    }
    m_frames = info.frames;
    m_outputs = outputs;
    const uint64_t size = sharedBufferSize(0, outputs, m_frames);
    // Rounded up to whole 8-byte words: a size of 1001 bytes takes 126 words, which is 1008 bytes.
    m_buffer.assign((size + 7) / 8, 0);
    // The header sits at the start of the buffer and is filled in before the mapping request hands
    // the buffer to the driver.
    tSharedBufferHeader* h = header();
    h->size = static_cast<uint32_t>(size);
    h->frames = m_frames;
    h->inputs = 0;
    h->outputs = outputs;
    h->outputMask = outputMask;
    // Writing restarts at frame 0 of the signal, and write times start over with the new buffer.
    m_framesWritten = 0;
    m_writeTimes.clear();
    // The memory is mapped into the process before its address is passed in the IOCTL.
    m_process.mapMemory(m_buffer.data(), size, true);
    tBufferMapping mapping{static_cast<uint32_t>(size),
                           reinterpret_cast<uint64_t>(m_buffer.data())};
    return control(IOCTL_AUDIO_MAP_BUFFER, &mapping, sizeof(mapping));
}

NTSTATUS SharedBufferClient::unmap()
{
    return control(IOCTL_AUDIO_UNMAP_BUFFER, nullptr, 0);
}

std::optional<uint32_t> SharedBufferClient::resetReason()
{
    uint32_t reason = 0xDEAD;
    ULONG_PTR bytes = 0;
    // A reply shorter than a uint32_t also counts as failure, so the initial value is never
    // returned.
    if (!NT_SUCCESS(
            control(IOCTL_AUDIO_GET_RESET_REASON, nullptr, 0, &reason, sizeof(reason), &bytes)) ||
        bytes != sizeof(reason))
    {
        return std::nullopt;
    }
    return reason;
}

tSharedBufferHeader* SharedBufferClient::header() const
{
    // header() is const but returns a writable pointer into the buffer, hence the const_cast.
    return reinterpret_cast<tSharedBufferHeader*>(const_cast<uint64_t*>(m_buffer.data()));
}

std::optional<LONGLONG> SharedBufferClient::writeTimeOf(uint64_t frame) const
{
    // frame / m_frames is the period index. With 256 frames per period, frame 600 is period 2, so
    // it is found only once three periods were written.
    if (m_frames == 0 || frame / m_frames >= m_writeTimes.size())
    {
        return std::nullopt;
    }
    return m_writeTimes[frame / m_frames];
}

void SharedBufferClient::onPeriod()
{
    ++m_periodEvents;
    // Period events still count while stalled or unmapped, but nothing is written.
    if (stalled || m_buffer.empty())
    {
        return;
    }
    tSharedBufferHeader* h = header();
    // The driver reads and writes these header fields too, so they are accessed through
    // atomic_ref.
    std::atomic_ref<uint32_t> clientPeriod(h->clientPeriod);
    std::atomic_ref<uint32_t> driverPeriod(h->driverPeriod);
    // The signed difference stays right across uint32_t wraparound: client 0xFFFFFFFF against
    // driver 1 gives -2, so two periods are written.
    while (static_cast<int32_t>(clientPeriod.load() - driverPeriod.load()) < 0)
    {
        // The next period goes into slot clientPeriod + 1, wrapped at SHARED_BUFFER_SLOTS; the
        // loop fills every period the driver is ahead by.
        const uint32_t slot = (clientPeriod.load() + 1) % SHARED_BUFFER_SLOTS;
        auto* base = reinterpret_cast<uint8_t*>(m_buffer.data());
        for (uint32_t ch = 0; ch < m_outputs; ++ch)
        {
            auto* samples = reinterpret_cast<int32_t*>(
                base + sharedBufferChannelOffset(0, m_outputs, m_frames, slot, ch));
            for (uint32_t i = 0; i < m_frames; ++i)
            {
                // Frame numbers continue across periods, so each channel's signal runs on without
                // a gap.
                samples[i] = signal(ch, m_framesWritten + i);
            }
        }
        m_framesWritten += m_frames;
        // One write time per period, matching the index writeTimeOf uses.
        m_writeTimes.push_back(km::scheduler().now());
        // The counter moves only after the samples are in place, so a period counts as written
        // only once its data is there.
        clientPeriod.fetch_add(1);
    }
}

// ---- StreamingMachine --------------------------------------------------------------------------

StreamingMachine::StreamingMachine(const tMachineOptions& options)
{
    device = std::make_shared<QX::SIM::AudioInterface>(options.device);
    device->setClockDrift(options.driftPpm);
    device->setRecording(true);
    timed = std::make_shared<TimedDevice>(device);
    bus = std::make_shared<km::UsbBus>(0x3C0);
    EXPECT_TRUE(bus->controller().plugIn(timed));
    m_testProtocolLayer = options.testProtocolLayer;
    // The test protocol layer is loaded only when asked for; otherwise the driver's own entry is
    // used.
    driver = std::make_unique<km::LoadedDriver>(options.testProtocolLayer ? StreamingDriverEntry
                                                                          : DriverEntry);
    EXPECT_EQ(driver->status(), STATUS_SUCCESS);
    node = std::make_unique<km::DeviceNode>(*driver, u"USB\\VID_2F1A&PID_1100", u"KA2");
    node->setResource(bus);
    // Pool failures are armed only around plugIn, so only allocations during start can fail, and
    // the start status is kept rather than expected to succeed.
    if (options.failAllocationAfter >= 0)
    {
        km::failPoolAllocations(km::makePoolTag("QXKC"),
                                static_cast<uint32_t>(options.failAllocationAfter), 1);
        startStatus = node->plugIn();
        // Cleared at once, so later allocations in the test run normally.
        km::clearPoolFailures();
    }
    else
    {
        startStatus = node->plugIn();
        EXPECT_EQ(startStatus, STATUS_SUCCESS);
    }
}

StreamingMachine::~StreamingMachine()
{
    // The node goes first, so the device is removed before the driver unloads.
    node.reset();
    if (driver && driver->loaded())
    {
        driver->unload();
    }
    driver.reset();
    // Every bug check the kernel recorded during the test is reported as a failure here.
    for (const km::BugCheckRecord& record : km::bugChecks())
    {
        ADD_FAILURE() << "stop 0x" << std::hex << record.code << ": " << record.message;
    }
}

StreamingTestDevice& StreamingMachine::engine()
{
    // Only the test's protocol layer is a StreamingTestDevice.
    EXPECT_TRUE(m_testProtocolLayer);
    return *lastDevice();
}

std::shared_ptr<km::DeviceFile> StreamingMachine::open()
{
    std::shared_ptr<km::DeviceFile> file;
    const std::vector<std::u16string> paths = node->interfacePaths();
    // open() returns an empty pointer when the node has no interface path.
    EXPECT_FALSE(paths.empty());
    if (!paths.empty())
    {
        EXPECT_EQ(process.openDevice(paths.front(), file), STATUS_SUCCESS);
    }
    return file;
}

std::unique_ptr<SharedBufferClient> StreamingMachine::client()
{
    return std::make_unique<SharedBufferClient>(process, open());
}

tDriverStatus StreamingMachine::status()
{
    tDriverStatus status{};
    std::shared_ptr<km::DeviceFile> file = open();
    file->deviceIoControl(IOCTL_AUDIO_GET_STATUS, nullptr, 0, &status, sizeof(status));
    file->close();
    return status;
}

std::optional<uint32_t> StreamingMachine::storedSetting(std::u16string_view name) const
{
    // The store reads the machine's private folder, at the key the driver used for this node.
    QX::Registry::Store store(registryFolder);
    auto value = store.getValue(QX::Registry::Hive::LocalMachine,
                                km::deviceSoftwareKeyPath(*driver, *node), name);
    if (!value.ok())
    {
        return std::nullopt;
    }
    return value.value().toDword();
}

void StreamingMachine::setRate(uint32_t rate)
{
    std::shared_ptr<km::DeviceFile> file = open();
    EXPECT_EQ(
        file->deviceIoControl(IOCTL_AUDIO_SET_SAMPLE_RATE, &rate, sizeof(rate), nullptr, 0).status,
        STATUS_SUCCESS);
    file->close();
}

void StreamingMachine::setBufferConfig(const tBufferConfig& config)
{
    std::shared_ptr<km::DeviceFile> file = open();
    EXPECT_EQ(
        file->deviceIoControl(IOCTL_AUDIO_SET_BUFFER_CONFIG, &config, sizeof(config), nullptr, 0)
            .status,
        STATUS_SUCCESS);
    file->close();
}

tCapture splitCapture(const std::vector<int32_t>& interleaved, uint32_t channels)
{
    tCapture capture;
    // Samples after the last whole frame are not counted in frames but are kept in after.
    const uint64_t frames = interleaved.size() / channels;
    uint64_t first = 0;
    // Counts the whole frames in which every channel is 0. With 2 channels, samples 0,0,0,3,5,5
    // give leadingSilence 1 and after 0,3,5,5.
    while (first < frames && std::all_of(interleaved.begin() + first * channels,
                                         interleaved.begin() + (first + 1) * channels,
                                         [](int32_t s) { return s == 0; }))
    {
        ++first;
    }
    capture.leadingSilence = first;
    capture.after.assign(interleaved.begin() + first * channels, interleaved.end());
    return capture;
}

} // namespace streaming
