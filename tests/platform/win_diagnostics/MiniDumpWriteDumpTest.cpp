// MiniDumpWriteDump: how the callback is asked and what its answers change, the caller's user
// streams and exception context, data segments, and the arguments it refuses.
#include "testsupport/TempFolder.h"

#include "MiniDumpReader.h"

#include "win/Errors.h"
#include "win/Files.h"
#include "win/Handles.h"
#include "win/MiniDump.h"
#include "win/Process.h"
#include "win/Synch.h"
#include "win/Threads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace
{
using QXTest::MiniDumpReader;
using QXTest::TempFolder;

// A writable global of known bytes, for the data-segment and memory-callback cases.
unsigned char g_marker[256] = {'q', 'x', 'm', 'a', 'r', 'k'};

using tAnswer = std::function<BOOL(MINIDUMP_CALLBACK_INPUT&, MINIDUMP_CALLBACK_OUTPUT&)>;

// Adapts the callback signature to a std::function: dump() passes the tAnswer as the callback
// parameter, and it only builds MINIDUMP_CALLBACK_INFORMATION when a callback exists, so parameter
// is never null here.
BOOL answer(PVOID parameter, MINIDUMP_CALLBACK_INPUT* input, MINIDUMP_CALLBACK_OUTPUT* output)
{
    return (*static_cast<tAnswer*>(parameter))(*input, *output);
}

class MiniDumpWriteDumpTest : public ::testing::Test
{
protected:
    // Fills bytes 6 to 255 with i*13 cut to a byte after the "qxmark" prefix. For example, byte 20
    // becomes 260 mod 256 = 4. Every test starts from the same known, mostly non-zero contents.
    void SetUp() override
    {
        for (std::size_t i = 6; i < sizeof(g_marker); ++i)
            g_marker[i] = static_cast<unsigned char>(i * 13);
    }

    // Writes a dump to dump.dmp and reads it back.
    MiniDumpReader dump(MINIDUMP_TYPE type, tAnswer* callback = nullptr,
                        const MINIDUMP_EXCEPTION_INFORMATION* exception = nullptr,
                        const MINIDUMP_USER_STREAM_INFORMATION* user = nullptr)
    {
        HANDLE file =
            CreateFileW(m_folder.windows("dump.dmp").c_str(), GENERIC_WRITE, 0, nullptr,
                        CREATE_ALWAYS, FILE_FLAG_WRITE_THROUGH | FILE_ATTRIBUTE_NORMAL, nullptr);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        // Pairs the trampoline with the test's callback. It is only handed to MiniDumpWriteDump
        // when a callback was given, so dumps without one get a null pointer.
        MINIDUMP_CALLBACK_INFORMATION information{&answer, callback};
        EXPECT_TRUE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, type,
                                      exception, user, callback ? &information : nullptr));
        // The handle is closed before MiniDumpReader opens the file by its native path, so the
        // reader sees the finished dump.
        CloseHandle(file);
        return MiniDumpReader(m_folder.native("dump.dmp"));
    }

    // True only if one memory range holds all 256 bytes of g_marker with matching contents. For
    // example, a range at 0x1000 of 0x200 bytes covers a marker at 0x1100, since 0x1100 + 0x100 <=
    // 0x1200, and the comparison starts 0x100 into that range's bytes.
    bool holdsMarker(const MiniDumpReader& reader)
    {
        const auto ranges = reader.list<MINIDUMP_MEMORY_DESCRIPTOR>(MemoryListStream);
        const ULONGLONG wanted = reinterpret_cast<ULONGLONG>(g_marker);
        // A dump without a memory list is searched as an empty list and so yields false.
        for (const MINIDUMP_MEMORY_DESCRIPTOR& range : ranges.value_or(decltype(*ranges){}))
        {
            if (wanted < range.StartOfMemoryRange ||
                wanted + sizeof(g_marker) > range.StartOfMemoryRange + range.Memory.DataSize)
                continue;
            // A range whose bytes cannot be read is skipped rather than failing the search.
            const auto bytes = reader.bytes(range.Memory);
            if (bytes && std::memcmp(bytes->data() + (wanted - range.StartOfMemoryRange), g_marker,
                                     sizeof(g_marker)) == 0)
                return true;
        }
        return false;
    }

    TempFolder m_folder{u'M'};
};

