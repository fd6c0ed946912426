// TGA decoding: 16, 24 and 32 bits, both origins, raw and run-length at every depth, with ID
// fields and colour maps skipped.
#include "DecodingSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace QX::UIATest;
using QX::GP::u32;
using QX::UIA::Picture;

constexpr int kWidth = 9, kHeight = 6;

// At 16 bits the value is 1-5-5-5: zero is transparent black, and otherwise the top bit is ignored
// and each 5-bit channel fills the top of its byte. For example, 0x7C00 gives red 31 << 3 = 0xF8,
// so 0xFFF80000.
u32 expectedPixel(u32 value, int bits)
{
    if (bits == 32)
        return value;
    if (bits == 24)
        return 0xFF000000u | (value & 0xFFFFFF);
    if (value == 0)
        return 0;
    return 0xFF000000u | ((value >> 10) & 31) << 19 | ((value >> 5) & 31) << 11 | (value & 31) << 3;
}

TEST(TgaDecodingTest, EveryDepthOriginAndPacking)
{
    for (int bits : {16, 24, 32})
        for (bool runLength : {false, true})
            for (bool topLeft : {false, true})
            {
                SCOPED_TRACE(testing::Message() << bits << " bits" << (runLength ? " rle" : "")
                                                << (topLeft ? " top-left" : " bottom-left"));
                // An ID field of 5 bytes and a colour map of three 24-bit entries mean 5 + 9 = 14
                // bytes the decoder must skip before the pixels.
                tTgaImage image{kWidth,  kHeight, bits, runLength,
                                topLeft, 5,       3,    patternPixels(kWidth, kHeight)};
                // Only 15 bits are kept at 16 bits, so the ignored top bit plays no part in these
                // pixels.
                if (bits == 16)
                    for (u32& p : image.pixels)
                        p &= 0x7FFF;
                // A zero pixel is transparent at both 16 and 32 bits, so every depth but 24 has
                // some alpha.
                image.pixels[4] = 0; // transparent at 16 bits
                const Bytes file = writeTga(image);
                Picture picture;
                ASSERT_TRUE(loadBytes(picture, file, &Picture::loadTGA));
                ASSERT_EQ(picture.getWidth(), kWidth);
                ASSERT_EQ(picture.getHeight(), kHeight);
                bool anyAlpha = false;
                for (int i = 0; i < kWidth * kHeight; ++i)
                {
                    ASSERT_EQ(picture.getPixels()[i], expectedPixel(image.pixels[i], bits))
                        << "pixel " << i;
                    anyAlpha |= (picture.getPixels()[i] >> 24) < 255;
                }
                EXPECT_EQ(picture.hasAlpha(), anyAlpha);
                EXPECT_EQ(anyAlpha, bits != 24);
            }
}

TEST(TgaDecodingTest, SixteenBitValues)
{
    const struct
    {
        u32 value;
        u32 pixel;
    } cases[] = {{0x7FFF, 0xFFF8F8F8},
                 {0x0001, 0xFF000008},
                 {0x7C00, 0xFFF80000},
                 {0x8000, 0xFF000000},
                 {0x0000, 0x00000000}};
    for (const auto& c : cases)
    {
        tTgaImage image{1, 1, 16, false, true, 0, 0, {c.value}};
        Picture picture;
        ASSERT_TRUE(loadBytes(picture, writeTga(image), &Picture::loadTGA));
        EXPECT_EQ(picture.getPixels()[0], c.pixel) << std::hex << c.value;
        EXPECT_EQ(picture.hasAlpha(), c.value == 0);
    }
}

TEST(TgaDecodingTest, ABottomUpFileIsStoredUpright)
{
    // The image is 2 × 3 with a bottom-left origin, and the values give each pixel its own blue
    // byte.
    tTgaImage image{2, 3, 24, false, false, 0, 0, {1, 2, 3, 4, 5, 6}};
    const Bytes file = writeTga(image);
    // The file holds the bottom row first.
    EXPECT_EQ(file[18], 5);
    Picture picture;
    ASSERT_TRUE(loadBytes(picture, file, &Picture::loadTGA));
    EXPECT_EQ(picture.getPixel(0, 0), 0xFF000001u);
    EXPECT_EQ(picture.getPixel(1, 2), 0xFF000006u);
}

TEST(TgaDecodingTest, APacketRunningPastTheLastPixelEndsThere)
{
    // A 2 x 2 image whose one packet repeats a pixel 128 times.
    Bytes file(18, 0);
    // Type 10 is run-length true colour. Bytes 12 and 14 are the low bytes of width and height,
    // byte 16 is the depth, and 0x20 in byte 17 selects a top-left origin.
    file[2] = 10;
    file[12] = 2;
    file[14] = 2;
    file[16] = 24;
    file[17] = 0x20;
    // The packet header 0xFF sets the run bit with count 127 + 1 = 128. The pixel bytes 0x11,
    // 0x22, 0x33 are B, G, R, giving 0xFF332211 for all four pixels while the rest of the run is
    // dropped.
    file.insert(file.end(), {0xFF, 0x11, 0x22, 0x33});
    Picture picture;
    ASSERT_TRUE(loadBytes(picture, file, &Picture::loadTGA));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(picture.getPixels()[i], 0xFF332211u);
}

TEST(TgaDecodingTest, OtherTypesAndDepthsAreRefused)
{
    tTgaImage image{2, 2, 32, false, true, 0, 0, {1, 2, 3, 4}};
    Bytes file = writeTga(image);
    Picture picture;
    // Each image type other than 2 and 10 is tried in turn on an otherwise valid file, and every
    // one must be refused.
    for (std::uint8_t type : {0, 1, 3, 9, 11})
    {
        Bytes other = file;
        other[2] = type;
        EXPECT_FALSE(loadBytes(picture, other, &Picture::loadTGA)) << int(type);
    }
    for (std::uint8_t bits : {8, 15, 31, 0})
    {
        Bytes other = file;
        other[16] = bits;
        EXPECT_FALSE(loadBytes(picture, other, &Picture::loadTGA)) << int(bits);
    }
}

TEST(TgaDecodingTest, LoadFallsBackToTga)
{
    tTgaImage image{kWidth, kHeight, 32, true, true, 0, 0, patternPixels(kWidth, kHeight)};
    const Bytes file = writeTga(image);
    ByteStream source(file);
    Picture picture;
    // The run-length 32-bit file is passed to the generic load without a format, and 32-bit values
    // come through unchanged.
    ASSERT_TRUE(picture.load(source.stream(), 0, false));
    EXPECT_EQ(picture.getPixels()[10], image.pixels[10]);
}
} // namespace
