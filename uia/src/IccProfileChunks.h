// An ICC profile embedded in a JPEG file: split over APP2 markers whose data starts with
// "ICC_PROFILE", a zero byte, the chunk's sequence number (1 based) and the chunk count.
#pragma once

#include <cstddef>
#include <vector>

namespace QX::UIA
{
class IccProfileChunks
{
public:
    // Takes a marker's data when it is a profile chunk (longer than its 14-byte header allows
    // for nothing else: more than 13 bytes, starting with the identifier).
    void add(const unsigned char* data, std::size_t length);
    // The chunks' data in sequence order in one malloc'ed block (the caller frees it); null
    // when there are no chunks, or when their counts differ, a number lies outside 1..count,
    // appears twice or is missing.
    unsigned char* assemble(std::size_t& size) const;

private:
    struct tChunk
    {
        unsigned sequence;
        unsigned count;
        const unsigned char* data;
        std::size_t length;
    };
    std::vector<tChunk> m_chunks;
};
} // namespace QX::UIA
