// Picture::loadPNG: libpng reads the image through the stream into 32-bit BGRA rows.
#include "qx/gp/Stream.h"
#include "qx/uia/Picture.h"

#include <png.h>

#include <algorithm>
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

// Image data past the end of the image that is still read: room for the end of the compressed
// stream, which may stand in a chunk of its own. The data beyond it is left unread.
constexpr std::size_t kTrailingImageData = 4096;

// What is read for libpng. The chunks are followed as their bytes pass, so that the image data
// asked for after the image's last row can be counted: libpng would otherwise inflate all of it
// (a small file can hold gigabytes of compressed zeros) only to drop it.
struct PngReader
{
    enum ePart
    {
        ePart_Signature,
        ePart_Header,
        ePart_Data,
        ePart_Crc,
    };

    QX::GP::Stream* stream = nullptr;
    bool interlaced = false;
    png_uint_32 height = 0;
    ePart part = ePart_Signature;
    png_uint_32 left = 8; // bytes left in the part
    png_byte header[8] = {};
    png_uint_32 headerFilled = 0;
    bool imageData = false; // the current chunk is an IDAT
    std::size_t trailing = 0;
    // The image was whole when its data ran on past it; set only before the jump out.
    volatile bool stoppedAtImageEnd = false;

    // Every row of every pass has been read.
    bool imageComplete(png_const_structrp png) const
    {
        return interlaced ? png_get_current_pass_number(png) > 6
                          : png_get_current_row_number(png) >= height;
    }

    // Follows bytes that were just read; answers the image data among them read after the image.
    std::size_t follow(png_const_structrp png, const png_byte* bytes, std::size_t count)
    {
        std::size_t past = 0;
        while (count > 0)
        {
            const std::size_t take = std::min<std::size_t>(count, left);
            if (part == ePart_Header)
                std::copy_n(bytes, take, header + headerFilled);
            if (part == ePart_Data && imageData && imageComplete(png))
                past += take;
            bytes += take;
            count -= take;
            left -= static_cast<png_uint_32>(take);
            if (part == ePart_Header)
                headerFilled += static_cast<png_uint_32>(take);
            if (left == 0)
                nextPart();
        }
        return past;
    }

    void nextPart()
    {
        switch (part)
        {
        case ePart_Header:
            part = ePart_Data;
            left = png_get_uint_32(header);
            imageData = std::equal(header + 4, header + 8, "IDAT");
            if (left == 0)
                nextPart();
            break;
        case ePart_Data:
            part = ePart_Crc;
            left = 4;
            break;
        case ePart_Signature:
        case ePart_Crc:
            part = ePart_Header;
            left = 8;
            headerFilled = 0;
            break;
        }
    }
};

// A short read is an error of the data: libpng is told at once, so that it never works on
// bytes that were not read.
void readFromStream(png_structp png, png_bytep data, std::size_t length)
{
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    if (length > static_cast<std::size_t>(INT_MAX) ||
        reader->stream->read(data, static_cast<int>(length)) != static_cast<int>(length))
        png_error(png, "short read");
    reader->trailing += reader->follow(png, data, length);
    if (reader->trailing > kTrailingImageData)
    {
        reader->stoppedAtImageEnd = true;
        png_error(png, "image data past the image");
    }
}

// Resources of one load, freed on every way out.
struct PngLoad
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngReader reader;
    // Set after the jump point: volatile, so that the error path sees them.
    png_bytep* volatile rows = nullptr;
    volatile bool alphaPossible = false;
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
    load.reader.stream = &stream;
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
        // Image data that runs on past a whole image is left unread: the image is kept.
        const bool whole = load.reader.stoppedAtImageEnd;
        const bool alphaPossible = load.alphaPossible;
        release(load);
        if (!whole)
            return false;
        setHasAlpha(detectAlpha && alphaPossible && hasTranslucentPixels());
        return true;
    }
    png_set_read_fn(load.png, &load.reader, readFromStream);
    // Only the header, the palette, the transparency and the image data count; every other
    // chunk is skipped unread by libpng (compressed text and profiles are never inflated).
    png_set_keep_unknown_chunks(load.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(load.png, load.info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(load.png, load.info, &width, &height, &bitDepth, &colourType, &interlace, nullptr,
                 nullptr);
    if (static_cast<QX::GP::s64>(width) * height > kMaxPixels)
    {
        release(load);
        return false;
    }
    load.reader.interlaced = interlace != PNG_INTERLACE_NONE;
    load.reader.height = height;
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
    // Grey and colour images with a transparent colour (tRNS) also carry alpha after the
    // expansion: their transparent pixels must not be taken as opaque.
    load.alphaPossible = colourType == PNG_COLOR_TYPE_PALETTE ||
                         colourType == PNG_COLOR_TYPE_GRAY_ALPHA ||
                         colourType == PNG_COLOR_TYPE_RGB_ALPHA || transparency;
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
    const bool alphaPossible = load.alphaPossible;
    release(load);
    setHasAlpha(detectAlpha && alphaPossible && hasTranslucentPixels());
    return true;
}

bool Picture::hasTranslucentPixels() const
{
    const std::size_t count = static_cast<std::size_t>(m_nWidth) * m_nHeight;
    for (std::size_t i = 0; i < count; ++i)
    {
        if ((m_pPixels[i] >> 24) < 255)
            return true;
    }
    return false;
}
} // namespace QX::UIA
