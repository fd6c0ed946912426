/*
 * Decodes PNG bytes into 0xAARRGGBB pixels with libpng's simplified API. iconImageAtSize picks the
 * picture of an icon set that suits a square size, then scales it to that size by averaging the
 * covered source pixels, weighted by alpha.
 */
#include "ui/IconImage.h"

#include <png.h>

#include <algorithm>

namespace qxui
{
bool decodePngImage(const void* data, std::size_t size, tIconImage& image)
{
    png_image reader{};
    reader.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&reader, data, size))
        return false;
    // Bytes B, G, R, A: 0xAARRGGBB words on this machine.
    reader.format = PNG_FORMAT_BGRA;
    std::vector<std::uint32_t> pixels(std::size_t(reader.width) * reader.height);
    // On failure the reader is freed and image is left as it was.
    if (!png_image_finish_read(&reader, nullptr, pixels.data(), 0, nullptr))
    {
        png_image_free(&reader);
        return false;
    }
    image.width = int(reader.width);
    image.height = int(reader.height);
    image.pixels = std::move(pixels);
    return true;
}

tIconImage iconImageAtSize(const tIconImages& images, int size)
{
    const tIconImage* chosen = nullptr;
    for (const tIconImage& candidate : images)
    {
        if (candidate.width <= 0 || candidate.height <= 0)
            continue;
        const bool large = candidate.width >= size;
        if (!chosen)
            chosen = &candidate;
        else if (large && (chosen->width < size || candidate.width < chosen->width))
            chosen = &candidate;
        else if (!large && chosen->width < size && candidate.width > chosen->width)
            chosen = &candidate;
    }
    tIconImage out;
    // An empty set, or a size of 0 or less, gives a default-constructed image.
    if (!chosen || size <= 0)
        return out;
    out.width = size;
    out.height = size;
    out.pixels.resize(std::size_t(size) * size);
    // Each pixel averages the source pixels it covers, weighted by their alpha so that clear
    // pixels lend no colour.
    for (int y = 0; y < size; ++y)
    {
        // Each output row covers at least one source row. Scaling 48 rows down to 24, row y covers
        // rows 2y and 2y+1; scaling 16 up to 24, row 1 covers only row 0.
        const int top = y * chosen->height / size;
        const int bottom = std::max(top + 1, (y + 1) * chosen->height / size);
        for (int x = 0; x < size; ++x)
        {
            const int left = x * chosen->width / size;
            const int right = std::max(left + 1, (x + 1) * chosen->width / size);
            std::uint64_t a = 0, r = 0, g = 0, b = 0, count = 0;
            for (int sy = top; sy < bottom; ++sy)
            {
                for (int sx = left; sx < right; ++sx)
                {
                    const std::uint32_t p = chosen->pixels[std::size_t(sy) * chosen->width + sx];
                    const std::uint32_t alpha = p >> 24;
                    a += alpha;
                    r += ((p >> 16) & 0xFF) * alpha;
                    g += ((p >> 8) & 0xFF) * alpha;
                    b += (p & 0xFF) * alpha;
                    ++count;
                }
            }
            std::uint32_t pixel = 0;
            if (a)
            {
                // Alpha is averaged over every covered pixel, while each colour is divided by the
                // summed alpha, each rounded by adding half the divisor. One opaque red pixel
                // beside a clear one gives alpha (255 + 1) / 2 = 128 with full red. A fully clear
                // area stays 0.
                pixel = std::uint32_t((a + count / 2) / count) << 24 |
                        std::uint32_t((r + a / 2) / a) << 16 | std::uint32_t((g + a / 2) / a) << 8 |
                        std::uint32_t((b + a / 2) / a);
            }
            out.pixels[std::size_t(y) * size + x] = pixel;
        }
    }
    return out;
}
} // namespace qxui
