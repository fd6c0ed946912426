// AudioSettingsTab: the first page of the control panel. It shows the sample rate, the process
// buffer, the USB buffer, the driver's processing state and the resulting output latency, and
// sends a choice from its three drop-down menus to the driver at once. It reads and writes the
// driver only through its ControlPanel.
#pragma once

#include "qx/qwl/Bar.h"
#include "qx/qwl/ButtonMenu.h"
#include "qx/qwl/Label.h"

#include <qorx4/ControlRecords.h>

#include <memory>

class ControlPanel;

class AudioSettingsTab : public QX::QWL::Bar
{
public:
    // Builds the page and connects each menu's opening to its fill.
    static std::shared_ptr<AudioSettingsTab> create();

    ~AudioSettingsTab() override;
    QX::GP::String getClassName() const override { return u"AudioSettingsTab"; }

    void setPanel(ControlPanel* panel) { m_pPanel = panel; }
    void refresh();
    void setDeviceConnected(bool connected);
    void updateProcessingState();
    void onShow();

    void updateSampleRateText(bool refresh);
    void updateProcessBufferText(bool refresh);
    void updateUSBBufferText(bool refresh);
    void updateLatencyText();

    void fillSampleRateMenu();
    void fillProcessBufferMenu();
    void fillUSBBufferMenu();
    void onSampleRateChosen(QX::GP::u32 rate);
    // True when the driver took the new process buffer.
    bool onProcessBufferChosen(QX::GP::u32 presetIndex);
    void onUSBBufferChosen(QX::GP::u32 milliseconds);

    // The Output Latency text of a stream: "-" while the sample rate is unknown.
    static QX::GP::String formatOutputLatency(const tStreamInfo& info);
    // The name of a driver state; "-" for a state without one.
    static QX::GP::String stateName(QX::GP::u32 state);

    const std::shared_ptr<QX::QWL::ButtonMenu>& getSampleRateMenu() const { return m_pSampleRate; }
    const std::shared_ptr<QX::QWL::ButtonMenu>& getProcessBufferMenu() const
    {
        return m_pProcessBuffer;
    }
    const std::shared_ptr<QX::QWL::ButtonMenu>& getUSBBufferMenu() const { return m_pUSBBuffer; }
    const std::shared_ptr<QX::QWL::Label>& getProcessingState() const { return m_pState; }
    const std::shared_ptr<QX::QWL::Label>& getLatency() const { return m_pLatency; }

private:
    void build();
    bool isConnected() const;
    void readRecords();

    ControlPanel* m_pPanel = nullptr;
    bool m_bConnected = false;
    std::shared_ptr<QX::QWL::Bar> m_pProcessing;
    std::shared_ptr<QX::QWL::Bar> m_pDeviceMonitor;
    std::shared_ptr<QX::QWL::ButtonMenu> m_pSampleRate;
    std::shared_ptr<QX::QWL::ButtonMenu> m_pProcessBuffer;
    std::shared_ptr<QX::QWL::ButtonMenu> m_pUSBBuffer;
    std::shared_ptr<QX::QWL::Label> m_pState;
    std::shared_ptr<QX::QWL::Label> m_pLatency;
};
