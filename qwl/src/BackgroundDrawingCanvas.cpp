/*
 * Implements the canvas on an off-screen pixel buffer. Drawing calls are handed to the buffer,
 * whose origin is kept at a base origin plus the offset the painter sets, and presentTo draws the
 * whole buffer onto a device context. Bounds for single pixels come from the buffer's active clip
 * or, without one, from the buffer's extent shifted by the origin. Vertical text goes through a
 * scratch picture that receives a rotated copy of the background, gets the text drawn
 * horizontally, and is written back rotated the other way. The buffer is deleted and resized only
 * when the canvas owns it.
 */
#include "qx/qwl/BackgroundDrawingCanvas.h"

#include "qx/uia/DeviceContext.h"
#include "qx/uia/Font.h"
#include "qx/uia/PictureCombiner.h"

#include <algorithm>

namespace QX::QWL
{
namespace
{
using QX::UIA::Font;

// Vertical text is drawn horizontally and turned a quarter turn counter-clockwise, so the
// alignment bits turn with it: bottom becomes left, top right, left top, right bottom.
u32 rotateAlignment(u32 alignment)
{
    u32 rotated = 0;
    if (alignment & Font::eDraw_Bottom)
        rotated |= Font::eDraw_Left;
    if (alignment & Font::eDraw_Top)
        rotated |= Font::eDraw_Right;
    if (alignment & Font::eDraw_Left)
        rotated |= Font::eDraw_Top;
    if (alignment & Font::eDraw_Right)
        rotated |= Font::eDraw_Bottom;
    return rotated;
}
} // namespace

BackgroundDrawingCanvas::BackgroundDrawingCanvas() : m_pBuffer(new BGDrawBuffer) {}

BackgroundDrawingCanvas::~BackgroundDrawingCanvas()
{
    if (m_bOwnsBuffer)
        delete m_pBuffer;
}

void BackgroundDrawingCanvas::resetClip()
{
    m_pBuffer->resetClip();
}

bool BackgroundDrawingCanvas::setClip(const Rect& clip)
{
    return m_pBuffer->setClip(clip);
}

void BackgroundDrawingCanvas::resetOrigin()
{
    // Drops the painter's offset but keeps the base origin, so drawing coordinates map onto the
    // buffer through the base origin alone.
    m_offset = Point(0, 0);
    m_pBuffer->setOrigin(m_baseOrigin.x, m_baseOrigin.y);
}

void BackgroundDrawingCanvas::setOrigin(const Point& offset)
{
    m_offset = offset;
    m_pBuffer->setOrigin(m_baseOrigin.x + offset.x, m_baseOrigin.y + offset.y);
}

void BackgroundDrawingCanvas::setSize(const Point& size)
{
    // A buffer the canvas does not own keeps its size.
    if (!m_bOwnsBuffer)
        return;
    // An unchanged size keeps the existing pixels; only a real change resizes the buffer and
    // clears it to zero.
    if (size.x == m_pBuffer->getWidth() && size.y == m_pBuffer->getHeight())
        return;
    // Negative sizes are clamped to zero.
    m_pBuffer->resize(std::max(size.x, 0), std::max(size.y, 0), true);
    m_pBuffer->fill(0);
    // The origin is set again from the base origin and the current offset, so drawing after a
    // resize lands where it did before.
    m_pBuffer->setOrigin(m_baseOrigin.x + m_offset.x, m_baseOrigin.y + m_offset.y);
}

void BackgroundDrawingCanvas::presentTo(QX::UIA::DeviceContext& dc)
{
    dc.drawPicture(*m_pBuffer);
}

Rect BackgroundDrawingCanvas::drawingBounds() const
{
    // With a clip active, its rectangle is the bound as it stands.
    if (m_pBuffer->isClipActive())
        return m_pBuffer->getClip();
    const s32 ox = m_pBuffer->getOriginX();
    const s32 oy = m_pBuffer->getOriginY();
    // Otherwise the bound is the buffer's extent in drawing coordinates. With origin (10, 5) and a
    // 100 by 50 buffer, the bounds are (-10, -5) to (90, 45).
    return Rect(-ox, -oy, m_pBuffer->getWidth() - ox, m_pBuffer->getHeight() - oy);
}

void BackgroundDrawingCanvas::setPixel(const Point& p, u32 colour)
{
    // Pixels outside the clip or the buffer are dropped rather than passed to the buffer.
    const Rect bounds = drawingBounds();
    if (p.x < bounds.left || p.y < bounds.top || p.x >= bounds.right || p.y >= bounds.bottom)
        return;
    m_pBuffer->setPixel(p.x, p.y, colour);
}

u32 BackgroundDrawingCanvas::getPixel(const Point& p) const
{
    // The buffer's getPixel takes buffer coordinates, so the origin is added here, as
    // drawVerticalText also does when it reads.
    return m_pBuffer->getPixel(p.x + m_pBuffer->getOriginX(), p.y + m_pBuffer->getOriginY());
}

void BackgroundDrawingCanvas::drawLine(Point from, Point to, u32 colour)
{
    m_pBuffer->drawLine(from.x, from.y, to.x, to.y, colour);
}

void BackgroundDrawingCanvas::drawVerticalLine(Point from, s32 length, u32 colour)
{
    m_pBuffer->drawVerticalLine(from.x, from.y, length, colour);
}

void BackgroundDrawingCanvas::drawHorizontalLine(Point from, s32 length, u32 colour)
{
    m_pBuffer->drawHorizontalLine(from.x, from.y, length, colour);
}

void BackgroundDrawingCanvas::drawLineAntialiased(float x0, float y0, float x1, float y1,
                                                  u32 colour)
{
    m_pBuffer->drawLineAntialiased(x0, y0, x1, y1, colour);
}

void BackgroundDrawingCanvas::drawRect(const Rect& rect, u32 colour)
{
    m_pBuffer->drawRect(rect.left, rect.top, rect.getWidth(), rect.getHeight(), colour);
}

void BackgroundDrawingCanvas::fillRect(const Rect& rect, u32 colour)
{
    m_pBuffer->fillRect(rect.left, rect.top, rect.getWidth(), rect.getHeight(), colour);
}

void BackgroundDrawingCanvas::drawPicture(Point p, const QX::UIA::Picture& picture, u32 frame,
                                          const Rect* source)
{
    m_pBuffer->drawPicture(p.x, p.y, picture, frame, source);
}

void BackgroundDrawingCanvas::drawPictureStretched(const Rect& destination,
                                                   const QX::UIA::Picture& picture, u32 frame,
                                                   const Rect* source)
{
    m_pBuffer->drawPictureStretched(destination, picture, frame, source);
}

void BackgroundDrawingCanvas::drawDyedPicture(const Rect& rect, u32 colour,
                                              const QX::UIA::Picture& picture, u32 frame)
{
    // The dye functor carries the colour, and the combiner draws the picture stretched over rect
    // into the buffer through it.
    QX::UIA::PictureCombinerFunctors::DyeUsingAlphaMask dye;
    dye.dyeColour = colour;
    QX::UIA::PictureCombiner<QX::UIA::PictureCombinerFunctors::DyeUsingAlphaMask> combiner(
        *m_pBuffer, dye);
    combiner.drawStretched(rect, picture, frame, nullptr);
}

void BackgroundDrawingCanvas::drawText(const QX::GP::String& text, const Rect& rect,
                                       const QX::UIA::Font& font, u32 colour, u32 alignment,
                                       bool vertical)
{
    if (vertical)
    {
        drawVerticalText(text, rect, font, colour, alignment);
        return;
    }
    font.drawText(*m_pBuffer, rect, QX::GP::WideTextRef(text), colour, alignment, 0);
}

// Scratch pixel (sx, sy) lies at drawing point (rect.left + sy, rect.bottom - 1 - sx): the
// scratch's rows run from the rectangle's left edge rightwards, its columns from the bottom up.
void BackgroundDrawingCanvas::drawVerticalText(const QX::GP::String& text, const Rect& rect,
                                               const QX::UIA::Font& font, u32 colour, u32 alignment)
{
    // The scratch is the rectangle turned on its side: a rect 4 wide and 10 high gives a scratch
    // 10 wide and 4 high.
    const s32 width = rect.getHeight();
    const s32 height = rect.getWidth();
    // An empty rectangle or a failed scratch resize draws nothing.
    if (width <= 0 || height <= 0 || !m_scratch.resize(width, height, false))
        return;
    const s32 ox = m_pBuffer->getOriginX();
    const s32 oy = m_pBuffer->getOriginY();
    const s32 bufferWidth = m_pBuffer->getWidth();
    const s32 bufferHeight = m_pBuffer->getHeight();
    // Only pixels inside the buffer are read; the rest of the scratch starts transparent.
    m_scratch.fill(0);
    // The background under the rectangle is copied into the scratch first. The copy back below
    // overwrites every pixel in bounds, so this makes the text land over the existing pixels
    // instead of replacing them with the cleared scratch.
    for (s32 sy = 0; sy < height; ++sy)
    {
        for (s32 sx = 0; sx < width; ++sx)
        {
            // Reads use buffer coordinates with the origin added, and are checked against the
            // whole buffer rather than the clip.
            const s32 x = rect.left + sy + ox;
            const s32 y = rect.bottom - 1 - sx + oy;
            if (x >= 0 && y >= 0 && x < bufferWidth && y < bufferHeight)
                m_scratch.getPixels()[sy * width + sx] = m_pBuffer->getPixel(x, y);
        }
    }
    // The text is laid out horizontally in the scratch, with its alignment turned to match the
    // rotation.
    font.drawText(m_scratch, Rect(0, 0, width, height), QX::GP::WideTextRef(text), colour,
                  rotateAlignment(alignment), 0);
    const Rect bounds = drawingBounds();
    for (s32 sy = 0; sy < height; ++sy)
    {
        for (s32 sx = 0; sx < width; ++sx)
        {
            // Writes use drawing coordinates and are limited to drawingBounds, so an active clip
            // is honoured. With rect left 10 and bottom 30, scratch pixel (0, 0) returns to (10,
            // 29) and (9, 0) to (10, 20).
            const s32 x = rect.left + sy;
            const s32 y = rect.bottom - 1 - sx;
            if (x >= bounds.left && y >= bounds.top && x < bounds.right && y < bounds.bottom)
                m_pBuffer->setPixel(x, y, m_scratch.getPixels()[sy * width + sx]);
        }
    }
}

u32* BackgroundDrawingCanvas::getBits()
{
    return m_pBuffer->getPixels();
}
} // namespace QX::QWL
