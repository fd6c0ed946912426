// The debugger output: strings reach the sink unchanged, the 8-bit form is decoded from the ANSI
// code page, and the default sink writes UTF-8 to stderr.

#include "win/DebugOutput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
TEST(DebugOutputTest, StringsReachTheSinkAsTheyAre)
{
    std::vector<std::u16string> seen;
    qxwin::setDebugOutputSink([&seen](std::u16string_view text) { seen.emplace_back(text); });
    OutputDebugStringW(u"GP.VolumeInfo: C:\n");
    OutputDebugStringW(u"\U0001F3B5 no line feed");
    OutputDebugStringW(nullptr);
    OutputDebugStringA("caf\xE9 \x80\n"); // Windows-1252
    qxwin::setDebugOutputSink(nullptr);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], u"GP.VolumeInfo: C:\n");
    EXPECT_EQ(seen[1], u"\U0001F3B5 no line feed");
    EXPECT_EQ(seen[2], u"");
    EXPECT_EQ(seen[3], u"caf\u00E9 \u20AC\n");
}

TEST(DebugOutputTest, TheDefaultSinkWritesUtf8ToStderr)
{
    qxwin::setDebugOutputSink(nullptr);
    ::testing::internal::CaptureStderr();
    OutputDebugStringW(u"A: Gr\u00FC\u00DFe\n");
    OutputDebugStringW(u"B: x\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "A: Gr\xC3\xBC\xC3\x9F"
                                                        "e\nB: x\n");
}
} // namespace
