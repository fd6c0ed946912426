// The transports of this process, in the order they were added.
#pragma once

#include "win/DeviceTransport.h"

#include <memory>
#include <vector>

namespace qxwin::detail
{
std::vector<std::shared_ptr<DeviceTransport>> deviceTransports();
} // namespace qxwin::detail
