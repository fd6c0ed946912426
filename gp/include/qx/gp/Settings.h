// The settings-provider hook: an optional object that could supply settings texts by key.
#pragma once

#include "qx/gp/String.h"

#include <memory>

namespace QX::GP
{
class ISettingsProvider
{
public:
    virtual bool read(const char* key, String& out, int type) = 0;
    virtual void shutdown() = 0;
    virtual ~ISettingsProvider() = default;
};

// Installs a provider (null removes it); a provider replaced or removed is shut down first.
void setSettingsProvider(std::unique_ptr<ISettingsProvider> provider);

// Asks the provider; when there is none or it answers false, out becomes defaultText widened and
// the result is false.
bool readSetting(const char* key, const char* defaultText, String& out, int type);
} // namespace QX::GP
