// Dragging a grip inside its move area, and centring its label on it.
#include "qx/qwl/Grip.h"

#include "ClickSignals.h"

#include "qx/qwl/Button.h"

namespace QX::QWL
{
namespace
{
// One drag at a time: only one widget can be pressed.
struct tDragRecord
{
    // Position of the moved widget when the press began.
    Point start;
    // Mouse position in window coordinates at the press; each drag step is measured from it.
    Point mouse;
};
// Written only on a left press and read on each left drag.
tDragRecord g_drag;

// The pane's mouse position in window coordinates, from a record in the widget's coordinates.
Point windowMouse(const Widget& widget, const Widget::MouseData& mouse)
{
    // Example: mouse (3, 4) in a widget at window position (100, 50) gives (103, 54).
    const Point& at = widget.getWindowPosition();
    return Point(mouse.x + at.x, mouse.y + at.y);
}
} // namespace

GripLabel::GripLabel()
{
    setHoverSensitive(true);
    setFocusable(false);
}

void GripLabel::onMouseEvent(int eventId, const MouseData& mouse)
{
    // The record is moved into the grip's coordinates, so the grip sees the same mouse
    // position whichever of the two the pane talks to.
    if (Widget::Ptr parent = getParent())
    {
        const Point& own = getWindowPosition();
        const Point& grip = parent->getWindowPosition();
        MouseData forwarded = mouse;
        // Example: label at window (110, 60) and grip at (100, 50): a label mouse of (2, 3)
        // becomes (12, 13) for the grip.
        forwarded.x += own.x - grip.x;
        forwarded.y += own.y - grip.y;
        parent->onMouseEvent(eventId, forwarded);
    }
}

void GripLabel::draw(PaintContext& context)
{
    m_drawer.draw(*this, context);
}

Grip::Grip() : m_label(std::make_shared<GripLabel>()) {}

Grip& Grip::init(u32 direction, const char* styleClass)
{
    // The label is added only once, so calling init again doesn't add it twice.
    if (!m_label->getParent())
        addChild(m_label, u"label");
    m_nDirection = direction;
    // Move borders start at zero until applyStyle reads them from the style.
    m_borders = Rect();
    setHoverSensitive(true);
    invalidate(0);
    setStyle(styleClass);
    return *this;
}

void Grip::setDirection(u32 direction)
{
    if (direction != m_nDirection)
    {
        m_nDirection = direction;
        // Only a real change requests layout, since layout places the label by direction.
        requestLayout();
    }
}

Rect Grip::getMoveArea() const
{
    s32 width = 0;
    s32 height = 0;
    // Without a parent the area has zero width and height, so its right and bottom are the negated
    // borders.
    if (const Widget::Ptr parent = movedWidget()->getParent())
    {
        const Rect& margin = parent->getMargin();
        width = parent->getWidth() - margin.left - margin.right;
        height = parent->getHeight() - margin.top - margin.bottom;
    }
    // Example: a parent 300 by 200 with margins of 10 on every side and move borders of 5 gives a
    // move area from (5, 5) to (275, 175).
    return Rect(m_borders.left, m_borders.top, width - m_borders.right, height - m_borders.bottom);
}

void Grip::onMouseEvent(int eventId, const MouseData& mouse)
{
    switch (eventId)
    {
    case Button::eEvent_LeftPress:
        g_drag.start = movedWidget()->getPosition();
        g_drag.mouse = windowMouse(*this, mouse);
        sigPressed(&mouse);
        break;
    case Button::eEvent_LeftDrag:
    {
        Widget* moved = movedWidget();
        const Rect area = getMoveArea();
        const Point now = windowMouse(*this, mouse);
        // An axis the direction doesn't allow keeps its position from the press.
        Point position = g_drag.start;
        if (m_nDirection & eDirection_X)
        {
            // Example: a widget at x 40 pressed at window x 200, with the mouse now at 230, moves
            // to 70, then is clamped so it stays between area.left and area.right minus its width.
            position.x = g_drag.start.x + (now.x - g_drag.mouse.x);
            if (position.x < area.left)
                position.x = area.left;
            else if (position.x > area.right - moved->getWidth())
                position.x = area.right - moved->getWidth();
        }
        if (m_nDirection & eDirection_Y)
        {
            position.y = g_drag.start.y + (now.y - g_drag.mouse.y);
            if (position.y < area.top)
                position.y = area.top;
            else if (position.y > area.bottom - moved->getHeight())
                position.y = area.bottom - moved->getHeight();
        }
        const Point before = moved->getPosition();
        moved->setPosition(position);
        // sigMoved fires only when setPosition really changed the position, so a drag held against
        // a border stays quiet.
        if (moved->getPosition() != before)
            sigMoved();
        break;
    }
    case Button::eEvent_LeftRelease:
        sigReleased(&mouse);
        break;
    default:
        // Right clicks and double presses are reported through the shared helper; any other event
        // is ignored.
        DETAIL::reportClick(*this, eventId, mouse);
        break;
    }
}

void Grip::layout()
{
    GripLabel& label = *m_label;
    // The label is centred only along the direction's axis and only if it fits; any other
    // direction value, such as both axes together, hides it.
    if (m_nDirection == eDirection_Y && label.getHeight() < getHeight())
    {
        label.setDrawn(true);
        // Example: grip height 40 and label height 12 give y 14.
        label.setPosition(Point(label.getPosition().x, (getHeight() - label.getHeight()) / 2));
    }
    else if (m_nDirection == eDirection_X && label.getWidth() < getWidth())
    {
        label.setDrawn(true);
        label.setPosition(Point((getWidth() - label.getWidth()) / 2, label.getPosition().y));
    }
    else
    {
        label.setDrawn(false);
    }
}

void Grip::applyStyle()
{
    bool given = false;
    const s32 all = getStyleValue<s32>("move-border", 0, &given);
    // A move-border value sets all four sides first; each side value then overrides its own side,
    // defaulting to what is already there.
    if (given)
        m_borders = Rect(all, all, all, all);
    m_borders.left = getStyleValue<s32>("move-border-left", m_borders.left);
    m_borders.right = getStyleValue<s32>("move-border-right", m_borders.right);
    m_borders.top = getStyleValue<s32>("move-border-top", m_borders.top);
    m_borders.bottom = getStyleValue<s32>("move-border-bottom", m_borders.bottom);
    Widget::applyStyle();
}

void Grip::draw(PaintContext& context)
{
    m_drawer.draw(*this, context);
}
} // namespace QX::QWL
