#include <qorx4/KernelPaths.h>

#include <atomic>

namespace KernelPaths
{
namespace
{
bool processorOffers(ePath path)
{
    switch (path)
    {
    case PATH_SCALAR:
        return true;
#if defined(__SSE2__)
    // Built only where SSE2 is part of the target; the SSSE3 and AVX2 paths are built with it
    // (the processor's AVX2 counts only where the system saves the wide registers, which the
    // check includes).
    case PATH_SSE2:
        return __builtin_cpu_supports("sse2");
    case PATH_SSSE3:
        return __builtin_cpu_supports("ssse3");
    case PATH_AVX2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("ssse3");
#endif
    default:
        return false;
    }
}

ePath best()
{
#if defined(__SSE2__)
    __builtin_cpu_init();
#endif
    for (uint32_t path = PATH_COUNT; path-- > 0;)
    {
        if (processorOffers(static_cast<ePath>(path)))
            return static_cast<ePath>(path);
    }
    return PATH_SCALAR;
}

// Read by every kernel call; written at load and by use().
const ePath g_chosen = best();
std::atomic<uint32_t> g_active{g_chosen};
} // namespace

bool isAvailable(ePath path)
{
    return path < PATH_COUNT && processorOffers(path);
}

ePath chosen()
{
    return g_chosen;
}

ePath active()
{
    return static_cast<ePath>(g_active.load(std::memory_order_relaxed));
}

bool use(ePath path)
{
    if (!isAvailable(path))
        return false;
    g_active.store(path, std::memory_order_relaxed);
    return true;
}

const char* name(ePath path)
{
    switch (path)
    {
    case PATH_SCALAR:
        return "scalar";
    case PATH_SSE2:
        return "SSE2";
    case PATH_SSSE3:
        return "SSSE3";
    case PATH_AVX2:
        return "AVX2";
    default:
        return "unknown";
    }
}
} // namespace KernelPaths
