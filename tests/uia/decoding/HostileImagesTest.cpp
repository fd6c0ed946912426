// Pictures made to cost far more than their size: a JPEG declaring a huge frame, one whose
// coefficients would outgrow the decoder's memory, one of endless empty scans, and a PNG whose
// image data runs on in compressed zeros. Each is refused, or read no further than its image
// needs, before the decoder spends what the file claims.
#include "HostileImages.h"
#include "DecodingSupport.h"

#include <algorithm>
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

// A restart marker's first bytes.
const Bytes kRestart = {0xFF, 0xD0};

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

TEST(HostileImagesTest, AJpegOfTooManyScansOrCutInItsScansIsRefusedBeforeItsScansAreRead)
{
    // Every scan of a progressive image passes over the whole image: such a file is refused
    // while the decoder has read no further than its first scan.
    const Bytes image = progressiveColour(512, 512);
    const std::size_t secondScan = jpegScanStart(image, 1);
    ASSERT_LT(secondScan, image.size());
    const struct
    {
        const char* name;
        Bytes file;
    } rows[] = {
        {"too many scans",
         jpegWithEmptyScans(image, Picture::kMaxJpegScans + 1 - jpegScanCount(image))},
        {"cut in its third scan",
         Bytes(image.begin(), image.begin() + static_cast<long>(jpegScanStart(image, 2) + 100))},
        {"cut before its end of image", Bytes(image.begin(), image.end() - 2)},
    };
    for (const auto& row : rows)
    {
        ByteStream source(row.file);
        Picture picture;
        EXPECT_FALSE(picture.loadJPEG(source.stream(), true)) << row.name;
        EXPECT_LT(source.storage().getPosition64(), static_cast<QX::GP::s64>(secondScan))
            << row.name;
    }
}

// A progressive image with every scan after the first preceded by fill bytes (0xFF).
Bytes withFillBytes(const Bytes& jpeg)
{
    Bytes out = jpeg;
    for (int scan = jpegScanCount(jpeg) - 1; scan > 0; --scan)
        out.insert(out.begin() + static_cast<long>(jpegScanStart(jpeg, scan)), 5, 0xFF);
    return out;
}

// The image with a comment right after its start of image.
Bytes withComment(const Bytes& jpeg, const Bytes& text)
{
    Bytes segment = {0xFF, 0xFE, static_cast<std::uint8_t>((text.size() + 2) >> 8),
                     static_cast<std::uint8_t>(text.size() + 2)};
    segment.insert(segment.end(), text.begin(), text.end());
    Bytes out = jpeg;
    out.insert(out.begin() + 2, segment.begin(), segment.end());
    return out;
}

TEST(HostileImagesTest, AProgressiveJpegLoadsWhateverItsSegmentsAndScanDataHoldBetweenItsMarkers)
{
    // Bytes that look like markers inside a comment, fill bytes before markers, stuffed 0xFF
    // bytes and restart markers in the scans' data: none starts a scan or ends the image.
    Bytes scanHeaders;
    for (int i = 0; i <= Picture::kMaxJpegScans; ++i)
        scanHeaders.insert(scanHeaders.end(),
                           {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    const Bytes endlessScan = {0xFF, 0xDA, 0xFF, 0xFF, 0x00};
    const Bytes noisy = progressiveColour(64, 48);
    tJpegImage restarts{64, 48, 3, JCS_RGB, JCS_YCbCr, false, true, noise(64 * 48 * 3), {}};
    restarts.restartRows = 1;
    const Bytes withRestarts = writeJpeg(restarts);
    ASSERT_NE(
        std::search(withRestarts.begin(), withRestarts.end(), kRestart.begin(), kRestart.end()),
        withRestarts.end());
    const struct
    {
        const char* name;
        Bytes reference, file;
    } rows[] = {
        {"scan headers in a comment", noisy, withComment(noisy, scanHeaders)},
        {"a scan header running past the end in a comment", noisy, withComment(noisy, endlessScan)},
        {"fill bytes", noisy, withFillBytes(noisy)},
        {"restart markers", withRestarts, withRestarts},
    };
    for (const auto& row : rows)
    {
        Picture reference, picture;
        ASSERT_TRUE(loadBytes(reference, row.reference, &Picture::loadJPEG)) << row.name;
        ASSERT_TRUE(loadBytes(picture, row.file, &Picture::loadJPEG)) << row.name;
        ASSERT_EQ(picture.getWidth(), reference.getWidth()) << row.name;
        ASSERT_EQ(picture.getHeight(), reference.getHeight()) << row.name;
        EXPECT_TRUE(std::equal(reference.getPixels(), reference.getPixels() + std::size_t(64) * 48,
                               picture.getPixels()))
            << row.name;
    }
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
