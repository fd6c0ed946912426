// Picture::loadPNG: libpng reads the image through the stream into 32-bit BGRA rows.
#include "qx/gp/Stream.h"
#include "qx/uia/Picture.h"

#include <png.h>

#include <climits>
#include <csetjmp>

namespace QX::UIA
{
namespace
{
// libpng's errors end the load through the jump buffer; nothing with a destructor is alive
// between the setjmp and any libpng call.
void onPngError(png_structp png, png_const_charp /*message*/)
{
    png_longjmp(png, 1);
}

void onPngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// A short read is an error of the data: libpng is told at once, so that it never works on
// bytes that were not read.
void readFromStream(png_structp png, png_bytep data, std::size_t length)
{
    auto* stream = static_cast<QX::GP::Stream*>(png_get_io_ptr(png));
    if (length > static_cast<std::size_t>(INT_MAX) ||
        stream->read(data, static_cast<int>(length)) != static_cast<int>(length))
        png_error(png, "short read");
}

// Resources of one load, freed on every way out.
struct PngLoad
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Set after the jump point: volatile, so that the error path sees it.
    png_bytep* volatile rows = nullptr;
};

void release(PngLoad& load)
{
    delete[] load.rows;
    load.rows = nullptr;
    png_destroy_read_struct(&load.png, load.info ? &load.info : nullptr, nullptr);
}
} // namespace

bool Picture::loadPNG(QX::GP::Stream& stream, bool detectAlpha)
{
    PngLoad load;
    load.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
    if (!load.png)
        return false;
    load.info = png_create_info_struct(load.png);
    if (!load.info)
    {
        release(load);
        return false;
    }
    if (setjmp(png_jmpbuf(load.png)))
    {
        release(load);
        return false;
    }
    png_set_read_fn(load.png, &stream, readFromStream);
    png_read_info(load.png, load.info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    png_get_IHDR(load.png, load.info, &width, &height, &bitDepth, &colourType, nullptr, nullptr,
                 nullptr);
    const bool transparency = png_get_valid(load.png, load.info, PNG_INFO_tRNS) != 0;
    if (transparency)
        png_set_expand(load.png);
    if (bitDepth == 16)
        png_set_strip_16(load.png);
    switch (colourType)
    {
    case PNG_COLOR_TYPE_GRAY:
        png_set_filler(load.png, 0xFF, PNG_FILLER_AFTER);
        png_set_gray_to_rgb(load.png);
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        png_set_gray_to_rgb(load.png);
        break;
    case PNG_COLOR_TYPE_RGB:
        png_set_filler(load.png, 0xFF, PNG_FILLER_AFTER);
        png_set_bgr(load.png);
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        png_set_bgr(load.png);
        break;
    case PNG_COLOR_TYPE_PALETTE:
        png_set_filler(load.png, 0xFF, PNG_FILLER_AFTER);
        png_set_expand(load.png);
        png_set_bgr(load.png);
        break;
    default:
        release(load);
        return false;
    }
    png_set_interlace_handling(load.png);
    png_read_update_info(load.png, load.info);
    // Every row must come out as four bytes per pixel, the picture's own row size.
    if (width > static_cast<png_uint_32>(INT_MAX) || height > static_cast<png_uint_32>(INT_MAX) ||
        png_get_rowbytes(load.png, load.info) != static_cast<std::size_t>(width) * 4 ||
        !resize(static_cast<QX::GP::s32>(width), static_cast<QX::GP::s32>(height), true))
    {
        release(load);
        return false;
    }
    load.rows = new png_bytep[height > 0 ? height : 1];
    for (png_uint_32 y = 0; y < height; ++y)
        load.rows[y] =
            reinterpret_cast<png_bytep>(getPixels() + static_cast<std::size_t>(y) * width);
    png_read_image(load.png, load.rows);
    png_read_end(load.png, nullptr);
    release(load);

    // Grey and colour images with a transparent colour (tRNS) also carry alpha after the
    // expansion: their transparent pixels must not be taken as opaque.
    const bool alphaPossible = colourType == PNG_COLOR_TYPE_PALETTE ||
                               colourType == PNG_COLOR_TYPE_GRAY_ALPHA ||
                               colourType == PNG_COLOR_TYPE_RGB_ALPHA || transparency;
    bool hasAlphaPixels = false;
    if (detectAlpha && alphaPossible)
    {
        const std::size_t count = static_cast<std::size_t>(width) * height;
        for (std::size_t i = 0; i < count && !hasAlphaPixels; ++i)
            hasAlphaPixels = (getPixels()[i] >> 24) < 255;
    }
    setHasAlpha(hasAlphaPixels);
    return true;
}
} // namespace QX::UIA
