// MiniDumpWriteDump: the calling process as a minidump file.
#include "DumpFileWriter.h"
#include "LoadedModules.h"
#include "ProcessMemory.h"

#include "../files/FileObject.h"

#include "win/Errors.h"
#include "win/Handles.h"
#include "win/MiniDump.h"
#include "win/Process.h"
#include "win/SystemInfo.h"
#include "win/Threads.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

using namespace qxwin::detail;

namespace
{
// The memory a stack word points to, from this many bytes before it to as many after.
constexpr std::uint64_t kReferencedWindow = 128;
// At most this many referenced ranges, so a stack full of pointers cannot grow the dump
// without bound.
constexpr std::size_t kMostReferencedRanges = 1024;
// Below the stack pointer, the bytes a function may use without moving it.
constexpr std::uint64_t kRedZone = 128;

// The calling thread as captureThread leaves it: included says whether the dump lists the thread
// at all, and stack holds the bytes from stackStart up to the stack base. The stack stays empty
// when it was not asked for or could not be read in full.
struct tCapturedThread
{
    bool included = false;
    // The ThreadWrite flags the callbacks returned. Later code acts only on ThreadWriteThread,
    // ThreadWriteStack and ThreadWriteContext.
    ULONG writeFlags = 0;
    DWORD id = 0;
    CONTEXT context{};
    std::uint64_t stackStart = 0; // the lowest address written
    std::vector<unsigned char> stack;
};

// A loaded module that both module callbacks kept, with the flags they left. MiniDumpWriteDump
// reads ModuleWriteDataSeg from these flags to decide whether the module's writable segments join
// the memory list.
struct tCapturedModule
{
    tLoadedModule module;
    ULONG writeFlags = 0;
};

// A copy of memory beginning at start. addRange keeps one only when every byte of it could be
// read.
struct tRange
{
    std::uint64_t start;
    std::vector<unsigned char> bytes;
};

class DumpCallback
{
public:
    // A null information pointer and a null routine both leave the wrapper absent, so ask then
    // answers without calling out.
    explicit DumpCallback(const MINIDUMP_CALLBACK_INFORMATION* information)
        : m_pInformation(information && information->CallbackRoutine ? information : nullptr)
    {
    }

    // Without a callback every question is answered TRUE with the output as preset.
    template <class TFill>
    bool ask(MINIDUMP_CALLBACK_TYPE type, TFill fill, MINIDUMP_CALLBACK_OUTPUT& output) const
    {
        if (!m_pInformation)
            return true;
        // The input is zeroed in full, so every field the fill step does not set reaches the
        // callback as zero.
        auto input = std::make_unique<MINIDUMP_CALLBACK_INPUT>();
        std::memset(static_cast<void*>(input.get()), 0, sizeof(MINIDUMP_CALLBACK_INPUT));
        input->ProcessId = GetCurrentProcessId();
        input->ProcessHandle = GetCurrentProcess();
        input->CallbackType = type;
        // fill sets the union member that belongs to type.
        fill(*input);
        // A FALSE answer makes the caller skip the thread or module, or stop asking for memory.
        // Whatever the callback changed in output is read afterwards.
        return m_pInformation->CallbackRoutine(m_pInformation->CallbackParam, input.get(),
                                               &output) != FALSE;
    }
    // Lets the MemoryCallback loop run only when there is a routine to ask.
    bool present() const { return m_pInformation != nullptr; }

private:
    const MINIDUMP_CALLBACK_INFORMATION* m_pInformation;
};

// The highest address of the calling thread's stack (where it begins to grow down).
std::uint64_t stackBase()
{
    pthread_attr_t attributes;
    // On failure 0 is returned, so the check base > start in captureThread fails and no stack is
    // written.
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return 0;
    void* address = nullptr;
    size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &address, &size) == 0;
    pthread_attr_destroy(&attributes);
    // pthread_attr_getstack reports the lowest address and the size, so their sum is the top:
    // address 0x7f0000000000 with size 0x800000 gives 0x7f0000800000.
    return known ? reinterpret_cast<std::uint64_t>(address) + size : 0;
}

