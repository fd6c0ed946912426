// Writers of the test images: PNG through libpng, JPEG through libjpeg (with APP2 markers for
// ICC profiles made by Little CMS) and TGA by hand, all into memory.
#pragma once

#include <cstdint>
#include <vector>

namespace QX::UIATest
{
using Bytes = std::vector<std::uint8_t>;

struct tPngImage
{
    int width = 0;
    int height = 0;
    int colourType = 0; // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    // Channel values per pixel, row by row (grey; grey, alpha; R, G, B; R, G, B, A; or the
    // palette index), each within the bit depth.
    std::vector<std::uint16_t> samples;
    // Palette entries as 0xRRGGBB.
    std::vector<std::uint32_t> palette;
    // tRNS: alpha per palette entry, or the one transparent grey value or R, G, B.
    std::vector<std::uint16_t> transparency;
};
Bytes writePng(const tPngImage& image);

struct tJpegImage
{
    int width = 0;
    int height = 0;
    int components = 3;
    // J_COLOR_SPACE values: what the samples are, and how the file stores them.
    int inputSpace = 0;
    int fileSpace = 0;
    bool adobeMarker = false;
    bool progressive = false;
    std::vector<std::uint8_t> samples;
    // Each one written as an APP2 marker, in this order.
    std::vector<Bytes> app2Markers;
    // A restart marker after every so many rows of blocks; 0: none.
    int restartRows = 0;
};
Bytes writeJpeg(const tJpegImage& image);

// APP2 marker data for an ICC profile split into count chunks: "ICC_PROFILE", 0, sequence,
// count, data.
std::vector<Bytes> iccChunks(const Bytes& profile, int count);
// ICC profiles made by Little CMS.
Bytes srgbProfile();
Bytes wideGamutProfile();
Bytes greyProfile();

struct tTgaImage
{
    int width = 0;
    int height = 0;
    int bitsPerPixel = 32;
    bool runLength = false;
    bool topLeftOrigin = true;
    int idLength = 0;
    int colourMapLength = 0; // entries of 24 bits, declared and skipped
    // One value per pixel, top row first: 16-bit values as they are, else 0xAARRGGBB.
    std::vector<std::uint32_t> pixels;
};
Bytes writeTga(const tTgaImage& image);

// A mixed image of width x height for the writers: every pixel differs from its neighbours,
// with some runs of equal pixels for run-length packets.
std::vector<std::uint32_t> patternPixels(int width, int height);
} // namespace QX::UIATest
