// Lines of a picture: the integer line and the antialiased one.
#include "qx/uia/Picture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace QX::UIA
{
using QX::GP::Rect;
using QX::GP::s32;
using QX::GP::s64;
using QX::GP::u32;

namespace
{
// floor(numerator / denominator) for a positive denominator.
s64 floorDivide(s64 numerator, s64 denominator)
{
    const s64 quotient = numerator / denominator;
    return (numerator % denominator != 0 && numerator < 0) ? quotient - 1 : quotient;
}

bool inside(const Rect& rect, s64 x, s64 y)
{
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}
} // namespace

void Picture::drawLine(s32 x0, s32 y0, s32 x1, s32 y1, u32 colour)
{
    const Rect bounds = getDrawingBounds();
    if (!m_pPixels || bounds.isEmpty())
        return;
    const s64 dx = std::llabs(s64(x1) - x0), dy = std::llabs(s64(y1) - y0);
    const bool xMajor = dx >= dy;
    const s64 major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    if (major == 0)
        return;
    const s64 stepX = x1 >= x0 ? 1 : -1, stepY = y1 >= y0 ? 1 : -1;
    // The points are those of the Bresenham walk with error term 2 x minor - major, from the
    // first point up to the last, which is left out: at step k the minor axis has moved by
    // floor((2 k minor + major - 1) / (2 major)). Only the steps whose major coordinate lies
    // inside the bounds are walked, so a long line outside them costs nothing and a clipped line
    // keeps the pixels it has unclipped.
    const s64 majorStart = xMajor ? x0 : y0;
    const s64 majorStep = xMajor ? stepX : stepY;
    const s64 lowEdge = xMajor ? bounds.left : bounds.top;
    const s64 highEdge = (xMajor ? bounds.right : bounds.bottom) - 1;
    s64 first = 0, last = major - 1;
    if (majorStep > 0)
    {
        first = std::max(first, lowEdge - majorStart);
        last = std::min(last, highEdge - majorStart);
    }
    else
    {
        first = std::max(first, majorStart - highEdge);
        last = std::min(last, majorStart - lowEdge);
    }
    for (s64 k = first; k <= last; ++k)
    {
        const s64 along = floorDivide(2 * k * minor + major - 1, 2 * major);
        const s64 x = xMajor ? x0 + stepX * k : x0 + stepX * along;
        const s64 y = xMajor ? y0 + stepY * along : y0 + stepY * k;
        if (inside(bounds, x, y))
            blendPixel(pixelAt(static_cast<s32>(x), static_cast<s32>(y)), colour);
    }
}

void Picture::drawLineAntialiased(float x0, float y0, float x1, float y1, u32 colour)
{
    const Rect bounds = getDrawingBounds();
    if (!m_pPixels || bounds.isEmpty())
        return;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return;
    if (m_bClipActive)
    {
        const float left = std::min(x0, x1), right = std::max(x0, x1);
        const float top = std::min(y0, y1), bottom = std::max(y0, y1);
        if (right < bounds.left || left >= bounds.right || bottom < bounds.top ||
            top >= bounds.bottom)
            return;
    }
    const u32 alpha = colour >> 24;
    // The differences scaled by the alpha and truncated: the larger becomes the fixed-point
    // denominator of the minor position.
    const double scaledX = static_cast<double>(x1 - x0) * alpha;
    const double scaledY = static_cast<double>(y1 - y0) * alpha;
    if (std::fabs(scaledX) > 1e15 || std::fabs(scaledY) > 1e15)
        return;
    s64 dx = static_cast<s64>(scaledX), dy = static_cast<s64>(scaledY);
    const bool steep = std::llabs(dy) > std::llabs(dx);
    double majorStart = steep ? y0 : x0, majorEnd = steep ? y1 : x1;
    double minorStart = steep ? x0 : y0;
    s64 majorDiff = steep ? dy : dx, minorDiff = steep ? dx : dy;
    if (majorDiff == 0)
        return;
    if (majorDiff < 0)
    {
        majorStart = steep ? y1 : x1;
        majorEnd = steep ? y0 : x0;
        minorStart = steep ? x1 : y1;
        majorDiff = -majorDiff;
        minorDiff = -minorDiff;
    }
    const s64 firstColumn = static_cast<s64>(majorStart + 0.5);
    const s64 lastColumn = static_cast<s64>(majorEnd + 0.5);
    // A line longer than the picture is walked only where it can be seen.
    const s64 lowEdge = steep ? bounds.top : bounds.left;
    const s64 highEdge = (steep ? bounds.bottom : bounds.right) - 1;
    const s64 walkFirst = std::max(firstColumn, lowEdge);
    const s64 walkLast = std::min(lastColumn, highEdge);
    const double firstWeight = 1.0 - ((majorStart + 0.5) - std::floor(majorStart + 0.5));
    const double lastWeight = (majorEnd + 0.5) - std::floor(majorEnd + 0.5);
    const s64 colour24 = colour & 0xFFFFFF;
    // The minor position in fixed point (denominator majorDiff) at the first column.
    const double startPosition =
        minorStart + (static_cast<double>(firstColumn) - majorStart) * minorDiff / majorDiff;
    const s64 startFixed = static_cast<s64>(std::floor(startPosition * majorDiff));
    for (s64 column = walkFirst; column <= walkLast; ++column)
    {
        const s64 position = startFixed + (column - firstColumn) * minorDiff;
        const s64 whole = floorDivide(position, majorDiff);
        const s64 fraction = position - whole * majorDiff; // 0..majorDiff-1
        double weight = 1.0;
        if (column == firstColumn)
            weight *= firstWeight;
        if (column == lastColumn)
            weight *= lastWeight;
        const u32 near = static_cast<u32>(alpha * weight * (majorDiff - fraction) / majorDiff);
        const u32 far = static_cast<u32>(alpha * weight * fraction / majorDiff);
        const s64 pixels[2][2] = {{column, whole}, {column, whole + 1}};
        const u32 alphas[2] = {near, far};
        for (int i = 0; i < 2; ++i)
        {
            const s64 x = steep ? pixels[i][1] : pixels[i][0];
            const s64 y = steep ? pixels[i][0] : pixels[i][1];
            if (alphas[i] == 0 || !inside(bounds, x, y))
                continue;
            blendPixel(pixelAt(static_cast<s32>(x), static_cast<s32>(y)),
                       static_cast<u32>(colour24) | (std::min<u32>(alphas[i], 255) << 24));
        }
    }
}
} // namespace QX::UIA
