// QX::QWL::Bar: the row-or-column container. It lines its laid-out children up along the
// length axis with a fixed spacing, stretches them across the breadth axis, can give the length
// left over to one flexible child and can size itself to its children.
#pragma once

#include "qx/qwl/PanelDrawer.h"
#include "qx/qwl/Widget.h"

#include <functional>

namespace QX::QWL
{
class Bar : public Widget
{
public:
    using tHook = std::function<void(Bar&)>;

    enum eOrientation : u32
    {
        eOrientation_LeftToRight = 1,
        eOrientation_TopToBottom = 16,
        eOrientation_BottomToTop = 256,
        eOrientation_RightToLeft = 4096,
    };

    QX::GP::String getClassName() const override { return u"Bar"; }
    void layout() override;
    void applyStyle() override;
    void draw(PaintContext& context) override;
    void onLayoutDone() override;
    void setWidth(s32 width) override;
    void setHeight(s32 height) override;

    // The set-up call of every panel.
    Bar& setOrientation(u32 orientation, const char* styleClass);
    u32 getOrientation() const { return m_nOrientation; }
    bool isHorizontal() const;
    // The built-in attribute "isHorizontal" answers from the orientation.
    AttibuteSelector::tValue getHorizontalAttribute() const override { return isHorizontal(); }
    void setSpacing(s32 spacing);
    s32 getSpacing() const { return m_nSpacing; }
    void setFlexibleChild(s32 index);
    // The child's index, -1 when it is not a child.
    void setFlexibleChild(const Widget::Ptr& child);
    s32 getFlexibleChild() const { return m_nFlexible; }
    bool isLengthToContent() const { return m_bLengthToContent; }
    // Runs after every layout, once the children are laid out too.
    void setPostLayout(tHook hook) { m_postLayout = std::move(hook); }

    Bar& styleBreadthToContent();
    Bar& styleLengthToContent();
    void fitBreadthToContent();
    void fitLengthToContent();
    void fitToContent();
    void fitBreadthLimitsToContent();
    s32 getContentLength(bool withMargins) const;

    PanelDrawer& getDrawer() { return m_drawer; }

protected:
    // Laid out: shown, not explicitly placed, not a popup.
    static bool isLayoutChild(const Widget& child);
    // The widget's length and breadth along this bar's axes.
    s32 lengthOf(const Point& size) const;
    s32 breadthOf(const Point& size) const;

private:
    // Reports a style-given size on an auto-sized axis; true when the style gives it.
    bool reportGivenProperty(const char* property, const char* mode) const;

    u32 m_nOrientation = eOrientation_TopToBottom;
    s32 m_nSpacing = 0;
    s32 m_nFlexible = -1;
    tHook m_preLayout;
    tHook m_postLayout;
    bool m_bLengthToContent = false;
    PanelDrawer m_drawer;
};
} // namespace QX::QWL
