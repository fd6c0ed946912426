// QX::QWL::Widget: the base of everything the toolkit draws. A node of a tree held by shared
// pointers, placed in a pane: geometry (position, size, limits, margins), flags (visible,
// drawn, enabled, selected and more), the style identity the sheet matches, and the per-frame
// passes the pane runs on every tick: update (style and layout), dirty region and paint.
//
// Everything belongs to the window thread except the dirty word and the layout word, which
// invalidate and requestLayout change atomically from any thread.
#pragma once

#include "qx/gp/Region.h"
#include "qx/qwl/Canvas.h"
#include "qx/qwl/DragDropEventTarget.h"
#include "qx/qwl/DragDropSource.h"
#include "qx/qwl/Property.h"
#include "qx/qwl/StyleTarget.h"
#include "qx/uia/EventTarget.h"
#include "qx/uia/Events.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QX::QWL
{
class Pane;
class PaintContext;
class PanelProperties;
class StyleSheet;
class Style;

// A wheel movement as a widget receives it: the position in the widget's coordinates and whole
// notches, negative away from the user.
struct tWheelData
{
    s32 x = 0;
    s32 y = 0;
    u32 modifiers = 0;
    s32 steps = 0;
    bool vertical = true;
};

class Widget : public DragDropEventTarget,
               public DragDropSource,
               public StyleTarget,
               public std::enable_shared_from_this<Widget>
{
public:
    using Ptr = std::shared_ptr<Widget>;
    using MouseData = QX::UIA::MouseEventData;
    // Point relative to the widget's window position -> whether it belongs to the widget.
    using tHitTestFunction = std::function<bool(const Point&)>;

    enum eFlags : u32
    {
        eFlag_Visible = 0x1,
        eFlag_Showing = 0x2,
        eFlag_AncestorsVisible = 0x4,
        eFlag_Drawn = 0x8,
        eFlag_Enabled = 0x10,
        eFlag_AncestorsEnabled = 0x20,
        eFlag_Selected = 0x40,
        eFlag_HoverSensitive = 0x80,
        eFlag_Focusable = 0x100,
        eFlag_TracksDragOver = 0x200,
        eFlag_AcceptsInput = 0x400,
        eFlag_ExplicitPosition = 0x800,
        eFlag_LayoutEnabled = 0x1000,
        eFlag_DrawBackground = 0x2000,
        eFlag_DrawForeground = 0x4000,
        eFlag_InLayout = 0x8000,
        eFlag_ShapeIsClip = 0x20000,
        eFlag_ShapeIsContent = 0x40000,
        eFlag_StyleDirty = 0x80000,
        eFlags_Initial = 0x8303D,
    };

    // Toolkit mouse events, in the widget's coordinates; b is 1 left, 2 right, 4 middle.
    enum eMouseEvent : int
    {
        eMouse_Press = 100001,       // + b
        eMouse_Release = 100007,     // + b
        eMouse_Click = 100013,       // + b
        eMouse_DoublePress = 100019, // + b
        eMouse_Drag = 100025,        // + b, a move while b is held
    };

    // arrangeChildren directions.
    enum eDirection : int
    {
        eDirection_LeftToRight = 1,
        eDirection_TopToBottom = 16,
        eDirection_BottomToTop = 256,
        eDirection_RightToLeft = 4096,
    };

    Widget();
    ~Widget() override;
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    // Event target: drag and drop events go to the drop handlers; others answer false.
    bool dispatchEvent(int eventId, void* data) override;
    bool handleEvent(int eventId, void* data) override;

    // Overridable behaviour, in this order.
    QX::GP::String getClassName() const override = 0;
    bool isDormant() const override;
    virtual void onVisibilityChanged(bool showing);
    // Places the children.
    virtual void layout();
    virtual void onShowingChanged(bool showing);
    virtual void draw(PaintContext& context);
    virtual void onMouseEvent(int eventId, const MouseData& mouse);
    // Passes the wheel to the parent.
    virtual void onMouseWheel(const tWheelData& wheel);
    virtual bool onKeyEvent(int eventId, void* keyData);
    virtual void onTimer();
    virtual void onInputChanged();
    // Reads the widget's style properties.
    virtual void applyStyle();
    virtual void onLayoutDone();
    virtual void setWidth(s32 width);
    virtual void setHeight(s32 height);
    // The widget's shape in window coordinates; false when it has none.
    virtual bool getRegion(QX::GP::Region& region) const;
    // 0: the default dirty handling; 1: the whole widget; 2: region (widget coordinates).
    virtual int getDirtyRegion(QX::GP::Region& region, u32 dirtyBits);

    // Tree.
    void addChild(const Ptr& child, const QX::GP::String& id = QX::GP::String());
    void adoptChild(const Ptr& child, const QX::GP::String& id);
    bool removeChild(Ptr child);
    Ptr getParent() const;
    const std::vector<Ptr>& getChildren() const { return m_children; }
    // Attaches the subtree to the pane (null detaches it).
    void setPane(Pane* pane);
    Pane* getPane() const { return m_pPane; }

    // Flags and states.
    u32 getFlags() const { return m_nFlags; }
    bool hasFlags(u32 bits) const { return (m_nFlags & bits) == bits; }
    void setVisible(bool visible);
    void setDrawn(bool drawn);
    void setEnabled(bool enabled);
    void setSelected(bool selected);
    void setHoverSensitive(bool sensitive);
    void setFocusable(bool focusable);
    void setExplicitPosition(bool explicitPosition);
    void setLayoutEnabled(bool enabled);
    void setPopup(bool popup);
    bool isPopup() const { return m_bPopup != 0; }
    bool isVisible() const { return (m_nFlags & eFlag_Visible) != 0; }
    // Visible with every ancestor visible.
    bool isShown() const { return hasFlags(eFlag_Visible | eFlag_AncestorsVisible); }
    bool isShowing() const { return (m_nFlags & eFlag_Showing) != 0; }
    bool isEnabled() const override;
    bool isSelected() const override;
    bool isDown() const override;
    bool isOver() const override;
    bool hasFocus() const override;
    bool hasInput() const override;
    void focus();
    void releaseFocus();
    // Whether other is this widget or lies below it.
    bool contains(const Widget* other) const;

    // Geometry.
    void setPosition(const Point& position);
    void setPosition(s32 x, s32 y) { setPosition(Point(x, y)); }
    void setSize(const Point& size);
    void setSize(s32 width, s32 height) { setSize(Point(width, height)); }
    void setMinSize(const Point& size);
    void setMaxSize(const Point& size);
    void setMargin(const Rect& margin);
    void setOuterMargin(const Rect& margin);
    void setChildOffset(const Point& offset);
    void setChildOffset(s32 x, s32 y) { setChildOffset(Point(x, y)); }
    void setZIndex(s32 zIndex);
    void raiseToTop();
    Point localToWindow(s32 x, s32 y) const;
    const Point& getPosition() const { return m_position; }
    const Point& getSize() const { return m_size; }
    s32 getWidth() const { return m_size.x; }
    s32 getHeight() const { return m_size.y; }
    const Point& getMinSize() const { return m_minSize; }
    Point getMaxSize() const { return Point(m_nMaxWidth, m_nMaxHeight); }
    const Rect& getMargin() const { return m_margin; }
    const Rect& getOuterMargin() const { return m_outerMargin; }
    const Point& getChildOffset() const { return m_childOffset; }
    s32 getZIndex() const { return m_nZIndex; }
    // Relative to the pane.
    const Point& getWindowPosition() const { return m_windowPosition; }
    const Rect& getClipRect() const { return m_clip; }
    // The children in painting order.
    const std::vector<Ptr>& getZOrderedChildren();
    void setHitTestFunction(tHitTestFunction function) { m_hitTest = std::move(function); }

    // Style identity.
    void setStyle(const char* styleClass);
    void setAttribute(const std::string& name, const QX::GP::String& value);
    const QX::GP::String* getAttribute(const std::string& name) const override;
    InternedWString getId() const override { return m_id; }
    InternedString getStyle() const override { return m_style; }
    const StyleTarget* getStyleParent() const override;
    const StyleSheet* getPaneStyleSheet() const override;
    const StyleTarget* getPaneRoot() const override;
    void invalidateStyle();
    template <class T>
    T getStyleValue(const char* name, const T& fallback, bool* given = nullptr) const;
    const Property* getProperty(const char* name) const;
    // Style "font"; the toolkit's default font when none is given.
    FontRef getFont() const;
    const Property* findStyleProperties(const char* name) const;
    void collectMatchingStyles(const char* name, std::vector<const Style*>& out) const;
    PanelProperties* getPanelProperties() const;

    // The text kept for derived widgets.
    const QX::GP::String& getText() const { return m_text; }
    // The id of the widget's help text (HelpManager); -1: none.
    s32 getHelpId() const { return m_nHelpId; }
    void setHelpId(s32 helpId) { m_nHelpId = helpId; }

    // Dirty marks, callable from any thread. 0 marks every bit.
    void invalidate(u32 bits = 0);
    void requestLayout();
    u32 peekDirtyBits() const { return m_dirty.load(); }
    bool isLayoutRequested() const { return m_layout.load() != 0; }
    // One-shot timer in application ticks; 0 stops it.
    void startTimer(s32 ticks);

    // The pane's passes.
    void update(Pane* pane, const Rect& parentClip, QX::GP::Region& frameRegion);
    void collectDirtyRegion(QX::GP::Region& frameRegion);
    void paint(Canvas& canvas, const QX::GP::Region& frameRegion);
    Ptr hitTest(const Point& windowPoint);

    // How the pane hands mouse events to the widget.
    // 0: the widget handled it; 1: the drag source holds the press; 2: a drag started.
    int sendMouseEvent(int eventId, const MouseData& mouse);

    // Lays the laid-out children in a row or column (eDirection).
    void arrangeChildren(int direction, s32 spacing);

protected:
    // Flag bits for derived widgets.
    void setFlags(u32 bits, bool set);
    void storeText(const QX::GP::String& text) { m_text = text; }

private:
    friend class Pane;

    // Lets the pane set the widget's showing state (and the subtree's).
    void setShowing(Pane* pane, bool showing, bool recursive);
    void markStyleDirtyRecursive();
    void forgetStyleRecursive(StyleSheet* sheet);
    void relayoutParent();
    // Window position and clip from the parent's current content area.
    void computeGeometry();
    Rect getContentClip() const;
    // The rectangle (position, size) added to the parent's dirty region, when both are drawn.
    void dirtyOldRectOnParent();
    void clearDirtyRecursive();
    void flagPane();

    InternedWString m_id;
    QX::GP::String m_text;
    s32 m_nHelpId = -1;
    std::weak_ptr<Widget> m_parent;
    // Raw identity of the parent, valid while m_parent is; kept for the destructor, where
    // weak references have already expired.
    Widget* m_pParentRaw = nullptr;
    std::vector<Ptr> m_children;
    std::vector<Ptr> m_zOrdered;
    Pane* m_pPane = nullptr;
    Point m_position;
    Point m_childOffset;
    Point m_windowPosition;
    s32 m_nZIndex = 0;
    Point m_size;
    Point m_minSize;
    s32 m_nMaxWidth = 0;
    s32 m_nMaxHeight = 0;
    Rect m_margin;
    Rect m_outerMargin;
    Rect m_clip;
    InternedString m_style;
    std::map<std::string, QX::GP::String> m_attributes;
    // -1: none pending.
    s32 m_nPendingTimer = -1;
    u32 m_nFlags = eFlags_Initial;
    QX::GP::u8 m_bPopup = 0;
    std::atomic<u32> m_dirty{0};
    QX::GP::Region m_dirtyRegion;
    std::atomic<u32> m_layout{0};
    QX::GP::Region m_shape;
    tHitTestFunction m_hitTest;
};

extern template s32 Widget::getStyleValue<s32>(const char*, const s32&, bool*) const;
extern template u32 Widget::getStyleValue<u32>(const char*, const u32&, bool*) const;
extern template bool Widget::getStyleValue<bool>(const char*, const bool&, bool*) const;
extern template FontRef Widget::getStyleValue<FontRef>(const char*, const FontRef&, bool*) const;
extern template PictureRef Widget::getStyleValue<PictureRef>(const char*, const PictureRef&,
                                                             bool*) const;
} // namespace QX::QWL
