// The control panel's root: its tree, tabs, About panel, polling and message arbitration.
#include "cplviews/ControlPanel.h"

#include "cplviews/AudioSettingsTab.h"
#include "cplviews/DiagnosticsTab.h"
#include "cplviews/InfoBar.h"
#include "cplviews/MessageRule.h"
#include "cplviews/ProductName.h"

#include "AudioClient/Device.h"

#include "qx/gp/FilePath.h"
#include "qx/gp/MessageBox.h"
#include "qx/gp/RegistryKey.h"
#include "qx/qwl/Pane.h"
#include "qx/uia/AppModule.h"
#include "qx/uia/WindowBase.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

using QX::GP::s32;
using QX::GP::String;
using QX::QWL::Bar;
using QX::QWL::Button;
using QX::QWL::Label;
using QX::QWL::Point;
using QX::QWL::Rect;

namespace
{
// The device model the style sheet knows the title by.
constexpr const char16_t* kDeviceModel = u"KA2";
constexpr const char16_t* kCopyrightNotice = u"Kelvane Audio 2 control panel";

// Lowers only characters below 0x80 through std::tolower and leaves every other character as it
// is, so "Settings" becomes "settings" while non-ASCII text passes through unchanged.
String lowerCase(const String& text)
{
    String out = text;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char16_t c)
                   { return c < 0x80 ? static_cast<char16_t>(std::tolower(c)) : c; });
    return out;
}

std::shared_ptr<Button> makeButton(const char16_t* text, const char* styleClass)
{
    auto button = std::make_shared<Button>();
    button->init(text, styleClass);
    return button;
}

std::shared_ptr<Label> makeLabel(const String& text, const char* styleClass)
{
    auto label = std::make_shared<Label>();
    label->init(text, styleClass);
    return label;
}
} // namespace

// The constructor takes a tBuildKey tag and builds nothing; create makes the shared object first
// and only then runs build, so the widget tree is put together once the panel is owned by a shared
// pointer.
std::shared_ptr<ControlPanel> ControlPanel::create(QX::UIA::WindowBase* owner,
                                                   AudioClient::Device* client)
{
    auto panel = std::make_shared<ControlPanel>(tBuildKey{}, owner, client);
    panel->build();
    return panel;
}

ControlPanel::ControlPanel(tBuildKey, QX::UIA::WindowBase* owner, AudioClient::Device* client)
    : m_pOwner(owner), m_pClient(client)
{
}

// The running latency test is stopped first, while the client may still be open, before anything
// else is taken apart.
ControlPanel::~ControlPanel()
{
    if (m_pDiagnosticsTab)
        m_pDiagnosticsTab->stopRunningTest();
    // The pane keeps a plain pointer to the help manager, which goes with this panel.
    removeHelpManagerFrom(getPane());
    // The info bar moves between the tab pages, so it is detached from whichever page holds it now
    // rather than from a fixed parent.
    if (m_pInfoBar)
    {
        if (const Ptr parent = m_pInfoBar->getParent())
            parent->removeChild(m_pInfoBar);
    }
}

// Clears the pane's help manager only when it is this panel's own, so a manager set by someone
// else is left alone; a null pane is ignored.
void ControlPanel::removeHelpManagerFrom(QX::QWL::Pane* pane)
{
    if (pane && pane->getHelpManager() == &m_helpManager)
        pane->setHelpManager(nullptr);
}

void ControlPanel::onShowingChanged(bool showing)
{
    Bar::onShowingChanged(showing);
    // A panel leaving its pane has its children detached first: the pane must not keep
    // calling a help manager whose panel may go before the pane does.
    if (!showing && getPane() && m_pHeaderPanel && !m_pHeaderPanel->getPane())
        removeHelpManagerFrom(getPane());
}

