#include "qx/uia/Dialog.h"

#include "qx/uia/Events.h"
#include "qx/uia/detail/DialogImplWin32.h"

#include "win/Dialogs.h"

namespace QX::UIA
{
Dialog::Dialog() = default;

Dialog::~Dialog()
{
    // A dialog still running would be left modal with nothing to close it: the implementation
    // ignores destroyWindow and, detached from this object, answers no close request. Its run
    // is ended first; the implementation goes when the modal loop has returned.
    endModal();
    destroyWindow();
}

bool Dialog::runModal(const tCreateParams& params)
{
    // A second dialog while one runs is refused before anything is made.
    if (m_pImpl || DETAIL::DialogImplWin32::isDialogRunning())
        return false;
    auto* impl = new DETAIL::DialogImplWin32(this);
    m_pImpl = impl;
    // This object may be gone on return (an auto-deleting dialog): nothing of it is touched.
    return impl->runModal(params);
}

void Dialog::endModal()
{
    if (m_pImpl && m_pImpl->getHandleWin32())
        EndDialog(m_pImpl->getHandleWin32(), 1);
}

bool Dialog::handleEvent(int eventId, void* data)
{
    if (eventId == EVENT_CLOSE_REQUEST || eventId == EVENT_CANCEL_REQUEST)
    {
        const u32 bit = eventId == EVENT_CLOSE_REQUEST ? CLOSE_BY_CLOSE_BOX : CLOSE_BY_CANCEL;
        if (data)
            *static_cast<bool*>(data) = (m_nCloseFlags & bit) != 0;
        return true;
    }
    return WindowBase::handleEvent(eventId, data);
}
} // namespace QX::UIA
