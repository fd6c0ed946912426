// The calling thread's capability sets, read and written with the raw system calls (the
// capability library is not needed for one bit).
#pragma once

#include <linux/capability.h>

namespace qxrt::detail
{
struct tCapabilitySets
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

bool readCapabilities(tCapabilitySets& sets);
bool writeCapabilities(tCapabilitySets& sets);
bool hasEffectiveCapability(int capability);
} // namespace qxrt::detail
