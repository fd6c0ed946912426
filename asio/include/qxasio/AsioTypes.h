// The records, result codes and message selectors of the ASIO driver interface.
//
// Hosts and drivers are built apart, so every record keeps its published layout: 32-bit
// integers ("long" of the interface), 64-bit pointers, and 4-byte packing, under which the time
// record is 148 bytes. The static_asserts below hold each size and offset.
#pragma once

#include "win/Types.h"

#include <cstddef>

using ASIOBool = LONG;
using ASIOError = LONG;
using ASIOSampleRate = double;
using ASIOSampleType = LONG;

enum : ASIOBool
{
    ASIOFalse = 0,
    ASIOTrue = 1
};

enum : ASIOError
{
    ASE_OK = 0,
    ASE_SUCCESS = 0x3F4847A0, // a future selector was answered
    ASE_NotPresent = -1000,
    ASE_HWMalfunction = -999,
    ASE_InvalidParameter = -998,
    ASE_InvalidMode = -997,
    ASE_NoClock = -995,
    ASE_NoMemory = -994
};

// 32-bit integer samples, least significant byte first.
constexpr ASIOSampleType ASIOSTInt32LSB = 18;

// Selectors of the host's asioMessage callback.
enum : LONG
{
    kAsioSelectorSupported = 1,
    kAsioEngineVersion = 2,
    kAsioResetRequest = 3,
    kAsioBufferSizeChange = 4,
    kAsioResyncRequest = 5,
    kAsioLatenciesChanged = 6,
    kAsioSupportsTimeInfo = 7
};

// Selectors of the driver's future operation.
enum : LONG
{
    kAsioCanTimeInfo = 10
};

// Validity bits of ASIOTimeInfo::flags.
enum : ULONG
{
    kSystemTimeValid = 0x1,
    kSamplePositionValid = 0x2,
    kSampleRateValid = 0x4,
    kSpeedValid = 0x8
};

#pragma pack(push, 4)

// A 64-bit count kept as two 32-bit words, the high word first.
struct ASIOSamples
{
    ULONG hi;
    ULONG lo;
};

// Nanoseconds of the system clock, as two 32-bit words, the high word first.
struct ASIOTimeStamp
{
    ULONG hi;
    ULONG lo;
};

struct ASIOClockSource
{
    LONG index;
    LONG associatedChannel;
    LONG associatedGroup;
    ASIOBool isCurrentSource;
    char name[32];
};

struct ASIOChannelInfo
{
    LONG channel; // in: the channel asked for
    ASIOBool isInput;
    ASIOBool isActive;
    LONG channelGroup;
    ASIOSampleType type;
    char name[32];
};

struct ASIOBufferInfo
{
    ASIOBool isInput;
    LONG channelNum;
    void* buffers[2]; // out: the channel's two halves
};

struct ASIOTimeInfo
{
    double speed;
    ASIOTimeStamp systemTime;
    ASIOSamples samplePosition;
    ASIOSampleRate sampleRate;
    ULONG flags;
    char reserved[12];
};

struct ASIOTimeCode
{
    double speed;
    ASIOSamples timeCodeSamples;
    ULONG flags;
    char future[64];
};

struct ASIOTime
{
    LONG reserved[4];
    ASIOTimeInfo timeInfo;
    ASIOTimeCode timeCode;
};

// The host's callbacks, handed to createBuffers.
struct ASIOCallbacks
{
    void (*bufferSwitch)(LONG doubleBufferIndex, ASIOBool directProcess);
    void (*sampleRateDidChange)(ASIOSampleRate sRate);
    LONG (*asioMessage)(LONG selector, LONG value, void* message, double* opt);
    ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, LONG doubleBufferIndex,
                                      ASIOBool directProcess);
};

#pragma pack(pop)

static_assert(sizeof(ASIOSamples) == 8 && offsetof(ASIOSamples, lo) == 4);
static_assert(sizeof(ASIOTimeStamp) == 8 && offsetof(ASIOTimeStamp, lo) == 4);

static_assert(sizeof(ASIOClockSource) == 48);
static_assert(offsetof(ASIOClockSource, associatedChannel) == 4);
static_assert(offsetof(ASIOClockSource, associatedGroup) == 8);
static_assert(offsetof(ASIOClockSource, isCurrentSource) == 12);
static_assert(offsetof(ASIOClockSource, name) == 16);

static_assert(sizeof(ASIOChannelInfo) == 52);
static_assert(offsetof(ASIOChannelInfo, isInput) == 4);
static_assert(offsetof(ASIOChannelInfo, isActive) == 8);
static_assert(offsetof(ASIOChannelInfo, channelGroup) == 12);
static_assert(offsetof(ASIOChannelInfo, type) == 16);
static_assert(offsetof(ASIOChannelInfo, name) == 20);

static_assert(sizeof(ASIOBufferInfo) == 24);
static_assert(offsetof(ASIOBufferInfo, channelNum) == 4);
static_assert(offsetof(ASIOBufferInfo, buffers) == 8);

static_assert(sizeof(ASIOTimeInfo) == 48);
static_assert(offsetof(ASIOTimeInfo, systemTime) == 8);
static_assert(offsetof(ASIOTimeInfo, samplePosition) == 16);
static_assert(offsetof(ASIOTimeInfo, sampleRate) == 24);
static_assert(offsetof(ASIOTimeInfo, flags) == 32);
static_assert(offsetof(ASIOTimeInfo, reserved) == 36);

static_assert(sizeof(ASIOTimeCode) == 84);
static_assert(offsetof(ASIOTimeCode, timeCodeSamples) == 8);
static_assert(offsetof(ASIOTimeCode, flags) == 16);
static_assert(offsetof(ASIOTimeCode, future) == 20);

static_assert(sizeof(ASIOTime) == 148);
static_assert(offsetof(ASIOTime, timeInfo) == 16);
static_assert(offsetof(ASIOTime, timeCode) == 64);

static_assert(sizeof(ASIOCallbacks) == 32);
static_assert(offsetof(ASIOCallbacks, sampleRateDidChange) == 8);
static_assert(offsetof(ASIOCallbacks, asioMessage) == 16);
static_assert(offsetof(ASIOCallbacks, bufferSwitchTimeInfo) == 24);
