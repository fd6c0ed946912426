// ControlPanel: the root widget of the settings content both deliverables show (the control
// panel's main window and the ASIO driver's settings dialog). It builds the header, the tab
// buttons, the tab stack with the Audio Settings and Diagnostics pages, the info bar, the About
// panel and the tooltip label; owns the help manager; polls the driver on its widget timer and
// keeps the last stream information, buffer configuration and status for the tabs; and decides
// which message the info bar shows. The tabs reach the driver only through this class.
#pragma once

#include "cplviews/HelpManager.h"

#include "qx/qwl/Bar.h"
#include "qx/qwl/Button.h"
#include "qx/qwl/Label.h"
#include "qx/qwl/Stack.h"

#include <qorx4/ControlRecords.h>

#include <memory>

namespace AudioClient
{
class Device;
}
namespace QX::UIA
{
class WindowBase;
}

class AudioSettingsTab;
class DiagnosticsTab;
class InfoBar;

class ControlPanel : public QX::QWL::Bar
{
public:
    enum eTab : QX::GP::s32
    {
        eTab_None = -1,
        eTab_AudioSettings = 0,
        eTab_Diagnostics = 1,
    };
    // Timer periods of the poll, in application ticks.
    static constexpr QX::GP::s32 kPollTicks = 20;

    // Builds the whole tree; the owner installs the result as its pane's root "RootPanel".
    // owner and client are not owned; client may be null.
    static std::shared_ptr<ControlPanel> create(QX::UIA::WindowBase* owner,
                                                AudioClient::Device* client);

private:
    // Only create can make a panel: one that was not built crashes in its first layout.
    struct tBuildKey
    {
        explicit tBuildKey() = default;
    };

public:
    ControlPanel(tBuildKey, QX::UIA::WindowBase* owner, AudioClient::Device* client);
    ~ControlPanel() override;

    QX::GP::String getClassName() const override { return u"ControlPanel"; }
    void onTimer() override;
    void onLayoutDone() override;
    // Leaving the pane takes the help manager out of it.
    void onShowingChanged(bool showing) override;

    // Once the root is in its pane and the window exists.
    void initialize();
    // Before initialize: "settings" or "diagnostics" in any case; other names change nothing.
    void setInitialTab(const QX::GP::String& name);
    void selectTab(QX::GP::s32 index);
    void showAbout();
    bool isAboutVisible() const;
    bool isDeviceConnected() const;

    // One request each into the stored record; a failed request keeps the old record.
    void readStreamInfo();
    void readBufferConfig();
    void readStatus();
    const tStreamInfo& getStreamInfo() const { return m_streamInfo; }
    const tBufferConfig& getBufferConfig() const { return m_bufferConfig; }
    const tDriverStatus& getStatus() const { return m_status; }
    AudioClient::Device* getClient() const { return m_pClient; }

    // The tabs' way to the info bar: refused while an error or the no-streaming message stands,
    // unless the new message is an error too.
    void showMessage(QX::GP::s32 level, QX::GP::s32 id);
    // Back to "Interface connected." whatever stands.
    void clearMessage();
    QX::GP::s32 getMessageLevel() const { return m_nLevel; }
    QX::GP::s32 getMessageId() const { return m_nMsgId; }

    // The Audio Settings tab recomputed the output latency.
    void onConfigurationChanged();
    void openTroubleshootingGuide();

    void setDeviceConnected(bool connected);
    void updateStatus(bool force);
    // Called by the poll and by the program when the client reports a device change.
    void refreshFromDevice();
    void updateVersionText();
    void fitWindowToContent();

    HelpManager& getHelpManager() { return m_helpManager; }
    QX::GP::s32 getCurrentTab() const { return m_nCurrentTab; }
    QX::GP::s32 getInitialTab() const { return m_nInitialTab; }
    const std::shared_ptr<InfoBar>& getInfoBar() const { return m_pInfoBar; }
    const std::shared_ptr<AudioSettingsTab>& getAudioSettingsTab() const
    {
        return m_pAudioSettingsTab;
    }
    const std::shared_ptr<DiagnosticsTab>& getDiagnosticsTab() const { return m_pDiagnosticsTab; }
    const std::shared_ptr<QX::QWL::Stack>& getTabStack() const { return m_pTabStack; }
    const std::shared_ptr<QX::QWL::Button>& getAboutPanel() const { return m_pAboutPanel; }
    const std::shared_ptr<QX::QWL::Label>& getToolTip() const { return m_pToolTip; }

private:
    void build();
    void buildHeader();
    void buildMainPanel();
    void buildAboutPanel();
    void buildToolTip();
    void showOnInfoBar(QX::GP::s32 level, QX::GP::s32 id);
    void centreAboutBar();
    void removeHelpManagerFrom(QX::QWL::Pane* pane);

    QX::UIA::WindowBase* m_pOwner;
    AudioClient::Device* m_pClient;
    tStreamInfo m_streamInfo{};
    tBufferConfig m_bufferConfig{};
    tDriverStatus m_status{2, 0, 0, 0, 0, 0, 0};
    QX::GP::s32 m_nLevel = 0;
    QX::GP::s32 m_nMsgId = 1;
    bool m_bConnected = false;
    QX::GP::s32 m_nInitialTab = eTab_None;
    QX::GP::s32 m_nCurrentTab = eTab_AudioSettings;

    std::shared_ptr<QX::QWL::Bar> m_pHeaderPanel;
    std::shared_ptr<QX::QWL::Bar> m_pMainPanel;
    std::shared_ptr<QX::QWL::Bar> m_pButtonPanel;
    std::shared_ptr<QX::QWL::Bar> m_pTabPanel;
    std::shared_ptr<AudioSettingsTab> m_pAudioSettingsTab;
    std::shared_ptr<DiagnosticsTab> m_pDiagnosticsTab;
    std::shared_ptr<InfoBar> m_pInfoBar;
    std::shared_ptr<QX::QWL::Stack> m_pTabStack;
    std::shared_ptr<QX::QWL::Button> m_pAboutButton;
    std::shared_ptr<QX::QWL::Button> m_pAudioSettingsButton;
    std::shared_ptr<QX::QWL::Button> m_pDiagnosticsButton;
    std::shared_ptr<QX::QWL::Label> m_pToolTip;
    std::shared_ptr<QX::QWL::Button> m_pAboutPanel;
    std::shared_ptr<QX::QWL::Bar> m_pAboutBar;
    std::shared_ptr<QX::QWL::Label> m_pAboutVersionFirmware;
    std::shared_ptr<QX::QWL::Label> m_pAboutSerial;
    HelpManager m_helpManager;
};
