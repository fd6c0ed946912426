// QX::QWL::BackgroundDrawingCanvas: a canvas over an off-screen picture that a widget window
// paints into on every tick and copies to the screen when the window paints.
#pragma once

#include "qx/qwl/Canvas.h"
#include "qx/uia/Picture.h"

namespace QX::QWL
{
class BackgroundDrawingCanvas final : public Canvas
{
public:
    // The canvas's pixel buffer.
    class BGDrawBuffer final : public QX::UIA::Picture
    {
    };

    BackgroundDrawingCanvas();
    ~BackgroundDrawingCanvas() override;
    BackgroundDrawingCanvas(const BackgroundDrawingCanvas&) = delete;
    BackgroundDrawingCanvas& operator=(const BackgroundDrawingCanvas&) = delete;

    void resetClip() override;
    bool setClip(const Rect& clip) override;
    void resetOrigin() override;
    void setOrigin(const Point& offset) override;
    Point getOrigin() const override { return m_offset; }
    // A new size clears every pixel to 0; the same size keeps them.
    void setSize(const Point& size) override;
    void presentTo(QX::UIA::DeviceContext& dc) override;
    // Only inside the clip, blended.
    void setPixel(const Point& p, u32 colour) override;
    // 0 outside the buffer.
    u32 getPixel(const Point& p) const override;
    void drawLine(Point from, Point to, u32 colour) override;
    void drawVerticalLine(Point from, s32 length, u32 colour) override;
    void drawHorizontalLine(Point from, s32 length, u32 colour) override;
    void drawLineAntialiased(float x0, float y0, float x1, float y1, u32 colour) override;
    void drawRect(const Rect& rect, u32 colour) override;
    void fillRect(const Rect& rect, u32 colour) override;
    void drawPicture(Point p, const QX::UIA::Picture& picture, u32 frame,
                     const Rect* source) override;
    void drawPictureStretched(const Rect& destination, const QX::UIA::Picture& picture, u32 frame,
                              const Rect* source) override;
    void drawDyedPicture(const Rect& rect, u32 colour, const QX::UIA::Picture& picture,
                         u32 frame) override;
    void drawText(const QX::GP::String& text, const Rect& rect, const QX::UIA::Font& font,
                  u32 colour, u32 alignment, bool vertical) override;
    u32* getBits() override;
    QX::UIA::Picture* getPicture() override { return m_pBuffer; }
    const QX::UIA::Picture* getPicture() const override { return m_pBuffer; }

private:
    // The text drawn rotated a quarter turn through the scratch picture.
    void drawVerticalText(const QX::GP::String& text, const Rect& rect, const QX::UIA::Font& font,
                          u32 colour, u32 alignment);
    // The clip in drawing coordinates, or the whole buffer when none is set.
    Rect drawingBounds() const;

    BGDrawBuffer* m_pBuffer;
    bool m_bOwnsBuffer = true;
    Point m_baseOrigin;
    Point m_offset;
    QX::UIA::Picture m_scratch;
};
} // namespace QX::QWL
