#include "Registration.h"

#include "RegistryTree.h"

#include "win/ComMemory.h"
#include "win/Libraries.h"

namespace
{
// The longest module path kept in the registry, in characters.
constexpr DWORD kMaxModulePath = 360;

const std::u16string kClassesKey = u"CLSID";
const std::u16string kSoftwareKey = u"SOFTWARE";
const std::u16string kAsioKey = u"SOFTWARE\\ASIO";

// Steps shared by both workers: the module's own file name and the identifier's text.
int identify(const tRegistration& registration, std::u16string& modulePath,
             std::u16string& clsidText)
{
    const HMODULE module = GetModuleHandleW(registration.modulePath.c_str());
    if (!module)
        return -101;
    char16_t path[kMaxModulePath] = {};
    const DWORD length = GetModuleFileNameW(module, path, kMaxModulePath);
    // A path that filled the buffer was cut short: keeping it would name another file.
    if (length == 0 || length >= kMaxModulePath)
        return -102;
    modulePath.assign(path, length);
    LPOLESTR text = nullptr;
    if (FAILED(StringFromCLSID(registration.clsid, &text)) || !text)
        return -103;
    clsidText = text;
    CoTaskMemFree(text);
    return 0;
}
} // namespace

int registerServer(const tRegistration& registration)
{
    std::u16string modulePath;
    std::u16string clsidText;
    if (const int result = identify(registration, modulePath, clsidText))
        return result;

    const std::u16string classKey = kClassesKey + u"\\" + clsidText;
    const std::u16string serverKey = classKey + u"\\InprocServer32";
    bool classIsCurrent = false;
    if (keyExists(HKEY_CLASSES_ROOT, classKey))
    {
        // Letter case counts: on this file system two spellings are two files.
        std::u16string registered;
        classIsCurrent =
            readStringValue(HKEY_CLASSES_ROOT, serverKey, u"", kMaxModulePath, registered) &&
            registered == modulePath;
        if (!classIsCurrent)
            deleteKeyTree(HKEY_CLASSES_ROOT, kClassesKey, clsidText);
    }
    if (!classIsCurrent)
    {
        if (createKey(HKEY_CLASSES_ROOT, kClassesKey, clsidText) == 0)
        {
            setStringValue(HKEY_CLASSES_ROOT, classKey, u"", registration.description);
            if (createKey(HKEY_CLASSES_ROOT, classKey, u"InprocServer32") == 0)
            {
                setStringValue(HKEY_CLASSES_ROOT, serverKey, u"", modulePath);
                setStringValue(HKEY_CLASSES_ROOT, serverKey, u"ThreadingModel",
                               registration.threadingModel);
            }
        }
    }

    if (!keyExists(HKEY_LOCAL_MACHINE, kAsioKey))
        createKey(HKEY_LOCAL_MACHINE, kSoftwareKey, u"ASIO");
    else if (keyExists(HKEY_LOCAL_MACHINE, kAsioKey + u"\\" + registration.keyName))
        deleteKeyTree(HKEY_LOCAL_MACHINE, kAsioKey, registration.keyName);
    if (createKey(HKEY_LOCAL_MACHINE, kAsioKey, registration.keyName) == 0)
    {
        const std::u16string driverKey = kAsioKey + u"\\" + registration.keyName;
        setStringValue(HKEY_LOCAL_MACHINE, driverKey, u"CLSID", clsidText);
        setStringValue(HKEY_LOCAL_MACHINE, driverKey, u"Description", registration.description);
    }
    return 0;
}

int unregisterServer(const tRegistration& registration)
{
    std::u16string modulePath;
    std::u16string clsidText;
    if (const int result = identify(registration, modulePath, clsidText))
        return result;
    if (keyExists(HKEY_CLASSES_ROOT, kClassesKey + u"\\" + clsidText))
        deleteKeyTree(HKEY_CLASSES_ROOT, kClassesKey, clsidText);
    if (keyExists(HKEY_LOCAL_MACHINE, kAsioKey) &&
        keyExists(HKEY_LOCAL_MACHINE, kAsioKey + u"\\" + registration.keyName))
        deleteKeyTree(HKEY_LOCAL_MACHINE, kAsioKey, registration.keyName);
    return 0;
}
