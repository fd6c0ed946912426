// JPEG decoding: grey, YCbCr, RGB and CMYK files (with and without the Adobe marker), compared
// with the samples libjpeg itself decodes; embedded ICC profiles reassembled from their chunks
// and applied by Little CMS, or dropped when a chunk is missing or repeated.
#include "DecodingSupport.h"

#include <cstdio>
#include <jpeglib.h>
#include <lcms2.h>

#include <gtest/gtest.h>

namespace
{
using namespace QX::UIATest;
using QX::GP::u32;
using QX::UIA::Picture;

// Neither size is a multiple of 8 (19 = 2 × 8 + 3, 11 = 8 + 3), so the last block of each block
// row and each block column is only partly covered by the image.
constexpr int kWidth = 19, kHeight = 11;

// Samples are interleaved per pixel and computed as (x * 13 + y * 23 + c * 71) & 0xFF, so each
// channel of a pixel differs. For example, x = 1, y = 2, c = 1 gives 13 + 46 + 71 = 130.
std::vector<std::uint8_t> gradient(int components)
{
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < components; ++c)
                samples.push_back(static_cast<std::uint8_t>((x * 13 + y * 23 + c * 71) & 0xFF));
    return samples;
}

// The samples libjpeg decodes from the file in the given output space.
std::vector<std::uint8_t> referenceDecode(const Bytes& file, J_COLOR_SPACE out)
{
    // With libjpeg's standard error manager, a fatal decoding error exits the whole test process
    // instead of failing a single test.
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, const_cast<unsigned char*>(file.data()),
                 static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    // The output space has to be set between reading the header and starting decompression. That
    // is how a YCbCr file comes back as RGB, converted by libjpeg's own colour conversion, which
    // the decoder under test must match exactly.
    info.out_color_space = out;
    jpeg_start_decompress(&info);
    const std::size_t rowSize = static_cast<std::size_t>(info.output_width) *
                                static_cast<std::size_t>(info.output_components);
    std::vector<std::uint8_t> samples(rowSize * info.output_height);
    // Each call decodes one row straight into its place in the buffer and advances
    // output_scanline, which ends the loop after the last row.
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = samples.data() + rowSize * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return samples;
}

// EXPECT is used rather than ASSERT so the comparison of pixels still runs after a failed load.
// Every JPEG is expected to decode without alpha.
std::vector<u32> decode(const Bytes& file)
{
    Picture picture;
    EXPECT_TRUE(loadBytes(picture, file, &Picture::loadJPEG));
    EXPECT_FALSE(picture.hasAlpha());
    return std::vector<u32>(picture.getPixels(),
                            picture.getPixels() + picture.getWidth() * picture.getHeight());
}

// Packs each R, G, B triple as opaque 0xAARRGGBB, so (0x12, 0x34, 0x56) becomes 0xFF123456.
std::vector<u32> rgbPixels(const std::vector<std::uint8_t>& rgb)
{
    std::vector<u32> pixels;
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        pixels.push_back(0xFF000000u | u32(rgb[i]) << 16 | u32(rgb[i + 1]) << 8 | rgb[i + 2]);
    return pixels;
}

