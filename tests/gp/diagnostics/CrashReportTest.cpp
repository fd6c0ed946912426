// The crash report of the exception filter: taken once per arming, by the first of several
// crashing threads, with the dumps its kind bits ask for and one error box; never for an
// invalid handle and never while unarmed.

#include "testsupport/TempFolder.h"

#include "MiniDumpReader.h"

#include "qx/gp/CrashReport.h"
#include "qx/gp/ExceptionFilter.h"

#include "win/MessageBox.h"
#include "win/Threads.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using namespace QX::GP;
using QXTest::MiniDumpReader;
using QXTest::TempFolder;

// Two different codes are needed so that the dump shows which of two crashing threads took the
// report.
constexpr DWORD kAccessViolation = STATUS_ACCESS_VIOLATION;
constexpr DWORD kLanguageException = 0xE06D7363u;

// The sink records boxes under a lock because several crashing threads may reach it at once, and
// it answers each box with IDOK.
class CrashReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qxwin::setMessageBoxSink(
            [this](const qxwin::MessageBoxCall& call)
            {
                std::lock_guard guard(m_lock);
                m_boxes.push_back(call);
                return IDOK;
            });
    }
    void TearDown() override
    {
        // Disarming here means the next test starts from the unarmed state, whatever this test
        // left behind.
        disarmCrashReport();
        qxwin::setMessageBoxSink(nullptr);
    }

    void arm(u32 kinds)
    {
        // Passes the kind bits, the two dump paths inside the temporary folder, and the box's text
        // and caption.
        armCrashReport(kinds, m_folder.windows("small.dmp"), m_folder.windows("full.dmp"),
                       u"The program has stopped.", u"Crash");
    }
    bool exists(const char* name) const { return std::filesystem::exists(m_folder.native(name)); }
    void removeDumps() const
    {
        std::filesystem::remove(m_folder.native("small.dmp"));
        std::filesystem::remove(m_folder.native("full.dmp"));
    }

    TempFolder m_folder{u'R'};
    std::mutex m_lock;
    std::vector<qxwin::MessageBoxCall> m_boxes;
};

// A crash on this thread: the exception carries the address of a marked heap block, which the
// frame also keeps in a stack slot (so a dump that follows the stack's pointers finds it).
struct tCrash
{
    DWORD code;
    // threadId, marker and block are filled in by crashHere; result stays -1 until the filter has
    // returned.
    DWORD threadId = 0;
    std::array<unsigned char, 64> marker{};
    const void* block = nullptr;
    int result = -1;
};

// noinline keeps crashHere as a frame of its own with a real address in the program module, which
// the exception record and the module list are checked against.
__attribute__((noinline, no_sanitize("address"))) void crashHere(tCrash& crash)
{
    auto* block = new unsigned char[64];
    // Byte i is the low byte of code + 7·i; for example byte 2 is the code plus 14, truncated to a
    // byte. Crashes with different codes therefore fill different patterns.
    for (std::size_t i = 0; i < 64; ++i)
        block[i] = static_cast<unsigned char>(crash.code + i * 7);
    // A volatile pointer held in a volatile slot keeps the block's address in the frame across the
    // filter call, so a dump that follows pointers from the stack can reach the block.
    volatile unsigned char* volatile onTheStack = block;
    std::copy_n(block, 64, crash.marker.begin());
    crash.block = block;
    crash.threadId = GetCurrentThreadId();

    // A synthetic record is built: its address is crashHere and its second parameter is the block,
    // so the dump's exception stream can be checked field by field.
    EXCEPTION_RECORD record{};
    record.ExceptionCode = crash.code;
    record.ExceptionFlags = 1;
    record.ExceptionAddress = reinterpret_cast<void*>(&crashHere);
    record.NumberParameters = 2;
    record.ExceptionInformation[0] = 1;
    record.ExceptionInformation[1] = reinterpret_cast<std::uintptr_t>(block);
    EXCEPTION_POINTERS pointers{&record, nullptr};
    // The filter is called directly rather than through a real fault, so the thread goes on
    // afterwards and the filter's answer can be checked.
    crash.result = unhandledExceptionFilter(&pointers);
    // The block is freed only after the filter returns, so it is still alive while the dumps are
    // being written.
    delete[] onTheStack;
}

