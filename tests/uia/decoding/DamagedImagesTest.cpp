// Damaged files: every decoder refuses a file cut anywhere, and sizes whose pixel count would
// wrap, without reading or writing outside its buffers (watched by the sanitizers).
#include "DecoderExercise.h"
#include "DecodingSupport.h"

#include <cstdio>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

namespace
{
using namespace QX::UIATest;
using QX::UIA::Picture;

// One encoded file, the decoder that must accept it, and the name printed when an expectation
// fails.
struct tSample
{
    const char* name;
    eDecoder decoder;
    Bytes file;
};

// Builds every sample afresh on each call, so each test gets its own copies; the pixel values come
// from fixed formulas, so every run encodes the same bytes.
std::vector<tSample> samples()
{
    // PNG samples are 16-bit values even at bit depth 8, so i * 37 % 256 keeps each below 256; for
    // example, i = 7 gives 259 % 256 = 3.
    std::vector<std::uint16_t> rgba;
    for (int i = 0; i < 12 * 9 * 4; ++i)
        rgba.push_back(static_cast<std::uint16_t>(i * 37 % 256));
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < 24 * 17 * 3; ++i)
        rgb.push_back(static_cast<std::uint8_t>(i * 11));
    std::vector<std::uint8_t> cmyk;
    for (int i = 0; i < 16 * 16 * 4; ++i)
        cmyk.push_back(static_cast<std::uint8_t>(i * 7));
    std::vector<tSample> all;
    all.push_back({"png", eDecoder::Png,
                   writePng({12, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, rgba, {}, {}})});
    all.push_back({"interlaced png", eDecoder::Png,
                   writePng({12, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8, true, rgba, {}, {}})});
    all.push_back({"jpeg", eDecoder::Jpeg,
                   writeJpeg({24, 17, 3, JCS_RGB, JCS_YCbCr, false, false, rgb, {}})});
    all.push_back({"progressive jpeg", eDecoder::Jpeg,
                   writeJpeg({24, 17, 3, JCS_RGB, JCS_YCbCr, false, true, rgb, {}})});
    all.push_back({"jpeg with profile", eDecoder::Jpeg,
                   writeJpeg({24, 17, 3, JCS_RGB, JCS_RGB, true, false, rgb,
                              iccChunks(wideGamutProfile(), 3)})});
    all.push_back({"cmyk jpeg", eDecoder::Jpeg,
                   writeJpeg({16, 16, 4, JCS_CMYK, JCS_CMYK, true, false, cmyk, {}})});
    // Six TGA samples, at 16, 24 and 32 bits per pixel, each raw and run-length encoded, all from
    // one 11 x 7 pattern whose repeated half rows give the encoder runs.
    for (int bits : {16, 24, 32})
        for (bool rle : {false, true})
        {
            tTgaImage image{11, 7, bits, rle, false, 2, 1, patternPixels(11, 7)};
            all.push_back({"tga", eDecoder::Tga, writeTga(image)});
        }
    return all;
}

TEST(DamagedImagesTest, TheWholeFilesLoad)
{
    for (const tSample& sample : samples())
    {
        // Each whole file must pass both its own decoder and Picture::load; the cut tests below
        // only mean something once the uncut file is known to load.
        EXPECT_TRUE(exerciseDecoder(sample.decoder, sample.file.data(), sample.file.size()))
            << sample.name;
        EXPECT_TRUE(exerciseDecoder(eDecoder::Any, sample.file.data(), sample.file.size()))
            << sample.name;
    }
}

TEST(DamagedImagesTest, AFileCutAnywhereIsRefused)
{
    for (const tSample& sample : samples())
        for (std::size_t length = 0; length < sample.file.size(); ++length)
        {
            // Every prefix from zero bytes up to one short of the file must fail, and ASSERT ends
            // the test at the first prefix that loads. Only every fifth length also goes through
            // Picture::load, with its result unchecked, which keeps the loop short while the
            // sanitizers still watch its reads.
            ASSERT_FALSE(exerciseDecoder(sample.decoder, sample.file.data(), length))
                << sample.name << " cut to " << length << " of " << sample.file.size();
            // Picture::load may find another format in the rest; it must stay inside it.
            if (length % 5 == 0)
                exerciseDecoder(eDecoder::Any, sample.file.data(), length);
        }
}

TEST(DamagedImagesTest, SizesBeyondThePictureLimitAreRefused)
{
    // A TGA may declare 65535 x 65535, whose byte size wraps in 32 bits.
    Bytes tga(18, 0);
    // Byte 2 is the image type writeTga uses for raw pixels, bytes 12 to 15 set width and height
    // to 0xFFFF, and byte 16 asks for 32 bits per pixel, so 65535 * 65535 * 4 = 17,179,344,900
    // bytes, past 2^32.
    tga[2] = 2;
    tga[12] = tga[13] = tga[14] = tga[15] = 0xFF;
    tga[16] = 32;
    // Appends 4096 bytes of 0x7F as pixel data, far short of what the header declares.
    tga.resize(18 + 4096, 0x7F);
    EXPECT_FALSE(exerciseDecoder(eDecoder::Tga, tga.data(), tga.size()));
    EXPECT_FALSE(exerciseDecoder(eDecoder::Any, tga.data(), tga.size()));

    // A PNG header declaring 65535 x 65535, with a little data.
    std::vector<std::uint16_t> grey(16, 7);
    // A valid 4 x 4 grey PNG from libpng, whose IHDR is then edited in place: the loop below
    // writes 00 00 FF FF twice, so width and height become 65535.
    Bytes png = writePng({4, 4, PNG_COLOR_TYPE_GRAY, 8, false, grey, {}, {}});
    // IHDR data starts at byte 16: width and height big-endian, then its CRC over type and data.
    for (int i = 0; i < 8; ++i)
        png[16 + i] = (i % 4 < 2) ? 0x00 : 0xFF;
    // The CRC covers the 4 type bytes at offset 12 and the 13 IHDR data bytes, 17 in all, and goes
    // big-endian at 29 = 16 + 13. With a stale CRC the file could be refused for its checksum
    // instead of its size.
    const uLong crc = crc32(crc32(0, nullptr, 0), png.data() + 12, 17);
    for (int i = 0; i < 4; ++i)
        png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    EXPECT_FALSE(exerciseDecoder(eDecoder::Png, png.data(), png.size()));
    EXPECT_FALSE(exerciseDecoder(eDecoder::Any, png.data(), png.size()));
}

TEST(DamagedImagesTest, FlippedBytesStayInside)
{
    for (const tSample& sample : samples())
        for (std::size_t i = 0; i < sample.file.size(); i += 3)
        {
            // Each third byte is flipped in its own copy by XOR with the low 8 bits of 0x5A + i.
            // The result is ignored, because only staying inside the buffers is asked, loaded or
            // not.
            Bytes damaged = sample.file;
            damaged[i] ^= static_cast<std::uint8_t>(0x5A + i);
            exerciseDecoder(sample.decoder, damaged.data(), damaged.size());
        }
}

TEST(DamagedImagesTest, NotAPictureAtAll)
{
    // Five ASCII bytes match no format, and a null pointer with size 0 checks the empty input.
    const Bytes text = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_FALSE(exerciseDecoder(eDecoder::Any, text.data(), text.size()));
    EXPECT_FALSE(exerciseDecoder(eDecoder::Any, nullptr, 0));
}
} // namespace
