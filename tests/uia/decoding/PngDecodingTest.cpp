// PNG decoding: every colour type and bit depth, interlaced or not, with and without tRNS,
// into BGRA pixels with hasAlpha from the pixels where alpha can occur.
#include "DecodingSupport.h"

#include <png.h>

#include <gtest/gtest.h>

namespace
{
using namespace QX::UIATest;
using QX::GP::u32;
using QX::UIA::Picture;

// With a width of 7, rows of samples below 8 bits end partway through a byte; seven 1-bit samples
// fill only seven bits.
constexpr int kWidth = 7, kHeight = 5;

// Palette and grey images have one sample per pixel, so both fall through to 1.
int channelsOf(int colourType)
{
    return colourType == PNG_COLOR_TYPE_GRAY_ALPHA  ? 2
           : colourType == PNG_COLOR_TYPE_RGB       ? 3
           : colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                                                    : 1;
}

// A sample of depth bits to 8 bits: low depths are scaled up, 16 bits keep the high byte.
u32 to8(std::uint16_t value, int depth)
{
    if (depth == 16)
        return value >> 8;
    return value * 255u / ((1u << depth) - 1);
}

tPngImage makeImage(int colourType, int depth, bool interlaced)
{
    tPngImage image{kWidth, kHeight, colourType, depth, interlaced, {}, {}, {}};
    const int channels = channelsOf(colourType);
    const u32 limit = colourType == PNG_COLOR_TYPE_PALETTE ? (1u << depth) : (1u << depth);
    for (int i = 0; i < kWidth * kHeight * channels; ++i)
        image.samples.push_back(static_cast<std::uint16_t>((i * 2654435761u >> 7) % limit));
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        for (u32 i = 0; i < (1u << depth); ++i)
            image.palette.push_back((i * 0x3A5F17u) & 0xFFFFFF);
    return image;
}

// The pixel the decoder must give, worked out from the samples.
u32 expectedPixel(const tPngImage& image, int index)
{
    const int channels = channelsOf(image.colourType);
    const std::uint16_t* s = image.samples.data() + index * channels;
    const int d = image.bitDepth;
    u32 r = 0, g = 0, b = 0, a = 255;
    switch (image.colourType)
    {
    case PNG_COLOR_TYPE_GRAY:
        r = g = b = to8(s[0], d);
        // The transparent grey is compared with the raw sample before scaling, so at 16 bits only
        // an exact 16-bit match is transparent.
        if (!image.transparency.empty() && s[0] == image.transparency[0])
            a = 0;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        r = g = b = to8(s[0], d);
        a = to8(s[1], d);
        break;
    case PNG_COLOR_TYPE_RGB:
        r = to8(s[0], d);
        g = to8(s[1], d);
        b = to8(s[2], d);
        if (!image.transparency.empty() && s[0] == image.transparency[0] &&
            s[1] == image.transparency[1] && s[2] == image.transparency[2])
            a = 0;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        r = to8(s[0], d);
        g = to8(s[1], d);
        b = to8(s[2], d);
        a = to8(s[3], d);
        break;
    case PNG_COLOR_TYPE_PALETTE:
    {
        const u32 entry = image.palette[s[0]];
        r = entry >> 16;
        g = (entry >> 8) & 0xFF;
        b = entry & 0xFF;
        // Indices past the end of the tRNS list stay opaque, and an empty list leaves every
        // palette pixel opaque.
        if (s[0] < image.transparency.size())
            a = image.transparency[s[0]];
        break;
    }
    }
    return a << 24 | r << 16 | g << 8 | b;
}

void expectDecoded(const tPngImage& image, bool expectedAlpha)
{
    Picture picture;
    // ASSERT inside this void helper returns only from the helper, so the remaining checks in it
    // are skipped after a failure.
    ASSERT_TRUE(loadBytes(picture, writePng(image), &Picture::loadPNG));
    ASSERT_EQ(picture.getWidth(), kWidth);
    ASSERT_EQ(picture.getHeight(), kHeight);
    for (int i = 0; i < kWidth * kHeight; ++i)
        ASSERT_EQ(picture.getPixels()[i], expectedPixel(image, i))
            << "pixel " << i << std::hex << " type " << image.colourType << " depth "
            << image.bitDepth;
    EXPECT_EQ(picture.hasAlpha(), expectedAlpha);
}

TEST(PngDecodingTest, EveryColourTypeAndDepth)
{
    const struct
    {
        int colourType;
        std::vector<int> depths;
        // makeImage never sets tRNS, so only grey-alpha and RGBA can produce transparent pixels
        // here.
        bool alphaPossible;
    } types[] = {
        {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}, false}, {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}, true},
        {PNG_COLOR_TYPE_RGB, {8, 16}, false},           {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}, true},
        {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}, false},
    };
    for (const auto& type : types)
        for (int depth : type.depths)
            for (bool interlaced : {false, true})
            {
                SCOPED_TRACE(testing::Message() << "type " << type.colourType << " depth " << depth
                                                << (interlaced ? " interlaced" : ""));
                const tPngImage image = makeImage(type.colourType, depth, interlaced);
                // hasAlpha is expected only when some pixel really has alpha below 255, worked out
                // from the samples.
                bool anyTransparent = false;
                for (int i = 0; i < kWidth * kHeight; ++i)
                    anyTransparent |= (expectedPixel(image, i) >> 24) < 255;
                expectDecoded(image, type.alphaPossible && anyTransparent);
            }
}