// What every dump of a crash holds, read back from the file.
void expectDumpOf(const MiniDumpReader& dump, ULONGLONG type, const tCrash& crash)
{
    ASSERT_TRUE(dump.valid());
    EXPECT_EQ(dump.header().Signature, 0x504D444Du);
    EXPECT_EQ(dump.header().Version & 0xFFFF, MINIDUMP_VERSION);
    // The header flags must equal the dump type that was asked for, and the stream directory must
    // follow the header directly.
    EXPECT_EQ(dump.header().Flags, type);
    EXPECT_EQ(dump.header().StreamDirectoryRva, sizeof(MINIDUMP_HEADER));

    MINIDUMP_SYSTEM_INFO system{};
    ASSERT_TRUE(dump.stream(SystemInfoStream));
    ASSERT_TRUE(dump.read(dump.stream(SystemInfoStream)->Rva, system));
    EXPECT_EQ(system.MajorVersion, 10u);
    EXPECT_EQ(system.PlatformId, 2u);
    EXPECT_GE(system.NumberOfProcessors, 1u);
    EXPECT_EQ(dump.string(system.CSDVersionRva), std::u16string());

    const auto threads = dump.list<MINIDUMP_THREAD>(ThreadListStream);
    ASSERT_TRUE(threads);
    // Exactly one thread is listed: the thread that took the report, not the other crashing thread
    // and not the test's main thread.
    ASSERT_EQ(threads->size(), 1u);
    const MINIDUMP_THREAD& thread = threads->front();
    EXPECT_EQ(thread.ThreadId, crash.threadId);
    ASSERT_EQ(thread.ThreadContext.DataSize, sizeof(CONTEXT));
    CONTEXT context{};
    ASSERT_TRUE(dump.read(thread.ThreadContext.Rva, context));
    // The saved stack pointer must lie inside the captured stack range, and the range's bytes must
    // lie inside the file.
    EXPECT_GE(context.Rsp, thread.Stack.StartOfMemoryRange);
    EXPECT_LT(context.Rsp, thread.Stack.StartOfMemoryRange + thread.Stack.Memory.DataSize);
    EXPECT_TRUE(dump.inside(thread.Stack.Memory.Rva, thread.Stack.Memory.DataSize));

    const auto modules = dump.list<MINIDUMP_MODULE>(ModuleListStream);
    ASSERT_TRUE(modules);
    bool foundProgram = false;
    // The module whose name ends in gp_diagnostics_tests must contain crashHere; if several names
    // match, only the last one decides.
    for (const MINIDUMP_MODULE& module : *modules)
    {
        const auto name = dump.string(module.ModuleNameRva);
        ASSERT_TRUE(name);
        if (name->ends_with(u"\\gp_diagnostics_tests"))
            foundProgram =
                reinterpret_cast<ULONGLONG>(&crashHere) >= module.BaseOfImage &&
                reinterpret_cast<ULONGLONG>(&crashHere) < module.BaseOfImage + module.SizeOfImage;
    }
    EXPECT_TRUE(foundProgram);

    ASSERT_TRUE(dump.stream(ExceptionStream));
    MINIDUMP_EXCEPTION_STREAM exception{};
    ASSERT_EQ(dump.stream(ExceptionStream)->DataSize, sizeof(exception));
    ASSERT_TRUE(dump.read(dump.stream(ExceptionStream)->Rva, exception));
    EXPECT_EQ(exception.ThreadId, crash.threadId);
    EXPECT_EQ(exception.ExceptionRecord.ExceptionCode, crash.code);
    EXPECT_EQ(exception.ExceptionRecord.ExceptionFlags, 1u);
    EXPECT_EQ(exception.ExceptionRecord.ExceptionAddress, reinterpret_cast<ULONGLONG>(&crashHere));
    EXPECT_EQ(exception.ExceptionRecord.NumberParameters, 2u);
    EXPECT_EQ(exception.ExceptionRecord.ExceptionInformation[1],
              reinterpret_cast<ULONGLONG>(crash.block));
    EXPECT_EQ(exception.ThreadContext.DataSize, sizeof(CONTEXT));
}