// Captures the calling thread's registers, then asks IncludeThreadCallback and ThreadCallback in
// turn with the same output. A FALSE from either returns the thread with included still false.
tCapturedThread captureThread(const DumpCallback& callback, const ProcessMemoryReader& memory)
{
    tCapturedThread thread;
    thread.id = GetCurrentThreadId();
    // The registers are taken here, so Rsp lies inside this call's frame. The copy from below it
    // up to the base therefore covers this frame and every caller's frame.
    RtlCaptureContext(&thread.context);
    const std::uint64_t base = stackBase();
    const std::uint64_t pointer = thread.context.Rsp;
    // The copy starts the red zone below Rsp, rounded down to 16 bytes. For example, Rsp 0x1000F8
    // minus 128 is 0x100078, which rounds to 0x100070. An Rsp of 128 or less gives start 0.
    const std::uint64_t start = pointer > kRedZone ? (pointer - kRedZone) & ~std::uint64_t(15) : 0;

    MINIDUMP_CALLBACK_OUTPUT output{};
    // The preset answer, which is also what a dump without a callback gets: the thread with its
    // stack and its context.
    output.ThreadWriteFlags = ThreadWriteThread | ThreadWriteStack | ThreadWriteContext;
    if (!callback.ask(
            IncludeThreadCallback,
            [&](MINIDUMP_CALLBACK_INPUT& input) { input.IncludeThread.ThreadId = thread.id; },
            output))
        return thread;
    if (!callback.ask(
            ThreadCallback,
            [&](MINIDUMP_CALLBACK_INPUT& input)
            {
                input.Thread.ThreadId = thread.id;
                input.Thread.ThreadHandle = GetCurrentThread();
                input.Thread.Context = thread.context;
                input.Thread.SizeOfContext = sizeof(CONTEXT);
                input.Thread.StackBase = base;
                // StackBase is the high end and StackEnd the low end, because the stack grows
                // down.
                input.Thread.StackEnd = start;
            },
            output))
        return thread;
    // The flags come from the output after both callbacks have had their say, so either callback
    // may clear bits.
    thread.writeFlags = output.ThreadWriteFlags;
    thread.included = (thread.writeFlags & ThreadWriteThread) != 0;
    if (thread.included && (thread.writeFlags & ThreadWriteStack) && base > start)
    {
        thread.stack.resize(static_cast<std::size_t>(base - start));
        // A failed read drops the whole stack rather than keeping part of it, and stackStart stays
        // 0.
        if (memory.read(start, thread.stack.data(), thread.stack.size()))
            thread.stackStart = start;
        else
            thread.stack.clear();
    }
    return thread;
}

// Scans the copied stack in 8-byte words. It stops at the first word that falls in [base, base +
// size) of the module.
bool stackPointsInto(const tCapturedThread& thread, const tLoadedModule& module)
{
    for (std::size_t i = 0; i + 8 <= thread.stack.size(); i += 8)
    {
        std::uint64_t word = 0;
        std::memcpy(&word, thread.stack.data() + i, sizeof(word));
        if (word >= module.base && word < module.base + module.size)
            return true;
    }
    return false;
}

