// QX::QWL::PaintContext: one widget's drawing in one paint pass. Every operation runs once per
// rectangle of the frame's update region inside the widget's clip, with the canvas clipped to
// that rectangle, so nothing outside the damaged area or outside the widget is touched.
#pragma once

#include "qx/gp/Region.h"
#include "qx/qwl/Canvas.h"

#include <vector>

namespace QX::QWL
{
class PaintContext
{
public:
    enum ePhase : u32
    {
        ePhase_Background = 1,
        ePhase_Foreground = 2,
    };

    // The clip is the widget's clip rectangle in canvas coordinates.
    PaintContext(Canvas& canvas, const QX::GP::Region& updateRegion, const Rect& clip);

    Canvas& getCanvas() const { return m_canvas; }
    const QX::GP::Region& getUpdateRegion() const { return m_updateRegion; }
    const Rect& getClip() const { return m_clip; }
    u32 getPhase() const { return m_nPhase; }
    void setPhase(u32 phase) { m_nPhase = phase; }

    // r (relative to the canvas origin) moved by the origin and cut to the widget's clip, then
    // split into the update region's rectangles inside it, each relative to the origin again.
    std::vector<Rect> clipTo(const Rect& r) const;

    // A fill and a border outline, each skipped when its alpha is 0. The outline is that of
    // the whole of r, clipped to each rectangle. Answers false.
    bool drawRect(const Rect& r, u32 fill, u32 border);
    // A picture with fixed borders is stretched into r; any other is drawn at its own size at
    // r's top-left corner.
    void drawPicture(const Rect& r, const QX::UIA::Picture& picture, u32 frame);
    void drawText(const QX::GP::String& text, const Rect& r, const QX::UIA::Font& font, u32 colour,
                  u32 alignment, bool vertical);
    void drawDyedPicture(const Rect& r, u32 colour, const QX::UIA::Picture& picture, u32 frame);

private:
    Canvas& m_canvas;
    const QX::GP::Region& m_updateRegion;
    Rect m_clip;
    u32 m_nPhase = ePhase_Background;
};
} // namespace QX::QWL
