// QX::QWL::TextPanel: the sizing shared by the widgets that show a text: they hold the text, an
// auto-size flag and a direction (0 horizontal, 1 vertical), and size themselves to the text in
// their font plus their inner margins.
#pragma once

#include "qx/qwl/Widget.h"
#include "qx/uia/Font.h"

#include <algorithm>

namespace QX::QWL
{
template <class Base = Widget> class TextPanel : public Base
{
public:
    void setText(const QX::GP::String& text)
    {
        if (text != this->getText())
        {
            this->storeText(text);
            this->invalidate(0);
        }
        adjustSizeToText();
    }
    void setAutoSize(bool autoSize) { m_bAutoSize = autoSize; }
    bool isAutoSize() const { return m_bAutoSize; }
    void setTextDirection(int direction) { m_nDirection = direction; }
    int getTextDirection() const { return m_nDirection; }

    // Only with auto-size on and a pane.
    void adjustSizeToText()
    {
        if (!m_bAutoSize || !this->getPane())
            return;
        s32 width = getTextWidth(this->getText());
        const Point limit = this->getMaxSize();
        if (limit.x > 0)
            width = std::min(width, limit.x);
        this->setSize(Point(width, this->getHeight()));
        s32 height = getTextHeight(this->getText());
        if (limit.y > 0)
            height = std::min(height, limit.y);
        this->setSize(Point(this->getWidth(), height));
    }

    // Horizontal: the widest line plus the left and right margins; vertical: the lines times
    // the line height plus the same margins.
    s32 getTextWidth(const QX::GP::String& text) const
    {
        const Rect& margin = this->getMargin();
        return (m_nDirection == 0 ? widestLine(text) : linesHeight(text)) + margin.left +
               margin.right;
    }
    // Horizontal: the lines times the line height plus the top and bottom margins; vertical:
    // the widest line plus those margins.
    s32 getTextHeight(const QX::GP::String& text) const
    {
        const Rect& margin = this->getMargin();
        return (m_nDirection == 0 ? linesHeight(text) : widestLine(text)) + margin.top +
               margin.bottom;
    }

private:
    s32 widestLine(const QX::GP::String& text) const
    {
        const FontRef font = this->getFont();
        return font ? font->getMultiLineWidth(text) : 0;
    }
    s32 linesHeight(const QX::GP::String& text) const
    {
        const FontRef font = this->getFont();
        const s32 lines = static_cast<s32>(std::count(text.begin(), text.end(), u'\n')) + 1;
        return lines * (font ? font->getLineHeight() : 10);
    }

    bool m_bAutoSize = false;
    int m_nDirection = 0;
};
} // namespace QX::QWL
