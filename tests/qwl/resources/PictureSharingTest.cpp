// Pictures named by style rules in a skin folder in the current directory: one file is decoded
// once whatever spelling, animation count and fixed borders the rules give it, and what the
// cache holds decoded in all is bounded, so a sheet naming many small files that each decode
// to a huge image cannot make it grow without end.
#include "SkinInCurrentFolder.h"
#include "StyleDump.h"
#include "ToolkitFixture.h"

#include "qx/qwl/Init.h"
#include "qx/qwl/ManagerContainer.h"
#include "qx/qwl/StyleManager.h"
#include "qx/qwl/StyleSheet.h"
#include "qx/uia/Picture.h"

#include "win/Files.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using QX::QWL::ManagerContainer;
using QX::QWL::PictureRecord;
using QX::QWL::PictureRef;

namespace
{
// A PNG of width x height zero samples, written row by row: transparent black with alpha,
// black without. All-zero rows compress to almost nothing, so a file of a few kilobytes can
// declare an image of hundreds of megabytes.
void writeZeroPng(const std::filesystem::path& path, int width, int height, bool alpha)
{
    std::filesystem::create_directories(path.parent_path());
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    const std::vector<png_byte> row(static_cast<std::size_t>(width) * (alpha ? 4 : 1), 0);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        FAIL() << "libpng could not write " << path;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(row.data()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

std::size_t decodedBytes(int width, int height)
{
    return std::size_t(4) * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

class PictureSharingTest : public QXTest::SkinInCurrentFolderTest
{
protected:
    PictureSharingTest() : SkinInCurrentFolderTest("picture-sharing") {}

    void SetUp() override
    {
        SkinInCurrentFolderTest::SetUp();
        if (HasFatalFailure())
            return;
        std::filesystem::create_directories(pictures());
        std::filesystem::create_directories(m_folder.native() / "skin/stylesheets");
        QX::QWL::setSkinFolderEnabled(true);
        ASSERT_TRUE(QX::QWL::init(QX::QWL::kVersion, 0x000F0001));
        m_pContainer = ManagerContainer::instance();
    }

    std::filesystem::path pictures() const { return m_folder.native() / "skin/pictures"; }

    // Loads the sheet from the skin folder and answers the compiled "picture" of each rule, in
    // the order of the rules.
    std::vector<PictureRef> loadSheet(const std::string& text)
    {
        std::ofstream(m_folder.native() / "skin/stylesheets/Pictures.txt") << text;
        QX::QWL::StyleManager::get()->setStyleSheet("Pictures.txt");
        EXPECT_EQ(m_pContainer->getResourceMode(), ManagerContainer::eResourceMode_SkinFolder);
        std::vector<QX::QWL::Style> styles =
            QX::QWL::StyleManager::get()->getActiveStyleSheet()->getStyles(
                QX::QWL::InternedString("picture"));
        std::sort(styles.begin(), styles.end(),
                  [](const auto& a, const auto& b)
                  { return a.getSelector().line < b.getSelector().line; });
        std::vector<PictureRef> compiled;
        for (const QX::QWL::Style& style : styles)
        {
            const PictureRef* picture = style.getProperty().get<PictureRef>();
            compiled.push_back(picture ? *picture : PictureRef());
        }
        return compiled;
    }

    QXTest::MessageRecorder m_recorder;
    ManagerContainer* m_pContainer = nullptr;
};

TEST_F(PictureSharingTest, OneFileIsDecodedOnceForEverySpellingCountAndBorder)
{
    writeZeroPng(pictures() / "buttons/panel.png", 96, 240, true);
    writeZeroPng(pictures() / "buttons/other.png", 32, 16, true);
    const struct
    {
        const char* rule;
        QX::GP::u32 count;
        QX::GP::u32 fixedFlags;
        QX::GP::s32 fixedLeft;
    } rules[] = {
        {"A{image:url(\"buttons/panel.png\");}", 0, 0, 0},
        {"B{image:url(\"buttons/panel.png\");animations:2;}", 2, 0, 0},
        {"C{image:url(\"./buttons/panel.png\");animations:4;fixed:3;}", 4, 3, 3},
        {"D{image:url(\"buttons//panel.png\");fixed-left:5;}", 0, 2, 5},
        {"E{image:url(\"buttons/./panel.png\");animations:2;}", 2, 0, 0},
        {"F{image:url(\"buttons/panel.png\");animations:3;fixed-top:1;fixed-bottom:1;}", 3, 1, 0},
    };
    std::string text;
    for (const auto& row : rules)
        text += std::string(row.rule) + "\n";
    text += "G{image:url(\"buttons/other.png\");animations:2;}\n";
    const std::vector<PictureRef> compiled = loadSheet(text);
    ASSERT_EQ(compiled.size(), std::size(rules) + 1);
    EXPECT_TRUE(m_recorder.messages().empty());

    const PictureRef& first = compiled[0];
    ASSERT_TRUE(first);
    for (std::size_t i = 0; i < std::size(rules); ++i)
    {
        const PictureRef& picture = compiled[i];
        ASSERT_TRUE(picture) << rules[i].rule;
        // Every rule's picture shows the one decoded copy of the file's pixels, with the
        // rule's own frames and borders.
        EXPECT_EQ(picture->getPixels(), first->getPixels()) << rules[i].rule;
        EXPECT_EQ(picture->getWidth(), 96) << rules[i].rule;
        EXPECT_EQ(picture->getHeight(), 240) << rules[i].rule;
        EXPECT_TRUE(picture->hasAlpha()) << rules[i].rule;
        EXPECT_EQ(picture->getAnimationCount(), rules[i].count) << rules[i].rule;
        EXPECT_EQ(picture->getAnimationHeight(), 240 / static_cast<int>(picture->getFrameCount()))
            << rules[i].rule;
        EXPECT_EQ(picture->getFixedFlags(), rules[i].fixedFlags) << rules[i].rule;
        EXPECT_EQ(picture->getFixedLeft(), rules[i].fixedLeft) << rules[i].rule;
    }
    // The same file with the same properties is one picture, however it was spelled.
    EXPECT_EQ(compiled[4].get(), compiled[1].get());
    EXPECT_NE(compiled[2].get(), compiled[1].get());
    // With the other separator, asked for directly.
    PictureRecord eight;
    eight.setAnimationCount(8);
    const PictureRef backslash = m_pContainer->getPicture("buttons\\panel.png", eight);
    ASSERT_TRUE(backslash);
    EXPECT_EQ(backslash->getPixels(), first->getPixels());
    EXPECT_EQ(backslash->getAnimationHeight(), 30);

    // Another file is decoded on its own; the cache holds each file once.
    ASSERT_TRUE(compiled.back());
    EXPECT_NE(compiled.back()->getPixels(), first->getPixels());
    EXPECT_EQ(m_pContainer->getDecodedPictureBytes(), decodedBytes(96, 240) + decodedBytes(32, 16));
    EXPECT_TRUE(m_recorder.messages().empty());
}

TEST_F(PictureSharingTest, TheDecodedTotalIsBoundedAndWhatWouldPassItFailsWithAMessage)
{
    // Each large file alone is within the single-picture limit; beside a held picture it would
    // take the cache past its bound.
    const int large = 8192, held = 512;
    ASSERT_LE(QX::GP::s64(large) * large, QX::UIA::Picture::kMaxPixels);
    ASSERT_GT(decodedBytes(large, large) + decodedBytes(held, held),
              ManagerContainer::kMaxDecodedPictureBytes);
    writeZeroPng(pictures() / "held.png", held, held, true);
    writeZeroPng(pictures() / "large0.png", large, large, false);
    const int kLargeFiles = 4;
    for (int i = 1; i < kLargeFiles; ++i)
        std::filesystem::copy_file(pictures() / "large0.png",
                                   pictures() / ("large" + std::to_string(i) + ".png"));
    ASSERT_LT(std::filesystem::file_size(pictures() / "large0.png"), 1u << 20);
    writeZeroPng(pictures() / "small.png", 16, 16, true);

    std::string text = "Held{image:url(\"held.png\");}\n";
    for (int i = 0; i < kLargeFiles; ++i)
    {
        for (int count = 1; count <= 3; ++count)
            text += "L" + std::to_string(i) + "N" + std::to_string(count) + "{image:url(\"large" +
                    std::to_string(i) + ".png\");animations:" + std::to_string(count) + ";}\n";
    }
    text += "Small{image:url(\"small.png\");}\n";
    const std::vector<PictureRef> compiled = loadSheet(text);
    ASSERT_EQ(compiled.size(), 2u + 3u * kLargeFiles);

    EXPECT_TRUE(compiled.front());
    for (std::size_t i = 1; i + 1 < compiled.size(); ++i)
        EXPECT_FALSE(compiled[i]) << "rule " << i;
    // What still fits is loaded after the refusals.
    EXPECT_TRUE(compiled.back());
    EXPECT_EQ(m_pContainer->getDecodedPictureBytes(),
              decodedBytes(held, held) + decodedBytes(16, 16));
    // One message per file, not per rule; a refused file is not tried again.
    std::vector<std::string> expected;
    for (int i = 0; i < kLargeFiles; ++i)
        expected.push_back("QWL::ManagerContainer::getPicture - decoded pictures would exceed " +
                           std::to_string(ManagerContainer::kMaxDecodedPictureBytes) +
                           " bytes: large" + std::to_string(i) + ".png");
    EXPECT_EQ(m_recorder.messages(), expected);
    m_recorder.clear();
    EXPECT_FALSE(m_pContainer->getPicture("./large0.png", PictureRecord()));
    EXPECT_TRUE(m_recorder.messages().empty());
}
} // namespace
