#include "SimulatedDevice.h"

#include <usb/HostController.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
constexpr NTSTATUS kStatusDeviceAlreadyAttached = static_cast<NTSTATUS>(0xC0000038u);

std::u16string ascii(const char* text)
{
    std::u16string out;
    for (; *text != 0; ++text)
        out += static_cast<char16_t>(*text);
    return out;
}

// An instance id keeps to the characters an interface path can carry as one of its parts.
std::u16string instanceIdOf(const std::u16string& serialNumber)
{
    if (serialNumber.empty())
        return u"0000";
    std::u16string id;
    for (const char16_t c : serialNumber)
    {
        const bool plain = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'a' && c <= u'z') || c == u'_' || c == u'-' || c == u'.' ||
                           c == u'&';
        id += plain ? c : u'_';
    }
    return id;
}
} // namespace

SimulatedDevice::SimulatedDevice(km::LoadedDriver& driver, const tSettings& settings)
    : m_driver(driver)
{
    QX::SIM::AudioInterface::tSettings model;
    if (settings.serialNumber)
        model.descriptors.serialNumber = *settings.serialNumber;
    m_model = std::make_shared<QX::SIM::AudioInterface>(model);
    m_model->setClockDrift(settings.driftPpm);

    char hardwareId[64];
    std::snprintf(hardwareId, sizeof hardwareId, "USB\\VID_%04X&PID_%04X",
                  model.descriptors.vendorId, model.descriptors.productId);
    m_hardwareId = ascii(hardwareId);
    m_instanceId = instanceIdOf(model.descriptors.serialNumber);
}

SimulatedDevice::~SimulatedDevice()
{
    removeAll();
}

NTSTATUS SimulatedDevice::plug()
{
    if (m_present)
        return kStatusDeviceAlreadyAttached;
    auto generation = std::make_unique<tGeneration>();
    generation->bus = std::make_shared<km::UsbBus>();
    if (!generation->bus->controller().plugIn(m_model))
        return STATUS_DEVICE_DATA_ERROR;
    generation->node = std::make_unique<km::DeviceNode>(m_driver, m_hardwareId, m_instanceId);
    generation->node->setResource(generation->bus);
    const NTSTATUS status = generation->node->plugIn();
    if (!NT_SUCCESS(status))
    {
        generation->bus->controller().unplug();
        m_retired.push_back(std::move(generation));
        return status;
    }
    m_present = std::move(generation);
    return STATUS_SUCCESS;
}

bool SimulatedDevice::unplug()
{
    if (!m_present)
        return false;
    // The cable first: the bus fails what is under way, then the system notices.
    m_present->bus->controller().unplug();
    m_present->node->surpriseRemove();
    m_retired.push_back(std::move(m_present));
    return true;
}

std::vector<std::u16string> SimulatedDevice::interfacePaths() const
{
    return m_present ? m_present->node->interfacePaths() : std::vector<std::u16string>{};
}

void SimulatedDevice::removeAll()
{
    if (m_present)
    {
        // A handle's final close can trail its cleanup a little (it runs once its last request
        // is done), and an orderly removal waits for it.
        NTSTATUS status = m_present->node->remove();
        for (int attempt = 0; status == STATUS_UNSUCCESSFUL && attempt < 5000; ++attempt)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            status = m_present->node->remove();
        }
        if (!NT_SUCCESS(status))
        {
            m_present->bus->controller().unplug();
            m_present->node->surpriseRemove();
        }
        m_retired.push_back(std::move(m_present));
    }
    // Nodes before their buses: a bus goes once nothing uses it.
    for (auto& generation : m_retired)
        generation->node.reset();
    m_retired.clear();
}
