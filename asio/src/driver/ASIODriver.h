// The ASIO driver object: the server's one class, offered to hosts as IASIO.
#pragma once

#include "../com/BaseObject.h"

#include "qxasio/IASIO.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class ASIODriver final : public IASIO, public CUnknown
{
public:
    // The factory's creation function: takes the module lock for the object's life.
    static CUnknown* create(IUnknown* outer, HRESULT* result);

    // IUnknown of every interface: the outer unknown's.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    ASIOBool init(void* sysHandle) override;
    void getDriverName(char* name) override;
    LONG getDriverVersion() override;
    void getErrorMessage(char* string) override;
    ASIOError start() override;
    ASIOError stop() override;
    ASIOError getChannels(LONG* numInputChannels, LONG* numOutputChannels) override;
    ASIOError getLatencies(LONG* inputLatency, LONG* outputLatency) override;
    ASIOError getBufferSize(LONG* minSize, LONG* maxSize, LONG* preferredSize,
                            LONG* granularity) override;
    ASIOError canSampleRate(ASIOSampleRate sampleRate) override;
    ASIOError getSampleRate(ASIOSampleRate* sampleRate) override;
    ASIOError setSampleRate(ASIOSampleRate sampleRate) override;
    ASIOError getClockSources(ASIOClockSource* clocks, LONG* numSources) override;
    ASIOError setClockSource(LONG reference) override;
    ASIOError getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) override;
    ASIOError getChannelInfo(ASIOChannelInfo* info) override;
    ASIOError createBuffers(ASIOBufferInfo* bufferInfos, LONG numChannels, LONG bufferSize,
                            ASIOCallbacks* callbacks) override;
    ASIOError disposeBuffers() override;
    ASIOError controlPanel() override;
    ASIOError future(LONG selector, void* opt) override;
    ASIOError outputReady() override;

private:
    explicit ASIODriver(IUnknown* outer);
    ~ASIODriver() override;

    // What the destructor undoes: streaming, then the buffers.
    void exit();

    // Bits of m_hostFeatures: what the host said it understands.
    enum : std::uint32_t
    {
        kHostTimeInfo = 0x01,
        kHostResetRequest = 0x02,
        kHostResyncRequest = 0x04,
        kHostBufferSizeChange = 0x08,
        kHostLatenciesChanged = 0x10
    };

    ASIOCallbacks* m_callbacks = nullptr;
    // Read by the streaming thread while it runs.
    std::atomic<bool> m_initialised{false};
    std::atomic<bool> m_buffersCreated{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_controlPanelOpen{false};
    std::uint32_t m_hostFeatures = 0;
    std::int32_t m_hostEngineVersion = -1;
    ASIOTime m_time{};
    std::mutex m_timeMutex; // guards m_time
    std::uint64_t m_samplePosition = 0;
    std::string m_errorMessage;
};
