// The button menu: opening and closing its popup menu, and choosing an entry by dragging from
// the button into the menu.
#include "qx/qwl/ButtonMenu.h"

#include "qx/qwl/Pane.h"
#include "qx/qwl/PopupMenu.h"

namespace QX::QWL
{
ButtonMenu::ButtonMenu() : m_menu(std::make_shared<MenuBar>())
{
    setPressedHandler([this](const tSignalData* data, const Point&) { toggleMenu(data); });
}

ButtonMenu::~ButtonMenu()
{
    // The menu's closed handler points at this button: it must not run once the button is
    // half destroyed, so the menu is taken down here.
    if (const std::shared_ptr<PopupMenu> popup = std::move(m_popup))
    {
        popup->sigClosed.disconnect_all_slots();
        removeChild(popup);
    }
}

void ButtonMenu::toggleMenu(const tSignalData* data)
{
    if (data && !data->first)
        return;
    if (m_popup)
        closeMenu();
    else
        openMenu();
}

Rect ButtonMenu::menuAnchor() const
{
    return Rect(m_nMenuOffsetX, m_nMenuOffsetY, getWidth() - m_nMenuOffsetX,
                getHeight() - m_nMenuOffsetY);
}

void ButtonMenu::openMenu()
{
    sigMenuOpening();
    auto popup = PopupMenu::create(m_menu, this, true);
    popup->setOwnerClickSwallowed(true);
    popup->setStyleClass(getStyle().get().c_str());
    popup->setMinSize(Point(getWidth(), popup->getMinSize().y));
    popup->setClosedHandler(
        [this]
        {
            m_popup.reset();
            setSelected(false);
            invalidate(0);
        });
    m_popup = popup;
    addChild(popup, u"popup");
    popup->setAnchor(menuAnchor(), Popup::eSide_Below);
    setSelected(true);
}

void ButtonMenu::closeMenu()
{
    if (const std::shared_ptr<PopupMenu> popup = std::move(m_popup))
        removeChild(popup);
}

void ButtonMenu::layout()
{
    Button::layout();
    // A button whose size changed moves its open menu along.
    if (m_popup && !(m_popup->getAnchor() == menuAnchor()))
        m_popup->setAnchor(menuAnchor(), Popup::eSide_Below);
}

void ButtonMenu::applyStyle()
{
    m_nMenuOffsetX = getStyleValue<s32>("menu-offset-x", 0);
    m_nMenuOffsetY = getStyleValue<s32>("menu-offset-y", 0);
    Button::applyStyle();
}

void ButtonMenu::onMouseEvent(int eventId, const MouseData& mouse)
{
    Pane* pane = getPane();
    if (!pane)
    {
        Button::onMouseEvent(eventId, mouse);
        return;
    }
    if (eventId == eEvent_LeftRelease || eventId == eEvent_LeftDrag)
    {
        const Point& at = getWindowPosition();
        const Widget::Ptr target = pane->widgetAt(Point(mouse.x + at.x, mouse.y + at.y));
        // Only widgets of the open menu: the button itself handles its own release.
        const bool inMenu = target && target.get() != this && contains(target.get());
        if (inMenu && eventId == eEvent_LeftRelease)
        {
            target->sendMouseEvent(eMouse_Click + static_cast<int>(mouse.button), mouse);
            return;
        }
        if (inMenu)
            pane->updateHover(target.get());
    }
    Button::onMouseEvent(eventId, mouse);
}
} // namespace QX::QWL
