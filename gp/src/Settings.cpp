/*
 * Holds one process-wide settings provider behind a mutex. Replacing the provider shuts the old
 * one down first. When the provider cannot answer a read, the default text is returned instead,
 * decoded byte by byte as ASCII.
 */
#include "qx/gp/Settings.h"

#include <mutex>

namespace QX::GP
{
namespace
{
std::mutex g_providerLock;
std::unique_ptr<ISettingsProvider> g_provider;
} // namespace

void setSettingsProvider(std::unique_ptr<ISettingsProvider> provider)
{
    std::lock_guard<std::mutex> lock(g_providerLock);
    if (g_provider)
        g_provider->shutdown();
    g_provider = std::move(provider);
}

bool readSetting(const char* key, const char* defaultText, String& out, int type)
{
    std::lock_guard<std::mutex> lock(g_providerLock);
    if (g_provider && g_provider->read(key, out, type))
        return true;
    out = String::fromAscii(defaultText);
    return false;
}
} // namespace QX::GP
