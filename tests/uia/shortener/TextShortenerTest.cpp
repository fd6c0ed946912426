// The text shortener: every type on texts measured with a font of 10 pixels per character, so
// that a width of 10 x n holds n characters.
#include "qx/uia/TextShortener.h"
#include "qx/gp/KnownFolders.h"
#include "qx/uia/AppModule.h"
#include "qx/uia/Font.h"
#include "qx/uia/FontManager.h"

#include "LinkedFonts.h"
#include "win/Libraries.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using QX::GP::String;
using QX::UIA::TextShortener;

constexpr int kMonoId = 301;

class ShortenerModule final : public QX::UIA::AppModule
{
public:
    bool init() override { return true; }
    void exit(int) override {}
};

ShortenerModule g_module;

class TextShortenerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_program = GetModuleHandleW(nullptr);
        QX::UIA::setModuleInstance(m_program);
        ASSERT_TRUE(QX::UIATest::linkFont(m_program, kMonoId, "DejaVuSansMono.ttf"));
        QX::UIA::Font::tFontInfo info;
        info.resourceId = kMonoId;
        info.pixelSize = 17;
        m_font = std::make_unique<QX::UIA::Font>();
        ASSERT_TRUE(m_font->loadFromResource(info));
        ASSERT_EQ(m_font->getTextWidth(u"abc", -1), 30);
    }
    void TearDown() override
    {
        m_font.reset();
        QX::UIA::stopFontSystem();
        qxwin::removeResources(m_program);
    }

    String shorten(QX::GP::u32 type, const String& separator, const String& text, int maxWidth)
    {
        TextShortener shortener;
        shortener.setType(type);
        shortener.setSeparator(separator);
        String out = u"old contents";
        shortener.fitText(out, text, m_font.get(), maxWidth);
        return out;
    }

    HMODULE m_program = nullptr;
    std::unique_ptr<QX::UIA::Font> m_font;
};

