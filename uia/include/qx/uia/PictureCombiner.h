// Draws frames of skin pictures into a target picture with a pixel rule: one frame at its size,
// or a frame with fixed borders stretched into a larger rectangle by nine regions, whose edges
// and centre are tiled, not scaled. Made on the stack for one drawing call.
#pragma once

#include "qx/gp/Rect.h"
#include "qx/uia/Picture.h"
#include "qx/uia/PictureBlending.h"

#include <algorithm>

namespace QX::UIA
{
namespace PictureCombinerFunctors
{
// Copies or blends the source by the target's rule C.
struct CopySource
{
    void operator()(Picture& target, QX::GP::s32 dstX, QX::GP::s32 dstY, QX::GP::s32 width,
                    QX::GP::s32 height, const Picture& source, QX::GP::s32 srcX,
                    QX::GP::s32 srcY) const
    {
        target.blendFrom(dstX, dstY, width, height, source, srcX, srcY);
    }
};

// Paints a colour through the source's alpha; the target's alpha stays.
struct DyeUsingAlphaMask
{
    QX::GP::u32 dyeColour = 0;

    void operator()(Picture& target, QX::GP::s32 dstX, QX::GP::s32 dstY, QX::GP::s32 width,
                    QX::GP::s32 height, const Picture& source, QX::GP::s32 srcX,
                    QX::GP::s32 srcY) const
    {
        for (QX::GP::s32 row = 0; row < height; ++row)
        {
            QX::GP::u32* to =
                target.getPixels() +
                static_cast<std::ptrdiff_t>(dstY + row + target.getOriginY()) * target.getWidth() +
                dstX + target.getOriginX();
            const QX::GP::u32* from = source.getPixels() +
                                      static_cast<std::ptrdiff_t>(srcY + row) * source.getWidth() +
                                      srcX;
            for (QX::GP::s32 x = 0; x < width; ++x)
                to[x] = PictureBlending::dye(to[x], dyeColour, from[x] >> 24);
        }
    }
};
} // namespace PictureCombinerFunctors

template <class TFunctor> class PictureCombiner
{
public:
    explicit PictureCombiner(Picture& target, TFunctor functor = TFunctor())
        : m_target(target), m_functor(functor)
    {
    }
    virtual ~PictureCombiner() = default;
    PictureCombiner(const PictureCombiner&) = delete;
    PictureCombiner& operator=(const PictureCombiner&) = delete;

    // One frame (or srcRect within it) with its top-left at (x, y).
    void draw(QX::GP::s32 x, QX::GP::s32 y, const Picture& source, QX::GP::u32 frame,
              const QX::GP::Rect* srcRect)
    {
        QX::GP::Rect rect =
            srcRect ? *srcRect : QX::GP::Rect(0, 0, source.getWidth(), source.getHeight());
        if (source.getFrameCount() > 1)
        {
            frame = std::min(frame, source.getFrameCount() - 1);
            QX::GP::s32 dx = 0, dy = 0;
            if (source.getAnimationLayout() == PictureProperties::eAnimationLayout_Vertical)
                dy = static_cast<QX::GP::s32>(frame) * source.getAnimationHeight();
            else if (source.getAnimationLayout() == PictureProperties::eAnimationLayout_Horizontal)
                dx = static_cast<QX::GP::s32>(frame) * source.getAnimationWidth();
            if (!srcRect)
                rect = QX::GP::Rect(0, 0, source.getAnimationWidth(), source.getAnimationHeight());
            rect.left += dx;
            rect.right += dx;
            rect.top += dy;
            rect.bottom += dy;
        }
        if (rect.left < 0 || rect.top < 0 || rect.left >= source.getWidth() ||
            rect.top >= source.getHeight())
            return;
        combineRect(x, y, rect.getWidth(), rect.getHeight(), source, rect.left, rect.top);
    }

    // The frame stretched into dest by nine regions (plainly when it has no fixed borders).
    void drawStretched(const QX::GP::Rect& dest, const Picture& source, QX::GP::u32 frame,
                       const QX::GP::Rect* clip)
    {
        const QX::GP::u32 fixed = source.getFixedFlags();
        if (fixed == 0)
        {
            if (!clip)
            {
                draw(dest.left, dest.top, source, frame, nullptr);
                return;
            }
            Picture::ClipScope scope(m_target, *clip);
            draw(dest.left, dest.top, source, frame, nullptr);
            return;
        }
        if (dest.getWidth() == source.getWidth() && dest.getHeight() == source.getHeight())
        {
            if (!clip)
                draw(dest.left, dest.top, source, frame, nullptr);
            else if (clip->getWidth() == source.getWidth() &&
                     clip->getHeight() == source.getHeight())
                draw(clip->left, clip->top, source, frame, nullptr);
        }
        QX::GP::s32 offsetX = 0, offsetY = 0;
        if (source.getFrameCount() > 1)
        {
            frame = std::min(frame, source.getFrameCount() - 1);
            if (source.getAnimationLayout() == PictureProperties::eAnimationLayout_Vertical)
                offsetY = static_cast<QX::GP::s32>(frame) * source.getAnimationHeight();
            else if (source.getAnimationLayout() == PictureProperties::eAnimationLayout_Horizontal)
                offsetX = static_cast<QX::GP::s32>(frame) * source.getAnimationWidth();
        }
        const bool horizontal = (fixed & PictureProperties::eFixed_Horizontal) != 0;
        const bool vertical = (fixed & PictureProperties::eFixed_Vertical) != 0;
        const QX::GP::s32 left = horizontal ? source.getFixedLeft() : 0;
        const QX::GP::s32 right = horizontal ? source.getFixedRight() : 0;
        const QX::GP::s32 top = vertical ? source.getFixedTop() : 0;
        const QX::GP::s32 bottom = vertical ? source.getFixedBottom() : 0;
        const QX::GP::s32 frameWidth = source.getAnimationWidth();
        const QX::GP::s32 frameHeight = source.getAnimationHeight();
        // Borders come from skins as any 32-bit value. Only borders inside the frame are drawn
        // by (a negative one would reach into the neighbouring frame), so that every sum below
        // stays within the frame's and dest's sizes.
        if (left < 0 || right < 0 || top < 0 || bottom < 0 ||
            QX::GP::s64(frameWidth) - left - right < 1 ||
            QX::GP::s64(frameHeight) - top - bottom < 1)
            return;
        const QX::GP::s32 innerWidth = frameWidth - left - right;
        const QX::GP::s32 innerHeight = frameHeight - top - bottom;
        const QX::GP::u32 mask = source.getTransparencyMask(frame);
        const auto skip = [mask](int bit) { return (mask & (1u << bit)) != 0; };

        Picture::ClipScope scope(m_target, clip ? *clip : dest);
        const QX::GP::s32 destInnerWidth = dest.getWidth() - left - right;
        const QX::GP::s32 destInnerHeight = dest.getHeight() - top - bottom;
        const QX::GP::s32 srcRight = offsetX + frameWidth - right;
        const QX::GP::s32 srcBottom = offsetY + frameHeight - bottom;
        const QX::GP::s32 innerX = offsetX + left, innerY = offsetY + top;
        if (top > 0)
        {
            if (left > 0 && !skip(0))
                combineRect(dest.left, dest.top, left, top, source, offsetX, offsetY);
            if (!skip(1))
                tileRect(dest.left + left, dest.top, destInnerWidth, top, source, innerX, offsetY,
                         innerWidth, top, 0, 0);
            if (right > 0 && !skip(2))
                combineRect(dest.right - right, dest.top, right, top, source, srcRight, offsetY);
        }
        if (left > 0 && !skip(3))
            tileRect(dest.left, dest.top + top, left, destInnerHeight, source, offsetX, innerY,
                     left, innerHeight, 0, 0);
        if (!skip(4))
            tileRect(dest.left + left, dest.top + top, destInnerWidth, destInnerHeight, source,
                     innerX, innerY, innerWidth, innerHeight, 0, 0);
        if (right > 0 && !skip(5))
            tileRect(dest.right - right, dest.top + top, right, destInnerHeight, source, srcRight,
                     innerY, right, innerHeight, 0, 0);
        if (bottom > 0)
        {
            if (left > 0 && !skip(6))
                combineRect(dest.left, dest.bottom - bottom, left, bottom, source, offsetX,
                            srcBottom);
            if (!skip(7))
                tileRect(dest.left + left, dest.bottom - bottom, destInnerWidth, bottom, source,
                         innerX, srcBottom, innerWidth, bottom, 0, 0);
            if (right > 0 && !skip(8))
                combineRect(dest.right - right, dest.bottom - bottom, right, bottom, source,
                            srcRight, srcBottom);
        }
    }

    // The functor over one rectangle. The rectangle is cut to the active clip, to the target
    // and to the source (even without an active clip, so that no position reaches outside
    // either picture), the source position moving by what is cut off at the left and top.
    void combineRect(QX::GP::s32 dstX, QX::GP::s32 dstY, QX::GP::s32 width, QX::GP::s32 height,
                     const Picture& source, QX::GP::s32 srcX, QX::GP::s32 srcY)
    {
        if (width <= 0 || height <= 0 || !m_target.getPixels() || !source.getPixels())
            return;
        QX::GP::s64 x0 = dstX, y0 = dstY, sx = srcX, sy = srcY;
        QX::GP::s64 x1 = x0 + width, y1 = y0 + height;
        const QX::GP::Rect bounds = targetBounds();
        // Cut at the left and top of the target's bounds and of the source.
        const QX::GP::s64 cutLeft = std::max<QX::GP::s64>({0, bounds.left - x0, -sx});
        const QX::GP::s64 cutTop = std::max<QX::GP::s64>({0, bounds.top - y0, -sy});
        x0 += cutLeft;
        sx += cutLeft;
        y0 += cutTop;
        sy += cutTop;
        x1 = std::min<QX::GP::s64>({x1, bounds.right, x0 + (source.getWidth() - sx)});
        y1 = std::min<QX::GP::s64>({y1, bounds.bottom, y0 + (source.getHeight() - sy)});
        if (x1 <= x0 || y1 <= y0)
            return;
        m_functor(m_target, static_cast<QX::GP::s32>(x0), static_cast<QX::GP::s32>(y0),
                  static_cast<QX::GP::s32>(x1 - x0), static_cast<QX::GP::s32>(y1 - y0), source,
                  static_cast<QX::GP::s32>(sx), static_cast<QX::GP::s32>(sy));
    }

    // Fills the rectangle with copies of the tile (tileWidth x tileHeight at srcX, srcY),
    // starting phaseX, phaseY into it. Where the target's bounds cut the rectangle at its top or
    // left, the phase moves with the cut so that the pattern stays anchored to the rectangle. A
    // tile without area draws nothing.
    void tileRect(QX::GP::s32 dstX, QX::GP::s32 dstY, QX::GP::s32 width, QX::GP::s32 height,
                  const Picture& source, QX::GP::s32 srcX, QX::GP::s32 srcY, QX::GP::s32 tileWidth,
                  QX::GP::s32 tileHeight, QX::GP::s32 phaseX, QX::GP::s32 phaseY)
    {
        if (width <= 0 || height <= 0 || tileWidth <= 0 || tileHeight <= 0)
            return;
        const QX::GP::Rect bounds = targetBounds();
        QX::GP::s64 x0 = dstX, y0 = dstY;
        QX::GP::s64 x1 = x0 + width, y1 = y0 + height;
        const QX::GP::s64 cutLeft = std::max<QX::GP::s64>(0, bounds.left - x0);
        const QX::GP::s64 cutTop = std::max<QX::GP::s64>(0, bounds.top - y0);
        x0 += cutLeft;
        y0 += cutTop;
        x1 = std::min<QX::GP::s64>(x1, bounds.right);
        y1 = std::min<QX::GP::s64>(y1, bounds.bottom);
        if (x1 <= x0 || y1 <= y0)
            return;
        const QX::GP::s64 startX = modulo(QX::GP::s64(phaseX) + cutLeft, tileWidth);
        const QX::GP::s64 startY = modulo(QX::GP::s64(phaseY) + cutTop, tileHeight);
        QX::GP::s64 inTileY = startY;
        for (QX::GP::s64 y = y0; y < y1;)
        {
            const QX::GP::s64 bandHeight = std::min(tileHeight - inTileY, y1 - y);
            QX::GP::s64 inTileX = startX;
            for (QX::GP::s64 x = x0; x < x1;)
            {
                const QX::GP::s64 pieceWidth = std::min(tileWidth - inTileX, x1 - x);
                combineRect(static_cast<QX::GP::s32>(x), static_cast<QX::GP::s32>(y),
                            static_cast<QX::GP::s32>(pieceWidth),
                            static_cast<QX::GP::s32>(bandHeight), source,
                            static_cast<QX::GP::s32>(srcX + inTileX),
                            static_cast<QX::GP::s32>(srcY + inTileY));
                x += pieceWidth;
                inTileX = 0;
            }
            y += bandHeight;
            inTileY = 0;
        }
    }

private:
    static QX::GP::s64 modulo(QX::GP::s64 value, QX::GP::s64 divisor)
    {
        const QX::GP::s64 rest = value % divisor;
        return rest < 0 ? rest + divisor : rest;
    }

    // The active clip, or the whole target, in drawing coordinates.
    QX::GP::Rect targetBounds() const
    {
        if (m_target.isClipActive())
            return m_target.getClip();
        return QX::GP::Rect(-m_target.getOriginX(), -m_target.getOriginY(),
                            m_target.getWidth() - m_target.getOriginX(),
                            m_target.getHeight() - m_target.getOriginY());
    }

    Picture& m_target;
    TFunctor m_functor;
};
} // namespace QX::UIA
