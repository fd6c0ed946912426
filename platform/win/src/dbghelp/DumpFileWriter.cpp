/*
 * Buffers appended dump bytes in memory and writes them with pwrite at absolute offsets, so the
 * descriptor's own file position is not used. m_nEnd is the logical end, including bytes still
 * pending; flush writes the pending run where it belongs. The first write error is kept in
 * m_nError, and put does nothing once it is set.
 */
#include "DumpFileWriter.h"

#include "../files/NativePath.h"

#include "win/Errors.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <unistd.h>
#include <vector>

namespace qxwin::detail
{
namespace
{
#ifndef ERROR_ARITHMETIC_OVERFLOW
constexpr DWORD kErrorArithmeticOverflow = 534;
#else
constexpr DWORD kErrorArithmeticOverflow = ERROR_ARITHMETIC_OVERFLOW;
#endif
// 4 << 20, that is 4,194,304 bytes of pending data at most.
constexpr std::size_t kBufferSize = std::size_t(4) << 20;
} // namespace

void DumpFileWriter::flush()
{
    // Pending bytes end at m_nEnd, so with the end at 100 and 30 bytes pending they are written at
    // 70.
    const std::uint64_t start = m_nEnd - m_arrPending.size();
    put(start, m_arrPending.data(), m_arrPending.size());
    m_arrPending.clear();
}

void DumpFileWriter::writeAt(std::uint64_t offset, const void* data, std::size_t size)
{
    // Flushing first puts pending bytes in the file before the overwrite; otherwise a later flush
    // could write old bytes over it.
    flush();
    put(offset, data, size);
}

void DumpFileWriter::put(std::uint64_t offset, const void* data, std::size_t size)
{
    if (failed())
        return;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < size)
    {
        // pwrite may take only part of the bytes; EINTR retries, and zero bytes written counts as
        // failure.
        const ssize_t put =
            ::pwrite(m_fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
        {
            m_nError = put < 0 ? errorFromErrno(errno) : static_cast<DWORD>(ERROR_INVALID_FUNCTION);
            return;
        }
        done += static_cast<std::size_t>(put);
    }
}

void DumpFileWriter::alignEnd()
{
    static const unsigned char zeros[8] = {};
    // An end of 13 gives (8 - 5) % 8 = 3 zero bytes; an end of 16 gives none.
    const std::size_t padding = static_cast<std::size_t>((8 - m_nEnd % 8) % 8);
    if (padding)
        appendUnaligned(zeros, padding);
}

std::uint64_t DumpFileWriter::appendUnaligned(const void* data, std::size_t size)
{
    if (failed())
        return 0;
    const std::uint64_t offset = m_nEnd;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Flushes when the new bytes would overflow the buffer; a block larger than the buffer then
    // goes straight to the file, after the pending bytes, so order is kept.
    if (m_arrPending.size() + size > kBufferSize)
        flush();
    if (size > kBufferSize)
        put(offset, bytes, size);
    else
        m_arrPending.insert(m_arrPending.end(), bytes, bytes + size);
    // The end advances even when the write failed; the result is then 0.
    m_nEnd += size;
    return failed() ? 0 : offset;
}

std::uint64_t DumpFileWriter::append(const void* data, std::size_t size)
{
    alignEnd();
    return appendUnaligned(data, size);
}

std::uint64_t DumpFileWriter::appendString(std::u16string_view text)
{
    // Layout: a ULONG byte length, the characters, then one zero character; "ab" gives length 4 in
    // a 10-byte record.
    std::vector<unsigned char> record(sizeof(ULONG) + (text.size() + 1) * sizeof(char16_t), 0);
    const ULONG length = static_cast<ULONG>(text.size() * sizeof(char16_t));
    std::copy_n(reinterpret_cast<const unsigned char*>(&length), sizeof(length), record.begin());
    std::copy_n(reinterpret_cast<const unsigned char*>(text.data()), length,
                record.begin() + sizeof(ULONG));
    return append(record.data(), record.size());
}

std::uint64_t DumpFileWriter::reserve(std::size_t size)
{
    // The reserved area is written as real zero bytes through append, so it is aligned like any
    // other part.
    const std::vector<unsigned char> zeros(size, 0);
    return append(zeros.data(), zeros.size());
}

ULONG DumpFileWriter::rva(std::uint64_t offset)
{
    // Offsets past 0xFFFFFFFF do not fit in 32 bits; the overflow is recorded only if no earlier
    // error is set.
    if (offset > 0xFFFFFFFFu)
    {
        if (!failed())
            m_nError = kErrorArithmeticOverflow;
        return 0;
    }
    return static_cast<ULONG>(offset);
}
} // namespace qxwin::detail
