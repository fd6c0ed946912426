// The driver's settings dialog: the control panel's views in a modal dialog of the widget
// toolkit, run on the host thread that asked for it. The views reach the kernel driver through
// the driver object's own client, so what is chosen in them takes effect at once.
#pragma once

#include "qx/qwl/Dialog.h"

#include <memory>

namespace AudioClient
{
class Device;
}
class ControlPanel;

class ASIOConfigDialog : public QX::QWL::Dialog
{
public:
    // client is the driver object's and is not owned.
    explicit ASIOConfigDialog(AudioClient::Device* client);
    // The root panel goes first (a running latency test with it), then the dialog.
    ~ASIOConfigDialog() override;

    // Builds the content and runs the dialog modally; returns once it is closed. False when the
    // dialog could not be made, so nothing was shown.
    bool run();
    std::shared_ptr<ControlPanel> createContent();
    // Opens on the Audio Settings tab whenever the window is created.
    bool handleEvent(int eventId, void* data) override;

private:
    // On the owner's window (the work area without one), keeping the size.
    void centreOnOwner();

    AudioClient::Device* m_pClient;
    std::shared_ptr<ControlPanel> m_pRootPanel;
};