// The order matters: buildMainPanel creates the tabs and the info bar that updateStatus and
// setDeviceConnected use, and buildToolTip must run before its label is handed to the help
// manager. The forced updateStatus shows the not-connected message at once when no device is open.
// Child 1 of the root is the main panel (header 0, main 1, then the About panel and the tooltip),
// so it takes any spare room.
void ControlPanel::build()
{
    setOrientation(eOrientation_TopToBottom, "RootPanel");
    buildHeader();
    buildMainPanel();
    buildAboutPanel();
    buildToolTip();
    m_helpManager.m_pToolTip = m_pToolTip;
    m_helpManager.m_nDelay = 1;
    updateStatus(true);
    setFlexibleChild(1);
    startTimer(kPollTicks);
}

void ControlPanel::buildHeader()
{
    m_pHeaderPanel = std::make_shared<Bar>();
    m_pHeaderPanel->setOrientation(eOrientation_TopToBottom, nullptr);
    addChild(m_pHeaderPanel, u"HeaderPanel");
    auto title = std::make_shared<Bar>();
    title->setOrientation(eOrientation_RightToLeft, nullptr);
    m_pHeaderPanel->addChild(title, u"barTitleBackground");
    // The title bar runs right to left, so the About button added first sits at the right edge.
    m_pAboutButton = makeButton(u"About", nullptr);
    m_pAboutButton->setClickedHandler([this](const Button::tSignalData*) { showAbout(); });
    title->addChild(m_pAboutButton, u"btnAbout");
    // The title label gets no text here; only its device attribute is set, for the style sheet to
    // match.
    auto label = makeLabel(String(), nullptr);
    label->setAttribute("device", kDeviceModel);
    title->addChild(label, u"labelTitle");
}

void ControlPanel::buildMainPanel()
{
    m_pMainPanel = std::make_shared<Bar>();
    m_pMainPanel->setOrientation(eOrientation_LeftToRight, nullptr);
    addChild(m_pMainPanel, u"MainPanel");

    m_pButtonPanel = std::make_shared<Bar>();
    m_pButtonPanel->setOrientation(eOrientation_TopToBottom, nullptr);
    m_pButtonPanel->styleBreadthToContent();
    m_pMainPanel->addChild(m_pButtonPanel, u"ButtonPanel");
    m_pAudioSettingsButton = makeButton(u"Audio Settings", "ButtonPanelButton");
    m_pAudioSettingsButton->setAttribute("isTopButton", u"true");
    m_pAudioSettingsButton->setClickedHandler([this](const Button::tSignalData*)
                                              { selectTab(eTab_AudioSettings); });
    m_pButtonPanel->addChild(m_pAudioSettingsButton, u"btnAudioSettings");
    m_pDiagnosticsButton = makeButton(u"Diagnostics", "ButtonPanelButton");
    m_pDiagnosticsButton->setClickedHandler([this](const Button::tSignalData*)
                                            { selectTab(eTab_Diagnostics); });
    m_pButtonPanel->addChild(m_pDiagnosticsButton, u"btnDiagnostics");

    m_pTabPanel = std::make_shared<Bar>();
    m_pTabPanel->styleLengthToContent();
    m_pTabPanel->setOrientation(eOrientation_TopToBottom, nullptr);
    // The tab panel takes the width of its page, never the rest of a larger window: as the
    // main panel's flexible child it would be stretched and fit itself back on every pass, and a
    // maximised window would be laid out and repainted on every tick.
    m_pMainPanel->addChild(m_pTabPanel, u"TabPanel");
    // The stack's children are added in the order of the tab indices, since selectTab picks a page
    // by index into getChildren.
    m_pTabStack = std::make_shared<QX::QWL::Stack>();
    m_pTabStack->init(nullptr);
    m_pTabStack->setCurrentIndex(eTab_AudioSettings);
    m_pTabPanel->addChild(m_pTabStack, u"TabStack");

    m_pAudioSettingsTab = AudioSettingsTab::create();
    m_pAudioSettingsTab->styleLengthToContent();
    m_pAudioSettingsTab->setOrientation(eOrientation_TopToBottom, nullptr);
    m_pAudioSettingsTab->setPanel(this);
    m_pTabStack->addChild(m_pAudioSettingsTab, u"AudioSettingsTab");
    m_pDiagnosticsTab = DiagnosticsTab::create();
    m_pDiagnosticsTab->styleLengthToContent();
    m_pDiagnosticsTab->setOrientation(eOrientation_TopToBottom, nullptr);
    m_pDiagnosticsTab->setPanel(this);
    m_pTabStack->addChild(m_pDiagnosticsTab, u"DiagnosticsTab");

    // The info bar is created here but only attached to a page by selectTab.
    m_pInfoBar = InfoBar::create();
}

