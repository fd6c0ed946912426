// QX::QWL::PanelDrawer: how a control paints itself from its style: background colour and
// border, picture, dyed picture and text, all from the widget's PanelProperties, chosen by the
// widget's states at drawing time.
#pragma once

#include "qx/gp/String.h"
#include "qx/qwl/Canvas.h"
#include "qx/uia/TextShortener.h"

#include <functional>

namespace QX::QWL
{
class PaintContext;
class PanelProperties;
class Widget;

class PanelDrawer
{
public:
    // (text, available length in pixels) -> the text to draw.
    using tFitText = std::function<QX::GP::String(const QX::GP::String&, s32)>;
    // Animation index -> frame index.
    using tFrameIndex = std::function<s32(s32)>;

    PanelDrawer() = default;

    // Background with colour slot 0 over the whole widget, then the foreground.
    void draw(const Widget& widget, PaintContext& context);
    // Fill and border of the colour slot; for slot 0 also the picture.
    void drawBackground(const Widget& widget, const Rect& rect, int colorSlot,
                        PaintContext& context);
    // The dye-mask picture tinted with the dye colour.
    void drawForeground(const Widget& widget, const Rect& rect, PaintContext& context);
    // The text inside the widget's inner margin, with the style's alignment. Direction 0 is
    // horizontal, 1 vertical.
    void drawTextPart(const Widget& widget, const QX::GP::String& text, PaintContext& context,
                      int direction);
    void drawText(const Widget& widget, const QX::GP::String& text, const Rect& rect,
                  PaintContext& context, u32 alignment, int direction);

    void setFitTextFunction(tFitText function) { m_fitText = std::move(function); }
    void setFrameIndexFunction(tFrameIndex function) { m_frameIndex = std::move(function); }
    QX::UIA::TextShortener& getTextShortener() { return m_shortener; }
    void setPaletteColor(int paletteColor) { m_nPaletteColor = paletteColor; }
    int getPaletteColor() const { return m_nPaletteColor; }
    // The widget's properties, fetched on first use; null while the toolkit is not started.
    PanelProperties* getProperties(const Widget& widget);

private:
    s32 frameOf(s32 animationIndex) const;

    PanelProperties* m_pProperties = nullptr;
    tFitText m_fitText;
    tFrameIndex m_frameIndex;
    QX::UIA::TextShortener m_shortener;
    int m_nPaletteColor = 0;
};
} // namespace QX::QWL