// For each loaded module, presets the flags from the dump type, then asks IncludeModuleCallback
// and ModuleCallback. A module is left out on a FALSE from either or when ModuleWriteModule has
// been cleared.
std::vector<tCapturedModule> captureModules(const DumpCallback& callback, MINIDUMP_TYPE type,
                                            const tCapturedThread& thread)
{
    std::vector<tCapturedModule> captured;
    for (tLoadedModule& module : loadedModules())
    {
        MINIDUMP_CALLBACK_OUTPUT output{};
        output.ModuleWriteFlags = ModuleWriteModule | ModuleWriteMiscRecord | ModuleWriteCvRecord;
        if (type & MiniDumpWithDataSegs)
            output.ModuleWriteFlags |= ModuleWriteDataSeg;
        if ((type & MiniDumpScanMemory) && stackPointsInto(thread, module))
            output.ModuleWriteFlags |= ModuleReferencedByMemory;
        if (!callback.ask(
                IncludeModuleCallback,
                [&](MINIDUMP_CALLBACK_INPUT& input)
                { input.IncludeModule.BaseOfImage = module.base; },
                output))
            continue;
        if (!callback.ask(
                ModuleCallback,
                [&](MINIDUMP_CALLBACK_INPUT& input)
                {
                    // The pointer into module.path is valid while the callback runs; the module is
                    // moved only after the callback has returned.
                    input.Module.FullPath = module.path.c_str();
                    input.Module.BaseOfImage = module.base;
                    input.Module.SizeOfImage = static_cast<ULONG>(module.size);
                },
                output))
            continue;
        if (!(output.ModuleWriteFlags & ModuleWriteModule))
            continue;
        captured.push_back(tCapturedModule{std::move(module), output.ModuleWriteFlags});
    }
    return captured;
}

// Ignores an empty or reversed range, for example one whose end wrapped past zero. A range with
// any unreadable byte is dropped entirely.
void addRange(std::vector<tRange>& ranges, const ProcessMemoryReader& memory, std::uint64_t start,
              std::uint64_t end)
{
    if (end <= start)
        return;
    tRange range{start, std::vector<unsigned char>(static_cast<std::size_t>(end - start))};
    if (memory.read(start, range.bytes.data(), range.bytes.size()))
        ranges.push_back(std::move(range));
}

// The windows around the stack's words that point at readable memory, merged, without the
// stack itself.
std::vector<std::pair<std::uint64_t, std::uint64_t>>
referencedWindows(const tCapturedThread& thread, const std::vector<tMemoryRegion>& regions)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> windows;
    // With an empty stack the loop below does not run and no windows result.
    const std::uint64_t stackEnd = thread.stackStart + thread.stack.size();
    for (std::size_t i = 0; i + 8 <= thread.stack.size(); i += 8)
    {
        std::uint64_t word = 0;
        std::memcpy(&word, thread.stack.data() + i, sizeof(word));
        // Words below the window size would make the window's start wrap. Words inside the copied
        // stack point at bytes already in the dump.
        if (word < kReferencedWindow || (word >= thread.stackStart && word < stackEnd))
            continue;
        // The window, cut to the mapping that holds the word.
        const tMemoryRegion* region = regionHolding(regions, word);
        if (!region)
            continue;
        // Both ends are aligned to 8 bytes and cut to the word's region. For example, the word
        // 0x50001234 gives start 0x500011B0 and end 0x500012B8, which is 264 bytes.
        const std::uint64_t start =
            std::max(region->start, (word - kReferencedWindow) & ~std::uint64_t(7));
        const std::uint64_t end =
            std::min(region->end, ((word + kReferencedWindow) & ~std::uint64_t(7)) + 8);
        windows.emplace_back(start, end);
    }
    // Sorting by start lets a single pass merge overlapping windows.
    std::sort(windows.begin(), windows.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
    for (const auto& window : windows)
    {
        // Windows that overlap or touch are joined: [0x100,0x208) and [0x200,0x308) become
        // [0x100,0x308).
        if (!merged.empty() && window.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, window.second);
        else
            merged.push_back(window);
        // Merging never grows the list, so only a new distinct window can pass the cap. That
        // window is removed and the scan ends, which keeps the lowest 1024 ranges.
        if (merged.size() > kMostReferencedRanges)
        {
            merged.pop_back();
            break;
        }
    }
    return merged;
}

