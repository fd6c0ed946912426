#include "cplapp/ControlPanelApp.h"

#include "cplapp/ControlPanelCommands.h"
#include "cplapp/ControlPanelSettings.h"
#include "cplapp/ControlPanelWindow.h"
#include "cplapp/DocumentList.h"
#include "cplapp/ProgramMenus.h"
#include "cplapp/ProgramPath.h"
#include "cplapp/ProgramTitle.h"
#include "cplapp/WebPages.h"

#include "cplviews/DiagnosticsTab.h"

#include "AudioClient/Device.h"
#include "qx/qwl/StyleManager.h"
#include "qx/uia/AppModule.h"
#include "qx/uia/Events.h"
#include "qx/uia/Menu.h"

using namespace ControlPanelCommands;

namespace
{
constexpr const char* kDefaultSheet = "DefaultStyles.txt";

AudioClient::Device* g_pClient = nullptr;

void openUrl(const char* url)
{
    // A page that cannot be opened is not reported.
    if (const QX::UIA::AppModule* module = QX::UIA::AppModule::getInstance())
        module->openUrl(url);
}
} // namespace

AudioClient::Device* ControlPanelApp::getClient()
{
    return g_pClient;
}

ControlPanelApp::ControlPanelApp() : ControlPanelApp(QX::GP::FilePath(getProgramFilePath())) {}

ControlPanelApp::ControlPanelApp(QX::GP::FilePath programFile)
    : m_programFile(std::move(programFile))
{
}

ControlPanelApp::~ControlPanelApp()
{
    if (m_pWindow)
        m_pWindow->setGoneCallback(nullptr);
}

bool ControlPanelApp::init()
{
    setName(ControlPanelNames::kProgramTitle);
    if (!Application::init())
        return false;
    // Another instance runs: it was brought to the front, and this one ends.
    if (!checkSingleInstance(kInstanceAnchor, 0))
        return false;
    QX::QWL::StyleManager::get()->setStyleSheet(kDefaultSheet);

    g_pClient = new AudioClient::Device;
    if (g_pClient->connect([this] { onDeviceChanged(); }))
        onDeviceChanged();

    buildDocumentList();
    setMenuBar(buildProgramMenuBar(m_arrDocuments));
    parseCommandLine(m_cmdLnInfo);

    m_pWindow = new ControlPanelWindow(g_pClient);
    m_pWindow->setGoneCallback([this] { m_pWindow = nullptr; });
    if (!m_pWindow->create(m_cmdLnInfo.requestedTab))
    {
        // Without a window the program has nothing to show and no way to be ended.
        delete m_pWindow;
        return false;
    }
    m_pWindow->setAutoDelete(true);
    m_pWindow->createTrayIcon(true);
    ControlPanelSettings& settings = ControlPanelSettings::getInstance();
    m_pWindow->setVisible(!settings.getStartMinimized());
    m_pWindow->getRootPanel()->getHelpManager().m_bEnabled = settings.getShowTooltips();
    return true;
}

void ControlPanelApp::exit(int initResult)
{
    if (m_pWindow)
    {
        // The driver keeps its fine timer while a latency test runs: a test the window left
        // running is stopped here, while the client that started it is still connected.
        if (const auto& diagnostics = m_pWindow->getRootPanel()->getDiagnosticsTab())
            diagnostics->stopRunningTest();
        // A window the loop left behind (it ended without Exit or Quit) goes now: its views use
        // the client and its timers belong to this application, both about to go.
        m_pWindow->destroyWindow();
        setMainWindow(nullptr);
    }
    if (g_pClient)
    {
        g_pClient->disconnect();
        delete g_pClient;
        g_pClient = nullptr;
    }
    // The preferences' keys close while the foundation, whose registry lock they take, is up.
    ControlPanelSettings::releaseInstance();
    Application::exit(initResult);
}

void ControlPanelApp::onDeviceChanged()
{
    if (g_pClient && g_pClient->isOpen())
    {
        g_pClient->updateStreamInfo();
        g_pClient->updateBufferConfig();
    }
    if (m_pWindow)
        m_pWindow->getRootPanel()->refreshFromDevice();
}

void ControlPanelApp::buildDocumentList()
{
    // At most twenty, so that no manual gets the command of a window or tray entry.
    m_arrDocuments = ControlPanelDocuments::find(m_programFile);
}

bool ControlPanelApp::handleEvent(int eventId, void* data)
{
    ControlPanelSettings& settings = ControlPanelSettings::getInstance();
    switch (eventId)
    {
    case QX::UIA::EVENT_COMMAND:
    {
        if (!data)
            break;
        const u32 command = *static_cast<const u32*>(data);
        switch (command)
        {
        case CMD_ABOUT:
            if (m_pWindow)
                m_pWindow->showAbout();
            return true;
        case CMD_AUTOSTART:
            settings.setAutoStart(!settings.isAutoStartEnabled());
            return true;
        case CMD_HIDE_ON_STARTUP:
            settings.setStartMinimized(!settings.getStartMinimized());
            return true;
        case CMD_VISIT_WEB:
            openUrl(ControlPanelWebPages::kProductPage);
            return true;
        case CMD_KNOWLEDGE_BASE:
            openUrl(ControlPanelWebPages::kKnowledgeBase);
            return true;
        case CMD_SHOW_WINDOW:
            if (m_pWindow && !m_pWindow->isVisible())
                m_pWindow->setVisible(true);
            return true;
        case CMD_HIDE_WINDOW:
            if (m_pWindow && m_pWindow->isVisible())
                m_pWindow->setVisible(false);
            return true;
        case CMD_SHOW_TOOLTIPS:
        {
            settings.setShowTooltips(!settings.getShowTooltips());
            if (m_pWindow)
            {
                HelpManager& help = m_pWindow->getRootPanel()->getHelpManager();
                help.m_bEnabled = settings.getShowTooltips();
                // Off takes effect at once: a tooltip on the screen goes too.
                if (!help.m_bEnabled)
                    help.hideHelp();
            }
            return true;
        }
        case CMD_PREPARE_TRAY_MENU:
            if (m_pWindow)
                m_pWindow->updateTrayMenu();
            return Application::handleEvent(eventId, data);
        default:
            if (command >= CMD_DOCUMENT_FIRST &&
                command - CMD_DOCUMENT_FIRST < m_arrDocuments.size())
            {
                // A document that cannot be opened is not reported.
                if (const QX::UIA::AppModule* module = QX::UIA::AppModule::getInstance())
                    module->openDocument(m_arrDocuments[command - CMD_DOCUMENT_FIRST]);
            }
            return Application::handleEvent(eventId, data);
        }
    }
    case QX::UIA::EVENT_QUERY_MENU_ITEM:
    {
        auto* item = static_cast<QX::UIA::HMenu::tItemRef*>(data);
        if (!item)
            break;
        switch (item->commandId)
        {
        case CMD_AUTOSTART:
            item->setChecked(settings.isAutoStartEnabled());
            return true;
        case CMD_HIDE_ON_STARTUP:
            item->setChecked(settings.getStartMinimized());
            return true;
        case CMD_SHOW_TOOLTIPS:
            item->setChecked(settings.getShowTooltips());
            return true;
        default:
            break;
        }
        break;
    }
    case QX::UIA::EVENT_MENU_POPUP:
        // An open drop-down of the views must not stay open under the menu.
        if (m_pWindow && m_pWindow->getRootPanel() && !m_pWindow->getRootPanel()->isAboutVisible())
            m_pWindow->closePopups();
        break;
    default:
        break;
    }
    return Application::handleEvent(eventId, data);
}
