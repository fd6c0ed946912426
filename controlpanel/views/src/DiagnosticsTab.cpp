// The Diagnostics page: its tree, the counters and their histories, the latency test and the
// diagnosis it reports.
#include "cplviews/DiagnosticsTab.h"

#include "cplviews/ControlPanel.h"
#include "cplviews/DiagnosisMessages.h"
#include "cplviews/PanelRows.h"

#include "AudioClient/Device.h"

#include <cstring>
#include <string>

using QX::GP::s32;
using QX::GP::String;
using QX::GP::u32;
using QX::GP::u64;
using QX::QWL::Bar;

namespace
{
// Renders a value as base-ten ASCII text.
String decimal(u64 value)
{
    return String::fromAscii(std::to_string(value));
}

// Appends the micro sign and "s", so 1234 becomes "1234µs".
String microseconds(u64 value)
{
    return decimal(value) + u"\u00B5s";
}

// The newest part of a latency report: the header and one per-second maximum.
struct tLatencySample
{
    bool running = false;
    u64 overallMaxUs = 0;
    u32 count = 0;
    u64 newestMaxUs = 0;
};

// The overall maximum lies unaligned at offset 4, so every field is copied out of the bytes.
tLatencySample parseLatencyReport(const unsigned char (&raw)[LATENCY_REPORT_MIN_SIZE])
{
    tLatencySample sample;
    sample.running = raw[offsetof(tLatencyReport, running)] != 0;
    std::memcpy(&sample.overallMaxUs, raw + offsetof(tLatencyReport, overallMaxUs), 8);
    std::memcpy(&sample.count, raw + offsetof(tLatencyReport, count), 4);
    std::memcpy(&sample.newestMaxUs, raw + offsetof(tLatencyReport, secondMaxUs), 8);
    return sample;
}
} // namespace

// Builds the tree at once; the owning panel is attached afterwards through setPanel, so build must
// not rely on m_pPanel.
std::shared_ptr<DiagnosticsTab> DiagnosticsTab::create()
{
    auto tab = std::make_shared<DiagnosticsTab>();
    tab->build();
    return tab;
}

DiagnosticsTab::~DiagnosticsTab() = default;

