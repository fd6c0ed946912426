// The pictures of an icon as a display shows them: one image per size, 0xAARRGGBB words (straight
// alpha), rows top-down. An icon resource holds its images as PNG files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qxui
{
struct tIconImage
{
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

using tIconImages = std::vector<tIconImage>;

// Reads one PNG image; false when the bytes are no PNG file the reader can take.
bool decodePngImage(const void* data, std::size_t size, tIconImage& image);

// The image of the set closest to a size (the smallest one at least that large, else the
// largest), scaled to size x size.
tIconImage iconImageAtSize(const tIconImages& images, int size);
} // namespace qxui
