/*
 * Implements the driver object's IASIO calls other than start and stop. init connects the control
 * client, makes three auto-reset events and registers them with the kernel driver. Most queries
 * refuse with ASE_NotPresent until init has succeeded, then answer from the client's cached stream
 * info. createBuffers allocates the shared buffer and the host's two output halves, or reuses them
 * when the frame count is unchanged, marks the chosen channels in the output mask and asks the
 * host which messages it takes. controlPanel runs the settings dialog modally, and the destructor
 * undoes everything through exit before giving back the module lock.
 */
#include "ASIODriver.h"

#include "../com/ModuleLock.h"

#include "qxasio/DriverClassId.h"

#include "win/Handles.h"
#include "win/Synch.h"
#include "win/VirtualMemory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace
{
constexpr char kDriverName[] = "Kelvane Audio 2";
constexpr LONG kDriverVersion = 0x40200;
constexpr char kClockName[] = "Internal";
constexpr char kDeviceNotConnected[] = "Device not connected.";
constexpr char kNoMemory[] = "Not enough memory.";
constexpr char kRegistrationRefused[] = "The device refused the client registration.";
// The count of kChannelNames and the width used in outputMask, where channel c is bit 1u << c.
constexpr LONG kOutputChannels = 4;
constexpr const char* kChannelNames[kOutputChannels] = {"Ch A Left", "Ch A Right", "Ch B Left",
                                                        "Ch B Right"};
// Two halves of the four outputs.
constexpr std::uint32_t kOutputHalves = 2;

// Copies text into a host's buffer of size bytes, always terminated.
void copyText(char* target, std::size_t size, const char* text)
{
    // Needs a size of at least 1. With size 4 and the text "Internal", length is min(8, 3) = 3, so
    // "Int" is copied and a terminator is written at index 3.
    const std::size_t length = std::min(std::strlen(text), size - 1);
    std::memcpy(target, text, length);
    target[length] = '\0';
}

// The whole number of hertz of a rate a host asks for, or 0 for one no integer can hold.
std::uint32_t truncatedRate(ASIOSampleRate rate)
{
    // The negated form also turns NaN away, because every comparison with NaN is false. A rate of
    // 44100.9 gives 44100.
    if (!(rate >= 0.0 && rate < 4294967296.0))
        return 0;
    return static_cast<std::uint32_t>(rate);
}

// The host's answer to a message, 0 when it has no message callback.
LONG askHost(ASIOCallbacks* callbacks, LONG selector, LONG value)
{
    // A host with no callback record or no message callback reads as one that takes no message,
    // since every caller tests the answer against 0.
    if (!callbacks || !callbacks->asioMessage)
        return 0;
    return callbacks->asioMessage(selector, value, nullptr, nullptr);
}
} // namespace

CUnknown* ASIODriver::create(IUnknown* outer, HRESULT* result)
{
    // The lock is taken before the object exists, so the library stays loaded for as long as the
    // object lives.
    if (!lockModule())
        return nullptr;
    ASIODriver* driver = new (std::nothrow) ASIODriver(outer);
    // The lock belongs to the object; without one it is given back at once.
    if (!driver)
        unlockModule();
    return driver;
}

ASIODriver::ASIODriver(IUnknown* outer) : CUnknown("QXASIO", outer)
{
    // Without a client no device is ever reached: init then says the device is not connected.
    try
    {
        // A failed allocation leaves m_pClient empty instead of throwing out of the constructor.
        m_pClient = std::make_unique<AudioClient::Device>();
    }
    catch (const std::bad_alloc&)
    {
        m_pClient.reset();
    }
}

ASIODriver::~ASIODriver()
{
    // exit goes first because stopping and unregistering both go through the client, which is
    // disconnected and freed only afterwards.
    exit();
    if (m_pClient)
        m_pClient->disconnect();
    m_pClient.reset();
    // Pairs with the lock taken in create.
    unlockModule();
}

void ASIODriver::exit()
{
    // The streaming thread is ended before the registration and the events it waits on go away.
    stop();
    if (m_pClient && m_pClient->isOpen())
        m_pClient->unregisterClient();
    for (HANDLE* event : {&m_hPeriodEvent, &m_hNotificationEvent, &m_hThreadStartedEvent})
    {
        // Each handle is nulled once closed, because init only creates events for slots that hold
        // none.
        if (*event)
            CloseHandle(*event);
        *event = nullptr;
    }
    // The stop inside disposeBuffers finds nothing left to end, then both buffers are freed.
    disposeBuffers();
}

