// Buffered requests on a device interface: one system buffer of the larger length, preloaded
// with the input; on success exactly the bytes the driver returned come back, on failure none;
// the driver's status reaches the caller as its Win32 code.
#include "DeviceIoFixture.h"

#include <vector>

namespace deviceio
{
namespace
{
using scripted::Bytes;
using scripted::tAnswer;

// Every request this file sends carries this buffered code, built by testCode with function 0x900.
constexpr DWORD kCode = testCode(0x900);
// Fills the caller's output before each call, so a byte the call never wrote can be told from a
// written one; the cases use it to require that a byte stays unwritten.
constexpr std::uint8_t kUntouched = 0xEE;

// One scripted driver answer together with everything the caller must see afterwards, checked on
// both a synchronous and an overlapped handle.
struct tBufferCase
{
    const char* name;
    Bytes input;
    // Passed as the output length and also used as the index of the first byte that must stay
    // kUntouched, so it must stay below 16, the size of the test's output vector.
    DWORD outputLength;
    tAnswer answer;
    BOOL expectedResult;
    DWORD expectedError; // when the call fails
    Bytes expectedStart; // the first bytes of the caller's output buffer afterwards
    // The count expected in the returned DWORD and, on the overlapped handle, from
    // GetOverlappedResult.
    DWORD expectedBytes;
};

std::vector<tBufferCase> bufferCases()
{
    // Ten bytes, against an output length of 4 in its case: only 1, 2, 3, 4 come back and the
    // count is 4.
    tAnswer longer = tAnswer::replyWith({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    tAnswer claimsInput; // writes nothing, returns 6 bytes: the input the buffer was loaded with
    claimsInput.information = 6;
    // A warning status, not a failure: in its case the call returns FALSE with ERROR_MORE_DATA,
    // yet the three bytes still reach the caller with a count of 3.
    tAnswer overflow = tAnswer::replyWith({9, 8, 7}, scripted::kStatusBufferOverflow);
    // In the failure case the driver writes 1, 2, 3 but a failing status copies nothing, so the
    // first two bytes stay kUntouched and the count is 0. In "no output at all" a zero length
    // sends a null pointer, and output[0] must stay kUntouched.
    return {
        {"short reply", {}, 8, tAnswer::replyWith({1, 2, 3}), TRUE, 0, {1, 2, 3, kUntouched}, 3},
        {"reply cut to the output", {}, 4, longer, TRUE, 0, {1, 2, 3, 4}, 4},
        {"input preloaded",
         {0x41, 0x42, 0x43, 0x44},
         8,
         claimsInput,
         TRUE,
         0,
         {0x41, 0x42, 0x43, 0x44},
         6},
        {"failure brings nothing back",
         {},
         8,
         tAnswer::replyWith({1, 2, 3}, scripted::kStatusUnsuccessful),
         FALSE,
         ERROR_GEN_FAILURE,
         {kUntouched, kUntouched},
         0},
        {"warning brings its data", {}, 8, overflow, FALSE, ERROR_MORE_DATA, {9, 8, 7}, 3},
        {"no output at all", {1, 2}, 0, tAnswer::replyWith({}), TRUE, 0, {}, 0},
    };
}

class BufferedRequestTest : public DeviceIoTest, public ::testing::WithParamInterface<tBufferCase>
{
};

TEST_P(BufferedRequestTest, CopiesExactlyWhatTheDriverReturned)
{
    const tBufferCase& c = GetParam();
    // Scripted once, this answer serves both iterations, because the loop sends one request per
    // handle kind.
    m_kernel.answer(kCode, c.answer);
    for (bool overlapped : {false, true})
    {
        SCOPED_TRACE(overlapped ? "overlapped handle" : "synchronous handle");
        HANDLE file = open(overlapped);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // Sixteen bytes, longer than any case's output length, so the byte just past that length
        // can still be inspected.
        std::vector<std::uint8_t> output(16, kUntouched);
        // A writable copy, because GetParam gives the case through a const reference.
        Bytes input = c.input;
        // Every case expects a definite count, 0 included, so a call that never writes this value
        // fails the check.
        DWORD returned = 0xDEAD;
        OverlappedRecord record;
        // Clearing the last error means the code read below can only have come from this call.
        SetLastError(0);
        // An empty input and a zero output length go as null pointers, because a null pointer
        // paired with a nonzero length is refused, as a later test shows.
        const BOOL result = DeviceIoControl(
            file, kCode, input.empty() ? nullptr : input.data(), static_cast<DWORD>(input.size()),
            c.outputLength ? output.data() : nullptr, c.outputLength, &returned,
            overlapped ? &record.record : nullptr);
        const DWORD error = GetLastError();
        EXPECT_EQ(result, c.expectedResult);
        // Only a failing call is held to a particular error code.
        if (!c.expectedResult)
        {
            EXPECT_EQ(error, c.expectedError);
        }
        EXPECT_EQ(returned, c.expectedBytes);
        EXPECT_EQ(Bytes(output.begin(), output.begin() + c.expectedStart.size()), c.expectedStart);
        // Nothing beyond the output length is ever written.
        EXPECT_EQ(output[c.outputLength], kUntouched);
        // None of these answers is parked, so even on an overlapped handle the request has
        // completed by the time the call returns.
        if (overlapped)
        {
            // The record tells the same, and its event was set.
            DWORD transferred = 0xDEAD;
            EXPECT_TRUE(record.signalled());
            // With bWait FALSE this does not wait, and it can succeed only because the request is
            // already done.
            EXPECT_EQ(GetOverlappedResult(file, &record.record, &transferred, FALSE),
                      c.expectedResult);
            EXPECT_EQ(transferred, c.expectedBytes);
        }
        CloseHandle(file);
    }
    // The driver saw the input and the output length as given.
    const std::vector<scripted::tSeen> seen = m_kernel.seen();
    // Two requests were sent, one per handle kind, and both carried the same input and length, so
    // checking the first is enough.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].input, c.input);
    EXPECT_EQ(seen[0].outputLength, c.outputLength);
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_';
// for example, "short reply" turns into "short_reply".
INSTANTIATE_TEST_SUITE_P(Cases, BufferedRequestTest, ::testing::ValuesIn(bufferCases()),
                         [](const auto& info)
                         {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// Completion statuses as the caller sees them.
struct tStatusCase
{
    std::int32_t status;
    DWORD error;
};

// Names each case by its expected Win32 code, so ERROR_GEN_FAILURE gives "win32_error_31". The
// names stay unique because all six codes differ.
std::string statusCaseName(const ::testing::TestParamInfo<tStatusCase>& info)
{
    return "win32_error_" + std::to_string(info.param.error);
}

class CompletionStatusTest : public DeviceIoTest, public ::testing::WithParamInterface<tStatusCase>
{
};

TEST_P(CompletionStatusTest, ReachesTheCallerAsItsWin32Code)
{
    m_kernel.answer(kCode, tAnswer::fail(GetParam().status));
    HANDLE file = open(false);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD returned = 0;
    // With no buffers and a synchronous handle, the driver's failing status is the only thing that
    // can set the error.
    EXPECT_FALSE(DeviceIoControl(file, kCode, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), GetParam().error);
    CloseHandle(file);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, CompletionStatusTest,
    ::testing::Values(tStatusCase{scripted::kStatusInvalidParameter, ERROR_INVALID_PARAMETER},
                      tStatusCase{scripted::kStatusInvalidDeviceRequest, ERROR_INVALID_FUNCTION},
                      tStatusCase{scripted::kStatusBufferTooSmall, ERROR_INSUFFICIENT_BUFFER},
                      tStatusCase{scripted::kStatusUnsuccessful, ERROR_GEN_FAILURE},
                      tStatusCase{scripted::kStatusCancelled, ERROR_OPERATION_ABORTED},
                      tStatusCase{static_cast<std::int32_t>(0xC0000184u), ERROR_BAD_COMMAND}),
    statusCaseName);

TEST_F(DeviceIoTest, RequestsWithoutBuffersForTheirLengthsAreRefused)
{
    HANDLE file = open(false);
    DWORD returned = 0;
    // An input length of 4 with no input buffer, then an output length of 4 with no output buffer:
    // both are refused before they reach the driver, as the empty seen list below confirms.
    EXPECT_FALSE(DeviceIoControl(file, kCode, nullptr, 4, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    EXPECT_FALSE(DeviceIoControl(file, kCode, nullptr, 0, nullptr, 4, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    EXPECT_TRUE(m_kernel.seen().empty());
    CloseHandle(file);
}

TEST_F(DeviceIoTest, OpeningFollowsThePathsTheKernelServes)
{
    // Any letter case names the same interface; a path of no interface is not found.
    std::u16string upper = m_path;
    // Upper-cases only ASCII letters, because subtracting 32 maps 'a' through 'z' onto 'A' through
    // 'Z'.
    for (char16_t& ch : upper)
        if (ch >= u'a' && ch <= u'z')
            ch = static_cast<char16_t>(ch - 32);
    HANDLE file = CreateFileW(upper.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    // SetUp only looks the path up and does not open it, so this open is the kernel's first.
    EXPECT_EQ(m_kernel.filesOpened(), 1);
    CloseHandle(file);
    EXPECT_EQ(m_kernel.filesClosed(), 1);

    // Appending a character yields a path that names no interface.
    const std::u16string missing = m_path + u"x";
    EXPECT_EQ(CreateFileW(missing.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(DeviceIoTest, AClosedHandleAnswersInvalidHandle)
{
    // With a reply scripted, a refusal can only come from the closed handle, not from a missing
    // answer.
    m_kernel.answer(kCode, tAnswer::replyWith({1}));
    HANDLE file = open(true);
    ASSERT_TRUE(CloseHandle(file));
    std::uint8_t out = 0;
    DWORD returned = 0;
    OverlappedRecord record;
    EXPECT_FALSE(DeviceIoControl(file, kCode, nullptr, 0, &out, 1, &returned, &record.record));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CancelIo(file));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Neither call reached the driver.
    EXPECT_TRUE(m_kernel.seen().empty());
}
} // namespace
} // namespace deviceio