void ControlPanel::buildAboutPanel()
{
    // The About panel is a text-less button laid over the whole root with an explicit position;
    // hidden until showAbout, it closes on any click.
    m_pAboutPanel = makeButton(u"", nullptr);
    m_pAboutPanel->setExplicitPosition(true);
    m_pAboutPanel->setVisible(false);
    m_pAboutPanel->setClickedHandler([this](const Button::tSignalData*)
                                     { m_pAboutPanel->setVisible(false); });
    addChild(m_pAboutPanel, u"AboutPanel");

    m_pAboutBar = std::make_shared<Bar>();
    m_pAboutBar->setOrientation(eOrientation_LeftToRight, nullptr);
    // Disabled, so a click anywhere reaches the About panel and closes it.
    m_pAboutBar->setEnabled(false);
    m_pAboutPanel->addChild(m_pAboutBar, u"AboutBar");
    // The bar and its labels take the size of their texts, so the bar can be centred.
    m_pAboutBar->styleLengthToContent();
    auto labels = std::make_shared<Bar>();
    labels->styleLengthToContent();
    labels->setOrientation(eOrientation_TopToBottom, nullptr);
    m_pAboutBar->addChild(labels, u"AboutLabelBar");
    auto copyright = makeLabel(kCopyrightNotice, nullptr);
    copyright->setAutoSize(true);
    copyright->setEnabled(false);
    m_pAboutBar->addChild(copyright, u"AboutCopyright");
    m_pAboutVersionFirmware = makeLabel(String(), "VersionLabel");
    m_pAboutVersionFirmware->setAutoSize(true);
    labels->addChild(m_pAboutVersionFirmware, u"AboutVersionFirmware");
    m_pAboutSerial = makeLabel(String(), "VersionLabel");
    m_pAboutSerial->setAutoSize(true);
    labels->addChild(m_pAboutSerial, u"AboutSerial");
}

void ControlPanel::buildToolTip()
{
    // The tooltip is positioned by hand, not drawn until the help manager shows it, and raised
    // above its siblings so it draws over the About panel added before it.
    m_pToolTip = makeLabel(String(), "ToolTip");
    m_pToolTip->setExplicitPosition(true);
    m_pToolTip->setEnabled(false);
    m_pToolTip->setDrawn(false);
    m_pToolTip->setAutoSize(true);
    addChild(m_pToolTip, u"labelToolTip");
    m_pToolTip->raiseToTop();
}

// With no tab asked for, selectTab picks Audio Settings. For a requested tab, the stack is set and
// fitted to that page after a pane relayout before selectTab runs, so the first layout uses that
// page's size. The help manager is attached only here and removed again in the destructor or when
// the panel leaves its pane.
void ControlPanel::initialize()
{
    if (m_nInitialTab == eTab_None)
    {
        selectTab(eTab_AudioSettings);
    }
    else
    {
        m_pTabStack->setCurrentIndex(m_nInitialTab);
        if (QX::QWL::Pane* pane = getPane())
            pane->relayout();
        m_pTabStack->fitToCurrentChild();
        selectTab(m_nInitialTab);
    }
    m_pDiagnosticsTab->initialize();
    if (QX::QWL::Pane* pane = getPane())
        pane->setHelpManager(&m_helpManager);
    setDeviceConnected(isDeviceConnected());
    refreshFromDevice();
}

// Names are matched without regard to ASCII case; any other name leaves the previous choice in
// place, and eTab_None then falls back to Audio Settings.
void ControlPanel::setInitialTab(const String& name)
{
    const String lower = lowerCase(name);
    if (lower == u"settings")
        m_nInitialTab = eTab_AudioSettings;
    else if (lower == u"diagnostics")
        m_nInitialTab = eTab_Diagnostics;
}

