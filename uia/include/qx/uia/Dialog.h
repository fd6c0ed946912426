// A window that runs modally: runModal blocks until the dialog ends, by endModal or by a close
// or cancel request that closeFlags allows.
#pragma once

#include "qx/uia/WindowBase.h"

namespace QX::UIA
{
class Dialog : public WindowBase
{
public:
    // closeFlags bits.
    static constexpr u32 CLOSE_BY_CLOSE_BOX = 0x1;
    static constexpr u32 CLOSE_BY_CANCEL = 0x2;

    Dialog();
    // Destroys the window first (nothing while no dialog runs), then the base.
    ~Dialog() override;

    // Makes an implementation and runs the dialog; true when it ran. False at once, making no
    // window, while another dialog of the layer runs, and when there is no owner window.
    bool runModal(const tCreateParams& params);
    // Ends the running dialog.
    void endModal();
    // EVENT_CLOSE_REQUEST and EVENT_CANCEL_REQUEST answered from closeFlags.
    bool handleEvent(int eventId, void* data) override;

    void setCloseFlags(u32 flags) { m_nCloseFlags = flags; }
    u32 getCloseFlags() const { return m_nCloseFlags; }
    s32 getResult() const { return m_nResult; }

protected:
    u32 m_nCloseFlags = CLOSE_BY_CLOSE_BOX | CLOSE_BY_CANCEL;
    s32 m_nResult = -1;
};
} // namespace QX::UIA