// The architecture comes from the build target. On x86-64, the family and model come from CPUID
// leaf 1.
MINIDUMP_SYSTEM_INFO systemInfo()
{
    MINIDUMP_SYSTEM_INFO info{};
#if defined(__x86_64__)
    info.ProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx))
    {
        // For example, eax 0x000906EA gives family 6 and base model 0xE. The extended model 9
        // makes the model 0x9E, so the level is 6 and the revision is 0x9E0A.
        unsigned int family = (eax >> 8) & 0xF;
        unsigned int model = (eax >> 4) & 0xF;
        // The extended family is added only when the base family is 0xF. The extended model counts
        // from family 6 upward, which includes the raised 0xF families.
        if (family == 0xF)
            family += (eax >> 20) & 0xFF;
        if (family >= 6)
            model |= ((eax >> 16) & 0xF) << 4;
        info.ProcessorLevel = static_cast<WORD>(family);
        info.ProcessorRevision = static_cast<WORD>((model << 8) | (eax & 0xF));
    }
#elif defined(__aarch64__)
    info.ProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
#else
    info.ProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure, which becomes 1. Counts above 255 become 255, because the field
    // is one byte.
    info.NumberOfProcessors = static_cast<BYTE>(std::clamp(processors, 1L, 255L));
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version));
    info.ProductType = version.wProductType;
    info.MajorVersion = version.dwMajorVersion;
    info.MinorVersion = version.dwMinorVersion;
    info.BuildNumber = version.dwBuildNumber;
    info.PlatformId = version.dwPlatformId;
    info.SuiteMask = version.wSuiteMask;
    return info;
}

MINIDUMP_EXCEPTION exceptionOf(const EXCEPTION_RECORD& record)
{
    MINIDUMP_EXCEPTION exception{};
    exception.ExceptionCode = record.ExceptionCode;
    exception.ExceptionFlags = record.ExceptionFlags;
    // The nested record and the address are stored as pointer values; neither is followed.
    exception.ExceptionRecord = reinterpret_cast<ULONGLONG>(record.ExceptionRecord);
    exception.ExceptionAddress = reinterpret_cast<ULONGLONG>(record.ExceptionAddress);
    // Clamping the count keeps the copy inside both parameter arrays.
    exception.NumberParameters =
        std::min<DWORD>(record.NumberParameters, EXCEPTION_MAXIMUM_PARAMETERS);
    for (DWORD i = 0; i < exception.NumberParameters; ++i)
        exception.ExceptionInformation[i] = record.ExceptionInformation[i];
    return exception;
}

// Collects one directory entry for each stream as it is appended. The writer turns file offsets
// into RVAs.
class DumpBuilder
{
public:
    DumpBuilder(DumpFileWriter& file) : m_file(file) {}

    void addStream(ULONG type, std::uint64_t offset, std::uint64_t size)
    {
        MINIDUMP_DIRECTORY entry{};
        entry.StreamType = type;
        entry.Location.Rva = m_file.rva(offset);
        // DataSize is 32 bits, so larger sizes are stored as 0xFFFFFFFF.
        entry.Location.DataSize = static_cast<ULONG>(std::min<std::uint64_t>(size, 0xFFFFFFFFu));
        m_arrDirectory.push_back(entry);
    }
    const std::vector<MINIDUMP_DIRECTORY>& directory() const { return m_arrDirectory; }

private:
    DumpFileWriter& m_file;
    std::vector<MINIDUMP_DIRECTORY> m_arrDirectory;
};

// The most streams a dump has: five of its own, the memory list, and the caller's.
constexpr ULONG kOwnStreams = 6;
} // namespace

