// QX::QWL::PopupMenu: a popup that shows the entries of a MenuBar as a vertical list of item
// buttons, with submenus that open on hover or click, separators, keyboard navigation through
// its list and Esc to close.
#pragma once

#include "qx/qwl/MenuBar.h"
#include "qx/qwl/Popup.h"
#include "qx/qwl/Vector.h"

#include <memory>
#include <string>

namespace QX::QWL
{
class ButtonMenu;

class PopupMenu : public Popup
{
public:
    using ItemList = Vector<Button>;

    // A top-level menu belongs to its button menu; filterMouse closes it on a press elsewhere.
    static std::shared_ptr<PopupMenu> create(std::shared_ptr<MenuBar> entries, ButtonMenu* owner,
                                             bool filterMouse);
    // A submenu belongs to its parent menu and filters nothing itself.
    static std::shared_ptr<PopupMenu> create(std::shared_ptr<MenuBar> entries, PopupMenu* parent);

    PopupMenu(std::shared_ptr<MenuBar> entries, ButtonMenu* owner, PopupMenu* parent,
              bool filterMouse);

    QX::GP::String getClassName() const override { return u"PopupMenu"; }
    void layout() override;
    void onShowingChanged(bool showing) override;
    bool onKeyEvent(int eventId, void* keyData) override;
    void applyStyle() override;

    // The menu and the rows of its item list take the style class.
    void setStyleClass(const char* styleClass);

    const std::shared_ptr<MenuBar>& getEntries() const { return m_entries; }
    const std::shared_ptr<ItemList>& getItemList() const { return m_itemList; }
    const std::shared_ptr<PopupMenu>& getOpenSubMenu() const { return m_subMenu; }
    PopupMenu* getParentMenu() const { return m_pParentMenu; }
    ButtonMenu* getOwnerButton() const { return m_pOwnerButton; }
    Button* getOpener() const { return m_pOpener; }
    s32 getSubmenuDelay() const { return m_nSubmenuDelay; }

    void closeSubMenu();

private:
    // Makes the item list and wires its row callables.
    void build();
    void fillItem(Button& button, unsigned index);
    void chooseEntry(unsigned index);
    void openSubMenu(const std::shared_ptr<MenuBar>& entries, Button* opener);
    void entered(Button* button);
    // The opener's rectangle in this menu's coordinates, inset by the menu offsets.
    Rect submenuAnchor(const Button& opener) const;

    std::shared_ptr<MenuBar> m_entries;
    std::shared_ptr<ItemList> m_itemList;
    std::shared_ptr<PopupMenu> m_subMenu;
    PopupMenu* m_pParentMenu = nullptr;
    ButtonMenu* m_pOwnerButton = nullptr;
    s32 m_nMenuOffsetX = 0;
    s32 m_nMenuOffsetY = 0;
    s32 m_nSubmenuDelay = 7;
    Button* m_pOpener = nullptr;
    std::string m_styleClass;
};
} // namespace QX::QWL
