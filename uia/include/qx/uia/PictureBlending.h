// The pixel rules of pictures, in integer arithmetic on 0xAARRGGBB values with straight alpha.
#pragma once

#include "qx/gp/Types.h"

namespace QX::UIA::PictureBlending
{
using QX::GP::u32;

constexpr u32 channel(u32 pixel, int shift)
{
    return (pixel >> shift) & 0xFF;
}

// Colour c (alpha a) composed over d, whose own alpha counts.
constexpr u32 composeOver(u32 d, u32 c, u32 a)
{
    const u32 da = d >> 24;
    const u32 out = a + ((255 - a) * da + 127) / 255;
    if (out == 0)
        return 0;
    u32 result = (out > 255 ? 255 : out) << 24;
    for (int shift = 0; shift <= 16; shift += 8)
    {
        u32 value =
            (channel(c, shift) * a + out / 2 + (channel(d, shift) * (255 - a) * da + 127) / 255) /
            out;
        result |= (value > 255 ? 255 : value) << shift;
    }
    return result;
}

// Rule P: one pixel of colour c onto d; on an opaque picture the stored alpha byte is 0.
constexpr u32 ruleP(u32 d, u32 c, bool opaquePicture)
{
    const u32 a = c >> 24;
    if (a == 255)
        return c;
    if (a == 0)
        return d;
    if (opaquePicture)
    {
        u32 result = 0;
        for (int shift = 0; shift <= 16; shift += 8)
            result |= ((channel(c, shift) * a + channel(d, shift) * (256 - a)) >> 8) << shift;
        return result;
    }
    return composeOver(d, c, a);
}

// Rule C for a source with alpha: source pixel s onto d; opaqueSides when either picture is
// opaque.
constexpr u32 ruleC(u32 d, u32 s, bool opaqueSides)
{
    const u32 a = s >> 24;
    if (!opaqueSides)
        return composeOver(d, s, a);
    if (a == 255)
        return s;
    if (a == 0)
        return d;
    u32 result = a << 24;
    for (int shift = 0; shift <= 16; shift += 8)
        result |= ((channel(s, shift) * a + channel(d, shift) * (255 - a)) >> 8) << shift;
    return result;
}

// A dye colour painted through a source alpha onto t; t's alpha byte stays.
constexpr u32 dye(u32 t, u32 dyeColour, u32 sourceAlpha)
{
    const u32 w = sourceAlpha * (dyeColour >> 24) / 255;
    u32 result = t & 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8)
        result |= ((channel(dyeColour, shift) * w + channel(t, shift) * (255 - w)) >> 8) << shift;
    return result;
}

// A glyph's coverage k (0..255) of colour c onto d.
constexpr u32 coverage(u32 d, u32 c, u32 k)
{
    const u32 alpha = (d >> 24) + k;
    u32 result = (alpha > 255 ? 255 : alpha) << 24;
    for (int shift = 0; shift <= 16; shift += 8)
        result |= ((channel(d, shift) * (256 - k) + channel(c, shift) * k) >> 8) << shift;
    return result;
}
} // namespace QX::UIA::PictureBlending
