// Appends the parts of a dump to a file descriptor and hands back where each went.
#pragma once

#include "win/Types.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qxwin::detail
{
class DumpFileWriter
{
public:
    explicit DumpFileWriter(int fd) : m_fd(fd) {}
    // Writes what is still buffered.
    ~DumpFileWriter() { flush(); }
    DumpFileWriter(const DumpFileWriter&) = delete;
    DumpFileWriter& operator=(const DumpFileWriter&) = delete;

    // Appends the bytes at the end, aligned to 8 bytes, and returns their offset. After a
    // failure nothing more is written and the results are 0.
    std::uint64_t append(const void* data, std::size_t size);
    // Appends without aligning first (the parts of one run of bytes).
    std::uint64_t appendUnaligned(const void* data, std::size_t size);
    // A counted UTF-16 string with its terminator.
    std::uint64_t appendString(std::u16string_view text);
    // Writes over bytes already appended.
    void writeAt(std::uint64_t offset, const void* data, std::size_t size);
    // Puts the appended bytes into the file (a file opened for write-through then waits for the
    // disk once per buffer, not once per part).
    void flush();
    // Reserves bytes at the end (zeros) for a part written later.
    std::uint64_t reserve(std::size_t size);

    std::uint64_t end() const { return m_nEnd; }
    // A 32-bit offset for a record of the file; sets the failure when it does not fit.
    ULONG rva(std::uint64_t offset);
    bool failed() const { return m_nError != 0; }
    DWORD error() const { return m_nError; }

private:
    void alignEnd();
    void put(std::uint64_t offset, const void* data, std::size_t size);

    int m_fd;
    std::uint64_t m_nEnd = 0;
    DWORD m_nError = 0;
    std::vector<unsigned char> m_arrPending; // the last bytes appended, ending at m_nEnd
};
} // namespace qxwin::detail
