#include "cplapp/ControlPanelWindow.h"

#include "cplapp/ControlPanelCommands.h"
#include "cplapp/ProgramTitle.h"

#include "qx/uia/AppModule.h"
#include "qx/uia/SysTrayIcon.h"
#include "qx/uia/detail/WindowImpl.h"

using namespace ControlPanelCommands;

namespace
{
constexpr int kWindowIcon = 1;
constexpr const char* kDefaultSheet = "DefaultStyles.txt";
} // namespace

ControlPanelWindow::ControlPanelWindow(AudioClient::Device* client)
    : m_pRoot(createRootPanel(client))
{
    setRootWidget(m_pRoot, u"RootPanel");
}

ControlPanelWindow::~ControlPanelWindow()
{
    if (m_gone)
        m_gone();
}

std::shared_ptr<ControlPanel> ControlPanelWindow::createRootPanel(AudioClient::Device* client)
{
    return ControlPanel::create(this, client);
}

bool ControlPanelWindow::create(const QX::GP::String& tabName)
{
    tCreateParams params;
    params.setTitle(ControlPanelNames::kProgramTitle);
    params.fields |= tCreateParams::FIELD_SIZE | tCreateParams::FIELD_CLIENT_SIZE;
    params.right = m_pRoot->getWidth();
    params.bottom = m_pRoot->getHeight();
    if (!StandaloneWindow::create(params))
        return false;
    setIcon(QX::UIA::AppModule::getInstance(), kWindowIcon);
    loadStyleSheet(kDefaultSheet);
    m_pRoot->setInitialTab(tabName);
    m_pRoot->initialize();
    return true;
}

void ControlPanelWindow::setVisible(bool visible)
{
    m_bVisible = visible;
    if (!visible)
    {
        hideToTray();
        return;
    }
    show(true);
    bringToFront();
}

void ControlPanelWindow::hideToTray()
{
    // Hidden, the window comes back through the tray icon. Where no notification area takes the
    // icon the window is minimised instead, so that it never ends out of reach; one that refuses
    // the icon later or goes away says so (EVENT_TRAY_CHANGED), and the window is minimised then.
    if (m_pTrayIcon && m_pTrayIcon->isInTray())
        show(false);
    else if (getImpl())
        getImpl()->minimize();
}

void ControlPanelWindow::keepHiddenWindowWithinReach()
{
    // Hidden in the tray, the window is hidden again: minimised where the icon no longer shows
    // (the tray went away, or never took the icon in). A minimised window stays so when a tray
    // comes back; the user restores it from where it is.
    if (!m_bVisible && getImpl() && !getImpl()->isVisible())
        hideToTray();
}

void ControlPanelWindow::showAbout()
{
    m_pRoot->showAbout();
}

bool ControlPanelWindow::handleEvent(int eventId, void* data)
{
    if (eventId == QX::UIA::EVENT_DESTROYED)
    {
        if (m_pTrayIcon)
        {
            m_pTrayIcon->remove();
            m_pTrayIcon = nullptr;
        }
    }
    else if (eventId == QX::UIA::EVENT_CLOSE_REQUEST)
    {
        // The window stays, hidden; the program ends through Exit or Quit.
        m_bVisible = false;
        hideToTray();
        if (data)
            *static_cast<bool*>(data) = false;
        return false;
    }
    else if (eventId == QX::UIA::EVENT_TRAY_CHANGED)
        keepHiddenWindowWithinReach();
    else if (eventId == QX::UIA::EVENT_ACTIVATED)
    {
        // Another program may bring the window back (a second start shows and raises the
        // running one's): active on the screen, it is visible again, and the tray menu offers
        // to hide it.
        if (getImpl() && getImpl()->isVisible() && !getImpl()->isMinimized())
            m_bVisible = true;
    }
    return Base::handleEvent(eventId, data);
}

void ControlPanelWindow::createTrayIcon(bool create)
{
    if (create && !m_pTrayIcon)
    {
        m_pTrayIcon = QX::UIA::SysTrayIcon::getInstance();
        m_pTrayIcon->create(static_cast<QX::UIA::WindowBase*>(this), u"KA2", u"KA2");
        m_pTrayIcon->modify(u"SYSTEMTRAY", ControlPanelNames::kProgramTitle);
        updateTrayMenu();
    }
    else if (!create && m_pTrayIcon)
    {
        m_pTrayIcon->remove();
        m_pTrayIcon = nullptr;
    }
}

void ControlPanelWindow::updateTrayMenu()
{
    QX::UIA::SysTrayIcon* tray = QX::UIA::SysTrayIcon::getInstance();
    tray->clearItems();
    if (m_bVisible)
        tray->insertItem(-1, u"Hide Control Panel", CMD_HIDE_WINDOW, 0, 0);
    else
        tray->insertItem(-1, u"Show Control Panel", CMD_SHOW_WINDOW, 0, 0);
    tray->insertSeparator(-1, 0);
    tray->insertItem(-1, u"Quit", CMD_EXIT, 0, 0);
    tray->setDefaultCommand(CMD_SHOW_WINDOW);
    tray->setPrepareCommand(CMD_PREPARE_TRAY_MENU);
}