HRESULT STDMETHODCALLTYPE ASIODriver::QueryInterface(REFIID riid, void** ppv)
{
    return getOwner()->QueryInterface(riid, ppv);
}

ULONG STDMETHODCALLTYPE ASIODriver::AddRef()
{
    return getOwner()->AddRef();
}

ULONG STDMETHODCALLTYPE ASIODriver::Release()
{
    return getOwner()->Release();
}

HRESULT STDMETHODCALLTYPE ASIODriver::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // Hosts ask for the driver interface by the driver's class identifier.
    if (riid == CLSID_QorxAsioDriver)
    {
        // this is converted to IASIO first, so *ppv points at the IASIO base of an object that
        // also derives from CUnknown. The AddRef goes through the delegating IUnknown to the
        // owner.
        IASIO* driver = this;
        *ppv = driver;
        driver->AddRef();
        return S_OK;
    }
    // Every other identifier is left to CUnknown.
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

ASIOBool ASIODriver::init(void* sysHandle)
{
    // A second init after a success changes nothing and reports success.
    if (m_initialised)
        return ASIOTrue;
    if (!m_pClient)
    {
        m_errorMessage = kDeviceNotConnected;
        return ASIOFalse;
    }
    // A failed search keeps watching, so a later init finds a device that arrived meanwhile.
    if (!m_pClient->isOpen() && !m_pClient->connect([this] { onDeviceChanged(); }))
    {
        m_errorMessage = kDeviceNotConnected;
        return ASIOFalse;
    }
    // A failed read keeps the cached values.
    m_pClient->updateStreamInfo();

    // These are auto-reset events that start unsignalled. An event left by an earlier failed init
    // is kept, so repeated calls do not pile up handles.
    for (HANDLE* event : {&m_hPeriodEvent, &m_hNotificationEvent, &m_hThreadStartedEvent})
    {
        if (!*event)
            *event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!*event)
        {
            m_errorMessage = kNoMemory;
            return ASIOFalse;
        }
    }
    // The streaming thread waits on both events: the period event for completed periods, the
    // notification event for reset reasons.
    if (!m_pClient->registerClient(m_hNotificationEvent, m_hPeriodEvent))
    {
        m_errorMessage = kRegistrationRefused;
        return ASIOFalse;
    }
    // Set only after the registration, so every getter that checks it can rely on m_pClient being
    // non-null.
    m_initialised = true;
    return ASIOTrue;
}

void ASIODriver::getDriverName(char* name)
{
    if (name)
        copyText(name, kAsioDriverNameSize, kDriverName);
}

LONG ASIODriver::getDriverVersion()
{
    return kDriverVersion;
}

void ASIODriver::getErrorMessage(char* string)
{
    if (string)
        copyText(string, kAsioErrorMessageSize, m_errorMessage.c_str());
}

ASIOError ASIODriver::getChannels(LONG* numInputChannels, LONG* numOutputChannels)
{
    if (!m_initialised)
        return ASE_NotPresent;
    // Both pointers are checked before either one is written.
    if (!numInputChannels || !numOutputChannels)
        return ASE_InvalidParameter;
    *numInputChannels = 0;
    *numOutputChannels = kOutputChannels;
    return ASE_OK;
}

ASIOError ASIODriver::getLatencies(LONG* inputLatency, LONG* outputLatency)
{
    if (!m_initialised)
        return ASE_NotPresent;
    if (!inputLatency || !outputLatency)
        return ASE_InvalidParameter;
    // The host is told one buffer more than the kernel driver's output latency. With an output
    // latency of 64 and 128 frames, it is told 192.
    const tStreamInfo info = m_pClient->getCachedStreamInfo();
    *inputLatency = static_cast<LONG>(info.inputLatency);
    *outputLatency = static_cast<LONG>(info.outputLatency + info.frames);
    return ASE_OK;
}

