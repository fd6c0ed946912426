#include "ASIOConfigDialog.h"

#include "cplviews/ControlPanel.h"

#include "AudioClient/Device.h"
#include "qx/uia/Events.h"

namespace
{
constexpr char16_t kDialogTitle[] = u"Kelvane Audio 2";
constexpr char16_t kRootPanelId[] = u"RootPanel";
} // namespace

ASIOConfigDialog::ASIOConfigDialog(AudioClient::Device* client) : m_pClient(client) {}

ASIOConfigDialog::~ASIOConfigDialog()
{
    m_pRootPanel.reset();
}

void ASIOConfigDialog::run()
{
    if (!m_pClient)
        return;
    m_pClient->updateBufferConfig();
    std::shared_ptr<ControlPanel> root = createContent();
    if (!root)
        return;

    using tParams = QX::UIA::WindowBase::tCreateParams;
    tParams params;
    params.setTitle(kDialogTitle);
    params.right = params.left + root->getWidth();
    params.bottom = params.top + root->getHeight();
    params.fields |= tParams::FIELD_SIZE | tParams::FIELD_CLIENT_SIZE;
    params.fields &= ~tParams::FIELD_BACKGROUND;
    params.style |= STYLE_DIALOG_SYSTEM_MENU;

    root->initialize();
    create(params);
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
    if (m_pRootPanel)
        m_pRootPanel->selectTab(ControlPanel::eTab_AudioSettings);
    return answer;
}