void DiagnosticsTab::build()
{
    using namespace PanelRows;
    // The left column holds drop-out detection and the connection monitor; the right column holds
    // the performance test and information.
    auto left = std::make_shared<Bar>();
    left->styleLengthToContent();
    left->setOrientation(Bar::eOrientation_LeftToRight, nullptr);
    addChild(left, u"barDiagnostics1");

    m_pErrorDetection = addSection(*left, u"barErrorDetection", u"labelHeadlineErrorDetection",
                                   u"Drop-Out Detection");
    m_pIOErrors = addValueRow(*m_pErrorDetection, u"barErrorDetectionRow1", 19, u"readOnlyIOErrors",
                              u"USB I/O Errors");
    m_pUnderruns = addValueRow(*m_pErrorDetection, u"barErrorDetectionRow2", 20,
                               u"readOnlyUnderruns", u"Buffer Underruns");
    m_pResetDetection = addButtonRow(*m_pErrorDetection, u"barErrorDetectionRow3", 21,
                                     u"buttonResetDetection", u"Reset", u"");
    m_pResetDetection->setClickedHandler([this](const QX::QWL::Button::tSignalData*)
                                         { resetCounters(kResetDetection); });

    m_pConnectionMonitor = addSection(*left, u"barConnectionMonitor",
                                      u"labelHeadlineConnectionMonitor", u"Connection Monitor");
    m_pNumClients = addValueRow(*m_pConnectionMonitor, u"barConnectionMonitorRow1", 22,
                                u"readOnlyNumClients", u"Number of Clients");
    m_pUSBConnErrors = addValueRow(*m_pConnectionMonitor, u"barConnectionMonitorRow2", 23,
                                   u"readOnlyUSBConnErrors", u"USB Data Errors");
    m_pResetMonitor = addButtonRow(*m_pConnectionMonitor, u"barConnectionMonitorRow3", 24,
                                   u"buttonResetMonitor", u"Reset", u"");
    m_pResetMonitor->setClickedHandler([this](const QX::QWL::Button::tSignalData*)
                                       { resetCounters(kResetMonitor); });

    auto right = std::make_shared<Bar>();
    right->styleLengthToContent();
    right->setOrientation(Bar::eOrientation_LeftToRight, nullptr);
    addChild(right, u"barDiagnostics2");

    m_pSystemPerformance =
        addSection(*right, u"barSystemPerformance", u"labelHeadlineSystemPerformance",
                   u"System Performance Test");
    m_pSystemPerformance->setAttribute("isBlankedOut", u"false");
    m_pCurrentLatency = addValueRow(*m_pSystemPerformance, u"barSystemPerformanceRow1", 25,
                                    u"readOnlyCurrentLatency", u"Current Latency");
    m_pMaxLatency = addValueRow(*m_pSystemPerformance, u"barSystemPerformanceRow2", 26,
                                u"readOnlyMaxLatency", u"Maximum Latency");

    auto graphRow = std::make_shared<Bar>();
    graphRow->setOrientation(Bar::eOrientation_LeftToRight, nullptr);
    graphRow->setFlexibleChild(1);
    m_pSystemPerformance->addChild(graphRow, u"barSystemPerformanceRow3");
    auto buttons = std::make_shared<Bar>();
    buttons->styleLengthToContent();
    buttons->setOrientation(Bar::eOrientation_TopToBottom, nullptr);
    graphRow->addChild(buttons, u"barSystemPerformanceRow3L");
    // The test buttons are made directly, not through addButtonRow, because they stack in a column
    // beside the graph.
    m_pResetTest = std::make_shared<QX::QWL::Button>();
    m_pResetTest->init(u"Reset", "ControlPanelButton");
    m_pResetTest->setHelpId(27);
    buttons->addChild(m_pResetTest, u"buttonResetTest");
    m_pResetTest->setClickedHandler([this](const QX::QWL::Button::tSignalData*)
                                    { resetTest(true); });
    m_pStartTest = std::make_shared<QX::QWL::Button>();
    m_pStartTest->init(u"Start", "ControlPanelButton");
    m_pStartTest->setHelpId(28);
    buttons->addChild(m_pStartTest, u"buttonStartTest");
    m_pStartTest->setClickedHandler([this](const QX::QWL::Button::tSignalData*) { toggleTest(); });

    // The graph sits in a frame of its own that shows the USB buffer's background.
    auto frame = std::make_shared<Bar>();
    frame->setHelpId(29);
    frame->setFlexibleChild(0);
    frame->setAttribute("background", u"a");
    frame->setOrientation(Bar::eOrientation_RightToLeft, "LatencyDisplay");
    graphRow->addChild(frame, u"barLatencyDisplay");
    frame->setOrientation(Bar::eOrientation_LeftToRight, nullptr);
    // The display is given its scale maximum and its amber and red thresholds before it is added
    // to the frame.
    m_pDisplay = std::make_shared<LatencyDisplay>();
    m_pDisplay->setOrientation(Bar::eOrientation_TopToBottom, nullptr);
    m_pDisplay->m_nScaleMax = 1500;
    m_pDisplay->m_nAmberThreshold = 500;
    m_pDisplay->m_nRedThreshold = 1000;
    frame->addChild(m_pDisplay, u"barLatencyDisplay");

    m_pInformation =
        addSection(*right, u"barInformation", u"labelHeadlineInformation", u"Information");
    // The Information headline and the two version rows are kept apart from the section so
    // setDeviceConnected can disable just them, leaving the guide button row usable while no
    // device is connected. Each back() runs straight after addValueRow, so it picks the row just
    // added.
    m_pInformationHeadline = m_pInformation->getChildren().front();
    m_pDriverVersion = addValueRow(*m_pInformation, u"barInformationRow1", 30, u"readOnlyVDriver",
                                   u"Driver Version");
    m_pDriverVersionRow = std::static_pointer_cast<Bar>(m_pInformation->getChildren().back());
    m_pFirmwareVersion = addValueRow(*m_pInformation, u"barInformationRow2", 31,
                                     u"readOnlyVFirmware", u"Firmware Version");
    m_pFirmwareVersionRow = std::static_pointer_cast<Bar>(m_pInformation->getChildren().back());
    m_pShowGuide = addButtonRow(*m_pInformation, u"barInformationRow3", 32, u"ControlPanelButton",
                                u"Show", u"Troubleshooting Guide");
}

void DiagnosticsTab::showValue(QX::QWL::Label& label, const String& text)
{
    PanelRows::showText(label, text);
}

// Reads 0 when no panel is attached.
u32 DiagnosticsTab::usbBufferMs() const
{
    return m_pPanel ? m_pPanel->getBufferConfig().usbBufferMs : 0;
}

// Baselines are taken from the driver's counters at start, so counts the driver already held are
// not treated as new growth.
void DiagnosticsTab::initialize()
{
    m_pShowGuide->setClickedHandler(
        [this](const QX::QWL::Button::tSignalData*)
        {
            if (m_pPanel)
                m_pPanel->openTroubleshootingGuide();
        });
    if (m_pPanel && m_pPanel->isDeviceConnected())
    {
        m_pPanel->readStatus();
        m_histories.takeBaselines(m_pPanel->getStatus());
    }
}

