/*
 * Turns each eBackend into the ScenarioBackend it stands for and into the name shown in test
 * names; the bool given to InProcessBackend selects the 32-bit caller.
 */
#include "HostBackend.h"
#include "InProcessBackend.h"

namespace controlclient
{
std::unique_ptr<ScenarioBackend> makeBackend(eBackend kind)
{
    switch (kind)
    {
    case eBackend::InProcess:
        return std::make_unique<InProcessBackend>(false);
    case eBackend::InProcess32Bit:
        return std::make_unique<InProcessBackend>(true);
    case eBackend::DriverHost:
        return std::make_unique<HostBackend>();
    }
    // Only a value outside the enumerators gets here; SetUp's ASSERT_TRUE stops on the null.
    return nullptr;
}

const char* backendName(eBackend kind)
{
    switch (kind)
    {
    case eBackend::InProcess:
        return "InProcess";
    case eBackend::InProcess32Bit:
        return "InProcess32BitCaller";
    case eBackend::DriverHost:
        return "DriverHost";
    }
    return "Unknown";
}
} // namespace controlclient