// Little CMS applied directly: profile to sRGB, perceptual, onto opaque pixels.
std::vector<u32> transformed(const std::vector<std::uint8_t>& rgb, const Bytes& profile)
{
    cmsHPROFILE input =
        cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE output = cmsCreate_sRGBProfile();
    // The output is TYPE_BGRA_8 written into 32-bit words, which on a little-endian machine reads
    // back as 0xAARRGGBB. The alpha byte is not produced by the transform.
    cmsHTRANSFORM transform =
        cmsCreateTransform(input, TYPE_RGB_8, output, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    // The 0xFF fill supplies the alpha byte the transform leaves untouched. The wide-gamut test
    // asserts that every result is opaque.
    std::vector<u32> pixels(rgb.size() / 3, 0xFFFFFFFFu);
    cmsDoTransform(transform, rgb.data(), pixels.data(),
                   static_cast<cmsUInt32Number>(pixels.size()));
    cmsDeleteTransform(transform);
    cmsCloseProfile(input);
    cmsCloseProfile(output);
    return pixels;
}

// The samples are stored as RGB rather than converted to YCbCr, and the Adobe marker is set.
// restartRows stays 0. The given APP2 markers (profile chunks or others) are the only difference
// between the files.
tJpegImage rgbImage(std::vector<Bytes> markers)
{
    return {kWidth, kHeight, 3, JCS_RGB, JCS_RGB, true, false, gradient(3), std::move(markers)};
}

TEST(JpegDecodingTest, GreyYCbCrAndRgbFilesWithoutProfile)
{
    // Grey samples are expected spread over all three colour bytes; g = 0x40 gives 0xFF404040.
    const tJpegImage grey{kWidth, kHeight,     1, JCS_GRAYSCALE, JCS_GRAYSCALE, false,
                          false,  gradient(1), {}};
    const Bytes greyFile = writeJpeg(grey);
    std::vector<u32> expectedGrey;
    for (std::uint8_t g : referenceDecode(greyFile, JCS_GRAYSCALE))
        expectedGrey.push_back(0xFF000000u | u32(g) * 0x010101u);
    EXPECT_EQ(decode(greyFile), expectedGrey);

    // Baseline and progressive YCbCr files must both give exactly the RGB that libjpeg's own
    // conversion gives.
    for (bool progressive : {false, true})
    {
        const tJpegImage ycc{kWidth, kHeight,     3,           JCS_RGB, JCS_YCbCr,
                             false,  progressive, gradient(3), {}};
        const Bytes yccFile = writeJpeg(ycc);
        EXPECT_EQ(decode(yccFile), rgbPixels(referenceDecode(yccFile, JCS_RGB)));
    }

    const Bytes rgbFile = writeJpeg(rgbImage({}));
    EXPECT_EQ(decode(rgbFile), rgbPixels(referenceDecode(rgbFile, JCS_RGB)));
}

TEST(JpegDecodingTest, CmykWithoutProfileIsInkOnWhitePaper)
{
    for (bool adobe : {false, true})
    {
        SCOPED_TRACE(adobe ? "Adobe marker" : "no Adobe marker");
        const tJpegImage cmyk{kWidth, kHeight, 4,           JCS_CMYK, JCS_CMYK,
                              adobe,  false,   gradient(4), {}};
        const Bytes file = writeJpeg(cmyk);
        // Reading back as JCS_CMYK gives the stored values unchanged, before any ink
        // interpretation.
        const std::vector<std::uint8_t> stored = referenceDecode(file, JCS_CMYK);
        std::vector<u32> expected;
        for (std::size_t i = 0; i < stored.size(); i += 4)
        {
            u32 ink[4];
            for (int c = 0; c < 4; ++c)
                ink[c] = adobe ? 255u - stored[i + c] : stored[i + c];
            // Each channel is its paper share times the share left by black, using integer
            // division. For example, C = 55 and K = 127 give 200 × 128 / 255 = 100.
            const u32 r = (255 - ink[0]) * (255 - ink[3]) / 255;
            const u32 g = (255 - ink[1]) * (255 - ink[3]) / 255;
            const u32 b = (255 - ink[2]) * (255 - ink[3]) / 255;
            expected.push_back(0xFF000000u | r << 16 | g << 8 | b);
        }
        EXPECT_EQ(decode(file), expected);
    }
    // No ink at all is white paper, full ink black.
    const tJpegImage blank{
        8, 8, 4, JCS_CMYK, JCS_CMYK, false, false, std::vector<std::uint8_t>(8 * 8 * 4, 0), {}};
    // All-zero samples without the Adobe marker mean no ink anywhere, so the first pixel is opaque
    // white.
    EXPECT_EQ(decode(writeJpeg(blank)).front(), 0xFFFFFFFFu);
}

TEST(JpegDecodingTest, AWideGamutProfileMatchesADirectTransform)
{
    const Bytes profile = wideGamutProfile();
    // The file is written without a profile, so libjpeg's samples are the same ones the decoder
    // decodes before colour management, and the expected pixels come from applying Little CMS to
    // them directly.
    const Bytes plain = writeJpeg(rgbImage({}));
    const std::vector<std::uint8_t> samples = referenceDecode(plain, JCS_RGB);
    const std::vector<u32> managed = transformed(samples, profile);
    // Guards against a test that would pass anyway: if the profile left the colours unchanged, the
    // managed and unmanaged results could not be told apart.
    ASSERT_NE(managed, rgbPixels(samples)); // the profile really changes colours
    for (u32 pixel : managed)
        ASSERT_EQ(pixel >> 24, 0xFFu);
    EXPECT_EQ(decode(writeJpeg(rgbImage(iccChunks(profile, 1)))), managed);
    // sRGB to sRGB changes (almost) nothing, yet goes through the transform.
    const std::vector<u32> viaSrgb = decode(writeJpeg(rgbImage(iccChunks(srgbProfile(), 1))));
    EXPECT_EQ(viaSrgb, transformed(samples, srgbProfile()));
}

TEST(JpegDecodingTest, ProfileChunksAreReassembledInSequenceOrOtherwiseDropped)
{
    const Bytes profile = wideGamutProfile();
    const Bytes plain = writeJpeg(rgbImage({}));
    const std::vector<std::uint8_t> samples = referenceDecode(plain, JCS_RGB);
    const std::vector<u32> managed = transformed(samples, profile);
    const std::vector<u32> unmanaged = rgbPixels(samples);
    const std::vector<Bytes> three = iccChunks(profile, 3);
    // Each chunk is "ICC_PROFILE" (11 bytes) plus a zero, so byte 12 is the sequence number and
    // byte 13 the chunk count. This chunk claims 4 while the others claim 3.
    Bytes wrongCount = three[1];
    wrongCount[13] = 4;
    Bytes sequenceZero = three[0];
    // A sequence number of 0 is expected to invalidate the whole set, even though the other two
    // chunks are correct.
    sequenceZero[12] = 0;
    // Keeps only the signature, the zero and the sequence byte, without the count or any data. The
    // decoder must skip it rather than count it as chunk 1.
    Bytes shortChunk(three[0].begin(), three[0].begin() + 13); // no room for data: ignored
    // An APP2 marker with a different signature must be passed over without disturbing the chunks
    // around it.
    Bytes otherMarker = {'E', 'X', 'I', 'F', 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Each case gives the APP2 markers in file order and whether the full profile should be
    // applied. Any incomplete, duplicated or inconsistent set must leave the pixels exactly as
    // libjpeg decodes them.
    const struct
    {
        const char* name;
        std::vector<Bytes> markers;
        bool expectManaged;
    } cases[] = {
        {"three in order", {three[0], three[1], three[2]}, true},
        {"three out of order", {three[2], three[0], three[1]}, true},
        {"with foreign APP2 markers",
         {otherMarker, three[1], shortChunk, three[0], three[2]},
         true},
        {"one missing", {three[0], three[2]}, false},
        {"one twice", {three[0], three[1], three[1], three[2]}, false},
        {"one twice instead of another", {three[0], three[1], three[1]}, false},
        {"counts differ", {three[0], wrongCount, three[2]}, false},
        {"sequence zero", {sequenceZero, three[1], three[2]}, false},
    };
    // The case name is streamed into the failure message because the loop has no SCOPED_TRACE.
    for (const auto& c : cases)
        EXPECT_EQ(decode(writeJpeg(rgbImage(c.markers))), c.expectManaged ? managed : unmanaged)
            << c.name;
}

TEST(JpegDecodingTest, ProfilesOfAnotherSpaceFailAndUnreadableOnesCountAsNone)
{
    Picture picture;
    // An RGB file with a grey profile, a CMYK file with an RGB profile: the load fails.
    EXPECT_FALSE(
        loadBytes(picture, writeJpeg(rgbImage(iccChunks(greyProfile(), 1))), &Picture::loadJPEG));
    // A CMYK file carrying an RGB profile split into two chunks must also fail to load.
    const tJpegImage cmyk{kWidth,   kHeight,     4,
                          JCS_CMYK, JCS_CMYK,    true,
                          false,    gradient(4), iccChunks(srgbProfile(), 2)};
    EXPECT_FALSE(loadBytes(picture, writeJpeg(cmyk), &Picture::loadJPEG));

    // Bytes Little CMS cannot read as a profile: as if there were none.
    Bytes junk(300, 0x5A);
    const Bytes plain = writeJpeg(rgbImage({}));
    // 300 bytes of 0x5A are split into two valid chunks. They reassemble correctly but are not a
    // profile, so the result must equal the plain decode.
    EXPECT_EQ(decode(writeJpeg(rgbImage(iccChunks(junk, 2)))),
              rgbPixels(referenceDecode(plain, JCS_RGB)));

    // A grey file is never colour managed, whatever its profile.
    const tJpegImage grey{kWidth,        kHeight,       1,
                          JCS_GRAYSCALE, JCS_GRAYSCALE, false,
                          false,         gradient(1),   iccChunks(wideGamutProfile(), 1)};
    const Bytes greyFile = writeJpeg(grey);
    std::vector<u32> expectedGrey;
    for (std::uint8_t g : referenceDecode(greyFile, JCS_GRAYSCALE))
        expectedGrey.push_back(0xFF000000u | u32(g) * 0x010101u);
    EXPECT_EQ(decode(greyFile), expectedGrey);
    // Nor is a YCbCr file.
    tJpegImage ycc{kWidth,  kHeight,     3,
                   JCS_RGB, JCS_YCbCr,   false,
                   false,   gradient(3), iccChunks(wideGamutProfile(), 1)};
    // A file stored as YCbCr with a wide-gamut profile must still decode to libjpeg's plain RGB.
    const Bytes yccFile = writeJpeg(ycc);
    EXPECT_EQ(decode(yccFile), rgbPixels(referenceDecode(yccFile, JCS_RGB)));
}

TEST(JpegDecodingTest, LoadTriesJpegAfterPng)
{
    // The generic load is given no format, so it has to recognise the JPEG from the bytes alone.
    const Bytes file = writeJpeg(rgbImage({}));
    ByteStream source(file);
    Picture picture;
    ASSERT_TRUE(picture.load(source.stream(), 0, true));
    EXPECT_EQ(picture.getWidth(), kWidth);
    EXPECT_EQ(std::vector<u32>(picture.getPixels(), picture.getPixels() + kWidth * kHeight),
              rgbPixels(referenceDecode(file, JCS_RGB)));
}
} // namespace
