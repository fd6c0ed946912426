// Text of the frames and menus the X11 backend draws itself: DejaVu Sans through FreeType, in
// 8-bit coverage blended onto 0xAARRGGBB pixels.
#pragma once

#include "ui/Geometry.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qxui::x11
{
// A target of drawing: pixels with a row stride in pixels.
struct tPixels
{
    std::uint32_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;

    void fill(const tRect& area, std::uint32_t colour);
    void blend(int x, int y, std::uint32_t colour, unsigned coverage);
};

class FrameText
{
public:
    // The font of the pixel size; bold takes DejaVu Sans Bold. Without the font files texts draw
    // nothing and measure 0.
    FrameText(int pixelSize, bool bold);
    ~FrameText();
    FrameText(const FrameText&) = delete;
    FrameText& operator=(const FrameText&) = delete;

    // The advance of the text in pixels; '&' marks are left out when withMnemonic.
    int measure(std::u16string_view text, bool withMnemonic) const;
    // Draws the text with its baseline at y, clipped to clip; '&' underlines the next letter
    // when withMnemonic ("&&" is one '&'). Returns the end of the text.
    int draw(tPixels& target, const tRect& clip, int x, int baseline, std::u16string_view text,
             std::uint32_t colour, bool withMnemonic) const;
    int ascent() const;
    int height() const;
    // The baseline that centres a line of this text in the rows of area.
    int centredBaseline(const tRect& area) const;

private:
    struct tFace;
    std::unique_ptr<tFace> m_face;
};
} // namespace qxui::x11
