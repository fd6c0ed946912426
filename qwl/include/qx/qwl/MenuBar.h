// QX::QWL::MenuBar: the entries of a drop-down menu (commands, submenus and separators), shared
// by a button menu, the popup menu that shows them and its submenus.
#pragma once

#include "qx/gp/String.h"
#include "qx/gp/Types.h"

#include <functional>
#include <memory>
#include <vector>

namespace QX::QWL
{
class Button;

class MenuBar
{
public:
    using tAction = std::function<void()>;
    // Called after an entry's item button is filled, with the button and the entry's index.
    using tItemHook = std::function<void(Button&, unsigned)>;

    enum eKind : QX::GP::s32
    {
        eKind_Command = 0,
        eKind_SubMenu = 1,
        eKind_Separator = 2,
    };

    struct tMenuItem
    {
        tMenuItem(QX::GP::s32 itemKind, QX::GP::String itemText, tAction itemAction);

        QX::GP::s32 kind = eKind_Command;
        QX::GP::String text;
        tAction action;
        // The entries of a submenu entry; null for the other kinds.
        std::shared_ptr<MenuBar> submenu;
        bool enabled = true;
    };

    // Appends an entry, a command unless another kind is given, enabled.
    tMenuItem& addItem(const QX::GP::String& text, tAction action,
                       QX::GP::s32 kind = eKind_Command);
    void clear() { m_items.clear(); }

    std::vector<tMenuItem>& getItems() { return m_items; }
    const std::vector<tMenuItem>& getItems() const { return m_items; }
    void setItemHook(tItemHook hook) { m_itemHook = std::move(hook); }
    const tItemHook& getItemHook() const { return m_itemHook; }

private:
    std::vector<tMenuItem> m_items;
    tItemHook m_itemHook;
};
} // namespace QX::QWL
