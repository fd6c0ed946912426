#include "ASIODriver.h"

#include "../com/ModuleLock.h"

#include "qxasio/DriverClassId.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
constexpr char kDriverName[] = "Kelvane Audio 2";
constexpr LONG kDriverVersion = 0x40200;
constexpr char kClockName[] = "Internal";
constexpr LONG kOutputChannels = 4;

// Copies text into a host's buffer of size bytes, always terminated.
void copyText(char* target, std::size_t size, const char* text)
{
    const std::size_t length = std::min(std::strlen(text), size - 1);
    std::memcpy(target, text, length);
    target[length] = '\0';
}
} // namespace

CUnknown* ASIODriver::create(IUnknown* outer, HRESULT* result)
{
    if (!lockModule())
        return nullptr;
    ASIODriver* driver = new (std::nothrow) ASIODriver(outer);
    // The lock belongs to the object; without one it is given back at once.
    if (!driver)
        unlockModule();
    return driver;
}

ASIODriver::ASIODriver(IUnknown* outer) : CUnknown("QXASIO", outer) {}

ASIODriver::~ASIODriver()
{
    exit();
    unlockModule();
}

void ASIODriver::exit()
{
    stop();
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
        IASIO* driver = this;
        *ppv = driver;
        driver->AddRef();
        return S_OK;
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

ASIOBool ASIODriver::init(void* sysHandle)
{
    if (m_initialised)
        return ASIOTrue;
    // No driver control client is attached to this object, so no device can be reached.
    m_errorMessage = "Device not connected.";
    return ASIOFalse;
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

ASIOError ASIODriver::start()
{
    if (m_started)
        return ASE_OK;
    if (!m_buffersCreated || !m_callbacks)
        return ASE_NotPresent;
    // Streaming needs the shared buffer mapped into the kernel driver by the control client.
    return ASE_NotPresent;
}

ASIOError ASIODriver::stop()
{
    if (!m_started || m_stopRequested)
        return ASE_OK;
    m_stopRequested = true;
    m_started = false;
    return ASE_OK;
}

ASIOError ASIODriver::getChannels(LONG* numInputChannels, LONG* numOutputChannels)
{
    if (!m_initialised)
        return ASE_NotPresent;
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
    return ASE_NotPresent; // answered from the control client's stream information
}

ASIOError ASIODriver::getBufferSize(LONG* minSize, LONG* maxSize, LONG* preferredSize,
                                    LONG* granularity)
{
    if (!m_initialised)
        return ASE_NotPresent;
    return ASE_NotPresent; // answered from the control client's stream information
}

ASIOError ASIODriver::canSampleRate(ASIOSampleRate sampleRate)
{
    if (!m_initialised)
        return ASE_NotPresent;
    return ASE_NotPresent; // answered by the control client
}

ASIOError ASIODriver::getSampleRate(ASIOSampleRate* sampleRate)
{
    if (!m_initialised)
        return ASE_NotPresent;
    return ASE_NotPresent; // answered from the control client's stream information
}

ASIOError ASIODriver::setSampleRate(ASIOSampleRate sampleRate)
{
    if (!m_initialised)
        return ASE_NotPresent;
    return ASE_NotPresent; // sent through the control client
}

ASIOError ASIODriver::getClockSources(ASIOClockSource* clocks, LONG* numSources)
{
    if (!m_initialised)
        return ASE_NotPresent;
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
    return reference == 0 ? ASE_OK : ASE_InvalidParameter;
}

ASIOError ASIODriver::getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp)
{
    if (!m_initialised)
        return ASE_NotPresent;
    if (!sPos || !tStamp)
        return ASE_InvalidParameter;
    std::lock_guard guard(m_timeMutex);
    *sPos = m_time.timeInfo.samplePosition;
    *tStamp = m_time.timeInfo.systemTime;
    return ASE_OK;
}

ASIOError ASIODriver::getChannelInfo(ASIOChannelInfo* info)
{
    if (!m_initialised)
        return ASE_NotPresent;
    return ASE_NotPresent; // answered with the shared buffer's output mask
}

ASIOError ASIODriver::createBuffers(ASIOBufferInfo* bufferInfos, LONG numChannels, LONG bufferSize,
                                    ASIOCallbacks* callbacks)
{
    if (!m_initialised)
        return ASE_NotPresent;
    return ASE_NotPresent; // allocated at the control client's buffer size
}

ASIOError ASIODriver::disposeBuffers()
{
    stop();
    m_buffersCreated = false;
    return ASE_OK;
}

ASIOError ASIODriver::controlPanel()
{
    // The settings dialog needs the control client's open device.
    return ASE_NotPresent;
}

ASIOError ASIODriver::future(LONG selector, void* opt)
{
    return selector == kAsioCanTimeInfo ? ASE_SUCCESS : ASE_NotPresent;
}

ASIOError ASIODriver::outputReady()
{
    return ASE_NotPresent;
}
