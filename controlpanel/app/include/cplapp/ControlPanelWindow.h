// The program's main window: the ControlPanel root in a widget window with the menu bar, and the
// notification-area icon whose menu shows or hides the window. Closing the window only hides it.
#pragma once

#include "cplviews/ControlPanel.h"

#include "qx/qwl/Window.h"
#include "qx/uia/StandaloneWindow.h"

#include <functional>
#include <memory>

namespace AudioClient
{
class Device;
}
namespace QX::UIA
{
class SysTrayIcon;
}

class ControlPanelWindow : public QX::QWL::Window<QX::UIA::StandaloneWindow>
{
public:
    using Base = QX::QWL::Window<QX::UIA::StandaloneWindow>;

    // Makes the root (client may be null) and installs it as the pane's root "RootPanel".
    explicit ControlPanelWindow(AudioClient::Device* client);
    ~ControlPanelWindow() override;

    // Destroyed: the tray icon goes. A close request hides the window and refuses the close.
    // Activated while shown and not minimised (brought back by another program): visible again.
    // The notification area changed: a window hidden in it is minimised if its icon no longer
    // shows there.
    bool handleEvent(int eventId, void* data) override;

    std::shared_ptr<ControlPanel> createRootPanel(AudioClient::Device* client);
    // The window titled with the program title, its client area the root's size, icon 1, the
    // default style sheet, then the root opened on tabName. False when no window was made.
    bool create(const QX::GP::String& tabName);
    // The visible flag, the window shown or hidden, and raised when shown.
    void setVisible(bool visible);
    // The visible flag (what the program made of the window, not the system's view of it).
    bool isVisible() const { return m_bVisible; }
    void showAbout();

    // true: the process's tray icon with this window as owner, then its menu; false: the icon
    // goes.
    void createTrayIcon(bool create);
    // "Hide Control Panel" while visible, else "Show Control Panel"; a separator; "Quit".
    void updateTrayMenu();

    const std::shared_ptr<ControlPanel>& getRootPanel() const { return m_pRoot; }
    QX::UIA::SysTrayIcon* getTrayIcon() const { return m_pTrayIcon; }
    // Called from the destructor, so the program forgets a window that deleted itself.
    void setGoneCallback(std::function<void()> gone) { m_gone = std::move(gone); }

private:
    void hideToTray();
    void keepHiddenWindowWithinReach();

    std::shared_ptr<ControlPanel> m_pRoot;
    QX::UIA::SysTrayIcon* m_pTrayIcon = nullptr;
    bool m_bVisible = false;
    std::function<void()> m_gone;
};