TEST_F(MiniDumpWriteDumpTest, TheCallbackIsAskedAboutTheThreadThenEachModuleThenMemory)
{
    std::vector<ULONG> asked;
    std::vector<ULONGLONG> modulesAsked;
    DWORD threadAsked = 0;
    tAnswer callback = [&](MINIDUMP_CALLBACK_INPUT& input, MINIDUMP_CALLBACK_OUTPUT&)
    {
        asked.push_back(input.CallbackType);
        EXPECT_EQ(input.ProcessId, GetCurrentProcessId());
        if (input.CallbackType == IncludeThreadCallback)
            threadAsked = input.IncludeThread.ThreadId;
        if (input.CallbackType == ThreadCallback)
        {
            // Stacks grow downwards, so the base address lies above the end.
            EXPECT_GT(input.Thread.StackBase, input.Thread.StackEnd);
        }
        if (input.CallbackType == ModuleCallback)
            modulesAsked.push_back(input.Module.BaseOfImage);
        // In the callback-type enumeration MemoryCallback follows IncludeModuleCallback. Only
        // memory questions get FALSE, which ends them after the first one.
        return input.CallbackType <= IncludeModuleCallback ? TRUE : FALSE;
    };
    const MiniDumpReader reader = dump(MiniDumpNormal, &callback);
    ASSERT_TRUE(reader.valid());
    EXPECT_EQ(threadAsked, GetCurrentThreadId());
    const auto modules = reader.list<MINIDUMP_MODULE>(ModuleListStream);
    ASSERT_TRUE(modules);
    ASSERT_GE(modules->size(), 2u);
    // One include-thread and one thread question, two per module, then one memory question. With 3
    // modules that is 2 + 6 + 1 = 9.
    ASSERT_EQ(asked.size(), 2 + 2 * modules->size() + 1);
    EXPECT_EQ(asked[0], ULONG(IncludeThreadCallback));
    EXPECT_EQ(asked[1], ULONG(ThreadCallback));
    for (std::size_t i = 0; i < modules->size(); ++i)
    {
        EXPECT_EQ(asked[2 + 2 * i], ULONG(IncludeModuleCallback));
        EXPECT_EQ(asked[3 + 2 * i], ULONG(ModuleCallback));
        const ULONGLONG base = (*modules)[i].BaseOfImage; // a packed field: read by value
        EXPECT_EQ(modulesAsked[i], base);
    }
    EXPECT_EQ(asked.back(), ULONG(MemoryCallback));
}

TEST_F(MiniDumpWriteDumpTest, TheCallbacksAnswersLeaveThreadsModulesAndStacksOut)
{
    struct tCase
    {
        const char* what;
        tAnswer callback;
        std::size_t threads;
        bool stack;
        bool modules;
    };
    std::vector<tCase> cases;
    // Answering TRUE to everything keeps the one thread, its stack range and the modules.
    cases.push_back({"all", [](auto&, auto&) { return TRUE; }, 1, true, true});
    // Refusing the thread drops it from the thread list entirely, and with it the stack range in
    // the memory list.
    cases.push_back({"no thread",
                     [](MINIDUMP_CALLBACK_INPUT& input, auto&)
                     { return input.CallbackType == IncludeThreadCallback ? FALSE : TRUE; },
                     0, false, true});
    // Clearing ThreadWriteStack keeps the thread but writes its stack with DataSize 0 and no
    // memory range. Answering FALSE to MemoryCallback stops any extra ranges.
    cases.push_back({"no stack",
                     [](MINIDUMP_CALLBACK_INPUT& input, MINIDUMP_CALLBACK_OUTPUT& output)
                     {
                         if (input.CallbackType == ThreadCallback)
                             output.ThreadWriteFlags &= ~ThreadWriteStack;
                         return input.CallbackType == MemoryCallback ? FALSE : TRUE;
                     },
                     1, false, true});
    // Clearing ModuleWriteModule leaves the module list stream present but empty.
    cases.push_back({"no modules",
                     [](MINIDUMP_CALLBACK_INPUT& input, MINIDUMP_CALLBACK_OUTPUT& output)
                     {
                         if (input.CallbackType == ModuleCallback)
                             output.ModuleWriteFlags &= ~ModuleWriteModule;
                         return input.CallbackType == MemoryCallback ? FALSE : TRUE;
                     },
                     1, true, false});
    for (tCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const MiniDumpReader reader = dump(MiniDumpNormal, &c.callback);
        ASSERT_TRUE(reader.valid());
        const auto threads = reader.list<MINIDUMP_THREAD>(ThreadListStream);
        ASSERT_TRUE(threads);
        ASSERT_EQ(threads->size(), c.threads);
        if (c.threads)
        {
            EXPECT_EQ(threads->front().Stack.Memory.DataSize != 0, c.stack);
        }
        const auto memory = reader.list<MINIDUMP_MEMORY_DESCRIPTOR>(MemoryListStream);
        ASSERT_TRUE(memory);
        // The stack is the only range a normal dump holds here, so the memory list has one entry
        // with a stack and none without.
        EXPECT_EQ(memory->size(), c.stack ? 1u : 0u);
        EXPECT_EQ(!reader.list<MINIDUMP_MODULE>(ModuleListStream)->empty(), c.modules);
    }
}

