/*
 * A 32-bit pixel image stored in a reference-counted block after a header, with a drawing origin
 * and an optional clip that turn caller coordinates into pixel positions. allocate and resize
 * manage the block; sharePixels lets two pictures point at one block, and the next allocate on
 * either one then takes a fresh block. Drawing methods work in origin-relative coordinates and
 * clip to getDrawingBounds, blending through PictureBlending unless a colour is fully opaque.
 * ClipScope saves and restores origin and clip around nested drawing. updateTransparencyMasks
 * records, for each animation frame, which of nine border regions hold no visible pixel, and
 * getTransparencyMask reads that record.
 */
#include "qx/uia/Picture.h"

#include "qx/uia/PictureBlending.h"
#include "qx/uia/PictureCombiner.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

namespace QX::UIA
{
using QX::GP::Rect;
using QX::GP::s32;
using QX::GP::s64;
using QX::GP::u32;

// The new clip is narrowed to the clip already in force; setClip then cuts it to the picture and
// raises its left and top to at least 0.
Picture::ClipScope::ClipScope(Picture& picture, const Rect& clip)
    : m_picture(picture), m_nOriginX(picture.m_nOriginX), m_nOriginY(picture.m_nOriginY),
      m_clip(picture.m_clip), m_bClipActive(picture.m_bClipActive)
{
    Rect scoped = clip;
    if (m_bClipActive)
        scoped.intersect(m_clip);
    picture.setClip(scoped);
}

// The origin is restored first, because resetClip builds the full-picture clip from the current
// width and height.
Picture::ClipScope::~ClipScope()
{
    m_picture.m_nOriginX = m_nOriginX;
    m_picture.m_nOriginY = m_nOriginY;
    if (m_bClipActive)
    {
        m_picture.m_clip = m_clip;
        m_picture.m_bClipActive = true;
    }
    else
    {
        m_picture.resetClip();
    }
}

Picture::Picture() = default;

Picture::~Picture() = default;

// Reuses the block when the size is the same, or when the block is larger and exact is false. For
// example, a 100x100 block serves a 50x50 request unless exact is set. On failure, every size
// field is zero and the pixel pointer is null.
bool Picture::allocate(s32 width, s32 height, bool exact)
{
    // The size is worked out in 64 bits and bounded, so that no product of two 16-bit image
    // dimensions (a TGA may declare 65535 x 65535) wraps into a small block.
    if (width < 0 || height < 0 || s64(width) * height > kMaxPixels)
        return false;
    // Example: 10x10 needs kHeaderSize + 400 bytes.
    const std::size_t needed = kHeaderSize + 4 * static_cast<std::size_t>(s64(width) * height);
    // Pixels shared with another picture are never written over: a new size takes a block of
    // its own.
    const bool shared = m_pBlock && m_pBlock.use_count() > 1;
    if (shared || (needed != m_nBlockSize && (needed > m_nBlockSize || exact)))
    {
        m_pBlock.reset();
        m_pPixels = nullptr;
        m_nBlockSize = 0;
        m_nWidth = 0;
        m_nHeight = 0;
        QX::GP::u8* block = new (std::nothrow) QX::GP::u8[needed];
        if (!block)
            return false;
        m_pBlock.reset(block);
        m_nBlockSize = needed;
        m_pPixels = reinterpret_cast<u32*>(m_pBlock.get() + kHeaderSize);
    }
    // A reused block leaves width and height untouched; resize sets them.
    return m_pBlock != nullptr;
}

bool Picture::resize(s32 width, s32 height, bool exact)
{
    if (!allocate(width, height, exact))
        return false;
    m_nWidth = width;
    m_nHeight = height;
    m_nOriginX = 0;
    m_nOriginY = 0;
    resetClip();
    return true;
}

// After this, both pictures hold the block with a use count above 1, so a later allocate on either
// one leaves the other's pixels alone.
void Picture::sharePixels(const Picture& source)
{
    if (&source == this)
        return;
    m_pBlock = source.m_pBlock;
    m_pPixels = source.m_pPixels;
    m_nBlockSize = source.m_nBlockSize;
    m_nWidth = source.m_nWidth;
    m_nHeight = source.m_nHeight;
    m_nOriginX = 0;
    m_nOriginY = 0;
    resetClip();
    m_transparencyMasks.clear();
    setHasAlpha(source.hasAlpha());
}

// Takes raw pixel coordinates without the origin; anything outside the picture reads as 0.
u32 Picture::getPixel(s32 x, s32 y) const
{
    if (!m_pPixels || x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight)
        return 0;
    return m_pPixels[static_cast<std::ptrdiff_t>(y) * m_nWidth + x];
}

// The count is unsigned and may exceed any size (a skin's "animations: -1" is 4294967295): the
// division is made in 64 bits, so that such a count gives frames of no size, never a negative
// one.
s32 Picture::getAnimationWidth() const
{
    // Example: a horizontal strip 300 wide with 3 frames gives frames 100 wide.
    return m_nAnimationLayout == eAnimationLayout_Horizontal
               ? static_cast<s32>(m_nWidth / s64(getFrameCount()))
               : m_nWidth;
}

s32 Picture::getAnimationHeight() const
{
    return m_nAnimationLayout == eAnimationLayout_Vertical
               ? static_cast<s32>(m_nHeight / s64(getFrameCount()))
               : m_nHeight;
}

Rect Picture::getDrawingBounds() const
{
    if (m_bClipActive)
        return m_clip;
    // Example: 100x50 with origin (10,5) gives (-10,-5,90,45).
    return Rect(-m_nOriginX, -m_nOriginY, m_nWidth - m_nOriginX, m_nHeight - m_nOriginY);
}

void Picture::blendPixel(u32* pixel, u32 colour) const
{
    *pixel = PictureBlending::ruleP(*pixel, colour, m_bOpaque);
}

// Covers every pixel, ignoring origin and clip.
void Picture::fill(u32 colour)
{
    if (m_pPixels)
        std::fill_n(m_pPixels, static_cast<std::size_t>(m_nWidth) * m_nHeight, colour);
}

// Writes the colour without blending or clipping; the rectangle must lie inside the picture, which
// only the debug assert checks.
void Picture::clearRect(const Rect& rect, u32 colour)
{
    assert(rect.isEmpty() ||
           Rect(-m_nOriginX, -m_nOriginY, m_nWidth - m_nOriginX, m_nHeight - m_nOriginY)
               .contains(rect));
    for (s32 y = rect.top; y < rect.bottom; ++y)
        std::fill_n(pixelAt(rect.left, y), std::max(rect.getWidth(), 0), colour);
}

void Picture::setPixel(s32 x, s32 y, u32 colour)
{
    assert(x + m_nOriginX >= 0 && x + m_nOriginX < m_nWidth && y + m_nOriginY >= 0 &&
           y + m_nOriginY < m_nHeight);
    blendPixel(pixelAt(x, y), colour);
}

// Alpha 0 draws nothing, alpha 255 copies the colour, and anything between is blended pixel by
// pixel.
void Picture::fillClipped(const Rect& rect, u32 colour)
{
    Rect area = rect;
    if (!m_pPixels || !area.intersect(getDrawingBounds()))
        return;
    const u32 alpha = colour >> 24;
    if (alpha == 0)
        return;
    for (s32 y = area.top; y < area.bottom; ++y)
    {
        u32* row = pixelAt(area.left, y);
        if (alpha == 255)
        {
            std::fill_n(row, area.getWidth(), colour);
            continue;
        }
        for (s32 x = 0; x < area.getWidth(); ++x)
            blendPixel(row + x, colour);
    }
}

void Picture::fillRect(s32 x, s32 y, s32 width, s32 height, u32 colour)
{
    if (width <= 0 || height <= 0)
        return;
    // The far edges are capped so that x + width cannot wrap. For example, x = INT32_MAX - 5 with
    // width 100 gives a right edge of INT32_MAX.
    fillClipped(Rect(x, y, static_cast<s32>(std::min<s64>(s64(x) + width, INT32_MAX)),
                     static_cast<s32>(std::min<s64>(s64(y) + height, INT32_MAX))),
                colour);
}

void Picture::drawHorizontalLine(s32 x, s32 y, s32 length, u32 colour)
{
    fillRect(x, y, length, 1, colour);
}

void Picture::drawVerticalLine(s32 x, s32 y, s32 length, u32 colour)
{
    fillRect(x, y, 1, length, colour);
}

// Example: height 2 draws only the top and bottom lines; height 3 adds side lines of length 1;
// width 1 draws only the left side.
void Picture::drawRect(s32 x, s32 y, s32 width, s32 height, u32 colour)
{
    if (width <= 0 || height <= 0)
        return;
    drawHorizontalLine(x, y, width, colour);
    if (height > 1)
        drawHorizontalLine(x, static_cast<s32>(s64(y) + height - 1), width, colour);
    if (height > 2)
    {
        drawVerticalLine(x, y + 1, height - 2, colour);
        if (width > 1)
            drawVerticalLine(static_cast<s32>(s64(x) + width - 1), y + 1, height - 2, colour);
    }
}

// Source coordinates are raw pixel positions and are not clipped; destination coordinates are
// origin-relative. A source without alpha is copied row by row, including its alpha byte.
void Picture::blendFrom(s32 dstX, s32 dstY, s32 width, s32 height, const Picture& source, s32 srcX,
                        s32 srcY)
{
    if (width <= 0 || height <= 0)
        return;
    assert(srcX >= 0 && srcY >= 0 && srcX + width <= source.m_nWidth &&
           srcY + height <= source.m_nHeight);
    assert(dstX + m_nOriginX >= 0 && dstY + m_nOriginY >= 0 &&
           dstX + m_nOriginX + width <= m_nWidth && dstY + m_nOriginY + height <= m_nHeight);
    const bool opaqueSides = m_bOpaque || source.m_bOpaque;
    for (s32 row = 0; row < height; ++row)
    {
        u32* target = pixelAt(dstX, dstY + row);
        const u32* from =
            source.m_pPixels + static_cast<std::ptrdiff_t>(srcY + row) * source.m_nWidth + srcX;
        if (!source.m_bHasAlpha)
        {
            std::memmove(target, from, static_cast<std::size_t>(width) * 4);
            continue;
        }
        for (s32 x = 0; x < width; ++x)
            target[x] = PictureBlending::ruleC(target[x], from[x], opaqueSides);
    }
}

// An empty result is still stored as the active clip, so getDrawingBounds then returns the empty
// Rect and clipped drawing covers nothing.
bool Picture::setClip(const Rect& rect)
{
    Rect clip = rect;
    const Rect picture(-m_nOriginX, -m_nOriginY, m_nWidth - m_nOriginX, m_nHeight - m_nOriginY);
    clip.intersect(picture);
    clip.left = std::max(clip.left, 0);
    clip.top = std::max(clip.top, 0);
    if (clip.isEmpty())
        clip = Rect();
    m_clip = clip;
    m_bClipActive = true;
    return !clip.isEmpty();
}

void Picture::resetClip()
{
    m_clip = Rect(0, 0, m_nWidth, m_nHeight);
    m_bClipActive = false;
}

void Picture::setOrigin(s32 x, s32 y)
{
    if (!m_bClipActive)
    {
        m_nOriginX = x;
        m_nOriginY = y;
        return;
    }
    // The clip is shifted by the change of origin so that it keeps to the same pixels, then cut
    // again. Example: clip (0,0,50,50), origin moving from (0,0) to (10,10): shifted to
    // (-10,-10,40,40), then raised to (0,0,40,40).
    Rect moved = m_clip;
    const s32 dx = m_nOriginX - x, dy = m_nOriginY - y;
    moved.left += dx;
    moved.right += dx;
    moved.top += dy;
    moved.bottom += dy;
    m_nOriginX = x;
    m_nOriginY = y;
    setClip(moved);
}

void Picture::flipVertically()
{
    if (!m_pPixels)
        return;
    // Swaps row i with row height-1-i; the middle row of an odd height stays in place.
    for (s32 i = 0; i < m_nHeight / 2; ++i)
        std::swap_ranges(m_pPixels + static_cast<std::ptrdiff_t>(i) * m_nWidth,
                         m_pPixels + static_cast<std::ptrdiff_t>(i + 1) * m_nWidth,
                         m_pPixels + static_cast<std::ptrdiff_t>(m_nHeight - 1 - i) * m_nWidth);
}

// Each frame gets nine bits, bit 3*band+column over a grid of top, middle and bottom bands by
// left, middle and right columns. A bit is set when that region has no pixel with non-zero alpha.
// When an axis is not fixed, its borders are 0, so every pixel lands in the middle band or column
// and the outer bits stay set.
void Picture::updateTransparencyMasks()
{
    m_transparencyMasks.clear();
    if (!m_pPixels || m_nFixedFlags == 0 || !m_bHasAlpha)
        return;
    const s32 left = (m_nFixedFlags & eFixed_Horizontal) ? m_nFixedLeft : 0;
    const s32 right = (m_nFixedFlags & eFixed_Horizontal) ? m_nFixedRight : 0;
    const s32 top = (m_nFixedFlags & eFixed_Vertical) ? m_nFixedTop : 0;
    const s32 bottom = (m_nFixedFlags & eFixed_Vertical) ? m_nFixedBottom : 0;
    const s32 frameWidth = getAnimationWidth(), frameHeight = getAnimationHeight();
    // Borders come from skins as any 32-bit value: summed in 64 bits, after the signs.
    if (left < 0 || right < 0 || top < 0 || bottom < 0 || s64(frameWidth) - left - right < 1 ||
        s64(frameHeight) - top - bottom < 1)
        return;
    const u32 frames = getFrameCount();
    // All nine bits start set and are cleared by any visible pixel.
    m_transparencyMasks.assign(frames, 0x1FF);
    for (u32 frame = 0; frame < frames; ++frame)
    {
        const s32 offsetX = m_nAnimationLayout == eAnimationLayout_Horizontal
                                ? static_cast<s32>(frame) * frameWidth
                                : 0;
        const s32 offsetY = m_nAnimationLayout == eAnimationLayout_Vertical
                                ? static_cast<s32>(frame) * frameHeight
                                : 0;
        u32& mask = m_transparencyMasks[frame];
        for (s32 y = 0; y < frameHeight; ++y)
        {
            const int band = y < top ? 0 : (y < frameHeight - bottom ? 1 : 2);
            const u32* row =
                m_pPixels + static_cast<std::ptrdiff_t>(offsetY + y) * m_nWidth + offsetX;
            for (s32 x = 0; x < frameWidth; ++x)
            {
                if ((row[x] >> 24) == 0)
                    continue;
                const int column = x < left ? 0 : (x < frameWidth - right ? 1 : 2);
                mask &= ~(1u << (3 * band + column));
            }
        }
    }
}

// Frames without a recorded mask, including every frame when no masks were built, report no
// transparent region.
u32 Picture::getTransparencyMask(u32 frame) const
{
    return frame < m_transparencyMasks.size() ? m_transparencyMasks[frame] : 0;
}

// Both methods hand the work to PictureCombiner with the CopySource functor.
void Picture::drawPicture(s32 x, s32 y, const Picture& source, u32 frame, const Rect* srcRect)
{
    PictureCombiner<PictureCombinerFunctors::CopySource>(*this).draw(x, y, source, frame, srcRect);
}

void Picture::drawPictureStretched(const Rect& dest, const Picture& source, u32 frame,
                                   const Rect* clip)
{
    PictureCombiner<PictureCombinerFunctors::CopySource>(*this).drawStretched(dest, source, frame,
                                                                              clip);
}
} // namespace QX::UIA
