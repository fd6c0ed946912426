// The picture the demo window paints into its client area: bands of colour with a diagonal and a
// checkered corner, so that a shifted, scaled or colour-swapped copy cannot pass for it.
#pragma once

#include <cstdint>

namespace qxdemo
{
inline constexpr int kClientWidth = 360;
inline constexpr int kClientHeight = 240;
inline constexpr int kWindowX = 40;
inline constexpr int kWindowY = 50;
// The colour of the client area beyond the picture (a window made larger than it).
inline constexpr std::uint32_t kBeyondPicture = 0xFF336699u;

inline std::uint32_t picturePixel(int x, int y)
{
    if (x < 48 && y < 48)
        return ((x / 8 + y / 8) % 2) ? 0xFF202020u : 0xFFF0F0F0u;
    if (x == y || x == y + 1)
        return 0xFF000000u;
    const std::uint32_t r = std::uint32_t(x * 255 / kClientWidth);
    const std::uint32_t g = std::uint32_t(y * 255 / kClientHeight);
    const std::uint32_t b = std::uint32_t(((x / 40) % 2) ? 0xC0 : 0x30);
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}
} // namespace qxdemo
