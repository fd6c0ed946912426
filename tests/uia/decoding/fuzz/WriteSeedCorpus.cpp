// Writes the decoders' seed corpus: small images of each kind made by the test writers, and
// small hostile files made from them (the replay expects those named "refused-..." refused).
// Run as: write_picture_seed_corpus <corpus folder>
#include "../HostileImages.h"
#include "../ImageWriters.h"
#include "qx/uia/Picture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <jpeglib.h>
#include <png.h>
#include <string>

using namespace QX::UIATest;

namespace
{
void save(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes)
{
    // The folder tree is created on every call, so each corpus subfolder exists before its first
    // file is written.
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Values follow (i * 7 + 3) % modulo: 3, 10, 17 and so on, always below modulo, so with 16 they
// stay valid indices into a palette of 16.
std::vector<std::uint16_t> samples(int count, int modulo)
{
    std::vector<std::uint16_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(static_cast<std::uint16_t>((i * 7 + 3) % modulo));
    return values;
}
} // namespace

int main(int argc, char** argv)
{
    // A wrong argument count prints the usage line and exits with status 2 without writing
    // anything.
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const int w = 8, h = 6;

    tPngImage png{w, h, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, samples(w * h * 4, 256), {}, {}};
    save(root / "png", "rgba8.png", writePng(png));
    png.interlaced = true;
    save(root / "png", "rgba8-interlaced.png", writePng(png));
    tPngImage palette{w, h, PNG_COLOR_TYPE_PALETTE, 4, false, samples(w * h, 16), {}, {}};
    for (int i = 0; i < 16; ++i)
        palette.palette.push_back(static_cast<std::uint32_t>(i * 0x0F0F0F));
    // tRNS covers only the first three of the sixteen entries, so the rest stay opaque.
    palette.transparency = {0, 128, 255};
    save(root / "png", "palette4-trns.png", writePng(palette));
    // samples(...) gives 3 for pixel 0, so the tRNS grey of 3 makes that pixel transparent.
    tPngImage grey{w, h, PNG_COLOR_TYPE_GRAY, 16, false, samples(w * h, 65536), {}, {3}};
    save(root / "png", "grey16-trns.png", writePng(grey));
    // A megabyte of compressed zeros after the image's data: read only up to the image's end.
    png.interlaced = false;
    save(root / "png", "trailing-zeros.png", pngWithTrailingZeros(writePng(png), 1u << 20));

    // Each buffer is filled with i times a constant, truncated to 8 bits, so neighbouring samples
    // differ.
    std::vector<std::uint8_t> rgb(w * h * 3), cmyk(w * h * 4), gray(w * h);
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<std::uint8_t>(i * 13);
    for (std::size_t i = 0; i < cmyk.size(); ++i)
        cmyk[i] = static_cast<std::uint8_t>(i * 29);
    for (std::size_t i = 0; i < gray.size(); ++i)
        gray[i] = static_cast<std::uint8_t>(i * 5);
    tJpegImage ycc{w, h, 3, JCS_RGB, JCS_YCbCr, false, false, rgb, {}};
    save(root / "jpeg", "ycbcr.jpg", writeJpeg(ycc));
    ycc.progressive = true;
    save(root / "jpeg", "ycbcr-progressive.jpg", writeJpeg(ycc));
    tJpegImage managed{
        w, h, 3, JCS_RGB, JCS_RGB, true, false, rgb, iccChunks(wideGamutProfile(), 3)};
    save(root / "jpeg", "rgb-icc3.jpg", writeJpeg(managed));
    tJpegImage ink{w, h, 4, JCS_CMYK, JCS_CMYK, true, false, cmyk, {}};
    save(root / "jpeg", "cmyk-adobe.jpg", writeJpeg(ink));
    tJpegImage grey8{w, h, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, false, false, gray, {}};
    save(root / "jpeg", "grey.jpg", writeJpeg(grey8));
    // A progressive frame declaring 20000 x 20000, and one scan more than a picture may have.
    const Bytes progressive = writeJpeg(ycc);
    save(root / "jpeg", "refused-declared-20000.jpg",
         jpegWithDeclaredSize(progressive, 20000, 20000));
    save(root / "jpeg", "refused-empty-scans.jpg",
         jpegWithEmptyScans(progressive,
                            QX::UIA::Picture::kMaxJpegScans + 1 - jpegScanCount(progressive)));
    // A progressive image cut in its third scan, and one with restart markers.
    save(root / "jpeg", "refused-cut-progressive.jpg",
         Bytes(progressive.begin(),
               progressive.begin() + static_cast<long>(jpegScanStart(progressive, 2) + 4)));
    // Restart markers are set only after the refused files are made, so those files have none.
    ycc.restartRows = 1;
    save(root / "jpeg", "ycbcr-progressive-restarts.jpg", writeJpeg(ycc));

    for (int bits : {16, 24, 32})
        for (bool rle : {false, true})
        {
            // Run-length files use a bottom-left origin and a 3-byte ID, while raw files use a
            // top-left origin and a two-entry colour map. Together they cover both origins and
            // both skipped fields.
            tTgaImage tga{w, h, bits, rle, !rle, rle ? 3 : 0, rle ? 0 : 2, patternPixels(w, h)};
            if (bits == 16)
                for (std::uint32_t& p : tga.pixels)
                    p &= 0x7FFF;
            // File names are the depth plus the packing, for example "16-rle.tga" or "32.tga".
            save(root / "tga", std::to_string(bits) + (rle ? "-rle.tga" : ".tga"), writeTga(tga));
        }
    return 0;
}
