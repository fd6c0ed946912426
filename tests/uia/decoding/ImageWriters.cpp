/*
 * Encodes test images in memory. PNG goes through libpng with a write callback that appends to a
 * byte vector, JPEG through libjpeg's memory destination, and TGA has its header and raw or
 * run-length pixels written by hand. ICC profiles come from lcms2 and can be split by iccChunks
 * into APP2 payloads for writeJpeg. Each writer takes a description struct and returns the whole
 * file.
 */
#include "ImageWriters.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>

#include <stdexcept>

namespace QX::UIATest
{
namespace
{
// The io pointer is the Bytes given to png_set_write_fn, and each block libpng emits is appended
// to it.
void appendToBytes(png_structp png, png_bytep data, std::size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Output goes to memory, so a flush has nothing to do.
void flushNothing(png_structp) {}

// Samples per pixel for a PNG colour type; grey and palette take the default of one.
int channelsOf(int colourType)
{
    switch (colourType)
    {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1;
    }
}

// lcms2 is called twice: first with a null buffer to learn the size, then to fill a buffer of that
// size. The profile is closed here, so the caller must not use the handle afterwards.
Bytes saveProfile(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}
} // namespace

Bytes writePng(const tPngImage& image)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by a longjmp back here, and the writer then aborts the program.
    if (setjmp(png_jmpbuf(png)))
        std::abort();
    png_set_write_fn(png, &out, appendToBytes, flushNothing);
    png_set_IHDR(png, info, image.width, image.height, image.bitDepth, image.colourType,
                 image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Palette entries are 0xRRGGBB; for example, 0x102030 gives red 0x10, green 0x20 and blue
    // 0x30.
    std::vector<png_color> palette;
    for (std::uint32_t entry : image.palette)
        palette.push_back({static_cast<png_byte>(entry >> 16), static_cast<png_byte>(entry >> 8),
                           static_cast<png_byte>(entry)});
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    std::vector<png_byte> alphas;
    png_color_16 colour{};
    // For palette images transparency holds one alpha per entry; for grey its first value is the
    // transparent level; otherwise its first three are red, green and blue.
    if (!image.transparency.empty())
    {
        if (image.colourType == PNG_COLOR_TYPE_PALETTE)
        {
            for (std::uint16_t a : image.transparency)
                alphas.push_back(static_cast<png_byte>(a));
            png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
        }
        else
        {
            if (image.colourType == PNG_COLOR_TYPE_GRAY)
                colour.gray = image.transparency[0];
            else
            {
                colour.red = image.transparency[0];
                colour.green = image.transparency[1];
                colour.blue = image.transparency[2];
            }
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
    }
    png_write_info(png, info);

    const int channels = channelsOf(image.colourType);
    // Rounds bits up to whole bytes: width 5 at 2 bits with one channel is 10 bits, so (10 + 7) /
    // 8 = 2 bytes.
    const std::size_t rowBytes =
        (static_cast<std::size_t>(image.width) * channels * image.bitDepth + 7) / 8;
    // Rows start zeroed because depths below 8 OR several samples into one byte.
    std::vector<Bytes> rows(image.height, Bytes(rowBytes, 0));
    for (int y = 0; y < image.height; ++y)
    {
        for (int i = 0; i < image.width * channels; ++i)
        {
            const std::uint16_t value =
                image.samples[static_cast<std::size_t>(y) * image.width * channels + i];
            if (image.bitDepth == 16)
            {
                rows[y][2 * i] = static_cast<std::uint8_t>(value >> 8);
                rows[y][2 * i + 1] = static_cast<std::uint8_t>(value);
            }
            else if (image.bitDepth == 8)
                rows[y][i] = static_cast<std::uint8_t>(value);
            else
            {
                // Packs samples most significant first: at depth 2, sample 5 starts at bit 10,
                // lands in byte 1 and is shifted left by 8 - 2 - 2 = 4.
                const int bit = i * image.bitDepth;
                rows[y][bit / 8] |=
                    static_cast<std::uint8_t>(value << (8 - image.bitDepth - bit % 8));
            }
        }
    }
    std::vector<png_bytep> rowPointers;
    for (Bytes& row : rows)
        rowPointers.push_back(row.data());
    // png_write_image handles the Adam7 passes itself, so the same full rows serve both layouts.
    png_write_image(png, rowPointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes writeJpeg(const tJpegImage& image)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The standard error manager ends the process on a fatal libjpeg error.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows buffer itself; after the copy into out it is released with free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = image.components;
    info.in_color_space = static_cast<J_COLOR_SPACE>(image.inputSpace);
    // jpeg_set_defaults needs the input colour space already set; jpeg_set_colorspace then picks
    // the file's space, for example JCS_YCbCr from RGB input.
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, static_cast<J_COLOR_SPACE>(image.fileSpace));
    info.write_Adobe_marker = image.adobeMarker ? TRUE : FALSE;
    jpeg_set_quality(&info, 90, TRUE);
    // jpeg_simple_progression must follow jpeg_set_colorspace, because the scan script it builds
    // depends on the file's colour space.
    if (image.progressive)
        jpeg_simple_progression(&info);
    // A restartRows of 0 writes no restart markers.
    info.restart_in_rows = image.restartRows;
    jpeg_start_compress(&info, TRUE);
    // libjpeg accepts markers only between jpeg_start_compress and the first scanline, so the APP2
    // chunks are written here.
    for (const Bytes& marker : image.app2Markers)
        jpeg_write_marker(&info, JPEG_APP0 + 2, marker.data(),
                          static_cast<unsigned int>(marker.size()));
    const std::size_t rowSize = static_cast<std::size_t>(image.width) * image.components;
    while (info.next_scanline < info.image_height)
    {
        // samples holds width * components bytes per row, fed one row at a time.
        JSAMPROW row = const_cast<JSAMPLE*>(image.samples.data() + info.next_scanline * rowSize);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Each payload is ICC_PROFILE with a terminating zero, then its 1-based sequence number and the
// total count, then its share of the profile. part rounds up, so 1000 bytes in 3 give 334, 334 and
// 332; the min clamps keep later chunks inside the profile, even if that leaves them empty.
std::vector<Bytes> iccChunks(const Bytes& profile, int count)
{
    std::vector<Bytes> chunks;
    const std::size_t part = (profile.size() + count - 1) / count;
    for (int i = 0; i < count; ++i)
    {
        Bytes chunk = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
        chunk.push_back(static_cast<std::uint8_t>(i + 1));
        chunk.push_back(static_cast<std::uint8_t>(count));
        const std::size_t from = std::min(profile.size(), part * i);
        const std::size_t to = std::min(profile.size(), part * (i + 1));
        chunk.insert(chunk.end(), profile.begin() + from, profile.begin() + to);
        chunks.push_back(chunk);
    }
    return chunks;
}

Bytes srgbProfile()
{
    return saveProfile(cmsCreate_sRGBProfile());
}

Bytes wideGamutProfile()
{
    // Wide primaries (close to those of Adobe RGB, with a deeper green), D65, gamma 2.2.
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.68, 0.31, 1.0}, {0.19, 0.76, 1.0}, {0.15, 0.05, 1.0}};
    // One curve serves all three channels; it is freed only after saveProfile has written and
    // closed the profile.
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    Bytes bytes = saveProfile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(gamma);
    return bytes;
}

Bytes greyProfile()
{
    // A grey profile with the D50 white point and one gamma 2.2 curve.
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    Bytes bytes = saveProfile(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
    cmsFreeToneCurve(gamma);
    return bytes;
}

Bytes writeTga(const tTgaImage& image)
{
    // An 18-byte header with little-endian fields: byte 1 flags a colour map, and byte 2 is the
    // image type, 10 for run-length pixels and 2 for raw.
    Bytes out(18, 0);
    out[0] = static_cast<std::uint8_t>(image.idLength);
    out[1] = image.colourMapLength > 0 ? 1 : 0;
    out[2] = image.runLength ? 10 : 2;
    out[5] = static_cast<std::uint8_t>(image.colourMapLength);
    out[6] = static_cast<std::uint8_t>(image.colourMapLength >> 8);
    // Map entries are 24 bits, which is why 3 bytes per entry follow below.
    out[7] = image.colourMapLength > 0 ? 24 : 0;
    out[12] = static_cast<std::uint8_t>(image.width);
    out[13] = static_cast<std::uint8_t>(image.width >> 8);
    out[14] = static_cast<std::uint8_t>(image.height);
    out[15] = static_cast<std::uint8_t>(image.height >> 8);
    out[16] = static_cast<std::uint8_t>(image.bitsPerPixel);
    // Bit 0x20 of the descriptor byte sets the top-left origin.
    out[17] = image.topLeftOrigin ? 0x20 : 0x00;
    for (int i = 0; i < image.idLength; ++i)
        out.push_back(static_cast<std::uint8_t>('a' + i % 26));
    for (int i = 0; i < image.colourMapLength * 3; ++i)
        out.push_back(static_cast<std::uint8_t>(i));

    const int bytesPerPixel = image.bitsPerPixel / 8;
    // Rows in file order: bottom row first unless the origin is top-left.
    std::vector<std::uint32_t> ordered;
    for (int row = 0; row < image.height; ++row)
    {
        const int y = image.topLeftOrigin ? row : image.height - 1 - row;
        ordered.insert(ordered.end(), image.pixels.begin() + y * image.width,
                       image.pixels.begin() + (y + 1) * image.width);
    }
    // Writes the low bytesPerPixel bytes of a pixel, least significant first, so a 16-bit pixel
    // keeps only its low two bytes.
    const auto put = [&](std::uint32_t pixel)
    {
        for (int i = 0; i < bytesPerPixel; ++i)
            out.push_back(static_cast<std::uint8_t>(pixel >> (8 * i)));
    };
    if (!image.runLength)
    {
        for (std::uint32_t pixel : ordered)
            put(pixel);
        return out;
    }
    // ordered is one flat list, so packets may run across row ends. A run packet's header is 127 +
    // run, high bit set with run - 1 below; for example, a run of 5 gives 132. A raw packet's
    // header is raw - 1, and each packet holds at most 128 pixels.
    for (std::size_t i = 0; i < ordered.size();)
    {
        std::size_t run = 1;
        while (i + run < ordered.size() && run < 128 && ordered[i + run] == ordered[i])
            ++run;
        if (run > 1)
        {
            out.push_back(static_cast<std::uint8_t>(127 + run));
            put(ordered[i]);
            i += run;
            continue;
        }
        // A raw packet grows until the next two pixels are equal, leaving them to start a run; a
        // file's last pixel always joins the raw packet.
        std::size_t raw = 1;
        while (i + raw < ordered.size() && raw < 128 &&
               (i + raw + 1 >= ordered.size() || ordered[i + raw] != ordered[i + raw + 1]))
            ++raw;
        out.push_back(static_cast<std::uint8_t>(raw - 1));
        for (std::size_t k = 0; k < raw; ++k)
            put(ordered[i + k]);
        i += raw;
    }
    return out;
}

std::vector<std::uint32_t> patternPixels(int width, int height)
{
    std::vector<std::uint32_t> pixels;
    // Each pixel mixes x and y into four byte lanes, so neighbours differ except in the repeated
    // half rows; at width 11, odd rows start with a run of 5.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // The left half of every other row is one run.
            if (y % 2 == 1 && x < width / 2)
                pixels.push_back(0x80402010u);
            else
                pixels.push_back(static_cast<std::uint32_t>(
                    ((x * 37 + y * 11) & 0xFF) << 24 | (x * 53 & 0xFF) << 16 |
                    (y * 29 & 0xFF) << 8 | ((x + y) * 71 & 0xFF)));
        }
    return pixels;
}
} // namespace QX::UIATest
