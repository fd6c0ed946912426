// The ASIO driver interface: a COM interface whose slots follow IUnknown's three in this order.
// A host finds it by asking the driver object for the driver's class identifier.
#pragma once

#include "qxasio/AsioTypes.h"

#include "win/ComInterfaces.h"

struct IASIO : public IUnknown
{
    virtual ASIOBool init(void* sysHandle) = 0;     // slot 3
    virtual void getDriverName(char* name) = 0;     // 4: 32 bytes
    virtual LONG getDriverVersion() = 0;            // 5
    virtual void getErrorMessage(char* string) = 0; // 6: 124 bytes
    virtual ASIOError start() = 0;                  // 7
    virtual ASIOError stop() = 0;                   // 8
    virtual ASIOError getChannels(LONG* numInputChannels, LONG* numOutputChannels) = 0; // 9
    virtual ASIOError getLatencies(LONG* inputLatency, LONG* outputLatency) = 0;        // 10
    virtual ASIOError getBufferSize(LONG* minSize, LONG* maxSize, LONG* preferredSize,
                                    LONG* granularity) = 0;                            // 11
    virtual ASIOError canSampleRate(ASIOSampleRate sampleRate) = 0;                    // 12
    virtual ASIOError getSampleRate(ASIOSampleRate* sampleRate) = 0;                   // 13
    virtual ASIOError setSampleRate(ASIOSampleRate sampleRate) = 0;                    // 14
    virtual ASIOError getClockSources(ASIOClockSource* clocks, LONG* numSources) = 0;  // 15
    virtual ASIOError setClockSource(LONG reference) = 0;                              // 16
    virtual ASIOError getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) = 0; // 17
    virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;                       // 18
    virtual ASIOError createBuffers(ASIOBufferInfo* bufferInfos, LONG numChannels, LONG bufferSize,
                                    ASIOCallbacks* callbacks) = 0; // 19
    virtual ASIOError disposeBuffers() = 0;                        // 20
    virtual ASIOError controlPanel() = 0;                          // 21
    virtual ASIOError future(LONG selector, void* opt) = 0;        // 22
    virtual ASIOError outputReady() = 0;                           // 23
};

// Sizes of the text buffers the host hands to getDriverName and getErrorMessage.
constexpr int kAsioDriverNameSize = 32;
constexpr int kAsioErrorMessageSize = 124;