ASIOError ASIODriver::getBufferSize(LONG* minSize, LONG* maxSize, LONG* preferredSize,
                                    LONG* granularity)
{
    if (!m_initialised)
        return ASE_NotPresent;
    if (!minSize || !maxSize || !preferredSize || !granularity)
        return ASE_InvalidParameter;
    // Only one buffer size exists, so minimum, maximum and preferred agree, and a granularity of 0
    // offers no other size.
    const LONG frames = static_cast<LONG>(m_pClient->getCachedStreamInfo().frames);
    *minSize = frames;
    *maxSize = frames;
    *preferredSize = frames;
    *granularity = 0;
    return ASE_OK;
}

ASIOError ASIODriver::canSampleRate(ASIOSampleRate sampleRate)
{
    if (!m_initialised)
        return ASE_NotPresent;
    // The fractional part is dropped before asking, so 48000.5 is asked as 48000. A rate the
    // device refuses is reported as ASE_NoClock.
    return m_pClient->isSampleRateSupported(truncatedRate(sampleRate)) ? ASE_OK : ASE_NoClock;
}

ASIOError ASIODriver::getSampleRate(ASIOSampleRate* sampleRate)
{
    if (!m_initialised)
        return ASE_NotPresent;
    if (!sampleRate)
        return ASE_InvalidParameter;
    *sampleRate = m_pClient->getCachedStreamInfo().sampleRate;
    return ASE_OK;
}

ASIOError ASIODriver::setSampleRate(ASIOSampleRate sampleRate)
{
    if (!m_initialised)
        return ASE_NotPresent;
    // Reusing canSampleRate keeps both calls agreeing on which rates are supported.
    if (canSampleRate(sampleRate) != ASE_OK)
        return ASE_InvalidParameter;
    const std::uint32_t rate = truncatedRate(sampleRate);
    // A rate equal to the cached one returns without reaching the device.
    if (rate == m_pClient->getCachedStreamInfo().sampleRate)
        return ASE_OK;
    // The kernel driver records a reset reason, which reaches the host through the thread.
    return m_pClient->setSampleRate(rate) ? ASE_OK : ASE_HWMalfunction;
}

ASIOError ASIODriver::getClockSources(ASIOClockSource* clocks, LONG* numSources)
{
    if (!m_initialised)
        return ASE_NotPresent;
    // Needs room for at least one entry. Exactly one clock is reported, always current and tied to
    // no channel or group.
    if (!clocks || !numSources || *numSources <= 0)
        return ASE_InvalidParameter;
    clocks[0].index = 0;
    clocks[0].associatedChannel = -1;
    clocks[0].associatedGroup = -1;
    clocks[0].isCurrentSource = ASIOTrue;
    copyText(clocks[0].name, sizeof clocks[0].name, kClockName);
    *numSources = 1;
    return ASE_OK;
}

ASIOError ASIODriver::setClockSource(LONG reference)
{
    if (!m_initialised)
        return ASE_NotPresent;
    // Only index 0 is accepted, the one clock getClockSources lists.
    return reference == 0 ? ASE_OK : ASE_InvalidParameter;
}

ASIOError ASIODriver::getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp)
{
    if (!m_initialised)
        return ASE_NotPresent;
    if (!sPos || !tStamp)
        return ASE_InvalidParameter;
    // processPeriod holds m_timeMutex while it writes both values, so position and time read here
    // belong to the same period. They are updated only when the host takes time info.
    std::lock_guard guard(m_timeMutex);
    *sPos = m_time.timeInfo.samplePosition;
    *tStamp = m_time.timeInfo.systemTime;
    return ASE_OK;
}

ASIOError ASIODriver::getChannelInfo(ASIOChannelInfo* info)
{
    if (!m_initialised)
        return ASE_NotPresent;
    if (!info || info->isInput)
        return ASE_InvalidParameter; // the device has no inputs
    const LONG channel = info->channel;
    if (channel < 0 || channel >= kOutputChannels)
        return ASE_InvalidParameter;
    // A channel is active once createBuffers has set its bit in outputMask. Without a shared
    // buffer, no channel is active.
    info->isActive = m_pSharedBuffer && (m_pSharedBuffer->outputMask & (1u << channel)) != 0
                         ? ASIOTrue
                         : ASIOFalse;
    info->channelGroup = 0;
    // Host samples are 32-bit little-endian. convertOutputs shifts them to 24-bit words on the way
    // into the shared buffer.
    info->type = ASIOSTInt32LSB;
    copyText(info->name, sizeof info->name, kChannelNames[channel]);
    info->name[sizeof info->name - 1] = '\0';
    return ASE_OK;
}

