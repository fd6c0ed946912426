#include "ClientResources.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Larger shared regions than this are refused: the host would map them whole.
constexpr std::uint64_t kMaxRegionSize = 1ull << 30;

bool isEventFd(int fd)
{
    char target[64] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 &&
           std::string(target, static_cast<std::size_t>(length)) == "anon_inode:[eventfd]";
}

bool mayBeHandle(std::uint64_t value)
{
    return value != 0 && value % 4 == 0 && value <= 0xFFFFFFFFu;
}

// Whether some 64-bit word of the input, at any byte offset, lies in [first, first + count).
bool inputNames(const std::vector<std::uint8_t>& input, std::uint64_t first, std::uint64_t count)
{
    for (std::size_t offset = 0; offset + sizeof first <= input.size(); ++offset)
    {
        std::uint64_t word;
        std::memcpy(&word, input.data() + offset, sizeof word);
        if (word - first < count)
            return true;
    }
    return false;
}
// Whether the request hands over an attachment of the kind with the value; where an identity
// is given, the attachment has to carry that identity too.
bool handsOver(const devsock::tMessage& request, devsock::eAttachment kind, std::uint64_t value,
               std::optional<std::uint64_t> identity = std::nullopt)
{
    return std::any_of(request.attachments.begin(), request.attachments.end(),
                       [&](const devsock::tAttachment& a)
                       {
                           return a.kind == static_cast<std::uint32_t>(kind) && a.value == value &&
                                  (!identity || a.identity == *identity);
                       });
}
} // namespace

std::int32_t ClientResources::admit(devsock::tMessage& request)
{
    for (std::size_t i = 0; i < request.attachments.size(); ++i)
    {
        const devsock::tAttachment& record = request.attachments[i];
        std::int32_t status;
        if (record.kind == static_cast<std::uint32_t>(devsock::eAttachment::Event))
            status = admitEvent(request, record, request.fds[i]);
        else if (record.kind == static_cast<std::uint32_t>(devsock::eAttachment::Memory))
            status = admitRegion(request, record, request.fds[i]);
        else
            status = devsock::kStatusInvalidParameter;
        if (status != devsock::kStatusSuccess)
            return status;
    }
    forgetClosedEvents(request);
    forgetFreedRegions(request);
    return devsock::kStatusSuccess;
}

std::int32_t ClientResources::admitEvent(const devsock::tMessage& request,
                                         const devsock::tAttachment& record, devsock::UniqueFd& fd)
{
    if (!mayBeHandle(record.value) || (record.flags & ~devsock::kEventManualReset) != 0 ||
        record.size != 0 || record.identity != 0 || !isEventFd(fd.get()))
        return devsock::kStatusInvalidParameter;
    // A client never gives a handle value to a second object, so one handed over before is
    // the same event.
    if (m_events.count(record.value) != 0)
        return devsock::kStatusSuccess;
    if (m_events.size() >= hostlimits::kMaxEvents)
        forgetUnusedEvents(request);
    if (m_events.size() >= hostlimits::kMaxEvents)
        return devsock::kStatusQuotaExceeded;
    const bool manualReset = (record.flags & devsock::kEventManualReset) != 0;
    HANDLE handle = m_process.createEvent(manualReset, false, EVENT_ALL_ACCESS, record.value);
    if (handle == nullptr)
        return devsock::kStatusInvalidHandle;
    // The driver signals from its own contexts, which must never wait on a client: the
    // connection's signaller writes under a timer there, or on its thread once a write blocked.
    auto signal = std::make_shared<devsock::UniqueFd>(std::move(fd));
    m_process.observeSignals(handle, [signal, value = record.value, signaller = m_signaller]
                             { signaller->signal(signal, value); });
    m_events.insert(record.value);
    return devsock::kStatusSuccess;
}

