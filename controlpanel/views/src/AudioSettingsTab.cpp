// The Audio Settings page: its tree, its value texts, its menus and the choices made in them.
#include "cplviews/AudioSettingsTab.h"

#include "cplviews/ControlPanel.h"
#include "cplviews/PanelRows.h"
#include "cplviews/ProcessBufferChoices.h"

#include "AudioClient/Device.h"

#include <qorx4/BufferPresets.h>

#include <cstdio>

using QX::GP::String;
using QX::GP::u32;
using QX::QWL::Bar;
using QX::QWL::ButtonMenu;

namespace
{
// Writes one unsigned value through a printf pattern. 32 bytes hold the texts the patterns here
// produce, e.g. "192000 Hz".
String format(const char* pattern, u32 value)
{
    char text[32];
    std::snprintf(text, sizeof text, pattern, value);
    return String::fromAscii(text);
}

// The drop-down starts out showing the placeholder. It is returned so that the caller can connect
// its opening handler.
std::shared_ptr<ButtonMenu> addDropDownRow(Bar& section, const char16_t* rowId, QX::GP::s32 helpId,
                                           const char16_t* controlId, const char16_t* label)
{
    auto menu = std::make_shared<ButtonMenu>();
    menu->init(PanelRows::kPlaceholder, "ControlPanelDropdown");
    PanelRows::addRow(section, rowId, helpId, menu, controlId, label);
    return menu;
}

void showText(QX::QWL::Button& button, const String& text)
{
    PanelRows::showText(button, text);
}

void showText(QX::QWL::Label& label, const String& text)
{
    PanelRows::showText(label, text);
}
} // namespace

// The panel is given afterwards through setPanel. Until then isConnected is false, and every
// update shows placeholders.
std::shared_ptr<AudioSettingsTab> AudioSettingsTab::create()
{
    auto tab = std::make_shared<AudioSettingsTab>();
    tab->build();
    return tab;
}

AudioSettingsTab::~AudioSettingsTab() = default;

// The two sections sit side by side. Each menu is filled only when it opens, so its items follow
// the driver's state at that moment.
void AudioSettingsTab::build()
{
    using namespace PanelRows;
    auto sections = std::make_shared<Bar>();
    sections->styleLengthToContent();
    sections->setOrientation(Bar::eOrientation_LeftToRight, nullptr);
    addChild(sections, u"barSettings1");

    m_pProcessing =
        addSection(*sections, u"barProcessing", u"labelHeadlineProcessing", u"Audio Processing");
    m_pSampleRate =
        addDropDownRow(*m_pProcessing, u"barProcessingRow1", 1, u"menuSampleRate", u"Sample Rate");
    m_pProcessBuffer = addDropDownRow(*m_pProcessing, u"barProcessingRow2", 2, u"menuProcessBuffer",
                                      u"Process Buffer");
    m_pUSBBuffer =
        addDropDownRow(*m_pProcessing, u"barProcessingRow3", 3, u"menuUSBBuffer", u"USB Buffer");
    m_pSampleRate->setMenuOpeningHandler([this] { fillSampleRateMenu(); });
    m_pProcessBuffer->setMenuOpeningHandler([this] { fillProcessBufferMenu(); });
    m_pUSBBuffer->setMenuOpeningHandler([this] { fillUSBBufferMenu(); });

    // Both monitor rows carry the same id: the style sheet styles them by it.
    m_pDeviceMonitor = addSection(*sections, u"barDeviceMonitor", u"labelHeadlineDeviceMonitor",
                                  u"Device Monitor");
    m_pState = addValueRow(*m_pDeviceMonitor, u"barDeviceMonitorRow2", 4,
                           u"readOnlyProcessingState", u"Processing State");
    m_pLatency = addValueRow(*m_pDeviceMonitor, u"barDeviceMonitorRow2", 5, u"readOnlyLatency",
                             u"Output Latency");
}

// This is the guard every updater and handler checks before it dereferences m_pPanel. It is false
// while no panel is set.
bool AudioSettingsTab::isConnected() const
{
    return m_pPanel && m_pPanel->isDeviceConnected();
}

// Refreshes the panel's stored stream info and buffer config. A failed request keeps the old
// record, so the texts can show the previous values.
void AudioSettingsTab::readRecords()
{
    m_pPanel->readStreamInfo();
    m_pPanel->readBufferConfig();
}

