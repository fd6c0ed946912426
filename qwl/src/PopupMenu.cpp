// The popup menu: its item list, the filling of item buttons from the entries, choosing a
// command, submenus and the keyboard.
#include "qx/qwl/PopupMenu.h"

#include "qx/qwl/Pane.h"
#include "qx/uia/KeyCodes.h"

#include <algorithm>

namespace QX::QWL
{
std::shared_ptr<PopupMenu> PopupMenu::create(std::shared_ptr<MenuBar> entries, ButtonMenu* owner,
                                             bool filterMouse)
{
    // A top-level menu has an owner button and no parent menu; build runs once the menu is held by
    // a shared_ptr.
    auto menu = std::make_shared<PopupMenu>(std::move(entries), owner, nullptr, filterMouse);
    menu->build();
    return menu;
}

std::shared_ptr<PopupMenu> PopupMenu::create(std::shared_ptr<MenuBar> entries, PopupMenu* parent)
{
    // A submenu has a parent menu and never installs its own mouse filter.
    auto menu = std::make_shared<PopupMenu>(std::move(entries), nullptr, parent, false);
    menu->build();
    return menu;
}

PopupMenu::PopupMenu(std::shared_ptr<MenuBar> entries, ButtonMenu* owner, PopupMenu* parent,
                     bool filterMouse)
    : Popup(filterMouse), m_entries(std::move(entries)), m_pParentMenu(parent),
      m_pOwnerButton(owner), m_nSubmenuDelay(parent ? parent->m_nSubmenuDelay : 7)
{
}

void PopupMenu::build()
{
    m_itemList = std::make_shared<ItemList>();
    addChild(m_itemList, u"menuitemlist");
    m_itemList->setup(false, "");
    // The row count is asked of the entries each time, so it follows changes to them; the lambdas
    // capture this, and the item list is this menu's child.
    m_itemList->setRowCount(
        [this] { return static_cast<unsigned>(m_entries ? m_entries->getItems().size() : 0); });
    m_itemList->setNewRow(
        [this](Button& button)
        {
            button.setAutoSize(true);
            // New rows take the current style class; setStyleClass restyles rows that already
            // exist.
            button.init(u"", m_styleClass.c_str());
            button.setKeyActivation(1);
        });
    m_itemList->setFillRow([this](Button& button, unsigned index) { fillItem(button, index); });
    m_itemList->getRowBar()->styleLengthToContent();
    m_itemList->setPostLayout([](Bar& list) { list.fitToContent(); });
    m_itemList->setFlexibleChild(-1);
    m_itemList->setShowAll(true);
    setFocusable(true);
    if (m_pParentMenu)
        setAttribute("isSubMenu", u"true");
}

void PopupMenu::setStyleClass(const char* styleClass)
{
    // A null class counts as the empty class.
    m_styleClass = styleClass ? styleClass : "";
    setStyle(m_styleClass.c_str());
    for (const Widget::Ptr& row : m_itemList->getRowBar()->getChildren())
        row->setStyle(m_styleClass.c_str());
    m_itemList->setMinSize(Point(1, 1));
}

void PopupMenu::fillItem(Button& button, unsigned index)
{
    // An out-of-range index leaves the button as it was.
    if (!m_entries || index >= m_entries->getItems().size())
        return;
    const MenuBar::tMenuItem& item = m_entries->getItems()[index];
    Button* const self = &button;
    // The button is captured by address, so the handler names the row it was set on.
    button.setEnteredHandler([this, self] { entered(self); });
    // Each branch sets the hovered and clicked handlers, focusability and both attributes, so
    // these never carry over from the entry the button showed before; the enabled state is set
    // only for command entries.
    switch (item.kind)
    {
    case MenuBar::eKind_SubMenu:
    {
        // The index is checked again when the handler runs, since the entries may have changed
        // since the row was filled.
        auto open = [this, index, self]
        {
            if (m_entries && index < m_entries->getItems().size())
                openSubMenu(m_entries->getItems()[index].submenu, self);
        };
        button.setHoveredHandler(open);
        button.setClickedHandler([open](const Button::tSignalData*) { open(); });
        button.setFocusable(true);
        button.setAttribute("isSubMenu", u"true");
        button.setAttribute("isSeparator", u"false");
        break;
    }
    case MenuBar::eKind_Separator:
        button.setHoveredHandler([this] { closeSubMenu(); });
        // A separator click does nothing.
        button.setClickedHandler([](const Button::tSignalData*) {});
        button.setFocusable(false);
        button.setAttribute("isSeparator", u"true");
        button.setAttribute("isSubMenu", u"false");
        break;
    default:
        button.setClickedHandler([this, index](const Button::tSignalData*) { chooseEntry(index); });
        button.setHoveredHandler([this] { closeSubMenu(); });
        button.setFocusable(item.enabled);
        button.setEnabled(item.enabled);
        button.setAttribute("isSeparator", u"false");
        button.setAttribute("isSubMenu", u"false");
        break;
    }
    button.setHoverDelay(m_nSubmenuDelay);
    button.setText(item.text);
    // The hook runs last, so it can override anything set above.
    if (const MenuBar::tItemHook& hook = m_entries->getItemHook())
        hook(button, index);
}

void PopupMenu::chooseEntry(unsigned index)
{
    if (!m_entries || index >= m_entries->getItems().size())
        return;
    // The action may change the entries, so it runs from a copy.
    const MenuBar::tAction action = m_entries->getItems()[index].action;
    // The whole chain of menus, up to the top-level one, closes when a command is chosen.
    PopupMenu* top = this;
    while (top->m_pParentMenu)
        top = top->m_pParentMenu;
    // Closing releases the menus; they stay alive until this call is done with them.
    const Widget::Ptr keepThis = shared_from_this();
    const Widget::Ptr keepTop = top->shared_from_this();
    top->close();
    // The action runs after the menus are removed from their parents.
    if (action)
        action();
}

// Opener at window (110, 40), menu at (100, 20), opener 80 by 20, offsets 2 and 1 give (12, 21,
// 88, 39): relative to this menu, because the submenu is its child and Popup::windowAnchor adds
// the parent's window position.
Rect PopupMenu::submenuAnchor(const Button& opener) const
{
    const Point& at = opener.getWindowPosition();
    const Point& own = getWindowPosition();
    const s32 x = at.x - own.x;
    const s32 y = at.y - own.y;
    return Rect(x + m_nMenuOffsetX, y + m_nMenuOffsetY, x + opener.getWidth() - m_nMenuOffsetX,
                y + opener.getHeight() - m_nMenuOffsetY);
}

void PopupMenu::openSubMenu(const std::shared_ptr<MenuBar>& entries, Button* opener)
{
    // Hovering the opener of the open submenu again keeps it; any other submenu is closed first,
    // so at most one is open.
    if (m_subMenu && m_subMenu->m_pOpener == opener)
        return;
    closeSubMenu();
    auto sub = create(entries, this);
    sub->setStyleClass(m_styleClass.c_str());
    sub->m_pOpener = opener;
    m_subMenu = sub;
    addChild(sub, u"popup");
    sub->setAnchor(submenuAnchor(*opener), eSide_Right);
    opener->setSelected(true);
}

void PopupMenu::closeSubMenu()
{
    if (!m_subMenu)
        return;
    // The local copy keeps the submenu alive until removeChild is done with it.
    const std::shared_ptr<PopupMenu> sub = std::move(m_subMenu);
    m_subMenu.reset();
    if (sub->m_pOpener)
        sub->m_pOpener->setSelected(false);
    // Focus goes back to this menu's items before the submenu, which may hold the focus, is
    // removed.
    m_itemList->focus();
    removeChild(sub);
}

void PopupMenu::entered(Button* button)
{
    // The entry under the pointer takes the focus, which lights it: the pointer and the keys
    // move one lit entry, and the keys go on from where the pointer left it.
    if (button && button->hasFlags(eFlag_Focusable) && button->isEnabled())
        button->focus();
    // Entering another entry clears the opener's selection but leaves the submenu open; the
    // hovered handlers close or replace it.
    if (m_subMenu && m_subMenu->m_pOpener)
        m_subMenu->m_pOpener->setSelected(m_subMenu->m_pOpener == button);
}

void PopupMenu::layout()
{
    // Popup::layout has sized and placed the menu; the item list and its row bar are then fitted
    // inside it.
    Popup::layout();
    const Rect& listOuter = m_itemList->getOuterMargin();
    m_itemList->setPosition(Point(listOuter.left, listOuter.top));
    // The list is at least the menu's minimum width less the list's outer margins, and never below
    // 1.
    const Point listMin(std::max(1, getMinSize().x - listOuter.left - listOuter.right),
                        m_itemList->getMinSize().y);
    m_itemList->setMinSize(listMin);
    const std::shared_ptr<Bar>& rows = m_itemList->getRowBar();
    const Rect& rowOuter = rows->getOuterMargin();
    rows->setMinSize(
        Point(std::max(1, listMin.x - rowOuter.left - rowOuter.right), rows->getMinSize().y));
    const Rect& margin = getMargin();
    // The list's size and maximum are the menu's less its own margins and the list's outer
    // margins; the row bar's are the list's less the bar's outer margins.
    const Point inset(margin.left + margin.right + listOuter.left + listOuter.right,
                      margin.top + margin.bottom + listOuter.top + listOuter.bottom);
    const Point ownMax = getMaxSize();
    const Point listMax(ownMax.x - inset.x, ownMax.y - inset.y);
    m_itemList->setMaxSize(listMax);
    m_itemList->setSize(Point(getWidth() - inset.x, getHeight() - inset.y));
    rows->setMaxSize(Point(listMax.x - rowOuter.left - rowOuter.right,
                           listMax.y - rowOuter.top - rowOuter.bottom));
    if (m_subMenu && m_subMenu->m_pOpener)
    {
        const Rect anchor = submenuAnchor(*m_subMenu->m_pOpener);
        // The submenu is re-anchored only when its anchor or side changed, since setAnchor
        // requests another layout.
        if (!(anchor == m_subMenu->getAnchor()) || m_subMenu->getSide() != eSide_Right)
            m_subMenu->setAnchor(anchor, eSide_Right);
    }
}

void PopupMenu::onShowingChanged(bool showing)
{
    Popup::onShowingChanged(showing);
    if (!showing)
        return;
    // Each showing starts with no submenu open and the focus on the items.
    closeSubMenu();
    m_itemList->focus();
}

bool PopupMenu::onKeyEvent(int eventId, void* keyData)
{
    if (eventId != QX::UIA::EVENT_KEY_DOWN || !keyData)
        return false;
    const auto* key = static_cast<const QX::UIA::tKeyDownEventData*>(keyData);
    // Only Escape key-down events are handled; any other key returns false and is left to other
    // handlers.
    if ((key->keyCode & QX::UIA::KEY_MASK) != QX::UIA::KEY_ESC)
        return false;
    // Closing may release the last reference to this menu, so it stays alive until the call ends.
    const Widget::Ptr keep = shared_from_this();
    // Escape in a submenu closes only that submenu through its parent; in a top-level menu it
    // closes the menu.
    if (m_pParentMenu)
        m_pParentMenu->closeSubMenu();
    else
        close();
    return true;
}

void PopupMenu::applyStyle()
{
    // The offsets go back to 0 whenever the style lacks them.
    m_nMenuOffsetX = getStyleValue<s32>("menu-offset-x", 0);
    m_nMenuOffsetY = getStyleValue<s32>("menu-offset-y", 0);
    // Without a style value a submenu keeps the delay it took from its parent.
    m_nSubmenuDelay = getStyleValue<s32>("submenu-delay", m_nSubmenuDelay);
    Widget::applyStyle();
}
} // namespace QX::QWL