// An index outside the stack's pages still sets the stack's index but attaches no info bar,
// selects neither button and calls no onShow. For a valid index the info bar is added to the
// chosen page, so it always shows inside the current page.
void ControlPanel::selectTab(s32 index)
{
    m_pTabStack->setCurrentIndex(index);
    const auto& pages = m_pTabStack->getChildren();
    if (index >= 0 && index < static_cast<s32>(pages.size()))
        pages[static_cast<size_t>(index)]->addChild(m_pInfoBar, u"barInfo");
    m_nCurrentTab = index;
    m_pAudioSettingsButton->setSelected(index == eTab_AudioSettings);
    m_pAudioSettingsTab->setDrawn(index == eTab_AudioSettings);
    m_pDiagnosticsButton->setSelected(index == eTab_Diagnostics);
    m_pDiagnosticsTab->setDrawn(index == eTab_Diagnostics);
    if (index == eTab_AudioSettings)
        m_pAudioSettingsTab->onShow();
    else if (index == eTab_Diagnostics)
        m_pDiagnosticsTab->onShow();
    applyStyle();
    requestLayout();
}

// Opening twice does nothing. The panel is sized to cover the whole root, and isSmall is "true"
// only while the Audio Settings tab is current.
void ControlPanel::showAbout()
{
    if (isAboutVisible())
        return;
    if (QX::QWL::Pane* pane = getPane())
        pane->closePopups();
    updateVersionText();
    m_pAboutPanel->setPosition(getPosition());
    m_pAboutPanel->setSize(getSize());
    m_pAboutPanel->setAttribute("isSmall",
                                m_nCurrentTab == eTab_AudioSettings ? u"true" : u"false");
    m_pAboutPanel->requestLayout();
    m_pAboutPanel->setVisible(true);
}

bool ControlPanel::isAboutVisible() const
{
    return m_pAboutPanel->isShown();
}

// A null client counts as disconnected.
bool ControlPanel::isDeviceConnected() const
{
    return m_pClient && m_pClient->isOpen();
}

// These three read into the panel's stored copies and leave them unchanged when there is no
// client.
void ControlPanel::readStreamInfo()
{
    if (m_pClient)
        m_pClient->getStreamInfo(&m_streamInfo);
}

void ControlPanel::readBufferConfig()
{
    if (m_pClient)
        m_pClient->getBufferConfig(&m_bufferConfig);
}

void ControlPanel::readStatus()
{
    if (m_pClient)
        m_pClient->getStatus(&m_status);
}

void ControlPanel::showOnInfoBar(s32 level, s32 id)
{
    m_pInfoBar->showDeviceStatus(level, id);
}

// The new message replaces the current one only when acceptsMessage allows the new level against
// the current level and id; otherwise nothing changes.
void ControlPanel::showMessage(s32 level, s32 id)
{
    if (!acceptsMessage(m_nLevel, m_nMsgId, level))
        return;
    m_nMsgId = id;
    m_nLevel = level;
    showOnInfoBar(level, id);
}

void ControlPanel::clearMessage()
{
    m_nLevel = 0;
    m_nMsgId = 0;
    showOnInfoBar(0, 0);
}

void ControlPanel::onConfigurationChanged()
{
    m_pDiagnosticsTab->onDeviceChanged(false);
}

// The registry key name is built from kProductName with every '/' removed, so "A/B" becomes "AB".
// A missing key or a missing InstallDir value shows one message box; a failure to open the
// document shows another.
void ControlPanel::openTroubleshootingGuide()
{
    String product = kProductName;
    product.erase(std::remove(product.begin(), product.end(), u'/'), product.end());
    QX::GP::RegistryKey key;
    String installDir;
    if (!key.open(u"Software\\Mirolan\\" + product + u" Driver",
                  QX::GP::RegistryKey::eOpen_LocalMachine) ||
        !key.getString("InstallDir", installDir))
    {
        QX::GP::showMessageBox(u"Troubleshoot.pdf could not be found.", QX::GP::eMessageButtons_OK,
                               QX::GP::eMessageAnswer_OK, QX::GP::eMessageIcon_None);
        return;
    }
    QX::GP::FilePath path;
    path.setDirectory(installDir + u"/Documentation/Troubleshooting", true);
    path.setFileName(u"Audio Interfaces Troubleshooting Guide.pdf", true);
    const QX::UIA::AppModule* module = QX::UIA::AppModule::getInstance();
    if (!module || !module->openDocument(path))
        QX::GP::showMessageBox(u"Error opening Troubleshoot.pdf.", QX::GP::eMessageButtons_OK,
                               QX::GP::eMessageAnswer_OK, QX::GP::eMessageIcon_None);
}