// The latency is (outputLatency + frames) * 1000 / sampleRate, with one decimal. For example, 64 +
// 128 frames at 48000 Hz give 192000 / 48000 = "4.0 ms". A zero rate would divide by zero, so it
// shows the placeholder instead.
String AudioSettingsTab::formatOutputLatency(const tStreamInfo& info)
{
    if (info.sampleRate == 0)
        return PanelRows::kPlaceholder;
    const float frames = static_cast<float>(info.outputLatency + info.frames);
    const float ms = frames * 1000.0f / static_cast<float>(info.sampleRate);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(ms));
    return String::fromAscii(text);
}

String AudioSettingsTab::stateName(u32 state)
{
    static const char16_t* const kNames[] = {u"Idle", u"Streaming", u"Panic"};
    // The state comes from the driver: one without a name shows as unknown.
    return state < 3 ? String(kNames[state]) : PanelRows::kPlaceholder;
}

// The frame count is taken before the read. If the new record has a different buffer size, the
// process buffer text is redrawn from the record just read, without a second request.
void AudioSettingsTab::updateSampleRateText(bool refresh)
{
    if (!isConnected())
    {
        showText(*m_pSampleRate, PanelRows::kPlaceholder);
        showText(*m_pLatency, PanelRows::kPlaceholder);
        return;
    }
    const u32 frames = m_pPanel->getStreamInfo().frames;
    if (refresh)
        readRecords();
    const tStreamInfo& info = m_pPanel->getStreamInfo();
    showText(*m_pSampleRate, format("%u Hz", info.sampleRate));
    showText(*m_pLatency, formatOutputLatency(info));
    if (info.frames != frames)
        updateProcessBufferText(false);
}

// The preset index is looked up in the list for the current sample rate. With no list or an index
// out of range, the old text stays and the latency is not recomputed.
void AudioSettingsTab::updateProcessBufferText(bool refresh)
{
    if (!isConnected())
    {
        showText(*m_pProcessBuffer, PanelRows::kPlaceholder);
        return;
    }
    if (refresh)
        readRecords();
    u32 count = 0;
    const u32* presets = getBufferSizePresets(m_pPanel->getStreamInfo().sampleRate, count);
    // The index is unsigned: a custom buffer (all bits set) is never below the count.
    const u32 index = m_pPanel->getBufferConfig().presetIndex;
    if (!presets || index >= count)
        return;
    showText(*m_pProcessBuffer, format("%u samples", presets[index]));
    updateLatencyText();
}

void AudioSettingsTab::updateUSBBufferText(bool refresh)
{
    if (!isConnected())
    {
        showText(*m_pUSBBuffer, PanelRows::kPlaceholder);
        return;
    }
    if (refresh)
        readRecords();
    showText(*m_pUSBBuffer, format("%u ms", m_pPanel->getBufferConfig().usbBufferMs));
    updateLatencyText();
}

// Each recompute also tells the panel through onConfigurationChanged.
void AudioSettingsTab::updateLatencyText()
{
    if (!isConnected())
    {
        showText(*m_pLatency, PanelRows::kPlaceholder);
        return;
    }
    showText(*m_pLatency, formatOutputLatency(m_pPanel->getStreamInfo()));
    m_pPanel->onConfigurationChanged();
}

// Each call asks the driver for its status. It does nothing while disconnected.
void AudioSettingsTab::updateProcessingState()
{
    if (!isConnected())
        return;
    m_pPanel->readStatus();
    showText(*m_pState, stateName(m_pPanel->getStatus().state));
}

// Works from the stored records; only the processing state is read anew. The process buffer and
// USB buffer updates each recompute the latency, so the panel is told twice.
void AudioSettingsTab::refresh()
{
    if (isConnected())
    {
        updateSampleRateText(false);
        updateProcessingState();
        updateProcessBufferText(false);
        updateUSBBufferText(false);
        return;
    }
    showText(*m_pSampleRate, PanelRows::kPlaceholder);
    showText(*m_pProcessBuffer, PanelRows::kPlaceholder);
    showText(*m_pUSBBuffer, PanelRows::kPlaceholder);
    showText(*m_pState, PanelRows::kPlaceholder);
    showText(*m_pLatency, PanelRows::kPlaceholder);
}

