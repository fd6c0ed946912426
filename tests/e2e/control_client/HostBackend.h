// The driver host in a process of its own, on real time (see HostBackend.cpp).
#pragma once

#include "ScenarioBackend.h"

#include <HostProcess.h>

namespace controlclient
{
class HostBackend : public ScenarioBackend
{
public:
    HostBackend();
    ~HostBackend() override;

    bool start() override;
    bool unplug() override;
    bool plug() override;
    std::optional<hoste2e::tCapture> finish() override;
    bool virtualTime() const override { return false; }
    std::string diagnostics() override { return m_host.process().output(); }

private:
    std::string capturePath() const { return m_host.folder() + "/capture.wav"; }

    hosttest::HostProcess m_host{""}; // the host's own driver module, qorx4usb
};
} // namespace controlclient
