// The loaded image (program or library) as the system's libraries see it: its instance handle
// and the full path of its file.
#pragma once

#include "qx/gp/FilePath.h"

#include "win/BaseTypes.h"

#include <string>

namespace QX::UIA
{
class OSModule
{
public:
    OSModule();
    virtual ~OSModule();
    OSModule(const OSModule&) = delete;
    OSModule& operator=(const OSModule&) = delete;

    // Whether the language comes from the foundation's "Locale" setting; no module of the
    // system takes it from there.
    virtual bool usesLocaleSetting() const;
    // The language code (UTF-8) for the localisation module; empty when none is set.
    virtual void getLocale(std::string& out, bool fromSetting);

    // Non-null: setInstance. Null: the module is detached (instance, flag and path cleared).
    void attachInstance(HINSTANCE instance);
    // Keeps the instance, hands it to the foundation's localisation and reads the image's path.
    void setInstance(HINSTANCE instance);

    HINSTANCE getInstanceHandle() const { return m_hInstance; }
    bool isAttached() const { return m_bAttached; }
    const QX::GP::FilePath& getModulePath() const { return m_modulePath; }

private:
    HINSTANCE m_hInstance = nullptr;
    bool m_bAttached = false;
    QX::GP::FilePath m_modulePath;
};
} // namespace QX::UIA
