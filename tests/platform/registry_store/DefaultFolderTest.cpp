// Where the registry lives when no folder is given.
#include "registry/Store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace QX::Registry::Testing
{
namespace
{

// Sets or clears an environment variable for the life of the object.
class ScopedVariable
{
public:
    // The old value, if any, is saved before the new one is applied, so the destructor can put it
    // back. An unset variable is unset again.
    ScopedVariable(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
        {
            m_old = old;
        }
        apply(value);
    }
    ~ScopedVariable() { apply(m_old); }

private:
    // nullopt removes the variable. A value overwrites any current one, since setenv's third
    // argument is nonzero.
    void apply(const std::optional<std::string>& value)
    {
        if (value)
        {
            ::setenv(m_name, value->c_str(), 1);
        }
        else
        {
            ::unsetenv(m_name);
        }
    }

    // Only the pointer is kept, so the name must outlive the object; string literals are used
    // here.
    const char* m_name;
    std::optional<std::string> m_old;
};

struct FolderCase
{
    const char* label;
    std::optional<std::string> registryDir;
    std::optional<std::string> dataHome;
    std::optional<std::string> home;
    std::string expected;
};

TEST(DefaultFolder, FollowsTheEnvironmentInOrder)
{
    // QX_REGISTRY_DIR is used as given. Otherwise XDG_DATA_HOME is used with the registry
    // subfolder added, then HOME under .local/share. An empty QX_REGISTRY_DIR and a relative
    // XDG_DATA_HOME are skipped as if unset.
    const std::vector<FolderCase> cases = {
        {"registry folder wins", "/r/dir", "/data", "/home/u", "/r/dir"},
        {"data home next", std::nullopt, "/data", "/home/u", "/data/qorx4/registry"},
        {"empty registry folder is unset", "", "/data", "/home/u", "/data/qorx4/registry"},
        {"home last", std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share/qorx4/registry"},
        {"relative data home is ignored", std::nullopt, "rel/data", "/home/u",
         "/home/u/.local/share/qorx4/registry"},
    };
    for (const FolderCase& entry : cases)
    {
        SCOPED_TRACE(entry.label);
        // The variables are scoped to one loop pass, so each case's environment is restored before
        // the next case sets its own.
        const ScopedVariable registryDir("QX_REGISTRY_DIR", entry.registryDir);
        const ScopedVariable dataHome("XDG_DATA_HOME", entry.dataHome);
        const ScopedVariable home("HOME", entry.home);
        const Result<std::filesystem::path> folder = defaultRegistryFolder();
        ASSERT_TRUE(folder.ok()) << folder.status().message();
        EXPECT_EQ(folder.value(), std::filesystem::path(entry.expected));

        // fromEnvironment must settle on the same folder as defaultRegistryFolder.
        const Result<Store> store = Store::fromEnvironment();
        ASSERT_TRUE(store.ok());
        EXPECT_EQ(store.value().folder(), std::filesystem::path(entry.expected));
    }
}

} // namespace
} // namespace QX::Registry::Testing