TEST_F(TextShortenerTest, StrategiesByType)
{
    const struct
    {
        QX::GP::u32 type;
        const char16_t* separator;
        const char16_t* text;
        int maxWidth;
        const char16_t* expected;
    } cases[] = {
        // Type 0 and any type above 11: unchanged, whatever the width.
        {0, u"...", u"hello world", 20, u"hello world"},
        {12, u"...", u"hello world", 20, u"hello world"},
        // Every type: a text that fits stays.
        {1, u"...", u"abc", 30, u"abc"},
        {8, u"...", u"my file", 70, u"my file"},
        // Type 1: leading characters and the separator; without room for it, no separator.
        {1, u"...", u"abcdefghij", 50, u"ab..."},
        {1, u"...", u"abcdefghij", 59, u"ab..."},
        {1, u"...", u"abcdefghij", 60, u"abc..."},
        {1, u"...", u"abcdefghij", 20, u"ab"},
        {1, u"...", u"abcdefghij", 30, u"..."},
        // Type 2: the separator and trailing characters.
        {2, u"...", u"abcdefghij", 50, u"...ij"},
        {2, u"...", u"abcdefghij", 20, u"ij"},
        // Type 10: both ends; narrower than the separator it cuts at the end.
        {10, u"...", u"abcdefghij", 70, u"ab...ij"},
        {10, u"...", u"abcdefghij", 80, u"ab...hij"},
        {10, u"...", u"abcdefghij", 20, u"ab"},
        // Type 11: both ends with a separator that shrinks as well.
        {11, u"...", u"abcdefghijklmnop", 80, u"ab..mnop"},
        {11, u"...", u"abc", 20, u"bc"},
        {11, u"...", u"abc", 0, u""},
        {11, u"...", u"abc", -7, u""},
        {11, u"..", u"ab   cdefgh", 70, u"a..efgh"},
        // Blanks at the cut are trimmed: head "a  " becomes "a".
        {11, u"..", u"a  bcdefghij", 90, u"a..ghij"},
        // Types 3 and 5: paths, components put back from the end side first.
        {3, u"...", u"C:\\a\\b\\c\\d\\file.txt", 150, u"C:\\...\\file.txt"},
        {3, u"...", u"C:\\a\\b\\c\\d\\file.txt", 159, u"C:\\...\\file.txt"},
        {3, u"...", u"C:\\a\\b\\c\\d\\file.txt", 175, u"C:\\...\\d\\file.txt"},
        {3, u"...", u"C:\\a\\b\\c\\d\\file.txt", 189, u"C:\\...\\d\\file.txt"},
        {3, u"...", u"C:\\a\\bbbb\\cccc\\d\\file.txt", 210, u"C:\\a\\...\\d\\file.txt"},
        {3, u"...", u"C:\\a\\b\\c\\d\\file.txt", 140, u"...\\d\\file.txt"},
        {3, u"...", u"C:\\a\\b\\c\\d\\file.txt", 20, u"xt"},
        {3, u"...", u"C:\\abcdefghij.txt", 100, u"...hij.txt"},
        {3, u"...", u"C:\\a\\b\\c\\d\\file\\", 130, u"C:\\...\\file\\"},
        {5, u"...", u"C:\\a\\b\\c\\d\\file\\", 130, u"C:\\...\\d\\file"},
        {5, u"...", u"C:\\a\\b\\c\\d\\file", 130, u"C:\\...\\d\\file"},
        // Type 7: blanks, then punctuation, doubles, vowel pairs and vowels go.
        {7, u"", u"queue", 10, u"q"},
        {7, u"", u"ouija", 30, u"ouj"},
        {7, u"", u"a-b c!", 30, u"abc"},
        {7, u"", u"a b c", 30, u"abc"},
        {7, u"", u"bookkeeper", 60, u"bokpr"},
        {7, u"", u"bcdfghjk", 30, u"bcd"},
        {7, u"", u"queue", 0, u""},
        // Type 8: words capitalised and shortened one by one.
        {8, u"", u"my long file name", 140, u"MyLongFileName"},
        {8, u"", u"my long file name", 90, u"MyLngFlNm"},
        {8, u"", u"my long file name", 60, u"MyLnFl"},
        {8, u"", u"  my  (long)  file ", 100, u"MylongFile"},
        {8, u"", u"the summer 2026 programme", 120, u"ThSmr2026Prg"},
        {8, u"", u"the summer 2026 programme", 100, u"ThSm2026Pr"},
        {8, u"", u"my long file name", -1, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shorten(c.type, c.separator, c.text, c.maxWidth), String(c.expected))
            << "type " << c.type << " width " << c.maxWidth << " text " << String(c.text).toAscii();
}

TEST_F(TextShortenerTest, ReplacementsComeFirstThenWords)
{
    TextShortener shortener;
    shortener.setType(TextShortener::eType_Replace);
    EXPECT_FALSE(shortener.addReplacement(u"", u"x"));
    EXPECT_TRUE(shortener.addReplacement(u"Program", u"Prg"));
    EXPECT_TRUE(shortener.addReplacement(u"Files", u"F"));
    String out;
    // "Files" comes first in key order: one occurrence at a time until the text fits.
    shortener.fitText(out, String(u"Files and Files of Program"), m_font.get(), 220);
    EXPECT_EQ(out, String(u"F and Files of Program"));
    shortener.fitText(out, String(u"Files and Files of Program"), m_font.get(), 150);
    EXPECT_EQ(out, String(u"F and F of Prg"));
    // Still too wide after every replacement: type 8 on the replaced text.
    shortener.fitText(out, String(u"Files and Files of Program"), m_font.get(), 100);
    EXPECT_EQ(out, String(u"FAndFOfPrg"));
    // A value containing its key does not replace itself again.
    TextShortener growing;
    growing.setType(TextShortener::eType_Replace);
    ASSERT_TRUE(growing.addReplacement(u"a", u"aa"));
    growing.fitText(out, String(u"a a"), m_font.get(), 20);
    EXPECT_EQ(out, String(u"AA"));
}

TEST_F(TextShortenerTest, KnownFoldersGetTheirShortName)
{
    QX::GP::FilePath programFiles;
    ASSERT_TRUE(QX::GP::getProgramFilesFolder(programFiles, false, nullptr));
    String folder = programFiles.getFullPath();
    while (!folder.empty() && folder.back() == u'\\')
        folder.pop_back();
    const String name = folder.substr(folder.rfind(u'\\') + 1);
    const String shortName = u"[" + name + u"]";
    const String text = folder + u"\\Kelvane\\Audio\\qorx4cpl.exe";
    const String named = shortName + u"\\Kelvane\\Audio\\qorx4cpl.exe";
    const int namedWidth = static_cast<int>(named.size()) * 10;
    ASSERT_GT(text.size() * 10, static_cast<std::size_t>(namedWidth));

    EXPECT_EQ(shorten(4, u"...", text, namedWidth), named);
    EXPECT_EQ(shorten(6, u"...", text + u"\\", namedWidth), named);
    // Without regard to case, and only at a component boundary.
    String lower = folder;
    lower.toLower();
    EXPECT_EQ(shorten(4, u"...", lower + u"\\Kelvane\\Audio\\qorx4cpl.exe", namedWidth), named);
    const String longer = folder + u"x\\Kelvane\\qorx4cpl.exe";
    EXPECT_EQ(shorten(4, u"...", longer, static_cast<int>(longer.size()) * 10 - 10),
              shorten(3, u"...", longer, static_cast<int>(longer.size()) * 10 - 10));
    // Type 3 names no folder.
    EXPECT_EQ(shorten(3, u"...", text, namedWidth).find(shortName), String::npos);
    // Named and still too wide: the path rule shortens the named text.
    const String tight = shorten(4, u"...", text, namedWidth - 10);
    EXPECT_EQ(tight, shortName + u"\\...\\Audio\\qorx4cpl.exe");
}

TEST_F(TextShortenerTest, TheInputIsNeverChangedAndNoFontKeepsIt)
{
    const String text = u"abcdefghij";
    TextShortener shortener;
    shortener.setType(TextShortener::eType_CutEnd);
    shortener.setSeparator(u"...");
    String out;
    shortener.fitText(out, text, nullptr, 10);
    EXPECT_EQ(out, text);
    shortener.fitText(out, text, m_font.get(), 50);
    EXPECT_EQ(out, String(u"ab..."));
    EXPECT_EQ(text, String(u"abcdefghij"));
    shortener.reset();
    EXPECT_EQ(shortener.getType(), 0u);
    EXPECT_TRUE(shortener.getSeparator().empty());
    shortener.fitText(out, text, m_font.get(), 50);
    EXPECT_EQ(out, text);
}

TEST_F(TextShortenerTest, MultiLineWidthIsTheWidestLine)
{
    EXPECT_EQ(m_font->getMultiLineWidth(u"ab\nabcde\n\nabc"), 50);
    EXPECT_EQ(m_font->getMultiLineWidth(u"abc\n"), 30);
    EXPECT_EQ(m_font->getMultiLineWidth(u""), 0);
}
} // namespace
