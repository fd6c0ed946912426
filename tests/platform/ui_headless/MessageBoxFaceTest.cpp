// The face of a message box on a display with real windows: the text wrapped into lines that
// fit, the buttons in a row below it, their letters, and the icon painted in its colour.
#include "ui/MessageBoxFace.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Ten pixels a character: the lines' widths can be read off their lengths.
int tenEach(std::u16string_view text)
{
    return int(text.size()) * 10;
}

TEST(MessageBoxFaceTest, TextWrapsAtBlanksLineFeedsAndInsideOverlongWords)
{
    struct tCase
    {
        const char16_t* text;
        int width;
        std::vector<std::u16string> lines;
    };
    const tCase cases[] = {
        {u"short", 100, {u"short"}},
        {u"", 100, {u""}},
        {u"one two three four", 100, {u"one two", u"three four"}},
        {u"one two three four", 70, {u"one two", u"three", u"four"}},
        {u"first line\nsecond", 200, {u"first line", u"second"}},
        {u"windows\r\nends", 200, {u"windows", u"ends"}},
        {u"Error x.cpp:12\n\nthe text", 200, {u"Error x.cpp:12", u"", u"the text"}},
        {u"abcdefghijkl", 50, {u"abcde", u"fghij", u"kl"}},
        {u"ab    cd", 30, {u"ab", u"cd"}},
        {u"a verylongword b", 50, {u"a", u"veryl", u"ongwo", u"rd b"}},
        {u"xyz", 5, {u"x", u"y", u"z"}},
    };
    for (const tCase& c : cases)
    {
        const std::vector<std::u16string> lines = qxui::wrapText(c.text, c.width, &tenEach);
        EXPECT_EQ(lines, c.lines) << std::string(
            c.text, c.text + std::char_traits<char16_t>::length(c.text));
        for (const std::u16string& line : lines)
        {
            if (line.size() > 1)
            {
                EXPECT_LE(tenEach(line), c.width);
            }
        }
    }
}

TEST(MessageBoxFaceTest, TheFaceHoldsItsTextAndARowOfButtonsWithTheirLetters)
{
    const std::u16string text =
        u"The troubleshooting guide could not be found in the driver's installation folder, "
        u"which the setup program writes to the registry.";
    qxui::MessageBoxFace face(text, qxui::eBoxIcon::warning, {u"&Yes", u"&No", u"Cancel"}, 300);
    ASSERT_GT(face.lines().size(), 1u) << "wrapped";
    for (const std::u16string& line : face.lines())
        EXPECT_LE(face.textWidth(line), 300);
    ASSERT_EQ(face.buttonCount(), 3);
    for (int i = 0; i < 3; ++i)
    {
        const qxui::tRect& r = face.buttonRect(i);
        EXPECT_GT(r.width(), 0);
        EXPECT_LE(r.right, face.width());
        EXPECT_LE(r.bottom, face.height());
        EXPECT_EQ(face.buttonAt(r.left + 2, r.top + 2), i);
        if (i > 0)
        {
            EXPECT_GT(r.left, face.buttonRect(i - 1).right) << "left to right, apart";
        }
    }
    EXPECT_EQ(face.buttonAt(1, 1), -1);
    EXPECT_EQ(face.buttonOfMnemonic(u'y'), 0);
    EXPECT_EQ(face.buttonOfMnemonic(u'N'), 1);
    EXPECT_EQ(face.buttonOfMnemonic(u'c'), -1) << "Cancel has no letter";

    std::vector<std::uint32_t> pixels;
    face.paint(pixels, 1, -1);
    ASSERT_EQ(pixels.size(), std::size_t(face.width()) * std::size_t(face.height()));
    auto at = [&](int x, int y) { return pixels[std::size_t(y) * std::size_t(face.width()) + x]; };
    // The warning's yellow near the bottom of its triangle, at the top left of the box.
    int yellow = 0;
    for (int y = 0; y < 60; ++y)
    {
        for (int x = 0; x < 60; ++x)
            yellow += at(x, y) == 0xFFFFC83Du;
    }
    EXPECT_GT(yellow, 100);
    // Dark text pixels on the first line, right of the icon; the focused button's frame differs
    // from the others'.
    int dark = 0;
    for (int y = 0; y < face.buttonRect(0).top; ++y)
    {
        for (int x = 50; x < face.width(); ++x)
            dark += (at(x, y) & 0xFF) < 0x80;
    }
    EXPECT_GT(dark, 50);
    EXPECT_NE(at(face.buttonRect(1).left, face.buttonRect(1).top),
              at(face.buttonRect(0).left, face.buttonRect(0).top));
}

// A short text under a long caption: the box is wide enough for the caption beside the frame's
// boxes, so the title is not cut.
TEST(MessageBoxFaceTest, ALongCaptionWidensTheBox)
{
    const std::u16string caption = u"Mirolan Kelvane Audio 2 Control Panel";
    qxui::MessageBoxFace plain(u"Short.", qxui::eBoxIcon::none, {u"OK"}, 400);
    qxui::MessageBoxFace titled(u"Short.", qxui::eBoxIcon::none, {u"OK"}, 400, caption);
    EXPECT_GT(titled.width(), plain.width());
    EXPECT_GT(titled.width(), titled.textWidth(caption));
}
} // namespace
