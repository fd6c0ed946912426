// Status codes to Win32 codes, and identifiers read from their registry text.
#include "win/DeviceErrors.h"
#include "win/GuidText.h"
#include "win/NtStatus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace deviceio
{
namespace
{
// The fields are unsigned so that hex literals above 0x7FFFFFFF fit; the cast to NTSTATUS happens
// at the call.
struct tMapping
{
    ULONG status;
    ULONG error;
};

std::string statusName(const ::testing::TestParamInfo<tMapping>& info)
{
    // Sixteen characters: "status_" is 7, plus 8 hex digits and the terminator; 0xC0000001, for
    // example, becomes "status_C0000001".
    char text[16];
    std::snprintf(text, sizeof text, "status_%08X", static_cast<unsigned>(info.param.status));
    return text;
}

class StatusMappingTest : public ::testing::TestWithParam<tMapping>
{
};

TEST_P(StatusMappingTest, GivesTheWin32Code)
{
    EXPECT_EQ(RtlNtStatusToDosError(static_cast<NTSTATUS>(GetParam().status)), GetParam().error);
}

// Every status in the list is distinct, so the generated names are unique.
INSTANTIATE_TEST_SUITE_P(
    Statuses, StatusMappingTest,
    ::testing::Values(
        tMapping{0x00000000u, ERROR_SUCCESS}, tMapping{0x00000103u, ERROR_IO_PENDING},
        tMapping{0xC0000120u, ERROR_OPERATION_ABORTED}, tMapping{0xC0000001u, ERROR_GEN_FAILURE},
        tMapping{0xC0000008u, ERROR_INVALID_HANDLE}, tMapping{0xC000000Du, ERROR_INVALID_PARAMETER},
        tMapping{0xC0000030u, ERROR_INVALID_PARAMETER},
        tMapping{0xC0000010u, ERROR_INVALID_FUNCTION},
        tMapping{0xC0000023u, ERROR_INSUFFICIENT_BUFFER}, tMapping{0x80000005u, ERROR_MORE_DATA},
        tMapping{0xC0000184u, ERROR_BAD_COMMAND}, tMapping{0xC000009Au, ERROR_NO_SYSTEM_RESOURCES},
        tMapping{0xC0000206u, ERROR_INVALID_USER_BUFFER},
        tMapping{0xC0000240u, ERROR_REQUEST_ABORTED}, tMapping{0xC00002B6u, ERROR_DEVICE_REMOVED},
        tMapping{0xC0000034u, ERROR_FILE_NOT_FOUND},
        // Win32 codes carried as statuses come back unchanged.
        tMapping{static_cast<ULONG>(NTSTATUS_FROM_WIN32(ERROR_NOT_READY)), ERROR_NOT_READY},
        // A status without a code.
        tMapping{0xC0ABCDEFu, ERROR_MR_MID_NOT_FOUND}),
    statusName);

// A text to parse, the HRESULT it must give, and the GUID expected afterwards.
struct tGuidText
{
    const char* name;
    const char16_t* text;
    HRESULT result;
    GUID guid;
};

class GuidTextTest : public ::testing::TestWithParam<tGuidText>
{
};

constexpr GUID kAudio = {
    0x3054FEFA, 0x4748, 0x4CF0, {0x8C, 0x3C, 0x8D, 0xB8, 0x87, 0xDE, 0x37, 0x9F}};

TEST_P(GuidTextTest, ReadsBracedText)
{
    // Starting from kAudio rather than an empty value, a failing case shows the output was
    // overwritten with its expected value, not left as it was.
    GUID guid = kAudio;
    EXPECT_EQ(CLSIDFromString(GetParam().text, &guid), GetParam().result);
    EXPECT_EQ(guid, GetParam().guid);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, GuidTextTest,
    ::testing::Values(
        tGuidText{"mixed_case", u"{3054FEFA-4748-4cf0-8C3C-8DB887DE379F}", S_OK, kAudio},
        tGuidText{"lower_case", u"{3054fefa-4748-4CF0-8c3c-8db887de379f}", S_OK, kAudio},
        tGuidText{"no_braces", u"3054FEFA-4748-4cf0-8C3C-8DB887DE379F", CO_E_CLASSSTRING, {}},
        tGuidText{"text_after", u"{3054FEFA-4748-4cf0-8C3C-8DB887DE379F}x", CO_E_CLASSSTRING, {}},
        tGuidText{"not_a_digit", u"{3054FEFA-4748-4cf0-8C3C-8DB887DE379G}", CO_E_CLASSSTRING, {}},
        tGuidText{
            "wrong_separator", u"{3054FEFA_4748-4cf0-8C3C-8DB887DE379F}", CO_E_CLASSSTRING, {}},
        tGuidText{"marker", u"usb-guid-magic", CO_E_CLASSSTRING, {}},
        tGuidText{"empty", u"", CO_E_CLASSSTRING, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The buffer holds 38 characters of braced text plus a terminator, and a length of 38 leaves no
// room for that terminator, so the write returns 0.
TEST(GuidTextRoundTrip, WritesWhatItReads)
{
    char16_t text[39];
    ASSERT_EQ(StringFromGUID2(kAudio, text, 39), 39);
    GUID back{};
    EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
    EXPECT_EQ(back, kAudio);
    EXPECT_EQ(StringFromGUID2(kAudio, text, 38), 0);
}
} // namespace
} // namespace deviceio