void DiagnosticsTab::poll()
{
    if (m_pPanel && m_pPanel->isDeviceConnected())
        refresh();
}

// Without a connected device all eight values show the placeholder. Otherwise each call pushes the
// counters' growth since the last poll into the histories, checks them, polls the latency test and
// reports the current diagnosis again. A driver version that cannot be read shows as empty, and
// only the low byte of the revision is shown as the firmware version.
void DiagnosticsTab::refresh()
{
    if (!m_pPanel || !m_pPanel->isDeviceConnected())
    {
        for (QX::QWL::Label* label :
             {m_pIOErrors.get(), m_pNumClients.get(), m_pUnderruns.get(), m_pUSBConnErrors.get(),
              m_pCurrentLatency.get(), m_pMaxLatency.get(), m_pDriverVersion.get(),
              m_pFirmwareVersion.get()})
            showValue(*label, PanelRows::kPlaceholder);
        return;
    }
    m_pPanel->readStatus();
    const tDriverStatus& status = m_pPanel->getStatus();
    showValue(*m_pIOErrors, decimal(u32(status.inputErrors + status.outputErrors)));
    showValue(*m_pNumClients, decimal(status.clientCount));
    showValue(*m_pUnderruns, decimal(status.clientUnderruns));
    showValue(*m_pUSBConnErrors, decimal(status.streamErrors));
    m_histories.push(status);
    checkHistories();
    pollLatency();
    reportDiagnosis();

    AudioClient::Device* client = m_pPanel->getClient();
    String version;
    if (!client->getDriverVersion(version))
        version.clear();
    showValue(*m_pDriverVersion, version);
    showValue(*m_pFirmwareVersion, decimal(client->getDeviceInfo().revision & 0xFF));
}

void DiagnosticsTab::setDiagnosis(s32 diagnosis)
{
    m_nDiagnosis = diagnosis;
}

// A counter diagnosis takes over only from no diagnosis or a healthy latency result, so an error
// already shown stays until its counters are reset.
void DiagnosticsTab::checkHistories()
{
    const s32 found = m_histories.check();
    if (found == CounterHistories::eDiagnosis_None)
        return;
    if (m_nDiagnosis == eDiagnosis_Nothing || m_nDiagnosis == eDiagnosis_LatencyHealthy)
    {
        setDiagnosis(found);
        reportDiagnosis();
    }
}

void DiagnosticsTab::pollLatency()
{
    if (!m_bTestRunning || !m_pPanel)
        return;
    // The buffer starts zeroed, so a failed read parses as a test that is not running.
    unsigned char raw[LATENCY_REPORT_MIN_SIZE] = {};
    const bool read =
        m_pPanel->isDeviceConnected() && m_pPanel->getClient()->readLatencyReport(raw, sizeof raw);
    const tLatencySample sample = parseLatencyReport(raw);
    // When the read fails or the driver reports the test stopped, toggleTest stops it here and
    // sets the button back to Start.
    if (!read || !sample.running)
    {
        toggleTest();
        return;
    }
    // A count of zero means the report holds no per-second maximum yet, so nothing is pushed or
    // shown.
    if (sample.count == 0)
        return;
    m_pDisplay->push(static_cast<QX::GP::s64>(sample.newestMaxUs));
    m_pDisplay->invalidate(0);
    const s32 verdict = latencyDiagnosis(sample.overallMaxUs, usbBufferMs());
    // The latency verdict also replaces only no diagnosis or a healthy result, and only when it
    // differs, so the same verdict is not reported again on every poll.
    if ((m_nDiagnosis == eDiagnosis_Nothing || m_nDiagnosis == eDiagnosis_LatencyHealthy) &&
        m_nDiagnosis != verdict)
    {
        setDiagnosis(verdict);
        reportDiagnosis();
    }
    showValue(*m_pCurrentLatency, microseconds(sample.newestMaxUs));
    showValue(*m_pMaxLatency, microseconds(sample.overallMaxUs));
}

// A hidden tab posts nothing; onShow reports again once the tab is shown. The panel's showMessage
// then decides whether the message replaces the current one.
void DiagnosticsTab::reportDiagnosis()
{
    if (!m_pPanel || !m_pPanel->isDeviceConnected() || !hasFlags(eFlag_Drawn))
        return;
    const tInfoMessage message = diagnosisMessage(m_nDiagnosis, usbBufferMs());
    m_pPanel->showMessage(message.level, message.id);
}