// The marked block, looked up through the dump's memory lists.
std::vector<unsigned char> memoryAt(const MiniDumpReader& dump, const void* address,
                                    std::size_t size)
{
    // The 32-bit memory list is searched first, where each range points to its own bytes. Then the
    // 64-bit list is searched, where all the ranges' bytes lie one after another. An empty result
    // means no single range holds the whole block.
    const ULONGLONG wanted = reinterpret_cast<ULONGLONG>(address);
    if (const auto ranges = dump.list<MINIDUMP_MEMORY_DESCRIPTOR>(MemoryListStream))
    {
        for (const MINIDUMP_MEMORY_DESCRIPTOR& range : *ranges)
        {
            // The whole block must fit inside one range, so a block that spans two adjacent ranges
            // is not found.
            if (wanted >= range.StartOfMemoryRange &&
                wanted + size <= range.StartOfMemoryRange + range.Memory.DataSize)
            {
                const auto bytes = dump.bytes(range.Memory);
                const std::size_t at = static_cast<std::size_t>(wanted - range.StartOfMemoryRange);
                return std::vector<unsigned char>(bytes->begin() + at, bytes->begin() + at + size);
            }
        }
    }
    if (const auto location = dump.stream(Memory64ListStream))
    {
        // The list starts with a 16-byte head, the range count and then the offset of the first
        // range's bytes. Each 16-byte descriptor follows the head.
        ULONGLONG head[2] = {};
        dump.read(location->Rva, head);
        ULONGLONG offset = head[1];
        for (ULONGLONG i = 0; i < head[0]; ++i)
        {
            MINIDUMP_MEMORY_DESCRIPTOR64 range{};
            dump.read(location->Rva + 16 + i * 16, range);
            if (wanted >= range.StartOfMemoryRange &&
                wanted + size <= range.StartOfMemoryRange + range.DataSize &&
                dump.inside(offset, range.DataSize))
            {
                const std::size_t at =
                    static_cast<std::size_t>(offset + wanted - range.StartOfMemoryRange);
                return std::vector<unsigned char>(dump.raw().begin() + at,
                                                  dump.raw().begin() + at + size);
            }
            // The bytes are contiguous, so each range's size moves the offset to the next range's
            // bytes. For example, a base of 0x1000 and a first range of 0x200 bytes put the second
            // range's bytes at 0x1200.
            offset += range.DataSize;
        }
    }
    return {};
}

TEST_F(CrashReportTest, TwoThreadsCrashingAtOnceTakeOneReportWithBothDumps)
{
    arm(eCrashDumpKind_Small | eCrashDumpKind_Full);
    tCrash crashes[2] = {{kAccessViolation}, {kLanguageException}};
    // The latch releases both threads together, so their calls to the filter overlap.
    std::latch start(2);
    auto crashAfterTheOther = [&start](tCrash& crash)
    {
        start.arrive_and_wait();
        crashHere(crash);
    };
    std::thread first(crashAfterTheOther, std::ref(crashes[0]));
    std::thread second(crashAfterTheOther, std::ref(crashes[1]));
    first.join();
    second.join();

    EXPECT_EQ(crashes[0].result, EXCEPTION_CONTINUE_SEARCH);
    EXPECT_EQ(crashes[1].result, EXCEPTION_CONTINUE_SEARCH);
    // The test expects state 2 once a report has been taken; the other tests expect 1 while armed
    // with no report and 0 when unarmed.
    EXPECT_EQ(getCrashReportState(), 2u);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, u"The program has stopped.");
    EXPECT_EQ(m_boxes[0].caption, u"Crash");
    // There is only one box, even though two threads crashed, and it uses MB_SYSTEMMODAL |
    // MB_ICONERROR.
    EXPECT_EQ(m_boxes[0].type, MB_SYSTEMMODAL | MB_ICONERROR);

    const MiniDumpReader small(m_folder.native("small.dmp"));
    const MiniDumpReader full(m_folder.native("full.dmp"));
    ASSERT_TRUE(small.valid());
    ASSERT_TRUE(full.valid());
    // Both files come from the one thread that took the report.
    MINIDUMP_EXCEPTION_STREAM taken{};
    ASSERT_TRUE(small.stream(ExceptionStream));
    ASSERT_TRUE(small.read(small.stream(ExceptionStream)->Rva, taken));
    // The two codes differ, so the code in the small dump shows which thread took the report, and
    // both dumps are checked against that thread.
    const tCrash& reporter =
        taken.ExceptionRecord.ExceptionCode == kAccessViolation ? crashes[0] : crashes[1];
    {
        SCOPED_TRACE("kind 1");
        expectDumpOf(small, 0x50, reporter);
    }
    {
        SCOPED_TRACE("kind 2");
        expectDumpOf(full, 0x127, reporter);
    }
    // The small dump holds its memory in the 32-bit list only, and the full dump in the 64-bit
    // list only.
    EXPECT_TRUE(small.stream(MemoryListStream));
    EXPECT_FALSE(small.stream(Memory64ListStream));
    EXPECT_TRUE(full.stream(Memory64ListStream));
    EXPECT_FALSE(full.stream(MemoryListStream));
    // The small dump follows the stack's pointer to the marked block; the full one has it too.
    const std::vector<unsigned char> marker(reporter.marker.begin(), reporter.marker.end());
    EXPECT_EQ(memoryAt(small, reporter.block, marker.size()), marker);
    EXPECT_EQ(memoryAt(full, reporter.block, marker.size()), marker);
}

