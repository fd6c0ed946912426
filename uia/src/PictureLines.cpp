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
__int128 floorDivide(__int128 numerator, __int128 denominator)
{
    const __int128 quotient = numerator / denominator;
    return (numerator % denominator != 0 && numerator < 0) ? quotient - 1 : quotient;
}

bool inside(const Rect& rect, s64 x, s64 y)
{
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

// Beyond this distance from 0 no drawing coordinate lies; a line reaching farther is cut to it
// first, so that its columns and fixed-point positions stay within range.
constexpr double kFarCoordinate = 2147483648.0;

// Cuts the segment to the square of kFarCoordinate around 0 (parametric clipping); false when
// nothing of it lies inside. A cut end lies exactly on the edge it was cut at; its other
// coordinate is kept inside the square, which the rounding of far coordinates could miss.
bool cutToFarSquare(double& x0, double& y0, double& x1, double& y1)
{
    const double dx = x1 - x0, dy = y1 - y0;
    struct tEdge
    {
        double direction, room;
        bool vertical; // an edge of constant x
        double at;
    };
    const tEdge edges[4] = {{-dx, x0 + kFarCoordinate, true, -kFarCoordinate},
                            {dx, kFarCoordinate - x0, true, kFarCoordinate},
                            {-dy, y0 + kFarCoordinate, false, -kFarCoordinate},
                            {dy, kFarCoordinate - y0, false, kFarCoordinate}};
    double enter = 0.0, leave = 1.0;
    const tEdge* enterEdge = nullptr;
    const tEdge* leaveEdge = nullptr;
    for (const tEdge& edge : edges)
    {
        if (edge.direction == 0.0)
        {
            if (edge.room < 0.0)
                return false;
            continue;
        }
        const double t = edge.room / edge.direction;
        if (edge.direction < 0.0 && t > enter)
        {
            enter = t;
            enterEdge = &edge;
        }
        else if (edge.direction > 0.0 && t < leave)
        {
            leave = t;
            leaveEdge = &edge;
        }
    }
    if (enter > leave)
        return false;
    const auto pointAt = [&](double t, const tEdge* edge, double& x, double& y)
    {
        x = std::clamp(x0 + t * dx, -kFarCoordinate, kFarCoordinate);
        y = std::clamp(y0 + t * dy, -kFarCoordinate, kFarCoordinate);
        if (edge && edge->vertical)
            x = edge->at;
        else if (edge)
            y = edge->at;
    };
    double nx0 = x0, ny0 = y0, nx1 = x1, ny1 = y1;
    if (enterEdge)
        pointAt(enter, enterEdge, nx0, ny0);
    if (leaveEdge)
        pointAt(leave, leaveEdge, nx1, ny1);
    x0 = nx0;
    y0 = ny0;
    x1 = nx1;
    y1 = ny1;
    return true;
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
    if (first > last)
        return;
    // The minor offset at the first walked step, in 128 bits (2 k minor reaches 2^65 for a long
    // diagonal), then stepped with its remainder: it grows by at most one per step.
    const s64 twiceMajor = 2 * major, twiceMinor = 2 * minor;
    const __int128 start = static_cast<__int128>(twiceMinor) * first + major - 1;
    s64 along = static_cast<s64>(start / twiceMajor);
    s64 remainder = static_cast<s64>(start % twiceMajor); // start is never negative
    for (s64 k = first; k <= last; ++k)
    {
        const s64 x = xMajor ? x0 + stepX * k : x0 + stepX * along;
        const s64 y = xMajor ? y0 + stepY * along : y0 + stepY * k;
        if (inside(bounds, x, y))
            blendPixel(pixelAt(static_cast<s32>(x), static_cast<s32>(y)), colour);
        remainder += twiceMinor;
        if (remainder >= twiceMajor)
        {
            remainder -= twiceMajor;
            ++along;
        }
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
    double startX = x0, startY = y0, endX = x1, endY = y1;
    // The differences as the caller's floats give them, unless the line reaches so far that it
    // is cut first (then from the cut ends, in double).
    double diffX = static_cast<double>(x1 - x0), diffY = static_cast<double>(y1 - y0);
    const auto isFar = [](double v) { return std::fabs(v) > kFarCoordinate; };
    if (isFar(startX) || isFar(startY) || isFar(endX) || isFar(endY))
    {
        if (!cutToFarSquare(startX, startY, endX, endY))
            return;
        diffX = endX - startX;
        diffY = endY - startY;
    }
    const u32 alpha = colour >> 24;
    // The differences scaled by the alpha and truncated: the larger becomes the fixed-point
    // denominator of the minor position.
    const double scaledX = diffX * alpha;
    const double scaledY = diffY * alpha;
    if (std::fabs(scaledX) > 1e15 || std::fabs(scaledY) > 1e15)
        return;
    s64 dx = static_cast<s64>(scaledX), dy = static_cast<s64>(scaledY);
    const bool steep = std::llabs(dy) > std::llabs(dx);
    double majorStart = steep ? startY : startX, majorEnd = steep ? endY : endX;
    double minorStart = steep ? startX : startY;
    s64 majorDiff = steep ? dy : dx, minorDiff = steep ? dx : dy;
    if (majorDiff == 0)
        return;
    if (majorDiff < 0)
    {
        majorStart = steep ? endY : endX;
        majorEnd = steep ? startY : startX;
        minorStart = steep ? endX : endY;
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
    if (walkFirst > walkLast)
        return;
    const double firstWeight = 1.0 - ((majorStart + 0.5) - std::floor(majorStart + 0.5));
    const double lastWeight = (majorEnd + 0.5) - std::floor(majorEnd + 0.5);
    const s64 colour24 = colour & 0xFFFFFF;
    // The minor position in fixed point (denominator majorDiff) at the first column; with
    // columns and denominators of up to 2^32 and 2^40 it needs 128 bits. From the first walked
    // column on it is stepped as a whole part and a fraction 0..majorDiff-1, which moves by
    // at most one whole per column (minorDiff is at most majorDiff).
    const double startPosition =
        minorStart + (static_cast<double>(firstColumn) - majorStart) * minorDiff / majorDiff;
    const auto startFixed = static_cast<__int128>(std::floor(startPosition * majorDiff));
    const __int128 walkPosition =
        startFixed + static_cast<__int128>(walkFirst - firstColumn) * minorDiff;
    const __int128 walkWhole = floorDivide(walkPosition, majorDiff);
    s64 whole = static_cast<s64>(walkWhole);
    s64 fraction = static_cast<s64>(walkPosition - walkWhole * majorDiff);
    for (s64 column = walkFirst; column <= walkLast; ++column)
    {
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
        fraction += minorDiff;
        if (fraction >= majorDiff)
        {
            fraction -= majorDiff;
            ++whole;
        }
        else if (fraction < 0)
        {
            fraction += majorDiff;
            --whole;
        }
    }
}
} // namespace QX::UIA
