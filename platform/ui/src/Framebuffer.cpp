/*
 * Keeps a width x height grid of 32-bit 0xAARRGGBB pixels. resize keeps the part that old and new
 * sizes share, and savePng writes the grid to a file as an 8-bit RGBA PNG through libpng.
 */
#include "ui/Framebuffer.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace qxui
{
Framebuffer::Framebuffer(int width, int height)
{
    resize(width, height);
}

void Framebuffer::resize(int width, int height)
{
    // Negative sizes become 0, which gives an empty buffer.
    width = std::max(width, 0);
    height = std::max(height, 0);
    std::vector<std::uint32_t> pixels(std::size_t(width) * height, kInitialPixel);
    // pixel() still reads the old grid, so m_width and m_height may only change after the copy.
    // Going from 100x50 to 80x60 copies 80x50 pixels, and rows 50 to 59 get kInitialPixel.
    for (int y = 0; y < std::min(height, m_height); ++y)
    {
        for (int x = 0; x < std::min(width, m_width); ++x)
            pixels[std::size_t(y) * width + x] = pixel(x, y);
    }
    m_width = width;
    m_height = height;
    m_pixels = std::move(pixels);
}

bool Framebuffer::savePng(const std::string& path) const
{
    // An empty buffer writes no file and fails.
    if (m_width <= 0 || m_height <= 0)
        return false;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info)
    {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // The row buffer is made before setjmp, so a longjmp back here jumps over no object that needs
    // destroying.
    std::vector<png_byte> row(std::size_t(m_width) * 4);
    // libpng jumps here on any write error: the structures are freed, the unique_ptr closes the
    // file, and the call fails.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, m_width, m_height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < m_height; ++y)
    {
        for (int x = 0; x < m_width; ++x)
        {
            const std::uint32_t p = pixel(x, y);
            // Each 0xAARRGGBB word is written as bytes R, G, B, A.
            row[x * 4 + 0] = png_byte(p >> 16);
            row[x * 4 + 1] = png_byte(p >> 8);
            row[x * 4 + 2] = png_byte(p);
            row[x * 4 + 3] = png_byte(p >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Success depends only on the flush; the result of the fclose done by the unique_ptr is not
    // checked.
    return std::fflush(file.get()) == 0;
}
} // namespace qxui
