/*
 * Draws into a canvas only where a shape meets both the pane's update region and a clip rectangle.
 * Callers pass rectangles in canvas-local coordinates. clipTo shifts them by the canvas origin,
 * cuts them against the clip and against each damaged rectangle, and shifts the pieces back. Each
 * drawing method repeats its canvas call once per piece with the canvas clip set to that piece.
 * The full-size shape is drawn each time, but only its damaged parts reach pixels.
 */
#include "qx/qwl/PaintContext.h"

#include "qx/uia/Picture.h"

namespace QX::QWL
{
PaintContext::PaintContext(Canvas& canvas, const QX::GP::Region& updateRegion, const Rect& clip)
    : m_canvas(canvas), m_updateRegion(updateRegion), m_clip(clip)
{
}

// Example, assuming m_clip covers the area: with origin (10,20), r (0,0,50,30) becomes area
// (10,20,60,50). A damaged rect (40,0,100,100) cuts that to (40,20,60,50), which is returned as
// (30,0,50,30). An empty vector means nothing to draw.
std::vector<Rect> PaintContext::clipTo(const Rect& r) const
{
    std::vector<Rect> out;
    const Point origin = m_canvas.getOrigin();
    Rect area(r.left + origin.x, r.top + origin.y, r.right + origin.x, r.bottom + origin.y);
    if (!area.intersect(m_clip))
        return out;
    m_updateRegion.forEachRect(
        [&](const Rect& damaged)
        {
            Rect part = damaged;
            if (part.intersect(area))
                out.emplace_back(part.left - origin.x, part.top - origin.y, part.right - origin.x,
                                 part.bottom - origin.y);
        });
    return out;
}

bool PaintContext::drawRect(const Rect& r, u32 fill, u32 border)
{
    for (const Rect& part : clipTo(r))
    {
        // A colour whose top byte is zero is skipped, so the fill and the border can each be
        // switched off on their own.
        if (fill >> 24)
            m_canvas.fillRect(part, fill);
        if (border >> 24)
        {
            m_canvas.setClip(part);
            // The border is drawn for the whole rect r under a clip of one piece, so no piece edge
            // becomes a false border line.
            m_canvas.drawRect(r, border);
            m_canvas.resetClip();
        }
    }
    return false;
}

void PaintContext::drawPicture(const Rect& r, const QX::UIA::Picture& picture, u32 frame)
{
    for (const Rect& part : clipTo(r))
    {
        m_canvas.setClip(part);
        // Pictures with fixed flags are stretched over r; the others are drawn at r's top-left
        // corner at their own size.
        if (picture.getFixedFlags() != 0)
            m_canvas.drawPictureStretched(r, picture, frame, nullptr);
        else
            m_canvas.drawPicture(Point(r.left, r.top), picture, frame, nullptr);
        m_canvas.resetClip();
    }
}

void PaintContext::drawText(const QX::GP::String& text, const Rect& r, const QX::UIA::Font& font,
                            u32 colour, u32 alignment, bool vertical)
{
    if ((colour >> 24) == 0)
        return;
    for (const Rect& part : clipTo(r))
    {
        m_canvas.setClip(part);
        m_canvas.drawText(text, r, font, colour, alignment, vertical);
        m_canvas.resetClip();
    }
}

void PaintContext::drawDyedPicture(const Rect& r, u32 colour, const QX::UIA::Picture& picture,
                                   u32 frame)
{
    for (const Rect& part : clipTo(r))
    {
        m_canvas.setClip(part);
        m_canvas.drawDyedPicture(r, colour, picture, frame);
        m_canvas.resetClip();
    }
}
} // namespace QX::QWL