// The processing section's enabled flag serves as the stored state. A repeated call with the same
// value neither changes the sections nor refreshes them.
void AudioSettingsTab::setDeviceConnected(bool connected)
{
    if (m_pProcessing->hasFlags(eFlag_Enabled) == connected)
        return;
    m_pProcessing->setEnabled(connected);
    m_pDeviceMonitor->setEnabled(connected);
    refresh();
}

// The panel refuses this ok message while an error or the no-streaming message stands.
void AudioSettingsTab::onShow()
{
    if (isConnected())
        m_pPanel->showMessage(0, 0);
}

// The menu is cleared first, so opening it while disconnected shows it empty. It lists only the
// rates the client calls valid.
void AudioSettingsTab::fillSampleRateMenu()
{
    QX::QWL::MenuBar& menu = *m_pSampleRate->getMenu();
    menu.clear();
    if (!isConnected())
        return;
    for (u32 rate : {44100u, 48000u, 88200u, 96000u, 192000u})
    {
        if (AudioClient::isValidSampleRate(rate))
            menu.addItem(format("%u", rate), [this, rate] { onSampleRateChosen(rate); });
    }
}

void AudioSettingsTab::fillProcessBufferMenu()
{
    QX::QWL::MenuBar& menu = *m_pProcessBuffer->getMenu();
    menu.clear();
    if (!isConnected())
        return;
    // Reads the stream info first so that the offered presets match the current rate.
    m_pPanel->readStreamInfo();
    for (const ProcessBufferChoices::tChoice& choice :
         ProcessBufferChoices::offered(m_pPanel->getStreamInfo().sampleRate))
    {
        const u32 index = choice.presetIndex;
        menu.addItem(format("%u samples", choice.frames),
                     [this, index] { onProcessBufferChosen(index); });
    }
}

void AudioSettingsTab::fillUSBBufferMenu()
{
    QX::QWL::MenuBar& menu = *m_pUSBBuffer->getMenu();
    menu.clear();
    if (!isConnected())
        return;
    for (u32 ms = 1; ms <= 4; ++ms)
        menu.addItem(format("%u ms", ms), [this, ms] { onUSBBufferChosen(ms); });
}

// If the driver refuses the rate, nothing changes. Otherwise the texts are refreshed from a fresh
// read.
void AudioSettingsTab::onSampleRateChosen(u32 rate)
{
    if (!isConnected())
        return;
    if (m_pPanel->getClient()->setSampleRate(rate))
    {
        updateSampleRateText(true);
        m_pPanel->showMessage(0, 0);
    }
}

// Rereads the config and changes only the preset index, so the other fields, such as the USB
// buffer, keep the driver's current values.
bool AudioSettingsTab::onProcessBufferChosen(u32 presetIndex)
{
    if (!isConnected())
        return false;
    m_pPanel->readBufferConfig();
    tBufferConfig config = m_pPanel->getBufferConfig();
    config.presetIndex = presetIndex;
    if (!m_pPanel->getClient()->setBufferConfig(config))
        return false;
    updateProcessBufferText(true);
    m_pPanel->showMessage(0, 0);
    return true;
}

// After the driver takes the new USB buffer, the process buffer must hold at least one USB
// buffer's frames. For example, 4 ms at 48000 Hz needs 192 frames. A process buffer of 128 frames
// is replaced by the first offered preset of at least 192 frames.
void AudioSettingsTab::onUSBBufferChosen(u32 milliseconds)
{
    if (!isConnected())
        return;
    m_pPanel->readBufferConfig();
    tBufferConfig config = m_pPanel->getBufferConfig();
    config.usbBufferMs = milliseconds;
    if (!m_pPanel->getClient()->setBufferConfig(config))
        return;
    updateUSBBufferText(true);
    readRecords();
    const tStreamInfo& info = m_pPanel->getStreamInfo();
    const u32 needed = ProcessBufferChoices::neededFrames(m_pPanel->getBufferConfig().usbBufferMs,
                                                          info.sampleRate);
    if (info.frames >= needed)
    {
        m_pPanel->showMessage(0, 0);
        return;
    }
    // If no preset holds enough frames, or the driver refuses the one chosen, no message is shown.
    // On success, onProcessBufferChosen shows the ok message, and then information message 9
    // follows.
    const std::optional<u32> index = ProcessBufferChoices::firstHolding(info.sampleRate, needed);
    // The adaptation is reported only when the driver took the larger process buffer.
    if (index && onProcessBufferChosen(*index))
        m_pPanel->showMessage(2, 9);
}
