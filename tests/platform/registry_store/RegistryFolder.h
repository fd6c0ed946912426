/*
 * Gives each test its own new temporary folder, under TMPDIR when it is set and non-empty and
 * under /tmp otherwise, and deletes the folder and everything in it afterwards. Tests reach the
 * folder through folder(). They open stores rooted there through store(), which builds a new Store
 * on every call. The static helpers read, overwrite and list files in the folder.
 */
#pragma once

#include "registry/Store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace QX::Registry::Testing
{

// Each test gets a fresh, empty registry folder of its own, removed afterwards.
class RegistryFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qxregistry-XXXXXX";
        // mkdtemp replaces the XXXXXX in place and creates the directory, so pattern must be
        // writable and then holds the real path; a null return fails SetUp.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }

    void TearDown() override
    {
        std::error_code ignored;
        // Errors are ignored so that a cleanup problem cannot fail a test that has already
        // finished.
        std::filesystem::remove_all(m_folder, ignored);
    }

    const std::filesystem::path& folder() const { return m_folder; }
    Store store() const { return Store(m_folder); }

    static std::string readFile(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static void writeFile(const std::filesystem::path& file, const std::string& text)
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }

    std::set<std::string> folderEntries() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder))
        {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

private:
    std::filesystem::path m_folder;
};

} // namespace QX::Registry::Testing