// Dumps only the calling process. All capture happens before anything is written. Room for the
// header and directory is then reserved, the streams are appended, and the directory and header
// are filled in last.
BOOL MiniDumpWriteDump(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE dumpType,
                       const MINIDUMP_EXCEPTION_INFORMATION* exceptionParam,
                       const MINIDUMP_USER_STREAM_INFORMATION* userStreamParam,
                       const MINIDUMP_CALLBACK_INFORMATION* callbackParam)
{
    // Rejects any other process, and a user-stream count that comes with no array.
    if (process != GetCurrentProcess() || processId != GetCurrentProcessId() ||
        (userStreamParam && userStreamParam->UserStreamCount && !userStreamParam->UserStreamArray))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The handle must name a FileObject; any other kind fails with ERROR_INVALID_HANDLE.
    const std::shared_ptr<FileObject> target = referenceHandleAs<FileObject>(file);
    if (!target)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }

    const DumpCallback callback(callbackParam);
    const ProcessMemoryReader memory;
    // The thread comes first because the module scan (MiniDumpScanMemory) and the referenced
    // windows both read its stack bytes.
    const tCapturedThread thread = captureThread(callback, memory);
    const std::vector<tCapturedModule> modules = captureModules(callback, dumpType, thread);
    const std::vector<tMemoryRegion> regions = readableRegions();
    const bool fullMemory = (dumpType & MiniDumpWithFullMemory) != 0;

    // The memory list: the ranges besides the stack, which has a place of its own.
    std::vector<tRange> ranges;
    // A full-memory dump writes every resident page in its own list further on, so none of these
    // ranges are gathered for it.
    if (!fullMemory)
    {
        if (dumpType & MiniDumpWithIndirectlyReferencedMemory)
        {
            for (const auto& [start, end] : referencedWindows(thread, regions))
                addRange(ranges, memory, start, end);
        }
        if (dumpType & MiniDumpWithDataSegs)
        {
            for (const tCapturedModule& captured : modules)
            {
                if (!(captured.writeFlags & ModuleWriteDataSeg))
                    continue;
                for (const auto& segment : captured.module.writableSegments)
                    addRange(ranges, memory, segment.start, segment.end);
            }
        }
        // Asks for memory until the callback answers FALSE or a zero size, at most 4096 times.
        for (int asked = 0; callback.present() && asked < 4096; ++asked)
        {
            MINIDUMP_CALLBACK_OUTPUT output{};
            if (!callback.ask(
                    MemoryCallback, [](MINIDUMP_CALLBACK_INPUT&) {}, output) ||
                output.MemorySize == 0)
                break;
            // output is fresh on each pass, so the base and size are zero unless the callback set
            // them.
            addRange(ranges, memory, output.MemoryBase, output.MemoryBase + output.MemorySize);
        }
    }

    const ULONG userStreams = userStreamParam ? userStreamParam->UserStreamCount : 0;
    // The directory has room for every stream that could be written; the header counts only the
    // streams actually added.
    const ULONG streamSlots = kOwnStreams + userStreams;
    DumpFileWriter writer(target->fd());
    DumpBuilder builder(writer);
    // The header and directory are reserved at the front so their offsets are known now. writeAt
    // fills them in once every stream has its place.
    const std::uint64_t headerOffset = writer.reserve(sizeof(MINIDUMP_HEADER));
    const std::uint64_t directoryOffset = writer.reserve(streamSlots * sizeof(MINIDUMP_DIRECTORY));

    // System information, with the (empty) service-pack text.
    MINIDUMP_SYSTEM_INFO system = systemInfo();
    system.CSDVersionRva = writer.rva(writer.appendString(u""));
    builder.addStream(SystemInfoStream, writer.append(&system, sizeof(system)), sizeof(system));

    // The thread: its registers, its stack, and its entry.
    std::vector<MINIDUMP_THREAD> threads;
    MINIDUMP_MEMORY_DESCRIPTOR stackDescriptor{};
    MINIDUMP_LOCATION_DESCRIPTOR threadContext{};
    if (thread.included)
    {
        MINIDUMP_THREAD entry{};
        entry.ThreadId = thread.id;
        entry.PriorityClass = 0x20; // NORMAL_PRIORITY_CLASS
        // GetThreadPriority's result is stored as it is, cast to ULONG.
        entry.Priority = static_cast<ULONG>(GetThreadPriority(GetCurrentThread()));
        if (thread.writeFlags & ThreadWriteContext)
        {
            // The context is written only when ThreadWriteContext survived the callbacks.
            // Otherwise the entry's context location stays zero.
            threadContext.Rva = writer.rva(writer.append(&thread.context, sizeof(CONTEXT)));
            threadContext.DataSize = sizeof(CONTEXT);
        }
        if (!thread.stack.empty())
        {
            stackDescriptor.StartOfMemoryRange = thread.stackStart;
            stackDescriptor.Memory.Rva =
                writer.rva(writer.append(thread.stack.data(), thread.stack.size()));
            stackDescriptor.Memory.DataSize = static_cast<ULONG>(thread.stack.size());
        }
        entry.Stack = stackDescriptor;
        entry.ThreadContext = threadContext;
        threads.push_back(entry);
    }
    {
        const ULONG count = static_cast<ULONG>(threads.size());
        // The entries follow the count directly, with no gap, which gives the list the layout of a
        // count followed by an array.
        const std::uint64_t offset = writer.append(&count, sizeof(count));
        if (!threads.empty())
            writer.appendUnaligned(threads.data(), threads.size() * sizeof(MINIDUMP_THREAD));
        builder.addStream(ThreadListStream, offset,
                          sizeof(count) + threads.size() * sizeof(MINIDUMP_THREAD));
    }

    // The modules, their names first.
    {
        std::vector<MINIDUMP_MODULE> entries;
        for (const tCapturedModule& captured : modules)
        {
            MINIDUMP_MODULE entry{};
            entry.BaseOfImage = captured.module.base;
            entry.SizeOfImage = static_cast<ULONG>(captured.module.size);
            // Every name is appended before the list, so the count and the entries form one
            // contiguous run.
            entry.ModuleNameRva = writer.rva(writer.appendString(captured.module.path));
            entries.push_back(entry);
        }
        const ULONG count = static_cast<ULONG>(entries.size());
        const std::uint64_t offset = writer.append(&count, sizeof(count));
        if (!entries.empty())
            writer.appendUnaligned(entries.data(), entries.size() * sizeof(MINIDUMP_MODULE));
        builder.addStream(ModuleListStream, offset,
                          sizeof(count) + entries.size() * sizeof(MINIDUMP_MODULE));
    }

    // The exception, with the registers at the exception where the caller has them.
    if (exceptionParam && exceptionParam->ExceptionPointers &&
        exceptionParam->ExceptionPointers->ExceptionRecord)
    {
        MINIDUMP_EXCEPTION_STREAM stream{};
        // The caller's thread id is stored as given; it is not matched against the captured
        // thread.
        stream.ThreadId = exceptionParam->ThreadId;
        stream.ExceptionRecord = exceptionOf(*exceptionParam->ExceptionPointers->ExceptionRecord);
        if (const CONTEXT* context = exceptionParam->ExceptionPointers->ContextRecord)
        {
            stream.ThreadContext.Rva = writer.rva(writer.append(context, sizeof(CONTEXT)));
            stream.ThreadContext.DataSize = sizeof(CONTEXT);
        }
        else
        {
            // Without the caller's registers, the stream shares the captured thread's context
            // location. That location is zero if ThreadWriteContext was cleared.
            stream.ThreadContext = threadContext;
        }
        builder.addStream(ExceptionStream, writer.append(&stream, sizeof(stream)), sizeof(stream));
    }

    for (ULONG i = 0; i < userStreams; ++i)
    {
        const MINIDUMP_USER_STREAM& user = userStreamParam->UserStreamArray[i];
        // A null buffer with a nonzero size is skipped. A zero size gives an empty stream.
        if (!user.Buffer && user.BufferSize)
            continue;
        builder.addStream(user.Type, writer.append(user.Buffer, user.BufferSize), user.BufferSize);
    }

    if (!fullMemory)
    {
        // The stack's entry names the bytes written with the thread.
        std::vector<MINIDUMP_MEMORY_DESCRIPTOR> descriptors;
        // The stack's descriptor points at the bytes already written with the thread, so they are
        // not written twice.
        if (stackDescriptor.Memory.DataSize)
            descriptors.push_back(stackDescriptor);
        for (const tRange& range : ranges)
        {
            MINIDUMP_MEMORY_DESCRIPTOR descriptor{};
            descriptor.StartOfMemoryRange = range.start;
            descriptor.Memory.Rva =
                writer.rva(writer.append(range.bytes.data(), range.bytes.size()));
            descriptor.Memory.DataSize = static_cast<ULONG>(range.bytes.size());
            descriptors.push_back(descriptor);
        }
        const ULONG count = static_cast<ULONG>(descriptors.size());
        const std::uint64_t offset = writer.append(&count, sizeof(count));
        if (!descriptors.empty())
            writer.appendUnaligned(descriptors.data(),
                                   descriptors.size() * sizeof(MINIDUMP_MEMORY_DESCRIPTOR));
        builder.addStream(MemoryListStream, offset,
                          sizeof(count) + descriptors.size() * sizeof(MINIDUMP_MEMORY_DESCRIPTOR));
    }
    else
    {
        // Every resident readable page, the bytes one run after the list, at the file's end.
        std::vector<MINIDUMP_MEMORY_DESCRIPTOR64> descriptors;
        for (const tMemoryRegion& region : regions)
        {
            for (const tMemoryRegion& resident : residentRanges(region))
                descriptors.push_back({resident.start, resident.end - resident.start});
        }
        // The list is two ULONGLONGs (count and base RVA) followed by the descriptors. It is
        // reserved now because the count of readable ranges is known only after reading.
        const std::uint64_t listSize =
            2 * sizeof(ULONGLONG) + descriptors.size() * sizeof(MINIDUMP_MEMORY_DESCRIPTOR64);
        const std::uint64_t listOffset = writer.reserve(static_cast<std::size_t>(listSize));
        // The first range's bytes begin here, and each kept range follows the previous one with no
        // gap. A reader finds a range by adding up the sizes listed before it.
        const std::uint64_t baseRva = writer.end();
        std::vector<MINIDUMP_MEMORY_DESCRIPTOR64> written;
        std::vector<unsigned char> buffer;
        for (const MINIDUMP_MEMORY_DESCRIPTOR64& descriptor : descriptors)
        {
            // A page that went away since the list was read is left out.
            buffer.resize(static_cast<std::size_t>(descriptor.DataSize));
            if (!memory.read(descriptor.StartOfMemoryRange, buffer.data(), buffer.size()))
                continue;
            writer.appendUnaligned(buffer.data(), buffer.size());
            written.push_back(descriptor);
        }
        // The head is written after the loop because only then is the count of written ranges
        // known.
        const ULONGLONG head[2] = {written.size(), baseRva};
        writer.writeAt(listOffset, head, sizeof(head));
        if (!written.empty())
            writer.writeAt(listOffset + sizeof(head), written.data(),
                           written.size() * sizeof(MINIDUMP_MEMORY_DESCRIPTOR64));
        builder.addStream(Memory64ListStream, listOffset,
                          sizeof(head) + written.size() * sizeof(MINIDUMP_MEMORY_DESCRIPTOR64));
    }

    // The directory and the header, now that every stream has its place.
    const std::vector<MINIDUMP_DIRECTORY>& directory = builder.directory();
    writer.writeAt(directoryOffset, directory.data(),
                   directory.size() * sizeof(MINIDUMP_DIRECTORY));
    MINIDUMP_HEADER header{};
    header.Signature = MINIDUMP_SIGNATURE;
    header.Version = MINIDUMP_VERSION;
    header.NumberOfStreams = static_cast<ULONG>(directory.size());
    header.StreamDirectoryRva = writer.rva(directoryOffset);
    // The time is truncated to 32 bits.
    header.TimeDateStamp = static_cast<ULONG>(std::time(nullptr));
    header.Flags = dumpType;
    writer.writeAt(headerOffset, &header, sizeof(header));
    // Any write failure along the way is reported only here, with the writer's error as the last
    // error.
    if (writer.failed())
    {
        SetLastError(writer.error());
        return FALSE;
    }
    return TRUE;
}
