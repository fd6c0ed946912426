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

// The class entries as this registration writes them: a registration cut short leaves one of
// them missing or different, and is then written again rather than kept.
bool classEntriesAreCurrent(const tRegistration& registration, const std::u16string& classKey,
                            const std::u16string& serverKey, const std::u16string& modulePath)
{
    // Letter case counts: on this file system two spellings are two files.
    std::u16string registered;
    std::u16string description;
    std::u16string threadingModel;
    return readStringValue(HKEY_CLASSES_ROOT, serverKey, u"", kMaxModulePath, registered) &&
           registered == modulePath &&
           readStringValue(HKEY_CLASSES_ROOT, classKey, u"", kMaxModulePath, description) &&
           description == registration.description &&
           readStringValue(HKEY_CLASSES_ROOT, serverKey, u"ThreadingModel", kMaxModulePath,
                           threadingModel) &&
           threadingModel == registration.threadingModel;
}

// Removes the key tree {parent}\{name}, whose state was looked up: true when it is gone or was
// never there. A key that could not be looked up may be there still, and is no key removed.
bool removeTree(eKeyState state, HKEY root, const std::u16string& parent,
                const std::u16string& name)
{
    switch (state)
    {
    case eKeyState::ePresent:
        return deleteKeyTree(root, parent, name) == 0;
    case eKeyState::eMissing:
        return true;
    case eKeyState::eUnreadable:
        break;
    }
    return false;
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
    const eKeyState classState = keyState(HKEY_CLASSES_ROOT, classKey);
    if (classState == eKeyState::eUnreadable)
        return kRegistryWriteFailed;
    if (classState == eKeyState::ePresent)
    {
        classIsCurrent = classEntriesAreCurrent(registration, classKey, serverKey, modulePath);
        if (!classIsCurrent && deleteKeyTree(HKEY_CLASSES_ROOT, kClassesKey, clsidText) != 0)
            return kRegistryWriteFailed;
    }
    // Each step only when the one before it took: a host must not find the driver's key before
    // the class it names is complete.
    if (!classIsCurrent &&
        !(createKey(HKEY_CLASSES_ROOT, kClassesKey, clsidText) == 0 &&
          setStringValue(HKEY_CLASSES_ROOT, classKey, u"", registration.description) &&
          createKey(HKEY_CLASSES_ROOT, classKey, u"InprocServer32") == 0 &&
          setStringValue(HKEY_CLASSES_ROOT, serverKey, u"", modulePath) &&
          setStringValue(HKEY_CLASSES_ROOT, serverKey, u"ThreadingModel",
                         registration.threadingModel)))
        return kRegistryWriteFailed;

    const std::u16string driverKey = kAsioKey + u"\\" + registration.keyName;
    const eKeyState asioState = keyState(HKEY_LOCAL_MACHINE, kAsioKey);
    if (asioState == eKeyState::eUnreadable)
        return kRegistryWriteFailed;
    if (asioState == eKeyState::eMissing)
    {
        if (createKey(HKEY_LOCAL_MACHINE, kSoftwareKey, u"ASIO") != 0)
            return kRegistryWriteFailed;
    }
    else if (!removeTree(keyState(HKEY_LOCAL_MACHINE, driverKey), HKEY_LOCAL_MACHINE, kAsioKey,
                         registration.keyName))
    {
        return kRegistryWriteFailed;
    }
    if (createKey(HKEY_LOCAL_MACHINE, kAsioKey, registration.keyName) != 0 ||
        !setStringValue(HKEY_LOCAL_MACHINE, driverKey, u"CLSID", clsidText) ||
        !setStringValue(HKEY_LOCAL_MACHINE, driverKey, u"Description", registration.description))
        return kRegistryWriteFailed;
    return 0;
}

int unregisterServer(const tRegistration& registration)
{
    std::u16string modulePath;
    std::u16string clsidText;
    if (const int result = identify(registration, modulePath, clsidText))
        return result;
    const bool classRemoved =
        removeTree(keyState(HKEY_CLASSES_ROOT, kClassesKey + u"\\" + clsidText), HKEY_CLASSES_ROOT,
                   kClassesKey, clsidText);
    eKeyState driverState = keyState(HKEY_LOCAL_MACHINE, kAsioKey);
    if (driverState == eKeyState::ePresent)
        driverState = keyState(HKEY_LOCAL_MACHINE, kAsioKey + u"\\" + registration.keyName);
    const bool driverRemoved =
        removeTree(driverState, HKEY_LOCAL_MACHINE, kAsioKey, registration.keyName);
    return classRemoved && driverRemoved ? 0 : kRegistryWriteFailed;
}
