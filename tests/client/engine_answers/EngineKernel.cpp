/*
 * Keeps the streaming machine behind a private implementation so the header needs none of its
 * types; started() compares its start status with STATUS_SUCCESS, and identity() copies the
 * device's descriptor fields, bcdDevice as revision.
 */
#include "EngineKernel.h"

#include "StreamingMachine.h"

namespace enginetest
{
struct EngineKernel::tImpl
{
    streaming::StreamingMachine machine;
};

EngineKernel::EngineKernel() : m_impl(std::make_unique<tImpl>()) {}

EngineKernel::~EngineKernel() = default;

bool EngineKernel::started() const
{
    return m_impl->machine.startStatus == STATUS_SUCCESS;
}

tDeviceIdentity EngineKernel::identity() const
{
    const QX::SIM::tDescriptorLayout& layout = m_impl->machine.device->descriptors();
    return {layout.vendorId,     layout.productId, layout.bcdDevice,
            layout.manufacturer, layout.product,   layout.serialNumber};
}
} // namespace enginetest
