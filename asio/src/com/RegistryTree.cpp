/*
 * Registry steps for the registration workers: looking a key up, creating a subkey, removing a key
 * tree, and writing or reading string values. Each function opens its own handles from a root key
 * and closes them before it returns, so no handle outlives a call. deleteKeyTree gathers the whole
 * tree through collectTree before it deletes anything.
 */
#include "RegistryTree.h"

#include "win/Errors.h"

#include <vector>

namespace
{
// Longest subkey name read while walking a tree, without its terminator.
constexpr DWORD kMaxKeyName = 360;

// An empty parent stands for the root itself: ("SOFTWARE", "ASIO") gives "SOFTWARE\ASIO".
std::u16string joinPath(const std::u16string& parent, const std::u16string& name)
{
    return parent.empty() ? name : parent + u"\\" + name;
}

// One opened key waiting to be deleted, with the parent handle and name it is deleted through.
struct tCollectedKey
{
    HKEY parent;
    std::u16string name;
    HKEY key;
};

// Opens {parent}\{name} and everything below it; each key is collected after its subkeys.
void collectTree(HKEY parent, const std::u16string& name, std::vector<tCollectedKey>& collected)
{
    HKEY key = nullptr;
    // A key that cannot be opened is not collected, so its parent still has a subkey and that
    // parent's deletion fails.
    if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    // Enumeration stops at the first failure, which is either the end of the subkeys or a name too
    // long for the buffer; nothing is deleted during the walk, so the indices stay stable.
    for (DWORD index = 0;; ++index)
    {
        char16_t child[kMaxKeyName + 1] = {};
        // In: the capacity including the terminator; out: the name's length without it.
        DWORD size = kMaxKeyName + 1;
        if (RegEnumKeyExW(key, index, child, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        collectTree(key, std::u16string(child, size), collected);
    }
    // Pushed after the recursion, so for A with child B the list is B, then A.
    collected.push_back({parent, name, key});
}
} // namespace

eKeyState keyState(HKEY root, const std::u16string& path)
{
    HKEY key = nullptr;
    const LSTATUS opened = RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key);
    if (opened == ERROR_SUCCESS)
    {
        RegCloseKey(key);
        return eKeyState::ePresent;
    }
    // Access denied, or any other error, reads as unreadable rather than missing.
    return opened == ERROR_FILE_NOT_FOUND ? eKeyState::eMissing : eKeyState::eUnreadable;
}

bool keyExists(HKEY root, const std::u16string& path)
{
    return keyState(root, path) == eKeyState::ePresent;
}

int createKey(HKEY root, const std::u16string& parent, const std::u16string& name)
{
    // A key that is already there counts as created, so repeated calls return 0.
    if (keyExists(root, joinPath(parent, name)))
        return 0;
    HKEY parentKey = nullptr;
    if (RegOpenKeyExW(root, parent.c_str(), 0, KEY_CREATE_SUB_KEY, &parentKey) != ERROR_SUCCESS)
        return -1;
    HKEY key = nullptr;
    const LSTATUS status =
        RegCreateKeyExW(parentKey, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS)
        RegCloseKey(key);
    RegCloseKey(parentKey);
    return status == ERROR_SUCCESS ? 0 : -1;
}

int deleteKeyTree(HKEY root, const std::u16string& parent, const std::u16string& name)
{
    HKEY parentKey = nullptr;
    if (RegOpenKeyExW(root, parent.c_str(), 0, KEY_ALL_ACCESS, &parentKey) != ERROR_SUCCESS)
        return -1;
    std::vector<tCollectedKey> collected;
    collectTree(parentKey, name, collected);
    // Deepest first: a key's own parent handle is still open when the key goes. A key that
    // stays (refused, or a subkey that could not be walked still below it) fails the whole.
    bool removed = !collected.empty();
    for (const tCollectedKey& entry : collected)
    {
        RegCloseKey(entry.key);
        // The deletion runs first, so one failure never stops the later keys from being tried.
        removed = RegDeleteKeyW(entry.parent, entry.name.c_str()) == ERROR_SUCCESS && removed;
    }
    RegCloseKey(parentKey);
    return removed ? 0 : -1;
}

bool setStringValue(HKEY root, const std::u16string& path, const std::u16string& valueName,
                    const std::u16string& text)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return false;
    // The byte count includes the terminator: "ASIO" is 5 characters with it, so 10 bytes.
    const DWORD size = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
    const LSTATUS status = RegSetValueExW(key, valueName.c_str(), 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(text.c_str()), size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

bool readStringValue(HKEY root, const std::u16string& path, const std::u16string& valueName,
                     std::size_t maxCharacters, std::u16string& text)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    std::vector<char16_t> buffer(maxCharacters + 1, u'\0');
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(char16_t));
    const LSTATUS status = RegQueryValueExW(key, valueName.c_str(), nullptr, &type,
                                            reinterpret_cast<LPBYTE>(buffer.data()), &size);
    RegCloseKey(key);
    // A value longer than the buffer fails the query, and any type other than REG_SZ is refused.
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return false;
    // size is in bytes and may include the stored terminator; cutting at the first null drops it.
    const std::u16string stored(buffer.data(), size / sizeof(char16_t));
    text = stored.substr(0, stored.find(u'\0'));
    return true;
}