std::int32_t ClientResources::admitRegion(const devsock::tMessage& request,
                                          const devsock::tAttachment& record, devsock::UniqueFd& fd)
{
    const std::uint64_t base = record.value;
    const std::uint64_t size = record.size;
    if (base == 0 || size == 0 || size > kMaxRegionSize || base > UINT64_MAX - size ||
        (record.flags & ~devsock::kMemoryWritable) != 0)
        return devsock::kStatusInvalidParameter;
    if (const auto it = m_regions.find(base);
        it != m_regions.end() && it->second.identity == record.identity && it->second.size == size)
        return devsock::kStatusSuccess;
    if (m_regions.size() >= hostlimits::kMaxRegions)
        forgetUnattachedRegions(request);
    if (m_regions.size() >= hostlimits::kMaxRegions)
        return devsock::kStatusQuotaExceeded;

    // Only a memfd sealed against shrinking can be relied on: pages cut off under a mapping
    // would stop the host when the driver touched them.
    struct stat info
    {
    };
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) < size)
        return devsock::kStatusInvalidParameter;
    const int seals = ::fcntl(fd.get(), F_GET_SEALS);
    if (seals < 0 || (seals & F_SEAL_SHRINK) == 0)
        return devsock::kStatusInvalidParameter;
    const bool writable = (record.flags & devsock::kMemoryWritable) != 0;
    void* mapped = ::mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                          fd.get(), 0);
    // Out of mappings or address space: this request is refused, the host goes on.
    if (mapped == MAP_FAILED)
        return errno == EACCES || errno == EINVAL || errno == ENODEV
                   ? devsock::kStatusInvalidParameter
                   : devsock::kStatusInsufficientResources;

    // A new allocation where older ones were: the older ones are gone from the client.
    for (auto it = m_regions.begin(); it != m_regions.end();)
    {
        const bool overlaps = it->first < base + size && base < it->first + it->second.size;
        if (overlaps)
        {
            m_process.unmapMemory(it->first);
            it = m_regions.erase(it);
        }
        else
            ++it;
    }
    const std::size_t length = static_cast<std::size_t>(size);
    m_process.mapMemory(base, mapped, length, writable,
                        [mapped, length] { ::munmap(mapped, length); });
    m_regions[base] = {size, record.identity};
    return devsock::kStatusSuccess;
}

void ClientResources::forgetUnusedEvents(const devsock::tMessage& request)
{
    // Events only the client's handle holds, and that this request does not hand over: the
    // client attaches every event its input names, so one named again comes again.
    for (auto it = m_events.begin(); it != m_events.end();)
    {
        const std::uint64_t value = *it;
        const bool attached = handsOver(request, devsock::eAttachment::Event, value);
        HANDLE handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
        if (!attached && !m_process.isHeldElsewhere(handle))
        {
            m_process.closeHandle(handle);
            it = m_events.erase(it);
        }
        else
            ++it;
    }
}

void ClientResources::forgetUnattachedRegions(const devsock::tMessage& request)
{
    // The process lets go of them; a range the driver has locked stays mapped until it lets go
    // too. The client attaches every region its input names, so one named again comes again.
    for (auto it = m_regions.begin(); it != m_regions.end();)
    {
        const std::uint64_t base = it->first;
        const bool attached = handsOver(request, devsock::eAttachment::Memory, base);
        if (!attached)
        {
            m_process.unmapMemory(base);
            it = m_regions.erase(it);
        }
        else
            ++it;
    }
}

void ClientResources::forgetClosedEvents(const devsock::tMessage& request)
{
    for (auto it = m_events.begin(); it != m_events.end();)
    {
        const std::uint64_t value = *it;
        const bool attached = handsOver(request, devsock::eAttachment::Event, value);
        if (!attached && inputNames(request.data, value, 1))
        {
            m_process.closeHandle(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)));
            it = m_events.erase(it);
        }
        else
            ++it;
    }
}

void ClientResources::forgetFreedRegions(const devsock::tMessage& request)
{
    for (auto it = m_regions.begin(); it != m_regions.end();)
    {
        const std::uint64_t base = it->first;
        const std::uint64_t identity = it->second.identity;
        const bool attached = handsOver(request, devsock::eAttachment::Memory, base, identity);
        if (!attached && inputNames(request.data, base, it->second.size))
        {
            m_process.unmapMemory(base);
            it = m_regions.erase(it);
        }
        else
            ++it;
    }
}
