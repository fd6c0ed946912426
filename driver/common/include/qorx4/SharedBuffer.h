// The shared client buffer: a 40-byte header followed by four slots of sample words, handed from
// a client to the driver by two period counters.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

inline constexpr uint32_t SHARED_BUFFER_SLOTS = 4;

struct tSharedBufferHeader
{
    uint32_t size;         // sharedBufferSize(inputs, outputs, frames)
    uint32_t frames;       // frames per period
    uint32_t inputs;       // input channels
    uint32_t outputs;      // output channels
    uint32_t inputMask;    // bit i: input channel i is in use
    uint32_t reserved0;    // 0
    uint32_t outputMask;   // bit i: output channel i is in use; clear bits read as silence
    uint32_t reserved1;    // 0
    uint32_t driverPeriod; // periods completed by the driver
    uint32_t clientPeriod; // periods completed by the client (or skipped by the driver)
};
static_assert(sizeof(tSharedBufferHeader) == 40);
static_assert(offsetof(tSharedBufferHeader, size) == 0);
static_assert(offsetof(tSharedBufferHeader, frames) == 4);
static_assert(offsetof(tSharedBufferHeader, inputs) == 8);
static_assert(offsetof(tSharedBufferHeader, outputs) == 12);
static_assert(offsetof(tSharedBufferHeader, inputMask) == 16);
static_assert(offsetof(tSharedBufferHeader, reserved0) == 20);
static_assert(offsetof(tSharedBufferHeader, outputMask) == 24);
static_assert(offsetof(tSharedBufferHeader, reserved1) == 28);
static_assert(offsetof(tSharedBufferHeader, driverPeriod) == 32);
static_assert(offsetof(tSharedBufferHeader, clientPeriod) == 36);

inline constexpr uint32_t SHARED_BUFFER_HEADER_SIZE = sizeof(tSharedBufferHeader);

// Total bytes of a shared buffer: header plus four slots of (inputs + outputs) x frames words.
// Computed in 64 bits so that no channel or frame count can wrap it.
constexpr uint64_t sharedBufferSize(uint32_t inputs, uint32_t outputs, uint32_t frames)
{
    return (uint64_t{inputs} + outputs) * frames * SHARED_BUFFER_SLOTS * sizeof(int32_t) +
           SHARED_BUFFER_HEADER_SIZE;
}

// Byte offset of frame 0 of channel ch (inputs first) in the slot a period counter names.
constexpr uint64_t sharedBufferChannelOffset(uint32_t inputs, uint32_t outputs, uint32_t frames,
                                             uint32_t periodCounter, uint32_t ch)
{
    const uint64_t slot = periodCounter % SHARED_BUFFER_SLOTS;
    return SHARED_BUFFER_HEADER_SIZE +
           sizeof(int32_t) * ((slot * (uint64_t{inputs} + outputs) + ch) * frames);
}

// The buffer's shape as checked when it was mapped. The copies work from this record only: the
// header words it comes from live in memory the client can rewrite at any time.
struct tSharedBufferGeometry
{
    uint32_t size;
    uint32_t frames;
    uint32_t inputs;
    uint32_t outputs;
};

// Checks a freshly mapped buffer of mappedBytes bytes against the stream's current shape: the
// header must hold exactly that size, frames, inputs and outputs and zeros in both reserved
// words, and the mapping must cover the whole size. On success geometry receives the checked
// shape; otherwise it is left as it was.
bool checkSharedBuffer(const void* mapped, uint64_t mappedBytes, uint32_t frames, uint32_t inputs,
                       uint32_t outputs, tSharedBufferGeometry& geometry);

// A mapped shared buffer seen through its checked geometry. The masks and the period counters
// are the only words read from the live header.
class SharedClientBuffer
{
public:
    SharedClientBuffer() = default;
    SharedClientBuffer(void* mapped, const tSharedBufferGeometry& geometry)
        : m_pBase(static_cast<uint8_t*>(mapped)), m_geometry(geometry)
    {
    }

    bool isMapped() const { return m_pBase != nullptr; }
    const tSharedBufferGeometry& geometry() const { return m_geometry; }
    tSharedBufferHeader* header() const { return reinterpret_cast<tSharedBufferHeader*>(m_pBase); }

    // Frame 0 of channel ch (inputs first) in the slot named by periodCounter.
    int32_t* channel(uint32_t periodCounter, uint32_t ch) const
    {
        return reinterpret_cast<int32_t*>(
            m_pBase + sharedBufferChannelOffset(m_geometry.inputs, m_geometry.outputs,
                                                m_geometry.frames, periodCounter, ch));
    }
    int32_t* inputChannel(uint32_t periodCounter, uint32_t i) const
    {
        return channel(periodCounter, i);
    }
    int32_t* outputChannel(uint32_t periodCounter, uint32_t j) const
    {
        return channel(periodCounter, m_geometry.inputs + j);
    }

    uint32_t inputMask() const { return live(header()->inputMask).load(std::memory_order_relaxed); }
    uint32_t outputMask() const
    {
        return live(header()->outputMask).load(std::memory_order_relaxed);
    }

    // The client fills a slot before it advances clientPeriod, so the driver reads the counter
    // with acquire before it reads the slot; the increments are full barriers.
    uint32_t driverPeriod() const
    {
        return live(header()->driverPeriod).load(std::memory_order_acquire);
    }
    uint32_t clientPeriod() const
    {
        return live(header()->clientPeriod).load(std::memory_order_acquire);
    }
    uint32_t incrementDriverPeriod() const { return live(header()->driverPeriod).fetch_add(1) + 1; }
    uint32_t incrementClientPeriod() const { return live(header()->clientPeriod).fetch_add(1) + 1; }
    void setPeriods(uint32_t value) const
    {
        live(header()->driverPeriod).store(value);
        live(header()->clientPeriod).store(value);
    }

private:
    static std::atomic_ref<uint32_t> live(uint32_t& word)
    {
        return std::atomic_ref<uint32_t>(word);
    }

    uint8_t* m_pBase = nullptr;
    tSharedBufferGeometry m_geometry = {};
};
