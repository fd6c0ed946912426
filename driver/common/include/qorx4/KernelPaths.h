// The instruction-set paths of the hot loops of the sample-format codecs and the mix. The best
// path the processor offers is chosen once, when the library is loaded, and used from then on;
// every path gives the same bytes as the scalar one. Tests and benchmarks may make another
// available path the active one, to check or measure it on this machine whatever was chosen.
#pragma once

#include <cstdint>

namespace KernelPaths
{
enum ePath : uint32_t
{
    PATH_SCALAR, // word by word, every target
    PATH_SSE2,   // x86-64 baseline: four words per register
    PATH_SSSE3,  // SSE2 with byte shuffles (pshufb) for the frame layouts
    PATH_AVX2,   // SSSE3's layouts eight words per register, where the processor has AVX2
};
inline constexpr uint32_t PATH_COUNT = 4;

// Built for this target and offered by this processor.
bool isAvailable(ePath path);
// The path picked when the library was loaded: the best available one.
ePath chosen();
ePath active();
// Makes an available path the active one; false, with nothing changed, for one that is not.
bool use(ePath path);
const char* name(ePath path);
} // namespace KernelPaths