// While the About panel is open its version lines are rebuilt for the new device state; otherwise
// any open popups are closed.
void ControlPanel::setDeviceConnected(bool connected)
{
    m_pAudioSettingsTab->setDeviceConnected(connected);
    m_pDiagnosticsTab->setDeviceConnected(connected);
    if (isAboutVisible())
        updateVersionText();
    else if (QX::QWL::Pane* pane = getPane())
        pane->closePopups();
}

// When connected, a panic state shows the no-streaming message at level 1, once, not on every
// call. Any other state clears the message only right after connecting or when the no-streaming
// message is still up, so a diagnosis shown by the Diagnostics tab survives polling. When
// disconnected, the level 1, id 1 message is shown on the first poll after a drop, or whenever
// force is set. Only a change of connection reaches the tabs, and force is passed on as
// keepCounters, so the forced call from build keeps the counters while a reconnect found by
// polling resets them.
void ControlPanel::updateStatus(bool force)
{
    const bool connectedNow = isDeviceConnected();
    if (connectedNow)
    {
        readStatus();
        if (m_status.state == DRIVER_STATE_PANIC)
        {
            if (m_nMsgId != kNoStreamingMessageId)
            {
                m_nMsgId = kNoStreamingMessageId;
                m_nLevel = 1;
                showOnInfoBar(1, kNoStreamingMessageId);
            }
        }
        else if (!m_bConnected || m_nMsgId == kNoStreamingMessageId)
        {
            m_nLevel = 0;
            m_nMsgId = 0;
            showOnInfoBar(0, 0);
        }
    }
    else if (m_bConnected || force)
    {
        m_nMsgId = 1;
        m_nLevel = 1;
        showOnInfoBar(1, 1);
    }
    if (connectedNow != m_bConnected)
    {
        m_bConnected = connectedNow;
        setDeviceConnected(connectedNow);
        m_pDiagnosticsTab->onDeviceChanged(force);
    }
}

// The device is read into copies, and only a change in sample rate, stream frames, buffer frames
// or USB buffer milliseconds stores both structures and refreshes both tabs; otherwise the stored
// copies stay as they were.
void ControlPanel::refreshFromDevice()
{
    if (isDeviceConnected())
    {
        tStreamInfo info = m_streamInfo;
        tBufferConfig config = m_bufferConfig;
        m_pClient->getStreamInfo(&info);
        m_pClient->getBufferConfig(&config);
        if (info.sampleRate != m_streamInfo.sampleRate || info.frames != m_streamInfo.frames ||
            config.frames != m_bufferConfig.frames ||
            config.usbBufferMs != m_bufferConfig.usbBufferMs)
        {
            m_streamInfo = info;
            m_bufferConfig = config;
            m_pAudioSettingsTab->refresh();
            m_pDiagnosticsTab->refresh();
        }
    }
    updateStatus(false);
}

void ControlPanel::updateVersionText()
{
    std::string version;
    if (const QX::UIA::AppModule* module = QX::UIA::AppModule::getInstance())
        module->getFileVersion(version);
    else
        version = "?.??.???";
    String line1 = u"Version " + String::fromAscii(version);
    String line2 = u"(no device connected)";
    if (isDeviceConnected())
    {
        String driver;
        if (m_pClient->getDriverVersion(driver))
            line1 += u"   Driver: " + driver;
        char firmware[48];
        std::snprintf(firmware, sizeof firmware,
                      "Firmware: %d   Device: ", m_pClient->getDeviceInfo().revision & 0xFF);
        line2 = String::fromAscii(firmware) + m_pClient->getDeviceInfo().serialNumber;
    }
    for (const auto& [label, text] : {std::pair{m_pAboutVersionFirmware.get(), &line1},
                                      std::pair{m_pAboutSerial.get(), &line2}})
    {
        label->setText(*text);
        label->invalidate(0);
        label->adjustSizeToText();
    }
}

