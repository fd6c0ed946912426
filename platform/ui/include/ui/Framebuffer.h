// The pixels of one window's client area as the display shows them: 32-bit 0xAARRGGBB words
// (bytes B, G, R, A in memory), rows top-down without padding. Pixels written through the
// window calls are opaque.
#pragma once

#include "ui/Geometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qxui
{
class Framebuffer
{
public:
    static constexpr std::uint32_t kInitialPixel = 0xFF000000u;

    Framebuffer() = default;
    Framebuffer(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    tRect bounds() const { return tRect{0, 0, m_width, m_height}; }

    // A new size; pixels inside both sizes are kept, new ones get kInitialPixel.
    void resize(int width, int height);

    std::uint32_t pixel(int x, int y) const { return m_pixels[std::size_t(y) * m_width + x]; }
    void setPixel(int x, int y, std::uint32_t value)
    {
        m_pixels[std::size_t(y) * m_width + x] = value;
    }
    const std::vector<std::uint32_t>& pixels() const { return m_pixels; }
    std::uint32_t* row(int y) { return m_pixels.data() + std::size_t(y) * m_width; }

    // Writes the pixels as an 8-bit RGBA PNG file; false when the file cannot be written.
    bool savePng(const std::string& path) const;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint32_t> m_pixels;
};
} // namespace qxui
