/*
 * Collects APP2 marker data that carries an ICC profile chunk and joins the chunks, in sequence
 * order, into one block. add keeps pointers into the caller's marker data, so that data must stay
 * alive until assemble has copied it.
 */
#include "IccProfileChunks.h"

#include <cstdlib>
#include <cstring>

namespace QX::UIA
{
namespace
{
constexpr char kIdentifier[] = "ICC_PROFILE"; // with its terminating zero: 12 bytes
constexpr std::size_t kHeaderSize = 14;
} // namespace

void IccProfileChunks::add(const unsigned char* data, std::size_t length)
{
    if (!data || length <= 13 || std::memcmp(data, kIdentifier, sizeof(kIdentifier)) != 0)
        return;
    m_chunks.push_back({data[12], data[13], data + kHeaderSize, length - kHeaderSize});
}

unsigned char* IccProfileChunks::assemble(std::size_t& size) const
{
    size = 0;
    if (m_chunks.empty())
        return nullptr;
    const unsigned count = m_chunks.front().count;
    if (count == 0 || m_chunks.size() != count)
        return nullptr;
    // Indexed by sequence number, with slot 0 unused; a slot already filled means a duplicate.
    // Example: count 3 arriving as 2, 3, 1 is copied as 1, 2, 3.
    std::vector<const tChunk*> bySequence(count + 1, nullptr);
    for (const tChunk& chunk : m_chunks)
    {
        if (chunk.count != count || chunk.sequence < 1 || chunk.sequence > count ||
            bySequence[chunk.sequence])
            return nullptr;
        bySequence[chunk.sequence] = &chunk;
        size += chunk.length;
    }
    if (size == 0)
        return nullptr;
    auto* profile = static_cast<unsigned char*>(std::malloc(size));
    if (!profile)
        return nullptr;
    std::size_t offset = 0;
    for (unsigned sequence = 1; sequence <= count; ++sequence)
    {
        std::memcpy(profile + offset, bySequence[sequence]->data, bySequence[sequence]->length);
        offset += bySequence[sequence]->length;
    }
    return profile;
}
} // namespace QX::UIA