// The diagnosis is cleared only when one of the counters just reset is the one behind it. The
// histories' baselines go to zero along with the driver's counters, and the refresh that follows
// may raise a diagnosis again from fresh counts.
void DiagnosticsTab::resetCounters(u32 flags)
{
    if (!m_pPanel || !m_pPanel->isDeviceConnected())
        return;
    m_pPanel->getClient()->resetStatistics(flags);
    bool cleared = false;
    if (flags & STATISTICS_CLIENT_UNDERRUNS)
        cleared |= m_nDiagnosis == eDiagnosis_Underruns;
    if (flags & (STATISTICS_INPUT_ERRORS | STATISTICS_OUTPUT_ERRORS))
        cleared |= m_nDiagnosis == eDiagnosis_IOErrors;
    if (flags & STATISTICS_STREAM_ERRORS)
        cleared |= m_nDiagnosis == eDiagnosis_DataErrors;
    m_histories.reset(flags);
    if (cleared)
    {
        m_pPanel->clearMessage();
        setDiagnosis(eDiagnosis_Nothing);
        refresh();
    }
}

// Only a LatencyTooHigh diagnosis is cleared here. The driver's latency record is reset only when
// asked and connected, while the display and both latency values are always cleared.
void DiagnosticsTab::resetTest(bool resetDriver)
{
    if (m_nDiagnosis == eDiagnosis_LatencyTooHigh)
    {
        if (m_pPanel)
            m_pPanel->clearMessage();
        setDiagnosis(eDiagnosis_Nothing);
    }
    if (resetDriver && m_pPanel && m_pPanel->isDeviceConnected())
        m_pPanel->getClient()->resetLatencyCheck();
    m_pDisplay->clear();
    m_pDisplay->invalidate(0);
    m_pDisplay->setUSBBufferMs(usbBufferMs());
    showValue(*m_pCurrentLatency, PanelRows::kPlaceholder);
    showValue(*m_pMaxLatency, PanelRows::kPlaceholder);
}

// With no connected device, neither branch runs and only the button text is set again from
// m_bTestRunning. Stopping turns a healthy verdict back into no diagnosis and reports that.
void DiagnosticsTab::toggleTest()
{
    const bool connected = m_pPanel && m_pPanel->isDeviceConnected();
    if (connected && m_bTestRunning)
    {
        m_pPanel->getClient()->stopLatencyCheck();
        m_bTestRunning = false;
        showValue(*m_pCurrentLatency, PanelRows::kPlaceholder);
        if (m_nDiagnosis == eDiagnosis_LatencyHealthy)
        {
            setDiagnosis(eDiagnosis_Nothing);
            reportDiagnosis();
        }
    }
    else if (connected)
    {
        m_pDisplay->setUSBBufferMs(usbBufferMs());
        m_pPanel->getClient()->startLatencyCheck();
        m_bTestRunning = true;
    }
    PanelRows::showText(*m_pStartTest, m_bTestRunning ? u"Stop" : u"Start");
}

void DiagnosticsTab::stopRunningTest()
{
    // The driver keeps a fine timer resolution and a fast timer while its test runs, so a test
    // left running by views that go away is stopped while the device is still open.
    if (m_bTestRunning && m_pPanel && m_pPanel->isDeviceConnected())
        m_pPanel->getClient()->stopLatencyCheck();
    // The flag is cleared even when the device is already gone.
    m_bTestRunning = false;
}

// keepCounters false resets all counters. In every connected case the test is reset in the driver
// and the display takes the current USB buffer size; when disconnected, the display's buffer size
// goes to 0.
void DiagnosticsTab::onDeviceChanged(bool keepCounters)
{
    if (!m_pPanel || !m_pPanel->isDeviceConnected())
    {
        m_pDisplay->setUSBBufferMs(0);
        return;
    }
    if (!keepCounters)
        resetCounters(kResetAll);
    resetTest(true);
    m_pDisplay->setUSBBufferMs(usbBufferMs());
}

// The error detection section's enabled flag stands for the last state applied, so a repeated call
// with the same state does nothing. On connecting, the test display is cleared without resetting
// the driver's latency record.
void DiagnosticsTab::setDeviceConnected(bool connected)
{
    if (m_pErrorDetection->hasFlags(eFlag_Enabled) == connected)
        return;
    const QX::QWL::Widget::Ptr parts[] = {m_pErrorDetection,
                                          m_pConnectionMonitor,
                                          m_pSystemPerformance,
                                          m_pInformationHeadline,
                                          m_pDriverVersionRow,
                                          m_pFirmwareVersionRow,
                                          m_pDisplay};
    for (const QX::QWL::Widget::Ptr& part : parts)
        part->setEnabled(connected);
    refresh();
    if (connected && m_pPanel && m_pPanel->isDeviceConnected())
        resetTest(false);
}

// Re-sends the diagnosis that reportDiagnosis skipped while the tab was hidden.
void DiagnosticsTab::onShow()
{
    if (m_pPanel && m_pPanel->isDeviceConnected())
        reportDiagnosis();
}
