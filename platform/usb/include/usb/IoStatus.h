#pragma once
// Completion states the controller reports for a request as a whole. The values are the kernel's
// status codes, so an owner that stands in for the kernel can hand them on unchanged.

#include <cstdint>

namespace QX::USB
{

constexpr int32_t kIoSuccess = 0;
constexpr int32_t kIoPending = 0x00000103;
constexpr int32_t kIoUnsuccessful = static_cast<int32_t>(0xC0000001u);
constexpr int32_t kIoInvalidParameter = static_cast<int32_t>(0xC000000Du);
constexpr int32_t kIoInsufficientResources = static_cast<int32_t>(0xC000009Au);
constexpr int32_t kIoDeviceNotConnected = static_cast<int32_t>(0xC000009Du);
constexpr int32_t kIoTimeout = static_cast<int32_t>(0xC00000B5u);
constexpr int32_t kIoCancelled = static_cast<int32_t>(0xC0000120u);
constexpr int32_t kIoInvalidDeviceState = static_cast<int32_t>(0xC0000184u);

} // namespace QX::USB
