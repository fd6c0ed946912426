// DiagnosticsTab: the second page of the control panel. It shows the driver's status counters,
// watches how fast they grow, runs the driver's DPC latency test with its bar graph, shows the
// driver and firmware versions and opens the troubleshooting guide. What it sees becomes a
// diagnosis, and the diagnosis a message on the info bar.
#pragma once

#include "cplviews/CounterHistories.h"
#include "cplviews/LatencyDisplay.h"

#include "qx/qwl/Bar.h"
#include "qx/qwl/Button.h"
#include "qx/qwl/Label.h"

#include <memory>

class ControlPanel;

class DiagnosticsTab : public QX::QWL::Bar
{
public:
    // Reset words of the two Reset buttons and of a restart (statistics flags).
    static constexpr QX::GP::u32 kResetDetection =
        STATISTICS_INPUT_ERRORS | STATISTICS_OUTPUT_ERRORS | STATISTICS_CLIENT_UNDERRUNS |
        STATISTICS_RECOVER_NOW;
    static constexpr QX::GP::u32 kResetMonitor = STATISTICS_STREAM_ERRORS | STATISTICS_RECOVER_NOW;
    static constexpr QX::GP::u32 kResetAll = STATISTICS_ALL_COUNTERS;

    // Builds the page; the panel pointer is given afterwards.
    static std::shared_ptr<DiagnosticsTab> create();

    ~DiagnosticsTab() override;
    QX::GP::String getClassName() const override { return u"DiagnosticsTab"; }

    void setPanel(ControlPanel* panel) { m_pPanel = panel; }
    // Connects the "Show" button; when connected, takes the counters as baselines.
    void initialize();
    void poll();
    void refresh();
    void setDeviceConnected(bool connected);
    void onDeviceChanged(bool keepCounters);
    void onShow();
    void resetCounters(QX::GP::u32 flags);
    void resetTest(bool resetDriver);
    void toggleTest();
    void checkHistories();
    void pollLatency();
    void reportDiagnosis();
    // The views are going away: a latency test still running is stopped.
    void stopRunningTest();

    QX::GP::s32 getDiagnosis() const { return m_nDiagnosis; }
    bool isTestRunning() const { return m_bTestRunning; }
    const CounterHistories& getHistories() const { return m_histories; }
    const std::shared_ptr<LatencyDisplay>& getLatencyDisplay() const { return m_pDisplay; }

private:
    void build();
    void setDiagnosis(QX::GP::s32 diagnosis);
    void showValue(QX::QWL::Label& label, const QX::GP::String& text);
    QX::GP::u32 usbBufferMs() const;

    ControlPanel* m_pPanel = nullptr;
    CounterHistories m_histories;
    QX::GP::s32 m_nDiagnosis = 0;
    bool m_bTestRunning = false;

    std::shared_ptr<QX::QWL::Bar> m_pErrorDetection;
    std::shared_ptr<QX::QWL::Bar> m_pConnectionMonitor;
    std::shared_ptr<QX::QWL::Bar> m_pSystemPerformance;
    std::shared_ptr<QX::QWL::Bar> m_pInformation;
    std::shared_ptr<QX::QWL::Widget> m_pInformationHeadline;
    std::shared_ptr<QX::QWL::Bar> m_pDriverVersionRow;
    std::shared_ptr<QX::QWL::Bar> m_pFirmwareVersionRow;
    std::shared_ptr<QX::QWL::Label> m_pIOErrors;
    std::shared_ptr<QX::QWL::Label> m_pUnderruns;
    std::shared_ptr<QX::QWL::Label> m_pNumClients;
    std::shared_ptr<QX::QWL::Label> m_pUSBConnErrors;
    std::shared_ptr<QX::QWL::Label> m_pCurrentLatency;
    std::shared_ptr<QX::QWL::Label> m_pMaxLatency;
    std::shared_ptr<QX::QWL::Label> m_pDriverVersion;
    std::shared_ptr<QX::QWL::Label> m_pFirmwareVersion;
    std::shared_ptr<QX::QWL::Button> m_pResetDetection;
    std::shared_ptr<QX::QWL::Button> m_pResetMonitor;
    std::shared_ptr<QX::QWL::Button> m_pResetTest;
    std::shared_ptr<QX::QWL::Button> m_pStartTest;
    std::shared_ptr<QX::QWL::Button> m_pShowGuide;
    std::shared_ptr<LatencyDisplay> m_pDisplay;
};