void ASIODriver::releaseBuffers()
{
    // With nothing allocated, this only clears the fields. MEM_RELEASE with size 0 frees the whole
    // region VirtualAlloc reserved.
    if (m_pSharedBuffer)
        VirtualFree(m_pSharedBuffer, 0, MEM_RELEASE);
    m_pSharedBuffer = nullptr;
    m_pOutputBuffers.reset();
    m_outputFrames = 0;
}

bool ASIODriver::allocateBuffers(std::uint32_t frames)
{
    // Any earlier pair is freed first, so a failure leaves the driver holding neither buffer.
    releaseBuffers();
    const std::uint64_t size = sharedBufferSize(0, kOutputChannels, frames);
    // The header holds the size in 32 bits.
    if (size > std::numeric_limits<std::uint32_t>::max() ||
        size > std::numeric_limits<SIZE_T>::max())
        return false;
    void* block =
        VirtualAlloc(nullptr, static_cast<SIZE_T>(size), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!block)
        return false;
    // outputMask must start at zero, because createBuffers only ORs bits into it.
    std::memset(block, 0, static_cast<std::size_t>(size));
    m_pSharedBuffer = static_cast<tSharedBufferHeader*>(block);
    m_pSharedBuffer->size = static_cast<std::uint32_t>(size);
    m_pSharedBuffer->frames = frames;
    m_pSharedBuffer->inputs = 0;
    m_pSharedBuffer->outputs = kOutputChannels;

    // With 256 frames this is 2 x 4 x 256 = 2048 samples, or 8192 bytes. The test keeps that byte
    // count within size_t.
    const std::uint64_t samples = std::uint64_t{kOutputHalves} * kOutputChannels * frames;
    if (samples > std::numeric_limits<std::size_t>::max() / sizeof(std::int32_t))
    {
        releaseBuffers();
        return false;
    }
    // The () zero-fills the halves, so a half the host has not written yet converts to silence.
    m_pOutputBuffers.reset(new (std::nothrow) std::int32_t[samples]());
    if (!m_pOutputBuffers)
    {
        releaseBuffers();
        return false;
    }
    m_outputFrames = frames;
    return true;
}

void ASIODriver::queryHostFeatures()
{
    ASIOCallbacks* callbacks = m_pCallbacks;
    // -1 marks a host that does not answer the engine-version message.
    m_hostEngineVersion = askHost(callbacks, kAsioSelectorSupported, kAsioEngineVersion) != 0
                              ? askHost(callbacks, kAsioEngineVersion, 0)
                              : -1;
    std::uint32_t features = 0;
    if (askHost(callbacks, kAsioSupportsTimeInfo, 0) != 0)
    {
        features |= kHostTimeInfo;
        // The shared ASIOTime is reset under m_timeMutex, because the streaming thread and
        // getSamplePosition also read it.
        std::lock_guard guard(m_timeMutex);
        ASIOTimeInfo& info = m_time.timeInfo;
        info.speed = 1.0;
        info.systemTime = {0, 0};
        info.samplePosition = {0, 0};
        info.sampleRate = m_pClient->getCachedStreamInfo().sampleRate;
        info.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid | kSpeedValid;
    }
    const struct
    {
        LONG selector;
        std::uint32_t feature;
    } messages[] = {{kAsioResetRequest, kHostResetRequest},
                    {kAsioBufferSizeChange, kHostBufferSizeChange},
                    {kAsioResyncRequest, kHostResyncRequest},
                    {kAsioLatenciesChanged, kHostLatenciesChanged}};
    for (const auto& message : messages)
    {
        if (askHost(callbacks, kAsioSelectorSupported, message.selector) != 0)
            features |= message.feature;
    }
    // Stored in one write, so processPeriod and onDriverNotification never see a partly built set.
    m_hostFeatures = features;
}

