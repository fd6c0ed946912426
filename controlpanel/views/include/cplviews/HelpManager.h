// HelpManager: the control panel's tooltips. The pane asks it to show the help text of the
// hovered control (or to hide it); the tooltip label is placed beside the control at once and
// shown by the panel's timer after the delay, so a tooltip appears only once the mouse rests.
#pragma once

#include "qx/qwl/HelpManager.h"
#include "qx/qwl/Label.h"

#include <memory>

class HelpManager : public QX::QWL::HelpManager
{
public:
    // Fills the table of help texts.
    HelpManager();
    ~HelpManager() override;

    void reset() override;
    void showHelp(QX::QWL::Widget* hovered, const QX::GP::String& text) override;
    void hideHelp() override;
    // One period of the panel's timer.
    void tick();

    // Set by the ControlPanel and the program that shows it.
    std::shared_ptr<QX::QWL::Label> m_pToolTip;
    // Timer periods of the panel before a pending tooltip shows.
    QX::GP::u32 m_nDelay = 0;
    // The largest x the tooltip's right edge may reach; 0: none.
    QX::GP::s32 m_nRightLimit = 0;
    bool m_bEnabled = true;

    QX::QWL::Widget* getCurrentWidget() const { return m_pCurrent; }
    bool isPending() const { return m_bPending; }

private:
    QX::QWL::Widget* m_pCurrent = nullptr;
    bool m_bPending = false;
    QX::GP::u32 m_nTicks = 0;
};
