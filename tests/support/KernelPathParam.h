// Runs a parameterised suite once for every instruction-set path of the codec and mix kernels,
// with that path active, whatever the library chose at start; a path this processor lacks is
// skipped. The chosen path is active again after every test.
#pragma once

#include <qorx4/KernelPaths.h>

#include <gtest/gtest.h>

#include <string>

namespace qxtest
{
inline constexpr KernelPaths::ePath ALL_KERNEL_PATHS[] = {
    KernelPaths::PATH_SCALAR, KernelPaths::PATH_SSE2, KernelPaths::PATH_SSSE3,
    KernelPaths::PATH_AVX2};

// Makes a path active for its lifetime.
class PinnedKernelPath
{
public:
    explicit PinnedKernelPath(KernelPaths::ePath path) : m_bActive(KernelPaths::use(path)) {}
    ~PinnedKernelPath() { KernelPaths::use(KernelPaths::chosen()); }
    PinnedKernelPath(const PinnedKernelPath&) = delete;
    PinnedKernelPath& operator=(const PinnedKernelPath&) = delete;

    bool isActive() const { return m_bActive; }

private:
    bool m_bActive;
};

inline std::string kernelPathName(const ::testing::TestParamInfo<KernelPaths::ePath>& info)
{
    return KernelPaths::name(info.param);
}
} // namespace qxtest

// A suite's fixture pins its parameter's path in SetUp through this.
#define QX_PIN_KERNEL_PATH(path)                                                                   \
    m_pinnedPath.emplace(path);                                                                    \
    if (!m_pinnedPath->isActive())                                                                 \
    {                                                                                              \
        GTEST_SKIP() << "this processor has no " << KernelPaths::name(path) << " path";            \
    }
