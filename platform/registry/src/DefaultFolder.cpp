/*
 * Picks the registry folder from the environment: QX_REGISTRY_DIR first, then an absolute
 * XDG_DATA_HOME, then HOME, then the home folder in the account's password entry, failing only
 * when all of them yield nothing.
 */
#include "registry/Store.h"

#include <cstdlib>
#include <string>

#include <pwd.h>
#include <unistd.h>

namespace QX::Registry
{
namespace
{

// An unset variable and one set to the empty string both come back empty, so every check below
// treats them alike.
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

} // namespace

Result<std::filesystem::path> defaultRegistryFolder()
{
    const std::filesystem::path subfolder = std::filesystem::path("qorx4") / "registry";
    if (const std::string folder = environment("QX_REGISTRY_DIR"); !folder.empty())
    {
        // Used as it stands, relative or not, with no qorx4/registry appended.
        return std::filesystem::path(folder);
    }
    // Relative data folders are to be ignored, as the XDG base directory rules say.
    if (const std::string data = environment("XDG_DATA_HOME");
        !data.empty() && std::filesystem::path(data).is_absolute())
    {
        return std::filesystem::path(data) / subfolder;
    }
    std::string home = environment("HOME");
    if (home.empty())
    {
        if (const passwd* account = ::getpwuid(::getuid());
            account != nullptr && account->pw_dir != nullptr)
        {
            home = account->pw_dir;
        }
    }
    if (home.empty())
    {
        return Status(ErrorCode::InvalidRequest,
                      "no registry folder: QX_REGISTRY_DIR, XDG_DATA_HOME and HOME are unset");
    }
    // For example HOME=/home/u gives /home/u/.local/share/qorx4/registry.
    return std::filesystem::path(home) / ".local" / "share" / subfolder;
}

} // namespace QX::Registry
