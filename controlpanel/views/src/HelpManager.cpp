// The control panel's help texts and the placement of its tooltip.
#include "cplviews/HelpManager.h"

#include "cplviews/TextWrap.h"

#include <algorithm>
#include <limits>

using QX::GP::s32;

// Fills the help-text table keyed by help id; ids 6 to 18 get no text here.
HelpManager::HelpManager()
{
    setHelpText(1, u"Sample Rate: Sets the sampling rate affecting all audio applications.");
    setHelpText(2, u"Process Buffer: Selects the ASIO buffer size in samples.");
    setHelpText(3, u"USB Buffer: Selects the computer's internal USB buffer size in ms. This "
                   u"setting also affects WDM or WASAPI streaming.");
    setHelpText(4, u"Processing State: Indicates the current streaming status of the interface.");
    setHelpText(5, u"Output Latency: Displays the output latency of audio applications in "
                   u"milliseconds.");
    setHelpText(19, u"USB I/O Errors: Counts errors, which occurred on the windows USB sub system "
                    u"level. Main reason for these errors is system overload.");
    setHelpText(20, u"ASIO Buffer Underruns: Counter is increased when the system was not able to "
                    u"process the audio buffer early enough.\nMain reason for these errors is "
                    u"high CPU load in the ASIO application or too many ongoing background "
                    u"tasks.");
    setHelpText(21, u"Reset: Resets the error counters for USB I/O and ASIO buffer underruns.");
    setHelpText(22, u"Number of Clients: Displays the number of driver clients connected to the "
                    u"interface.");
    setHelpText(23, u"USB Data errors: Counts errors, which occurred on the USB connection. "
                    u"Inferior or long cables as well as irradiation can be the source of "
                    u"connection errors on the USB bus.");
    setHelpText(24, u"Reset: Resets the error counter for USB connection errors.");
    setHelpText(25, u"Current Latency: Shows the maximum DPC latency detected in the last "
                    u"measuring cycle.");
    setHelpText(26, u"Maximum Latency: Shows highest DPC latency detected since the last reset "
                    u"respectively performance test start.");
    setHelpText(27, u"Reset: Resets all measured values.");
    setHelpText(28, u"Start / Stop: Starts and stops the system performance test. Note the "
                    u"performance test should only run temporarily as it affects the performance "
                    u"of your system.");
    setHelpText(29, u"Latency Graph: Shows the latency progression over time. Each bar represents "
                    u"the maximum latency measured in the corresponding second.");
    setHelpText(30, u"Driver Version: Indicates the currently installed driver version.");
    setHelpText(31, u"Firmware Version: Indicates the currently installed device firmware "
                    u"version.");
    setHelpText(32, u"Troubleshooting Guide: Opens a PDF providing further information on how to "
                    u"setup and optimize the settings of the sound card.");
}

HelpManager::~HelpManager() = default;

// Resetting only hides the help, which cancels any pending show and forgets the hovered widget.
void HelpManager::reset()
{
    hideHelp();
}

// Returns with nothing changed while help is disabled, when there is no tooltip label, or when the
// widget is null. A second call for the same widget while its show is still pending is ignored, so
// its delay is not restarted. Once the tooltip has been shown, a call for that widget runs again:
// it re-places the tooltip and restarts the tick count, while the tooltip stays drawn.
void HelpManager::showHelp(QX::QWL::Widget* hovered, const QX::GP::String& text)
{
    if (!m_bEnabled || !m_pToolTip || !hovered)
        return;
    if (m_bPending && hovered == m_pCurrent)
        return;
    m_pCurrent = hovered;
    QX::QWL::Label& label = *m_pToolTip;
    const QX::QWL::Rect& outer = label.getOuterMargin();
    // A help text wider than the label may be (its maximum width, the window's width) is shown
    // on several lines instead of cut off.
    s32 widest = std::numeric_limits<s32>::max();
    // A maximum width of 0 or less sets no limit. A positive right limit then caps the width, for
    // example at 800 - 4 - 4 = 792 for a limit of 800 and outer margins of 4.
    if (label.getMaxSize().x > 0)
        widest = label.getMaxSize().x;
    if (m_nRightLimit > 0)
        widest = std::min(widest, m_nRightLimit - outer.left - outer.right);
    // Text is wrapped only when its full width exceeds the limit; otherwise it is set unchanged.
    label.setText(label.getTextWidth(text) > widest ? wrapToWidth(label, text, widest) : text);
    const QX::QWL::Point origin = hovered->localToWindow(0, 0);
    // The tooltip starts three quarters of the way across the control. For example, a window x of
    // 100 and a width of 40 give 130 plus the left margin.
    QX::GP::s32 x = origin.x + hovered->getWidth() * 3 / 4 + outer.left;
    // The first choice puts the label's bottom edge, plus its bottom margin, just above the
    // control's window origin.
    QX::GP::s32 y = origin.y - label.getHeight() - outer.bottom;
    // No room above (the test asks room for the label's height twice): the tooltip goes below
    // the control, measured from the window point of the control's own position.
    if (y - label.getHeight() - outer.top < 0)
    {
        const QX::QWL::Point own = hovered->getPosition();
        y = hovered->localToWindow(own.x, own.y).y + hovered->getHeight() + outer.bottom;
    }
    // The right edge includes the outer right margin. For example, x 700, width 120 and margin 4
    // give 824; with a limit of 800, x moves left by 24 to 676.
    const QX::GP::s32 right = x + label.getWidth() + outer.right;
    if (m_nRightLimit > 0 && right > m_nRightLimit)
        x -= right - m_nRightLimit;
    label.setPosition(x, y);
    // Arms the delayed show. The label is placed now, but tick() only makes it visible later.
    m_bPending = true;
    m_nTicks = 0;
}

// Each call while a show is pending counts one tick. Once m_nTicks reaches m_nDelay, the tooltip
// is enabled and drawn, and counting stops. A delay of 0 or 1 shows it on the first tick.
void HelpManager::tick()
{
    if (!m_bPending)
        return;
    ++m_nTicks;
    if (m_nTicks >= m_nDelay)
    {
        m_pToolTip->setEnabled(true);
        m_pToolTip->setDrawn(true);
        m_bPending = false;
    }
}

// Cancels a pending show and hides the tooltip only if it is drawn. Clearing m_pCurrent makes the
// next showHelp for the same widget count as new rather than being ignored.
void HelpManager::hideHelp()
{
    m_bPending = false;
    if (m_pToolTip && m_pToolTip->hasFlags(QX::QWL::Widget::eFlag_Drawn))
    {
        m_pToolTip->setEnabled(false);
        m_pToolTip->setDrawn(false);
    }
    m_pCurrent = nullptr;
}
