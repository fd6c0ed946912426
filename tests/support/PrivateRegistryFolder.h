// A registry store of a test's own: a fresh folder that QX_REGISTRY_DIR names for the object's
// life. The variable is put back as it was, and the folder removed, when the object goes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace qxtest
{
class PrivateRegistryFolder
{
public:
    // The folder is made in $TMPDIR (else /tmp) and named after prefix.
    explicit PrivateRegistryFolder(const char* prefix)
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" +
                              prefix + "-XXXXXX";
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        m_path = pattern;
        if (const char* saved = std::getenv("QX_REGISTRY_DIR"))
            m_saved = saved;
        ::setenv("QX_REGISTRY_DIR", m_path.c_str(), 1);
    }
    ~PrivateRegistryFolder()
    {
        if (m_saved)
            ::setenv("QX_REGISTRY_DIR", m_saved->c_str(), 1);
        else
            ::unsetenv("QX_REGISTRY_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    PrivateRegistryFolder(const PrivateRegistryFolder&) = delete;
    PrivateRegistryFolder& operator=(const PrivateRegistryFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    std::optional<std::string> m_saved;
};
} // namespace qxtest