TEST_F(MiniDumpWriteDumpTest, MemoryComesFromTheCallbackAndFromDataSegmentsWhenAskedFor)
{
    // A normal dump leaves global data out; MiniDumpWithDataSegs adds the segment that holds
    // g_marker.
    EXPECT_FALSE(holdsMarker(dump(MiniDumpNormal)));
    EXPECT_TRUE(holdsMarker(dump(MiniDumpWithDataSegs)));

    int ranges = 0;
    tAnswer callback = [&](MINIDUMP_CALLBACK_INPUT& input, MINIDUMP_CALLBACK_OUTPUT& output)
    {
        if (input.CallbackType != MemoryCallback)
            return TRUE;
        // The first call sees 0 and supplies g_marker's range. The second sees 1 and answers FALSE
        // to end the questions, which leaves ranges at 2.
        if (ranges++ == 1)
            return FALSE;
        output.MemoryBase = reinterpret_cast<ULONGLONG>(g_marker);
        output.MemorySize = sizeof(g_marker);
        return TRUE;
    };
    EXPECT_TRUE(holdsMarker(dump(MiniDumpNormal, &callback)));
    EXPECT_EQ(ranges, 2);
}

TEST_F(MiniDumpWriteDumpTest, UserStreamsAndTheCallersContextAreWrittenAsGiven)
{
    const char text[] = "a user stream";
    // sizeof(text) counts the terminating zero, so the 14 bytes read back include it.
    MINIDUMP_USER_STREAM stream{0x10000u, sizeof(text), const_cast<char*>(text)};
    MINIDUMP_USER_STREAM_INFORMATION user{1, &stream};

    CONTEXT context{};
    RtlCaptureContext(&context);
    // An instruction pointer no real capture would give proves that the caller's context is
    // written as given.
    context.Rip = 0x1122334455667788ull;
    EXCEPTION_RECORD record{};
    record.ExceptionCode = STATUS_ACCESS_VIOLATION;
    EXCEPTION_POINTERS pointers{&record, &context};
    // FALSE tells MiniDumpWriteDump the exception pointers belong to this process's own address
    // space.
    MINIDUMP_EXCEPTION_INFORMATION exception{GetCurrentThreadId(), &pointers, FALSE};

    const MiniDumpReader reader = dump(MiniDumpNormal, nullptr, &exception, &user);
    ASSERT_TRUE(reader.valid());
    ASSERT_TRUE(reader.stream(0x10000u));
    const auto bytes = reader.bytes(*reader.stream(0x10000u));
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), std::string(text, sizeof(text)));

    MINIDUMP_EXCEPTION_STREAM written{};
    ASSERT_TRUE(reader.read(reader.stream(ExceptionStream)->Rva, written));
    EXPECT_EQ(written.ExceptionRecord.ExceptionCode, STATUS_ACCESS_VIOLATION);
    CONTEXT writtenContext{};
    // The size must match before the whole CONTEXT is read from its Rva and compared byte for
    // byte.
    ASSERT_EQ(written.ThreadContext.DataSize, sizeof(CONTEXT));
    ASSERT_TRUE(reader.read(written.ThreadContext.Rva, writtenContext));
    EXPECT_EQ(std::memcmp(&writtenContext, &context, sizeof(CONTEXT)), 0);

    // Without exception information there is no exception stream.
    EXPECT_FALSE(dump(MiniDumpNormal).stream(ExceptionStream));
}

TEST_F(MiniDumpWriteDumpTest, RefusesAnotherProcessAndAHandleThatIsNoFile)
{
    HANDLE file = CreateFileW(m_folder.windows("refused.dmp").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A process id that does not belong to the given process handle is refused with
    // ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId() + 1, file,
                                   MiniDumpNormal, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(MiniDumpWriteDump(nullptr, GetCurrentProcessId(), file, MiniDumpNormal, nullptr,
                                   nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // An event handle is not a file, so the call fails with ERROR_INVALID_HANDLE instead.
    EXPECT_FALSE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(),
                                   CreateEventW(nullptr, TRUE, FALSE, nullptr), MiniDumpNormal,
                                   nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    CloseHandle(file);
    // None of the refused calls wrote a byte into the file.
    EXPECT_TRUE(m_folder.readFile("refused.dmp").empty());
}
} // namespace