ASIOError ASIODriver::createBuffers(ASIOBufferInfo* bufferInfos, LONG numChannels, LONG bufferSize,
                                    ASIOCallbacks* callbacks)
{
    // Buffers are not rebuilt while streaming; disposeBuffers stops first.
    if (!m_initialised || m_started)
        return ASE_NotPresent;
    const std::uint32_t frames = m_pClient->getCachedStreamInfo().frames;
    // bufferSize must be exactly the one size getBufferSize reports. Zero channels with null infos
    // is accepted.
    if (numChannels < 0 || (numChannels > 0 && !bufferInfos) || !callbacks || bufferSize <= 0 ||
        static_cast<std::uint32_t>(bufferSize) != frames)
        return ASE_InvalidParameter;

    // When the frame count is unchanged, the existing buffers are reused and only cleared.
    if (m_pSharedBuffer && m_pSharedBuffer->frames == frames && m_pOutputBuffers)
    {
        // Masks, period counters and slots start afresh; the shape stays.
        auto* bytes = reinterpret_cast<std::uint8_t*>(m_pSharedBuffer);
        // The bytes before inputMask, which hold the size and shape written by allocateBuffers,
        // survive the clear.
        constexpr std::size_t kKeptBytes = offsetof(tSharedBufferHeader, inputMask);
        std::memset(bytes + kKeptBytes, 0, m_pSharedBuffer->size - kKeptBytes);
    }
    else if (!allocateBuffers(frames))
    {
        return ASE_NoMemory;
    }

    // A channel listed twice sets the same bit and gets the same pointers.
    for (LONG i = 0; i < numChannels; ++i)
    {
        ASIOBufferInfo& info = bufferInfos[i];
        if (info.isInput || info.channelNum < 0 || info.channelNum >= kOutputChannels)
            return ASE_InvalidParameter;
        const auto channel = static_cast<std::uint32_t>(info.channelNum);
        m_pSharedBuffer->outputMask |= 1u << channel;
        // Half h of channel c starts at (c + 4h) x frames. For channel 2, half 1 and 128 frames,
        // that is sample 768.
        for (std::uint32_t half = 0; half < kOutputHalves; ++half)
            info.buffers[half] =
                m_pOutputBuffers.get() + (channel + kOutputChannels * half) * frames;
    }

    // Stored before queryHostFeatures, which reads the callbacks through m_pCallbacks.
    m_pCallbacks = callbacks;
    m_buffersCreated = true;
    queryHostFeatures();
    return ASE_OK;
}

ASIOError ASIODriver::disposeBuffers()
{
    // From a callback the buffers the thread works on would go under it.
    if (onStreamingThread())
        return ASE_InvalidMode;
    // The thread is ended before the memory it reads is freed.
    stop();
    releaseBuffers();
    m_buffersCreated = false;
    return ASE_OK;
}

ASIOError ASIODriver::controlPanel()
{
    // The dialog needs an open client to reach the kernel driver.
    if (!m_pClient || !m_pClient->isOpen())
        return ASE_NotPresent;
    // One dialog at a time: a second caller would share the one pointer and could delete the
    // first caller's dialog while it runs.
    if (m_controlPanelOpen.exchange(true))
        return ASE_NotPresent;
    // The object outlives the dialog, whatever the host releases meanwhile.
    nonDelegatingUnknown()->AddRef();
    ASIOConfigDialog* dialog = nullptr;
    {
        std::lock_guard guard(m_driverMutex);
        m_pConfigDialog = new (std::nothrow) ASIOConfigDialog(m_pClient.get());
        dialog = m_pConfigDialog;
    }
    // Modal, on the caller's thread, while the streaming thread may run on. A dialog that could
    // not be made (no window to own it, another dialog running) showed nothing: the host is told.
    const bool shown = dialog && dialog->run();
    {
        std::lock_guard guard(m_driverMutex);
        // The dialog is gone before the host is told of any reset.
        delete m_pConfigDialog;
        m_pConfigDialog = nullptr;
    }
    // A reset recorded while the dialog was open reaches the host now, streaming or not.
    onDriverNotification();
    // Cleared only after the notification, so chooseResetMessage sees the flag still true. A
    // second dialog can open only from here on.
    m_controlPanelOpen = false;
    // Release comes last because it may drop the final reference and destroy the object, so no
    // member is touched after it.
    nonDelegatingUnknown()->Release();
    return shown ? ASE_OK : ASE_NotPresent;
}

ASIOError ASIODriver::future(LONG selector, void* opt)
{
    // Only kAsioCanTimeInfo is answered with success, telling the host the driver takes time info.
    // Every other selector gets ASE_NotPresent.
    return selector == kAsioCanTimeInfo ? ASE_SUCCESS : ASE_NotPresent;
}

ASIOError ASIODriver::outputReady()
{
    // ASE_NotPresent tells the host the driver does not use outputReady.
    return ASE_NotPresent;
}
