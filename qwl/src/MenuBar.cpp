// The entries of a drop-down menu.
#include "qx/qwl/MenuBar.h"

namespace QX::QWL
{
// Only submenu entries get their own empty MenuBar to fill; every other kind has a null submenu.
MenuBar::tMenuItem::tMenuItem(QX::GP::s32 itemKind, QX::GP::String itemText, tAction itemAction)
    : kind(itemKind), text(std::move(itemText)), action(std::move(itemAction)),
      submenu(itemKind == eKind_SubMenu ? std::make_shared<MenuBar>() : nullptr)
{
}

// Entries keep the order they were added; the returned reference lets the caller fill in the new
// entry, such as its submenu.
MenuBar::tMenuItem& MenuBar::addItem(const QX::GP::String& text, tAction action, QX::GP::s32 kind)
{
    return m_items.emplace_back(kind, text, std::move(action));
}
} // namespace QX::QWL
