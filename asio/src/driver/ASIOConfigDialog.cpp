#include "ASIOConfigDialog.h"

#include "cplviews/ControlPanel.h"

#include "AudioClient/Device.h"
#include "qx/uia/AppModule.h"
#include "qx/uia/Events.h"

#include "win/Monitors.h"
#include "win/Paint.h"
#include "win/WindowPosition.h"

namespace
{
constexpr char16_t kDialogTitle[] = u"Kelvane Audio 2";
constexpr char16_t kRootPanelId[] = u"RootPanel";
// The driver module's icon group.
constexpr int kDialogIcon = 1;
} // namespace

ASIOConfigDialog::ASIOConfigDialog(AudioClient::Device* client) : m_pClient(client) {}

ASIOConfigDialog::~ASIOConfigDialog()
{
    m_pRootPanel.reset();
}

bool ASIOConfigDialog::run()
{
    if (!m_pClient)
        return false;
    m_pClient->updateBufferConfig();
    std::shared_ptr<ControlPanel> root = createContent();
    if (!root)
        return false;

    using tParams = QX::UIA::WindowBase::tCreateParams;
    tParams params;
    params.setTitle(kDialogTitle);
    params.right = params.left + root->getWidth();
    params.bottom = params.top + root->getHeight();
    params.fields |= tParams::FIELD_SIZE | tParams::FIELD_CLIENT_SIZE;
    params.fields &= ~tParams::FIELD_BACKGROUND;
    params.style |= STYLE_DIALOG_SYSTEM_MENU;

    root->initialize();
    return create(params);
}

std::shared_ptr<ControlPanel> ASIOConfigDialog::createContent()
{
    m_pRootPanel = ControlPanel::create(this, m_pClient);
    setRootWidget(m_pRootPanel, kRootPanelId);
    return m_pRootPanel;
}

bool ASIOConfigDialog::handleEvent(int eventId, void* data)
{
    if (eventId != QX::UIA::EVENT_CREATED)
        return QX::QWL::Dialog::handleEvent(eventId, data);
    const bool answer = QX::QWL::Dialog::handleEvent(eventId, data);
    // The dialog shows the driver's own icon (the host's window may have none to lend).
    setIcon(QX::UIA::AppModule::getInstance(), kDialogIcon);
    if (m_pRootPanel)
    {
        m_pRootPanel->selectTab(ControlPanel::eTab_AudioSettings);
        // The page's first layout fits the dialog to its content. Done now, before the dialog
        // shows, and the dialog centred on its owner again at that size: it was centred at the
        // root's size before any layout and would otherwise grow off to the right and down.
        getWidgetWindow().tick();
        centreOnOwner();
    }
    return answer;
}

void ASIOConfigDialog::centreOnOwner()
{
    const HWND dialog = getHandle();
    if (!dialog)
        return;
    RECT area{};
    const HWND owner = GetWindow(dialog, GW_OWNER);
    if (!owner || !GetWindowRect(owner, &area))
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    RECT frame{};
    if (!GetWindowRect(dialog, &frame))
        return;
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SetWindowPos(dialog, nullptr, (area.left + area.right - width) / 2,
                 (area.top + area.bottom - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
