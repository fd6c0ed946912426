// QX::QWL::Stack: a container that shows exactly one of its laid-out children (a tab page),
// filling its inner area with it.
#pragma once

#include "qx/qwl/PanelDrawer.h"
#include "qx/qwl/Widget.h"

namespace QX::QWL
{
class Stack : public Widget
{
public:
    QX::GP::String getClassName() const override { return u"Stack"; }
    void layout() override;
    void draw(PaintContext& context) override;

    Stack& init(const char* styleClass);
    void setCurrentIndex(s32 index);
    s32 getCurrentIndex() const { return m_nCurrent; }
    // Sizes the stack to its current child; nothing when the index names no child.
    void fitToCurrentChild();

private:
    s32 m_nCurrent = -1;
    PanelDrawer m_drawer;
};
} // namespace QX::QWL
