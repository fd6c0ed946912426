// Pictures made to cost far more than their size: a JPEG declaring a huge frame, one whose
// coefficients would outgrow the decoder's memory, one of endless empty scans, and a PNG whose
// image data runs on in compressed zeros. Each is refused, or read no further than its image
// needs, before the decoder spends what the file claims.
#include "HostileImages.h"
#include "DecodingSupport.h"

#include <cmath>
#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <gtest/gtest.h>

namespace
{
using namespace QX::UIATest;
using QX::UIA::Picture;

std::vector<std::uint8_t> noise(std::size_t count)
{
    std::vector<std::uint8_t> samples(count);
    std::uint32_t state = 12345;
    for (std::uint8_t& sample : samples)
    {
        state = state * 1103515245u + 12345u;
        sample = static_cast<std::uint8_t>(state >> 16);
    }
    return samples;
}

Bytes progressiveColour(int width, int height)
{
    return writeJpeg({width,
                      height,
                      3,
                      JCS_RGB,
                      JCS_YCbCr,
                      false,
                      true,
                      noise(static_cast<std::size_t>(width) * height * 3),
                      {}});
}

TEST(HostileImagesTest, AJpegFrameBeyondThePictureLimitIsRefusedBeforeItsImageDataIsRead)
{
    const Bytes small = progressiveColour(64, 64);
    const struct
    {
        int width, height;
    } sizes[] = {{16384, 16384}, {20000, 20000}, {65500, 65500}, {8193, 8192}};
    for (const auto& size : sizes)
    {
        ASSERT_GT(static_cast<QX::GP::s64>(size.width) * size.height, Picture::kMaxPixels);
        const Bytes file = jpegWithDeclaredSize(small, size.width, size.height);
        ByteStream source(file);
        Picture picture;
        EXPECT_FALSE(picture.loadJPEG(source.stream(), true)) << size.width;
        // The scans after the header stay unread.
        EXPECT_LT(source.storage().getPosition64(), static_cast<QX::GP::s64>(file.size()))
            << size.width;
    }
}

TEST(HostileImagesTest, AJpegWhoseCoefficientsOutgrowTheDecodersMemoryIsRefused)
{
    // A grey image keeps 64 coefficients of 2 bytes per block of 8 x 8 pixels for its whole
    // area when it comes in several scans; one scan needs no such store.
    const int blocksPerSide =
        static_cast<int>(std::sqrt(static_cast<double>(Picture::kMaxJpegMemory) / 128.0)) + 8;
    const int over = 8 * blocksPerSide;
    const struct
    {
        int side;
        bool progressive;
        bool loads;
    } rows[] = {{over, true, false}, {over, false, true}, {over / 2, true, true}};
    for (const auto& row : rows)
    {
        std::vector<std::uint8_t> grey(static_cast<std::size_t>(row.side) * row.side);
        for (std::size_t i = 0; i < grey.size(); ++i)
            grey[i] = static_cast<std::uint8_t>(i % row.side + i / row.side);
        const Bytes file = writeJpeg({row.side,
                                      row.side,
                                      1,
                                      JCS_GRAYSCALE,
                                      JCS_GRAYSCALE,
                                      false,
                                      row.progressive,
                                      grey,
                                      {}});
        Picture picture;
        EXPECT_EQ(loadBytes(picture, file, &Picture::loadJPEG), row.loads)
            << row.side << (row.progressive ? " progressive" : " sequential");
    }
}

TEST(HostileImagesTest, AJpegOfMoreScansThanTheLimitIsRefused)
{
    const Bytes image = progressiveColour(32, 24);
    const int scans = jpegScanCount(image);
    ASSERT_GT(scans, 1);
    ASSERT_LT(scans, Picture::kMaxJpegScans);
    Picture reference;
    ASSERT_TRUE(loadBytes(reference, image, &Picture::loadJPEG));

    Picture picture;
    const Bytes atLimit = jpegWithEmptyScans(image, Picture::kMaxJpegScans - scans);
    ASSERT_EQ(jpegScanCount(atLimit), Picture::kMaxJpegScans);
    EXPECT_TRUE(loadBytes(picture, atLimit, &Picture::loadJPEG));
    const Bytes beyond = jpegWithEmptyScans(image, Picture::kMaxJpegScans - scans + 1);
    EXPECT_FALSE(loadBytes(picture, beyond, &Picture::loadJPEG));
    ByteStream source(beyond);
    EXPECT_FALSE(picture.load(source.stream(), 0, true));
}

TEST(HostileImagesTest, PngImageDataRunningOnPastTheImageIsLeftUnread)
{
    std::vector<std::uint16_t> samples;
    for (std::uint8_t value : noise(16 * 16 * 4))
        samples.push_back(value);
    // A little past the image is the end of the compressed stream and is read to the end of
    // the file; megabytes of zeros are not.
    const struct
    {
        bool interlaced;
        std::size_t zeros;
        bool readToTheEnd;
    } rows[] = {{false, 100, true},
                {true, 100, true},
                {false, std::size_t(64) << 20, false},
                {true, std::size_t(64) << 20, false}};
    for (const auto& row : rows)
    {
        const Bytes image =
            writePng({16, 16, PNG_COLOR_TYPE_RGB_ALPHA, 8, row.interlaced, samples, {}, {}});
        Picture reference;
        ASSERT_TRUE(loadBytes(reference, image, &Picture::loadPNG));

        const Bytes file = pngWithTrailingZeros(image, row.zeros);
        ByteStream source(file);
        Picture picture;
        ASSERT_TRUE(picture.loadPNG(source.stream(), true)) << row.zeros;
        EXPECT_EQ(source.storage().getPosition64() == static_cast<QX::GP::s64>(file.size()),
                  row.readToTheEnd)
            << row.zeros << (row.interlaced ? " interlaced" : "");
        ASSERT_EQ(picture.getWidth(), 16);
        ASSERT_EQ(picture.getHeight(), 16);
        EXPECT_TRUE(
            std::equal(picture.getPixels(), picture.getPixels() + 16 * 16, reference.getPixels()))
            << row.zeros << (row.interlaced ? " interlaced" : "");
        EXPECT_EQ(picture.hasAlpha(), reference.hasAlpha());
    }
}
} // namespace
