// QX::QWL::Canvas: the surface the widgets draw on. Coordinates are relative to the current
// origin; colours are 0xAARRGGBB. The window's off-screen canvas is the one implementation
// (BackgroundDrawingCanvas).
#pragma once

#include "qx/gp/Rect.h"
#include "qx/gp/String.h"
#include "qx/gp/Types.h"
#include "qx/uia/Point.h"

namespace QX::UIA
{
class DeviceContext;
class Font;
class Picture;
} // namespace QX::UIA

namespace QX::QWL
{
using QX::GP::Rect;
using QX::GP::s32;
using QX::GP::u32;
using Point = QX::UIA::Point;

class Canvas
{
public:
    virtual ~Canvas();
    virtual void resetClip() = 0;
    // False when the clip is empty.
    virtual bool setClip(const Rect& clip) = 0;
    virtual void resetOrigin() = 0;
    virtual void setOrigin(const Point& offset) = 0;
    virtual Point getOrigin() const = 0;
    virtual void setSize(const Point& size) = 0;
    virtual void presentTo(QX::UIA::DeviceContext& dc) = 0;
    virtual void setPixel(const Point& p, u32 colour) = 0;
    virtual u32 getPixel(const Point& p) const = 0;
    virtual void drawLine(Point from, Point to, u32 colour) = 0;
    virtual void drawVerticalLine(Point from, s32 length, u32 colour) = 0;
    virtual void drawHorizontalLine(Point from, s32 length, u32 colour) = 0;
    virtual void drawLineAntialiased(float x0, float y0, float x1, float y1, u32 colour) = 0;
    // The outline of the rectangle.
    virtual void drawRect(const Rect& rect, u32 colour) = 0;
    virtual void fillRect(const Rect& rect, u32 colour) = 0;
    // A frame of the picture at its own size with its top-left corner at p (or the part
    // source of it).
    virtual void drawPicture(Point p, const QX::UIA::Picture& picture, u32 frame,
                             const Rect* source) = 0;
    // A frame stretched into destination by the picture's fixed borders.
    virtual void drawPictureStretched(const Rect& destination, const QX::UIA::Picture& picture,
                                      u32 frame, const Rect* source) = 0;
    // A frame tinted with colour through the picture's alpha.
    virtual void drawDyedPicture(const Rect& rect, u32 colour, const QX::UIA::Picture& picture,
                                 u32 frame) = 0;
    // Text placed in the rectangle by alignment (Font::eDrawFlags); vertical text reads from
    // bottom to top.
    virtual void drawText(const QX::GP::String& text, const Rect& rect, const QX::UIA::Font& font,
                          u32 colour, u32 alignment, bool vertical) = 0;
    virtual u32* getBits() = 0;
    // The buffer picture.
    virtual QX::UIA::Picture* getPicture() = 0;
    virtual const QX::UIA::Picture* getPicture() const = 0;
};
} // namespace QX::QWL