TEST(PngDecodingTest, PaletteTransparencyGivesAlphaOnlyWhenAPixelIsNotOpaque)
{
    tPngImage image = makeImage(PNG_COLOR_TYPE_PALETTE, 4, false);
    // Every palette entry is fully opaque, so a tRNS chunk alone must not set hasAlpha.
    image.transparency.assign(16, 255);
    expectDecoded(image, false);
    // Grey and palette images have one channel, so samples[3] is pixel 3's index.
    image.transparency[image.samples[3]] = 100;
    expectDecoded(image, true);
    // An entry that no pixel uses changes nothing.
    tPngImage unused = makeImage(PNG_COLOR_TYPE_PALETTE, 8, false);
    unused.transparency.assign(256, 255);
    unused.transparency[255] = 0;
    // Reducing modulo 255 keeps every index below 255, so the transparent entry 255 is never used.
    for (auto& sample : unused.samples)
        sample = static_cast<std::uint16_t>(sample % 255);
    expectDecoded(unused, false);
}

TEST(PngDecodingTest, GreyAndColourWithATransparentColourHaveAlpha)
{
    tPngImage grey = makeImage(PNG_COLOR_TYPE_GRAY, 8, false);
    // The tRNS value equals pixel 5's grey, so at least that pixel must come out transparent.
    grey.transparency = {grey.samples[5]};
    expectDecoded(grey, true);
    tPngImage grey16 = makeImage(PNG_COLOR_TYPE_GRAY, 16, true);
    grey16.transparency = {grey16.samples[0]};
    expectDecoded(grey16, true);
    tPngImage rgb = makeImage(PNG_COLOR_TYPE_RGB, 8, false);
    // The three samples are pixel 2's R, G and B.
    rgb.transparency = {rgb.samples[6], rgb.samples[7], rgb.samples[8]};
    expectDecoded(rgb, true);
    // A transparent colour no pixel has: opaque.
    tPngImage none = makeImage(PNG_COLOR_TYPE_RGB, 8, false);
    none.transparency = {1, 2, 3};
    // Setting the top bit makes every red sample at least 0x80, so none can equal the transparent
    // red of 1.
    for (std::size_t i = 0; i < none.samples.size(); i += 3)
        none.samples[i] |= 0x80;
    expectDecoded(none, false);
}

TEST(PngDecodingTest, WithoutDetectionHasAlphaIsFalse)
{
    const tPngImage image = makeImage(PNG_COLOR_TYPE_RGB_ALPHA, 8, false);
    Picture picture;
    // Setting the flag beforehand shows that loading without detection clears it, while the pixels
    // still keep their alpha.
    picture.setHasAlpha(true);
    ASSERT_TRUE(loadBytes(picture, writePng(image), &Picture::loadPNG, false));
    EXPECT_FALSE(picture.hasAlpha());
    EXPECT_EQ(picture.getPixels()[0], expectedPixel(image, 0));
}

TEST(PngDecodingTest, LoadFindsThePngAtTheStreamsPosition)
{
    const tPngImage image = makeImage(PNG_COLOR_TYPE_RGB, 8, false);
    Bytes bytes = {1, 2, 3, 4, 5};
    const Bytes png = writePng(image);
    bytes.insert(bytes.end(), png.begin(), png.end());
    ByteStream source(bytes);
    // The PNG begins after five leading bytes, and the load must start from the stream's current
    // position rather than from its start.
    source.storage().seek64(5, QX::GP::IStorage::eWhence_Start);
    Picture picture;
    ASSERT_TRUE(picture.load(source.stream(), 0, true));
    // Checking the last pixel shows that the image was read to its end from the offset.
    EXPECT_EQ(picture.getPixels()[kWidth * kHeight - 1],
              expectedPixel(image, kWidth * kHeight - 1));
    EXPECT_FALSE(picture.hasAlpha());
}
} // namespace