// Width adds the stack's width and outer margins, the tab panel's inner margins, the button
// panel's width and outer margins and the main panel's outer margins. For example, a stack 600
// wide with outer margins of 4, tab margins of 2 and a button panel 120 wide with no margins gives
// 4+600+4+2+2+120 = 732. Height adds the header in place of the button panel.
void ControlPanel::fitWindowToContent()
{
    if (!m_pOwner || !m_pOwner->getHandle())
        return;
    const Rect& stackOuter = m_pTabStack->getOuterMargin();
    const Rect& tabInner = m_pTabPanel->getMargin();
    const Rect& buttonsOuter = m_pButtonPanel->getOuterMargin();
    const Rect& mainOuter = m_pMainPanel->getOuterMargin();
    const Rect& headerOuter = m_pHeaderPanel->getOuterMargin();
    const s32 width = stackOuter.left + m_pTabStack->getWidth() + stackOuter.right + tabInner.left +
                      tabInner.right + buttonsOuter.left + m_pButtonPanel->getWidth() +
                      buttonsOuter.right + mainOuter.left + mainOuter.right;
    const s32 height = stackOuter.top + m_pTabStack->getHeight() + stackOuter.bottom +
                       tabInner.top + tabInner.bottom + headerOuter.top +
                       m_pHeaderPanel->getHeight() + headerOuter.bottom + mainOuter.top +
                       mainOuter.bottom;
    const Point wanted(width, height);
    const Point current = m_pOwner->getSize(true);
    // Nothing is resized when the size already matches or the window reports zero size, and the
    // help manager's right limit is only updated when a resize happens.
    if (wanted == current || current == Point(0, 0))
        return;
    m_pOwner->setSize(wanted, true);
    m_helpManager.m_nRightLimit = width;
}

// All polling is skipped while the panel is not drawn, but the timer is started again on every
// tick, so polling resumes once it is drawn.
void ControlPanel::onTimer()
{
    if (hasFlags(eFlag_Drawn))
    {
        m_helpManager.tick();
        refreshFromDevice();
        if (m_pAudioSettingsTab->hasFlags(eFlag_Drawn))
            m_pAudioSettingsTab->updateProcessingState();
        m_pDiagnosticsTab->poll();
    }
    startTimer(kPollTicks);
}

// The stack is fitted only when its current index names a real page.
void ControlPanel::onLayoutDone()
{
    Bar::onLayoutDone();
    const s32 current = m_pTabStack->getCurrentIndex();
    if (current >= 0 && current < static_cast<s32>(m_pTabStack->getChildren().size()))
    {
        m_pTabStack->fitToCurrentChild();
        fitWindowToContent();
    }
    if (isAboutVisible())
        centreAboutBar();
}

// The About bar is centred by padding the panel's margins. For a panel 800×600, a bar 300×100 and
// outer margins of 10 on each side: left 250, top 250, right 500−250−20 = 230, bottom 230. Left,
// margin, bar, margin and right then add up to 800.
void ControlPanel::centreAboutBar()
{
    m_pAboutPanel->setSize(getSize());
    const Point panel = m_pAboutPanel->getSize();
    const Point bar = m_pAboutBar->getSize();
    const Rect& barOuter = m_pAboutBar->getOuterMargin();
    const s32 left = (panel.x - bar.x) / 2;
    const s32 top = (panel.y - bar.y) / 2;
    const s32 right = (panel.x - bar.x) - left - barOuter.left - barOuter.right;
    const s32 bottom = (panel.y - bar.y) - top - barOuter.top - barOuter.bottom;
    m_pAboutPanel->setMargin(Rect(left, top, right, bottom));
    m_pAboutPanel->arrangeChildren(eDirection_LeftToRight, 0);
}
