#include "TestSignal.h"

namespace capturecheck
{
namespace
{
// A 64-bit mix with every input bit reaching every output bit.
std::uint64_t mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}
} // namespace

std::int32_t testSample(unsigned channel, std::uint64_t frame, unsigned bits)
{
    const std::uint64_t hash = mix((static_cast<std::uint64_t>(channel) << 48) ^ frame);
    // The top bits - 1 bits as a signed value: half of full scale.
    const auto value = static_cast<std::int64_t>(hash) >> (64 - (bits - 1));
    return value == 0 ? 1 : static_cast<std::int32_t>(value);
}
} // namespace capturecheck
