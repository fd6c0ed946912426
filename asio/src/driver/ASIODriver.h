// The ASIO driver object: the server's one class, offered to hosts as IASIO.
//
// It owns the control client of the kernel driver, through which it registers as a client,
// hands over the shared buffer it allocates and learns of reset reasons; while started, a
// streaming thread of its own turns every completed driver period into one buffer switch of the
// host and copies the host's half into the next slot of the shared buffer.
#pragma once

#include "../com/BaseObject.h"
#include "ASIOConfigDialog.h"

#include "AudioClient/Device.h"
#include "qxasio/IASIO.h"

#include "win/BaseTypes.h"

#include <qorx4/SharedBuffer.h>

#include <atomic>
#include <cstdint>
#include <memory>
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

    // Tells the host of a reset reason the kernel driver recorded: run by the streaming thread
    // when the notification event fires, and by controlPanel once the settings dialog closed.
    void onDriverNotification();
    // The control client's device-changed callback (the device search's thread).
    void onDeviceChanged();

private:
    explicit ASIODriver(IUnknown* outer);
    ~ASIODriver() override;

    // What the destructor undoes: streaming, the registration, the events, then the buffers.
    void exit();

    // Frees the shared buffer and the host's output halves.
    void releaseBuffers();
    // Allocates a shared buffer for frames and fresh output halves; false when either fails.
    bool allocateBuffers(std::uint32_t frames);
    // Asks the host, through asioMessage, which messages it takes.
    void queryHostFeatures();

    // Streaming (ASIODriverStreaming.cpp).
    static DWORD WINAPI threadEntry(LPVOID parameter);
    void streamingThread();
    void processPeriod();
    void convertOutputs(int half, std::uint32_t counter);
    // Wakes the thread, joins it and closes its handle.
    void endThread();
    // Whether the caller is the streaming thread (a host calling from its callbacks).
    bool onStreamingThread() const;

    // Bits of m_hostFeatures: what the host said it understands.
    enum : std::uint32_t
    {
        kHostTimeInfo = 0x01,
        kHostResetRequest = 0x02,
        kHostResyncRequest = 0x04,
        kHostBufferSizeChange = 0x08,
        kHostLatenciesChanged = 0x10
    };

    std::unique_ptr<AudioClient::Device> m_pClient;
    tSharedBufferHeader* m_pSharedBuffer = nullptr;
    // The host's record, as handed to createBuffers; read by the streaming thread and the
    // device search's thread.
    std::atomic<ASIOCallbacks*> m_pCallbacks{nullptr};
    // Two halves of four channels: half h, channel c starts at sample (c + 4h) x frames.
    std::unique_ptr<std::int32_t[]> m_pOutputBuffers;
    std::uint32_t m_outputFrames = 0;

    HANDLE m_hPeriodEvent = nullptr;
    HANDLE m_hNotificationEvent = nullptr;
    HANDLE m_hThreadStartedEvent = nullptr;
    HANDLE m_hThread = nullptr;
    // The streaming thread's identifier while it runs: it can neither join nor free itself.
    std::atomic<DWORD> m_streamingThreadId{0};

    // Shared with the streaming thread and the device search's thread.
    std::atomic<bool> m_initialised{false};
    std::atomic<bool> m_buffersCreated{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_controlPanelOpen{false};
    // The settings dialog while controlPanel runs it; created and deleted under m_driverMutex.
    ASIOConfigDialog* m_pConfigDialog = nullptr;
    std::mutex m_driverMutex;
    std::atomic<std::uint32_t> m_hostFeatures{0};
    std::int32_t m_hostEngineVersion = -1;

    ASIOTime m_time{};
    std::mutex m_timeMutex; // guards m_time
    // Frames handed to the kernel driver since the streaming thread started; its own.
    std::uint64_t m_samplePosition = 0;
    std::string m_errorMessage;
};
