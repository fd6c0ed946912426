// QX::QWL::DrawnTextPanel: a text panel painted by its own panel drawer (background and picture,
// then the text) that sizes itself to its text again after every style application. Labels,
// buttons and switchers share it.
#pragma once

#include "qx/qwl/PaintContext.h"
#include "qx/qwl/PanelDrawer.h"
#include "qx/qwl/TextPanel.h"

namespace QX::QWL
{
class DrawnTextPanel : public TextPanel<Widget>
{
public:
    void applyStyle() override
    {
        Widget::applyStyle();
        adjustSizeToText();
    }
    void draw(PaintContext& context) override
    {
        m_drawer.draw(*this, context);
        m_drawer.drawTextPart(*this, getText(), context, getTextDirection());
    }
    PanelDrawer& getDrawer() { return m_drawer; }

private:
    PanelDrawer m_drawer;
};
} // namespace QX::QWL