TEST_F(CrashReportTest, TheKindBitsChooseTheDumps)
{
    struct tCase
    {
        u32 kinds;
        bool small;
        bool full;
    };
    // Bit 1 asks for the small dump and bit 2 for the full one. Kinds 0 writes no dump but still
    // shows one box.
    const tCase cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.kinds);
        // Arming again after the last case's report starts a fresh round, so old files and boxes
        // are cleared first.
        removeDumps();
        m_boxes.clear();
        arm(c.kinds);
        tCrash crash{kAccessViolation};
        crashHere(crash);
        EXPECT_EQ(crash.result, EXCEPTION_CONTINUE_SEARCH);
        EXPECT_EQ(m_boxes.size(), 1u);
        ASSERT_EQ(exists("small.dmp"), c.small);
        ASSERT_EQ(exists("full.dmp"), c.full);
        if (c.small)
        {
            EXPECT_EQ(MiniDumpReader(m_folder.native("small.dmp")).header().Flags, 0x50u);
        }
        if (c.full)
        {
            EXPECT_EQ(MiniDumpReader(m_folder.native("full.dmp")).header().Flags, 0x127u);
        }
    }
}

TEST_F(CrashReportTest, OneReportPerArming)
{
    arm(eCrashDumpKind_Small);
    tCrash first{kAccessViolation};
    crashHere(first);
    ASSERT_TRUE(exists("small.dmp"));
    removeDumps();
    tCrash second{kLanguageException};
    // The second crash under the same arming writes no dump and shows no box, yet it is still
    // passed on.
    crashHere(second);
    EXPECT_EQ(second.result, EXCEPTION_CONTINUE_SEARCH);
    EXPECT_FALSE(exists("small.dmp"));
    EXPECT_EQ(m_boxes.size(), 1u);
}

TEST_F(CrashReportTest, AnInvalidHandleIsPassedOnWithoutAReport)
{
    arm(eCrashDumpKind_Small);
    tCrash invalidHandle{STATUS_INVALID_HANDLE};
    crashHere(invalidHandle);
    EXPECT_EQ(invalidHandle.result, EXCEPTION_CONTINUE_SEARCH);
    EXPECT_FALSE(exists("small.dmp"));
    EXPECT_TRUE(m_boxes.empty());
    // Still armed: the next crash is reported.
    EXPECT_EQ(getCrashReportState(), 1u);
    tCrash crash{kAccessViolation};
    crashHere(crash);
    EXPECT_TRUE(exists("small.dmp"));
    EXPECT_EQ(m_boxes.size(), 1u);
}

TEST_F(CrashReportTest, UnarmedNothingIsWritten)
{
    arm(eCrashDumpKind_Small | eCrashDumpKind_Full);
    disarmCrashReport();
    // While unarmed, none of the codes, including the invalid handle, writes anything, and the
    // state stays at 0.
    for (DWORD code : {kAccessViolation, kLanguageException, STATUS_INVALID_HANDLE})
    {
        tCrash crash{code};
        crashHere(crash);
        EXPECT_EQ(crash.result, EXCEPTION_CONTINUE_SEARCH);
    }
    EXPECT_FALSE(exists("small.dmp"));
    EXPECT_FALSE(exists("full.dmp"));
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(getCrashReportState(), 0u);
}
} // namespace
