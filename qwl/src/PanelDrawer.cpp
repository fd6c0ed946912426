/*
 * Paints a widget's panel from its PanelProperties: a background colour and picture, a dyed mask
 * picture over them, and text fitted to the space available. The properties are fetched from the
 * first widget that yields them and are cached, so later calls use them even for another widget.
 * All drawing goes through a PaintContext, which limits it to the damaged area.
 */
#include "qx/qwl/PanelDrawer.h"

#include "qx/qwl/PaintContext.h"
#include "qx/qwl/PanelProperties.h"
#include "qx/qwl/Widget.h"
#include "qx/uia/Font.h"
#include "qx/uia/Picture.h"

namespace QX::QWL
{
namespace
{
Rect shrink(const Rect& rect, const Rect& margin)
{
    return Rect(rect.left + margin.left, rect.top + margin.top, rect.right - margin.right,
                rect.bottom - margin.bottom);
}

Rect moved(const Rect& rect, const tPoint& by)
{
    return Rect(rect.left + by.x, rect.top + by.y, rect.right + by.x, rect.bottom + by.y);
}
} // namespace

PanelProperties* PanelDrawer::getProperties(const Widget& widget)
{
    if (!m_pProperties)
        m_pProperties = widget.getPanelProperties();
    return m_pProperties;
}

s32 PanelDrawer::frameOf(s32 animationIndex) const
{
    // Without an m_frameIndex mapping, the animation index is used as the frame; callers draw
    // negative results as frame 0.
    return m_frameIndex ? m_frameIndex(animationIndex) : animationIndex;
}

void PanelDrawer::draw(const Widget& widget, PaintContext& context)
{
    const Rect whole(0, 0, widget.getWidth(), widget.getHeight());
    drawBackground(widget, whole, PanelProperties::eColorSlot_Background, context);
    drawForeground(widget, whole, context);
}

void PanelDrawer::drawBackground(const Widget& widget, const Rect& rect, int colorSlot,
                                 PaintContext& context)
{
    PanelProperties* properties = getProperties(widget);
    if (!properties)
        return;
    const u32 fill = properties->getColor(colorSlot, false, m_nPaletteColor);
    const u32 border = properties->getColor(colorSlot, true, m_nPaletteColor);
    // If both colours are zero, no rectangle is drawn; PaintContext also skips either colour whose
    // top byte is zero.
    if (fill || border)
        context.drawRect(rect, fill, border);
    // Only the background slot draws the panel picture.
    if (colorSlot != PanelProperties::eColorSlot_Background)
        return;
    const PictureRef picture = properties->getPicture();
    if (!picture)
        return;
    // The picture covers the margin only when the properties say so. Otherwise the rect is shrunk
    // by the widget's margin and then moved by the displacement: rect (0,0,100,40), margin
    // (4,2,4,2) and displacement (1,1) give (5,3,97,39).
    Rect target = properties->getPictureIncludesMargin() ? rect : shrink(rect, widget.getMargin());
    const s32 frame = frameOf(properties->getAnimationIndex());
    target = moved(target, properties->getPictureDisplacement());
    context.drawPicture(target, *picture, static_cast<u32>(frame < 0 ? 0 : frame));
}

void PanelDrawer::drawForeground(const Widget& widget, const Rect& rect, PaintContext& context)
{
    PanelProperties* properties = getProperties(widget);
    if (!properties)
        return;
    const PictureRef mask = properties->getDyeMaskPicture();
    if (!mask)
        return;
    Rect target = properties->getPictureIncludesMargin() ? rect : shrink(rect, widget.getMargin());
    const s32 frame = frameOf(properties->getDyeMaskAnimationIndex());
    const u32 colour =
        properties->getColor(PanelProperties::eColorSlot_Dye, false, m_nPaletteColor);
    target = moved(target, properties->getPictureDisplacement());
    context.drawDyedPicture(target, colour, *mask, static_cast<u32>(frame < 0 ? 0 : frame));
}

void PanelDrawer::drawTextPart(const Widget& widget, const QX::GP::String& text,
                               PaintContext& context, int direction)
{
    PanelProperties* properties = getProperties(widget);
    if (!properties)
        return;
    const Rect rect = shrink(Rect(0, 0, widget.getWidth(), widget.getHeight()), widget.getMargin());
    drawText(widget, text, rect, context, properties->getAlignment(), direction);
}

void PanelDrawer::drawText(const Widget& widget, const QX::GP::String& text, const Rect& rect,
                           PaintContext& context, u32 alignment, int direction)
{
    PanelProperties* properties = getProperties(widget);
    if (!properties)
        return;
    const u32 colour =
        properties->getColor(PanelProperties::eColorSlot_Foreground, false, m_nPaletteColor);
    // A zero foreground colour or a missing font draws no text.
    if (colour == 0)
        return;
    const FontRef font = properties->getFont();
    if (!font)
        return;
    const tPoint displacement = properties->getTextDisplacement();
    s32 available = 0;
    // Direction 0 fits the text to the width and 1 to the height, drawn vertical; any other value
    // leaves 0 available.
    if (direction == 0)
        available = rect.getWidth() - displacement.x;
    else if (direction == 1)
        available = rect.getHeight() - displacement.y;
    QX::GP::String fitted;
    // A fitting callback, when set, replaces the built-in shortener.
    if (m_fitText)
        fitted = m_fitText(text, available);
    else
        m_shortener.fitText(fitted, QX::GP::WideTextRef(text), font.get(), available);
    context.drawText(fitted, moved(rect, displacement), *font, colour, alignment, direction == 1);
}
} // namespace QX::QWL
