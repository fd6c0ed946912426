// QX::QWL::ButtonMenu: a button that opens a PopupMenu of its MenuBar below itself on a press
// and lets the user drag from the button into the menu and release on an entry to choose it.
#pragma once

#include "qx/qwl/Button.h"
#include "qx/qwl/MenuBar.h"

#include <boost/signals2/signal.hpp>

#include <memory>

namespace QX::QWL
{
class PopupMenu;

class ButtonMenu : public Button
{
public:
    // Fired before the menu opens; the place to fill the entries.
    boost::signals2::signal<void()> sigMenuOpening;

    ButtonMenu();
    ~ButtonMenu() override;

    QX::GP::String getClassName() const override { return u"ButtonMenu"; }
    void layout() override;
    void onMouseEvent(int eventId, const MouseData& mouse) override;
    void applyStyle() override;

    template <class F> void setMenuOpeningHandler(F f) { replace(sigMenuOpening, std::move(f)); }

    const std::shared_ptr<MenuBar>& getMenu() const { return m_menu; }
    // The open menu, null while it is closed.
    const std::shared_ptr<PopupMenu>& getPopup() const { return m_popup; }

private:
    void toggleMenu(const tSignalData* data);
    void openMenu();
    void closeMenu();
    // The button's rectangle inset by the menu offsets.
    Rect menuAnchor() const;

    std::shared_ptr<MenuBar> m_menu;
    std::shared_ptr<PopupMenu> m_popup;
    s32 m_nMenuOffsetX = 0;
    s32 m_nMenuOffsetY = 0;
};
} // namespace QX::QWL
