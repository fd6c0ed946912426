/*
 * Implements the registry key and value calls over a Store backed by files. Handles are numbers in
 * a locked table that map to immutable tKey records: hive or classes root, path, 32-bit view and
 * access. The three predefined handles get a fresh record on each lookup. Each call opens a new
 * Store from the environment, maps the handle's path to a store path and turns the store's status
 * into a Windows error code. Classes-root keys read both hives' copies, the user's first. Store
 * file failures are kept per thread until takeRegistryFileProblem takes them.
 */
#include "registry/CaseFolding.h"
#include "registry/Store.h"

#include "win/FileErrors.h"
#include "win/Registry.h"
#include "win/RegistryFiles.h"
#include "win/TextConversion.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

using QX::Registry::ErrorCode;
using QX::Registry::Hive;
using QX::Registry::Store;
using QX::Registry::Value;
using QX::Registry::ValueType;

namespace
{
// What a key handle names: a key of one hive, or a key of the classes root (both hives' copies
// below "Software\Classes"), by its path as the caller sees it.
struct tKey
{
    bool classesRoot = false;
    // For a classes-root key, each call picks the hive, and this field is only the starting value.
    Hive hive = Hive::LocalMachine;
    std::u16string path; // names joined by "\", no leading or trailing separator
    // Set by KEY_WOW64_32KEY on any open along the way, and inherited by every key opened below
    // it.
    bool view32 = false;
    // The access asked for at open, without the view flags. Predefined handles have full access.
    REGSAM access = KEY_ALL_ACCESS;
};

struct tKeyTable
{
    std::mutex lock;
    // The records are shared_ptr, so a record already looked up stays usable after RegCloseKey
    // erases its entry.
    std::map<std::uintptr_t, std::shared_ptr<const tKey>> keys;
    // Handles count up from 0x1000 in steps of 4, so later opens do not hand out a closed handle's
    // value again.
    std::uintptr_t next = 0x1000;
};

tKeyTable& keyTable()
{
    static tKeyTable* instance = new tKeyTable; // lives until the process ends
    return *instance;
}

// A predefined handle yields a fresh root record with full access each time. Any other handle is
// looked up, and is null when unknown or closed.
std::shared_ptr<const tKey> keyOf(HKEY key)
{
    if (key == HKEY_LOCAL_MACHINE)
        return std::make_shared<tKey>(tKey{false, Hive::LocalMachine, {}, false, KEY_ALL_ACCESS});
    if (key == HKEY_CURRENT_USER)
        return std::make_shared<tKey>(tKey{false, Hive::CurrentUser, {}, false, KEY_ALL_ACCESS});
    if (key == HKEY_CLASSES_ROOT)
        return std::make_shared<tKey>(tKey{true, Hive::LocalMachine, {}, false, KEY_ALL_ACCESS});
    tKeyTable& t = keyTable();
    std::lock_guard guard(t.lock);
    const auto it = t.keys.find(reinterpret_cast<std::uintptr_t>(key));
    return it == t.keys.end() ? nullptr : it->second;
}

HKEY insertKey(tKey key)
{
    tKeyTable& t = keyTable();
    std::lock_guard guard(t.lock);
    const std::uintptr_t value = t.next;
    t.next += 4;
    t.keys.emplace(value, std::make_shared<const tKey>(std::move(key)));
    return reinterpret_cast<HKEY>(value);
}

std::vector<std::u16string> splitNames(std::u16string_view path)
{
    std::vector<std::u16string> names;
    std::size_t pos = 0;
    while (pos <= path.size())
    {
        std::size_t end = path.find(u'\\', pos);
        if (end == std::u16string_view::npos)
            end = path.size();
        if (end > pos)
            names.emplace_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    return names;
}

// Joins the first count names; a count past the end of the list is clipped.
std::u16string joinNames(const std::vector<std::u16string>& names, std::size_t count)
{
    std::u16string path;
    for (std::size_t i = 0; i < count && i < names.size(); ++i)
    {
        if (!path.empty())
            path += u'\\';
        path += names[i];
    }
    return path;
}

// Both parts go through splitNames, so a sub key with extra separators names the same key. A null
// sub key keeps the parent's path.
std::u16string joinPath(const std::u16string& parent, LPCWSTR subKey)
{
    std::vector<std::u16string> names = splitNames(parent);
    if (subKey)
    {
        for (auto& name : splitNames(subKey))
            names.push_back(std::move(name));
    }
    return joinNames(names, names.size());
}

// Where a key lies in the store: its hive and the path there.
std::u16string storePath(const tKey& key, Hive hive)
{
    std::vector<std::u16string> names = splitNames(key.path);
    if (key.classesRoot)
    {
        // Classes-root keys lie under Software\Classes of the chosen hive, and their 32-bit view
        // under its Wow6432Node. For example, CLSID\x with view32 becomes
        // Software\Classes\Wow6432Node\CLSID\x.
        std::u16string path = u"Software\\Classes";
        if (key.view32)
            path += u"\\Wow6432Node";
        return names.empty() ? path : path + u"\\" + joinNames(names, names.size());
    }
    // The 32-bit view of the machine's software keys.
    if (key.view32 && hive == Hive::LocalMachine && names.size() >= 2 &&
        QX::Registry::namesEqual(names[0], u"Software") &&
        !QX::Registry::namesEqual(names[1], u"Wow6432Node"))
        names.insert(names.begin() + 1, u"Wow6432Node");
    // For example, in the machine hive with view32, Software\Foo becomes Software\Wow6432Node\Foo.
    // A path with one name, one already naming Wow6432Node, or one in the user's hive is left as
    // it is.
    return joinNames(names, names.size());
}

// The store's account of the last failure of this thread's registry calls that came from a
// file of the store, until it is taken.
thread_local std::string t_fileProblem;

// Maps store codes to Windows codes. Any other code is a file problem: its message is kept for
// this thread and reported as a write or read failure, depending on writing. Only that branch
// touches t_fileProblem, so a later successful call leaves an earlier problem in place until it is
// taken.
LSTATUS statusOf(const QX::Registry::Status& status, bool writing)
{
    switch (status.code())
    {
    case ErrorCode::Ok:
        return ERROR_SUCCESS;
    case ErrorCode::KeyNotFound:
    case ErrorCode::ValueNotFound:
        return ERROR_FILE_NOT_FOUND;
    case ErrorCode::KeyHasSubkeys:
        return ERROR_ACCESS_DENIED;
    case ErrorCode::InvalidName:
        return ERROR_BADKEY;
    case ErrorCode::InvalidRequest:
        return ERROR_INVALID_PARAMETER;
    default:
        t_fileProblem = status.message();
        return writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
    }
}

// Every installed system has these keys; programs open them as parents without creating them.
void ensureBaseKeys(Store& store)
{
    static const struct
    {
        Hive hive;
        const char16_t* path;
    } baseKeys[] = {
        {Hive::LocalMachine, u"SOFTWARE\\Classes"},
        {Hive::LocalMachine, u"SOFTWARE\\Classes\\CLSID"},
        {Hive::LocalMachine, u"SYSTEM"},
        {Hive::CurrentUser, u"Software\\Classes"},
    };
    for (const auto& key : baseKeys)
    {
        // One that cannot be made is why the key the program asks for is missing: what kept it
        // is told as the registry's problem.
        if (!store.openKey(key.hive, key.path).ok())
        {
            // statusOf is called only to record a file problem; its result is dropped and the loop
            // goes on.
            if (const auto created = store.createKey(key.hive, key.path); !created.ok())
                statusOf(created.status(), true);
        }
    }
}

// Builds a new Store from the environment for each registry call. On failure the message is
// recorded, and the callers return ERROR_CANTOPEN.
bool openStore(std::unique_ptr<Store>& out)
{
    auto store = Store::fromEnvironment();
    if (!store.ok())
    {
        t_fileProblem = store.status().message();
        return false;
    }
    out = std::make_unique<Store>(std::move(store).value());
    // The base keys are ensured before any lookup, so a program that opens SOFTWARE\Classes finds
    // it.
    ensureBaseKeys(*out);
    return true;
}

// Ok when the key is in the hive, KeyNotFound when it is not, else why the hive cannot say.
QX::Registry::Status findKey(const Store& store, const tKey& key, Hive hive)
{
    return store.openKey(hive, storePath(key, hive));
}

// The hive a classes-root key is found in: the user's copy first. A user's hive that cannot be
// read answers for the whole view: what it holds would hide the machine's copy, so the machine's
// copy is no answer, and neither is "missing".
QX::Registry::Status findClassesCopy(const Store& store, const tKey& key, Hive& hive)
{
    QX::Registry::Status found;
    for (Hive candidate : {Hive::CurrentUser, Hive::LocalMachine})
    {
        found = findKey(store, key, candidate);
        // Only a missing key moves on to the machine's copy. For example, a missing user copy and
        // a present machine copy give Ok with hive LocalMachine. An unreadable user hive returns
        // its error, and the machine's copy is not tried.
        if (found.code() == ErrorCode::KeyNotFound)
            continue;
        if (found.ok())
            hive = candidate;
        return found;
    }
    // Both copies missing: the machine lookup's KeyNotFound, with hive left unchanged.
    return found;
}

// A null name reads as the empty name, the key's default value.
std::u16string wideName(LPCWSTR name)
{
    return name ? std::u16string(name) : std::u16string();
}

// A length of -1 converts up to and including the terminating zero, so the result then ends in a
// zero character. A failed conversion gives an empty string.
std::u16string ansiToWide(const char* text, int length)
{
    if (!text || length == 0)
        return {};
    const int needed = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    std::u16string out(static_cast<std::size_t>(needed > 0 ? needed : 0), u'\0');
    if (needed > 0)
        MultiByteToWideChar(CP_ACP, 0, text, length, out.data(), needed);
    return out;
}

// The shared body of RegOpenKeyExW and RegCreateKeyExW. It resolves the parent handle, joins the
// sub key and looks the key up, in both hives for the classes root. When the key is missing and
// create is set, it makes the key, then hands out a new handle. *result is cleared up front, so
// every failure leaves it null.
LSTATUS openOrCreate(HKEY parent, LPCWSTR subKey, REGSAM desired, PHKEY result, bool create,
                     LPDWORD disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    const auto base = keyOf(parent);
    if (!base)
        return ERROR_INVALID_HANDLE;
    std::unique_ptr<Store> store;
    if (!openStore(store))
        return ERROR_CANTOPEN;
    tKey key = *base;
    key.path = joinPath(base->path, subKey);
    // The 32-bit view carries down from the parent, and KEY_WOW64_64KEY cannot turn it off.
    key.view32 = base->view32 || (desired & KEY_WOW64_32KEY);
    // The view flags are stripped, so access holds only the rights checked later, such as
    // KEY_SET_VALUE.
    key.access = desired & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);

    Hive hive = key.hive;
    const QX::Registry::Status found =
        key.classesRoot ? findClassesCopy(*store, key, hive) : findKey(*store, key, key.hive);
    // A hive that cannot be read is no answer about the key: it is not "missing".
    if (!found.ok() && found.code() != ErrorCode::KeyNotFound)
        return statusOf(found, create);
    const bool exists = found.ok();

    if (!exists)
    {
        if (!create)
            return ERROR_FILE_NOT_FOUND;
        // A predefined root may get children without KEY_CREATE_SUB_KEY, while an opened parent
        // needs that right. Opening a key that exists checks no access.
        const bool predefined = parent == HKEY_LOCAL_MACHINE || parent == HKEY_CURRENT_USER ||
                                parent == HKEY_CLASSES_ROOT;
        if (!predefined && !(base->access & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        if (key.classesRoot)
        {
            // In the user's copy only when the user's copy of the parent exists.
            tKey parentKey = key;
            const auto names = splitNames(key.path);
            // The parent path is the key's path without its last name; for example, CLSID\{x}
            // gives CLSID. A top-level name gives an empty parent, which counts as missing from
            // the user's hive, so the key is made in the machine's.
            parentKey.path = joinNames(names, names.empty() ? 0 : names.size() - 1);
            const QX::Registry::Status userParent =
                parentKey.path.empty() ? QX::Registry::Status(ErrorCode::KeyNotFound, {})
                                       : findKey(*store, parentKey, Hive::CurrentUser);
            if (!userParent.ok() && userParent.code() != ErrorCode::KeyNotFound)
                return statusOf(userParent, true);
            // When the user's copy of the parent exists, the key goes there; otherwise it is made
            // in the machine's copy.
            hive = userParent.ok() ? Hive::CurrentUser : Hive::LocalMachine;
        }
        const auto created = store->createKey(hive, storePath(key, hive));
        if (!created.ok())
            return statusOf(created.status(), true);
    }
    // disposition is written only on success.
    if (disposition)
        *disposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = insertKey(std::move(key));
    return ERROR_SUCCESS;
}

// The store's hive that answers for a key's values (classes root: the copy found first); for the
// classes root also KeyNotFound, or why its hives cannot say.
QX::Registry::Status hiveForValues(const Store& store, const tKey& key, Hive& hive)
{
    // A plain key's own hive is used, without checking here that the key exists.
    if (!key.classesRoot)
    {
        hive = key.hive;
        return {};
    }
    return findClassesCopy(store, key, hive);
}

// Shared by both RegSetValueEx forms. A classes-root key writes into the copy found first, so a
// value set through it goes to the user's copy whenever that exists.
LSTATUS setValue(HKEY key, const std::u16string& name, DWORD type, const BYTE* data, DWORD dataSize)
{
    const auto target = keyOf(key);
    if (!target)
        return ERROR_INVALID_HANDLE;
    if (!(target->access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    // Null data with a size of zero sets an empty value.
    if (!data && dataSize > 0)
        return ERROR_INVALID_PARAMETER;
    std::unique_ptr<Store> store;
    if (!openStore(store))
        return ERROR_CANTOPEN;
    Hive hive;
    if (const auto found = hiveForValues(*store, *target, hive); !found.ok())
        return statusOf(found, true);
    std::vector<std::uint8_t> bytes(data, data + dataSize);
    // The Windows type number is cast straight to ValueType.
    const auto status = store->setValue(hive, storePath(*target, hive), name,
                                        Value(static_cast<ValueType>(type), std::move(bytes)));
    return statusOf(status, true);
}
} // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result)
{
    // options is not used.
    return openOrCreate(key, subKey, desired, result, false, nullptr);
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                        REGSAM desired, LPSECURITY_ATTRIBUTES securityAttributes, PHKEY result,
                        LPDWORD disposition)
{
    if (reserved != 0)
        return ERROR_INVALID_PARAMETER;
    return openOrCreate(key, subKey, desired, result, true, disposition);
}

// Closing a predefined root succeeds without touching the table. An unknown or already closed
// handle fails.
LSTATUS RegCloseKey(HKEY key)
{
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT)
        return ERROR_SUCCESS;
    tKeyTable& t = keyTable();
    std::lock_guard guard(t.lock);
    // Only the handle number stops working; records already taken through keyOf stay alive in
    // their shared pointers.
    return t.keys.erase(reinterpret_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS
                                                               : ERROR_INVALID_HANDLE;
}

// An empty sub key is refused. A classes-root key is deleted from the copy found first, the user's
// before the machine's. No access right is checked.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey)
{
    const auto base = keyOf(key);
    if (!base)
        return ERROR_INVALID_HANDLE;
    if (!subKey || !subKey[0])
        return ERROR_INVALID_PARAMETER;
    std::unique_ptr<Store> store;
    if (!openStore(store))
        return ERROR_CANTOPEN;
    tKey target = *base;
    target.path = joinPath(base->path, subKey);
    Hive hive = target.hive;
    if (const auto found = hiveForValues(*store, target, hive); !found.ok())
        return statusOf(found, true);
    return statusOf(store->deleteKey(hive, storePath(target, hive)), true);
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize)
{
    const auto target = keyOf(key);
    if (!target)
        return ERROR_INVALID_HANDLE;
    if (!(target->access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    // A buffer needs a size. A size with no buffer asks how many bytes the value holds.
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    std::unique_ptr<Store> store;
    if (!openStore(store))
        return ERROR_CANTOPEN;
    const std::u16string name = wideName(valueName);
    LSTATUS status = ERROR_FILE_NOT_FOUND;
    Value value;
    // The classes root reads the user's copy first, and reads the machine's only when the key or
    // value is missing there.
    const std::vector<Hive> hives = target->classesRoot
                                        ? std::vector<Hive>{Hive::CurrentUser, Hive::LocalMachine}
                                        : std::vector<Hive>{target->hive};
    for (Hive hive : hives)
    {
        auto found = store->getValue(hive, storePath(*target, hive), name);
        if (found.ok())
        {
            value = std::move(found).value();
            status = ERROR_SUCCESS;
            break;
        }
        status = statusOf(found.status(), false);
        // Any failure other than not-found stops the search, so an unreadable user hive hides the
        // machine's value.
        if (status != ERROR_FILE_NOT_FOUND)
            return status;
    }
    if (status != ERROR_SUCCESS)
        return status;
    const DWORD size = static_cast<DWORD>(value.data().size());
    if (type)
        *type = static_cast<DWORD>(value.type());
    if (data)
    {
        // A buffer that is too small gets ERROR_MORE_DATA, with *dataSize set to the needed size
        // and no bytes copied. For example, an 8-byte value and *dataSize 4 give 8.
        if (*dataSize < size)
        {
            *dataSize = size;
            return ERROR_MORE_DATA;
        }
        if (size > 0)
            std::memcpy(data, value.data().data(), size);
    }
    // Without a buffer, *dataSize receives the size and the call succeeds.
    if (dataSize)
        *dataSize = size;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD dataSize)
{
    if (reserved != 0)
        return ERROR_INVALID_PARAMETER;
    return setValue(key, wideName(valueName), type, data, dataSize);
}

// Converts the name from the ANSI code page and, for the string types, the data too, so string
// values are stored as wide text whose size counts wide bytes. For example, a 3-byte REG_SZ "ab"
// plus its zero is stored as 6 bytes. Other types are stored as given.
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD dataSize)
{
    if (reserved != 0)
        return ERROR_INVALID_PARAMETER;
    const std::u16string name = valueName ? ansiToWide(valueName, -1) : std::u16string();
    // The -1 conversion includes the terminating zero, which is dropped from the name here.
    const std::u16string trimmed =
        name.empty() || name.back() != u'\0' ? name : name.substr(0, name.size() - 1);
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)
    {
        const std::u16string text =
            ansiToWide(reinterpret_cast<const char*>(data), static_cast<int>(dataSize));
        return setValue(key, trimmed, type, reinterpret_cast<const BYTE*>(text.data()),
                        static_cast<DWORD>(text.size() * sizeof(char16_t)));
    }
    return setValue(key, trimmed, type, data, dataSize);
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName)
{
    const auto target = keyOf(key);
    if (!target)
        return ERROR_INVALID_HANDLE;
    if (!(target->access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    std::unique_ptr<Store> store;
    if (!openStore(store))
        return ERROR_CANTOPEN;
    Hive hive;
    if (const auto found = hiveForValues(*store, *target, hive); !found.ok())
        return statusOf(found, true);
    // Uses the same hive rule as setting, so through the classes root the value is removed from
    // the copy found first.
    return statusOf(store->deleteValue(hive, storePath(*target, hive), wideName(valueName)), true);
}

LSTATUS RegFlushKey(HKEY key)
{
    // Only checks that the handle is known; nothing is flushed here.
    return keyOf(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Lists the subkeys of every hive that holds the key and merges them without regard to case,
// keeping the user's spelling. The merged names are sorted and the one at index is returned. The
// list is rebuilt on every call, so changes between calls can shift the indexes.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved,
                      LPWSTR keyClass, LPDWORD keyClassSize, FILETIME* lastWriteTime)
{
    const auto target = keyOf(key);
    if (!target)
        return ERROR_INVALID_HANDLE;
    if (!(target->access & KEY_ENUMERATE_SUB_KEYS))
        return ERROR_ACCESS_DENIED;
    if (!name || !nameSize || reserved)
        return ERROR_INVALID_PARAMETER;
    std::unique_ptr<Store> store;
    if (!openStore(store))
        return ERROR_CANTOPEN;
    std::vector<std::u16string> names;
    const std::vector<Hive> hives = target->classesRoot
                                        ? std::vector<Hive>{Hive::CurrentUser, Hive::LocalMachine}
                                        : std::vector<Hive>{target->hive};
    bool found = false;
    for (Hive hive : hives)
    {
        auto listed = store->subkeyNames(hive, storePath(*target, hive));
        if (!listed.ok())
        {
            if (const LSTATUS failed = statusOf(listed.status(), false);
                failed != ERROR_FILE_NOT_FOUND)
                return failed;
            continue;
        }
        found = true;
        for (auto& listedName : listed.value())
        {
            const bool known = std::any_of(names.begin(), names.end(),
                                           [&](const std::u16string& seen)
                                           { return QX::Registry::namesEqual(seen, listedName); });
            if (!known)
                names.push_back(std::move(listedName));
        }
    }
    // A key missing from every hive gives ERROR_FILE_NOT_FOUND rather than an empty list.
    if (!found)
        return ERROR_FILE_NOT_FOUND;
    // Sorted by folded case, so the order ignores case and the hive each name came from.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::u16string& a, const std::u16string& b)
                     { return QX::Registry::foldCase(a) < QX::Registry::foldCase(b); });
    if (index >= names.size())
        return ERROR_NO_MORE_ITEMS;
    const std::u16string& result = names[index];
    // nameSize counts characters including the zero on input, and excluding it on output. For
    // example, "CLSID" needs 6 and returns 5. A buffer that is too small gets the count with the
    // zero.
    if (*nameSize < result.size() + 1)
    {
        *nameSize = static_cast<DWORD>(result.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::memcpy(name, result.c_str(), (result.size() + 1) * sizeof(char16_t));
    *nameSize = static_cast<DWORD>(result.size());
    // Keys carry no class here; an empty class is returned when there is room for it.
    if (keyClass && keyClassSize && *keyClassSize > 0)
    {
        keyClass[0] = u'\0';
        *keyClassSize = 0;
    }
    return ERROR_SUCCESS;
}

// Returns and clears this thread's recorded store problem. The result is empty when nothing has
// been recorded since the last take.
std::string qxwin::takeRegistryFileProblem()
{
    return std::exchange(t_fileProblem, std::string());
}
