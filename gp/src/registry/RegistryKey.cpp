/*
 * Wraps a registry key opened under HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE. It holds either one
 * handle or a merged set of up to three read-only handles, which reads search in order. Every
 * public method takes the process-wide registry lock through RegistryLockGuard, and most of them
 * fail when the guard does not own it, that is when the lock was never created; the Locked helpers
 * expect the caller to hold it. openLocked fills the path fields and handles, queryValue reads
 * through keysToRead, and closeLocked returns every member to its start value, so a failed open
 * leaves the object as if newly made.
 */
#include "qx/gp/RegistryKey.h"

#include "qx/gp/ComState.h"
#include "qx/gp/RegistryLock.h"

#include "win/FileErrors.h"
#include "win/Handles.h"
#include "win/SystemInfo.h"

#include <vector>

namespace QX::GP
{
namespace
{
// True only when the query succeeds and reports a 32-bit process on a 64-bit system; only then is
// the 32-bit view of HKEY_LOCAL_MACHINE opened separately.
bool isWow64()
{
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// 8-bit value names are widened byte by byte.
String wideName(const char* name)
{
    return String::fromAscii(name ? name : "");
}

// Returns nullptr on any failure, so callers test the handle rather than an error code.
HKEY openKey(HKEY root, const String& path, REGSAM access)
{
    HKEY key = nullptr;
    return RegOpenKeyExW(root, path.c_str(), 0, access, &key) == ERROR_SUCCESS ? key : nullptr;
}

HKEY createKey(HKEY root, const String& path, REGSAM access)
{
    HKEY key = nullptr;
    return RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                           &key, nullptr) == ERROR_SUCCESS
               ? key
               : nullptr;
}
} // namespace

RegistryKey::RegistryKey() = default;

RegistryKey::~RegistryKey()
{
    DETAIL::RegistryLockGuard guard;
    closeLocked();
}

void RegistryKey::close()
{
    DETAIL::RegistryLockGuard guard;
    closeLocked();
}

void RegistryKey::closeLocked()
{
    // In merged mode m_hKey is a copy of one of the merged handles, so only the array is closed;
    // closing m_hKey as well would close that handle twice.
    const bool merged = m_arrMergedKeys[0] || m_arrMergedKeys[1] || m_arrMergedKeys[2];
    if (merged)
    {
        for (HKEY& key : m_arrMergedKeys)
        {
            if (key)
                RegCloseKey(key);
            key = nullptr;
        }
    }
    else if (m_hKey)
    {
        // A single handle is flushed before it is closed; merged handles are read-only and are
        // only closed.
        RegFlushKey(m_hKey);
        RegCloseKey(m_hKey);
    }
    // Every member back to its start value, one by one.
    m_hKey = nullptr;
    m_hRoot = nullptr;
    m_strKeyPath.clear();
    m_strParentPath.clear();
    m_strLeafName.clear();
    m_pElevatedWriter = nullptr;
    m_nFlags = 0;
    m_nView = eView_None;
    m_bUseElevation = false;
    m_bElevationConnected = false;
}

bool RegistryKey::open(const String& subKey, u32 flags)
{
    DETAIL::RegistryLockGuard guard;
    if (!guard.owns())
        return false;
    return openLocked(subKey, flags);
}

bool RegistryKey::openLocked(const String& subKey, u32 flags)
{
    closeLocked();
    // A process that is already elevated opens the key itself, so the elevation flag is dropped
    // before it is stored.
    if (DETAIL::isProcessElevated())
        flags &= ~static_cast<u32>(eOpen_Elevated);
    m_nFlags = flags;
    m_strKeyPath = subKey;
    // Example: "Soft\\App\\Opts" gives parent "Soft\\App" and leaf "Opts". A path with no
    // backslash gives an empty parent and the whole path as leaf.
    const std::size_t last = subKey.rfind(u'\\');
    m_strParentPath = last == String::npos ? String() : String(subKey.substr(0, last));
    m_strLeafName = last == String::npos ? subKey : String(subKey.substr(last + 1));

    // Merged reading needs both flags. Write and create flags are then ignored, and every handle
    // is opened with KEY_READ only.
    if ((flags & eOpen_Read) && (flags & eOpen_MergedRead))
    {
        if (!(flags & eOpen_MergedWithoutUser))
            m_arrMergedKeys[0] = openKey(HKEY_CURRENT_USER, subKey, KEY_READ | KEY_WOW64_64KEY);
        m_arrMergedKeys[1] = openKey(HKEY_LOCAL_MACHINE, subKey, KEY_READ | KEY_WOW64_64KEY);
        if (isWow64())
            m_arrMergedKeys[2] = openKey(HKEY_LOCAL_MACHINE, subKey, KEY_READ | KEY_WOW64_32KEY);
        // The roots are listed in the same order as the merged slots. The first slot that opened
        // becomes m_hKey and its index is stored as m_nView, so the current user wins over the
        // machine keys.
        const HKEY roots[3] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE};
        for (int i = 0; i < 3; ++i)
        {
            if (m_arrMergedKeys[i])
            {
                m_hKey = m_arrMergedKeys[i];
                m_hRoot = roots[i];
                m_nView = i;
                return true;
            }
        }
        // None of the keys exists, so the object is reset and the open fails.
        closeLocked();
        return false;
    }

    // Create means full access, write means read and write, and anything else reads only.
    const REGSAM access = (flags & eOpen_Create)  ? KEY_ALL_ACCESS
                          : (flags & eOpen_Write) ? (KEY_READ | KEY_WRITE)
                                                  : KEY_READ;
    if (flags & eOpen_CurrentUser)
    {
        m_hRoot = HKEY_CURRENT_USER;
        m_nView = eView_CurrentUser;
        m_hKey = openKey(HKEY_CURRENT_USER, subKey, access | KEY_WOW64_64KEY);
    }
    else if (flags & eOpen_LocalMachine)
    {
        m_hRoot = HKEY_LOCAL_MACHINE;
        m_nView = eView_LocalMachine64;
        if (flags & eOpen_Elevated)
        {
            // The elevated writer is not available: on Windows Vista and later the open fails,
            // before it the key is opened directly.
            m_bUseElevation = true;
            if (!DETAIL::isWindowsOlderThanVista())
            {
                closeLocked();
                return false;
            }
            m_bUseElevation = false;
        }
        // On a system without WOW64 no key is opened here, so the open fails, with or without
        // eOpen_Create.
        if (flags & eOpen_32BitView)
        {
            if (isWow64())
            {
                m_nView = eView_LocalMachine32;
                m_hKey = openKey(HKEY_LOCAL_MACHINE, subKey, access | KEY_WOW64_32KEY);
            }
        }
        else
        {
            m_hKey = openKey(HKEY_LOCAL_MACHINE, subKey, access | KEY_WOW64_64KEY);
        }
    }
    else
    {
        // Neither root flag is set, so there is no hive to open.
        closeLocked();
        return false;
    }

    // The key is created only when opening failed and eOpen_Create is set.
    if (!m_hKey)
    {
        if (!(flags & eOpen_Create))
        {
            closeLocked();
            return false;
        }
        if (flags & eOpen_CurrentUser)
        {
            m_hKey = createKey(HKEY_CURRENT_USER, subKey, KEY_ALL_ACCESS);
        }
        else if (flags & eOpen_32BitView)
        {
            if (isWow64())
            {
                m_nView = eView_LocalMachine32;
                m_hKey = createKey(HKEY_LOCAL_MACHINE, subKey, KEY_ALL_ACCESS | KEY_WOW64_32KEY);
            }
        }
        else
        {
            m_hKey = createKey(HKEY_LOCAL_MACHINE, subKey, KEY_ALL_ACCESS | KEY_WOW64_64KEY);
        }
        if (!m_hKey)
        {
            closeLocked();
            return false;
        }
    }
    return true;
}

// Returns the merged handles in slot order, skipping those that did not open, or else the single
// handle. An unopened object yields an empty list.
std::vector<HKEY> RegistryKey::keysToRead() const
{
    std::vector<HKEY> keys;
    if (m_arrMergedKeys[0] || m_arrMergedKeys[1] || m_arrMergedKeys[2])
    {
        for (HKEY key : m_arrMergedKeys)
        {
            if (key)
                keys.push_back(key);
        }
    }
    else if (m_hKey)
    {
        keys.push_back(m_hKey);
    }
    return keys;
}

// Tries each readable key in order and returns at the first one holding the value with one of the
// wanted types. A key whose value is missing, of another type or unreadable is passed over. The
// first query asks only for type and size; the second reads into a buffer of that size.
bool RegistryKey::queryValue(const String& name, std::initializer_list<DWORD> types,
                             std::u16string& text, DWORD& number, DWORD& type)
{
    for (HKEY key : keysToRead())
    {
        DWORD size = 0;
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            continue;
        bool wanted = false;
        for (DWORD candidate : types)
            wanted = wanted || candidate == type;
        if (!wanted)
            continue;
        std::vector<BYTE> bytes(size);
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, bytes.data(), &size) !=
            ERROR_SUCCESS)
            continue;
        bytes.resize(size);
        // A REG_DWORD must be exactly four bytes. They are joined little-endian into number, e.g.
        // bytes 01 02 00 00 give 0x201.
        if (type == REG_DWORD)
        {
            if (size != 4)
                continue;
            number = static_cast<DWORD>(bytes[0]) | (static_cast<DWORD>(bytes[1]) << 8) |
                     (static_cast<DWORD>(bytes[2]) << 16) | (static_cast<DWORD>(bytes[3]) << 24);
            text.clear();
            return true;
        }
        text.clear();
        // String data is decoded as little-endian UTF-16 up to the first NUL, so a REG_MULTI_SZ
        // yields only its first string. number gets the byte size: "ab" stored with its terminator
        // gives text "ab" and number 6.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        {
            const char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
            if (c == 0)
                break;
            text += c;
        }
        number = static_cast<DWORD>(size);
        return true;
    }
    return false;
}

bool RegistryKey::hasValue(const String& name)
{
    DETAIL::RegistryLockGuard guard;
    if (!guard.owns())
        return false;
    std::u16string text;
    DWORD number = 0, type = 0;
    if (!queryValue(name, {REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_MULTI_SZ}, text, number, type))
        return false;
    // A DWORD always counts as present; a string type counts only with a nonzero byte size.
    return type == REG_DWORD || number > 0;
}

bool RegistryKey::getBool(const char* name, bool& out)
{
    DETAIL::RegistryLockGuard guard;
    if (!guard.owns())
        return false;
    std::u16string text;
    DWORD number = 0, type = 0;
    if (!queryValue(wideName(name), {REG_DWORD}, text, number, type))
        return false;
    // Any nonzero DWORD reads as true.
    out = number != 0;
    return true;
}

bool RegistryKey::getString(const char* name, String& out)
{
    DETAIL::RegistryLockGuard guard;
    if (!guard.owns())
        return false;
    std::u16string text;
    DWORD number = 0, type = 0;
    if (!queryValue(wideName(name), {REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ}, text, number, type))
        return false;
    out = text;
    return true;
}

bool RegistryKey::setBool(const char* name, bool value)
{
    DETAIL::RegistryLockGuard guard;
    if (!guard.owns() || !m_hKey)
        return false;
    // The DWORD 1 or 0 laid out as four little-endian bytes.
    const BYTE data[4] = {static_cast<BYTE>(value ? 1 : 0), 0, 0, 0};
    // A null name becomes the empty name, which the registry uses for the key's default value.
    return RegSetValueExA(m_hKey, name ? name : "", 0, REG_DWORD, data, 4) == ERROR_SUCCESS;
}

bool RegistryKey::setString(const char* name, const String& value)
{
    DETAIL::RegistryLockGuard guard;
    if (!guard.owns() || !m_hKey)
        return false;
    // The size includes the terminating NUL, so "ab" is written as 6 bytes.
    const DWORD size = static_cast<DWORD>((value.size() + 1) * sizeof(char16_t));
    return RegSetValueExW(m_hKey, wideName(name).c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.c_str()), size) == ERROR_SUCCESS;
}

bool RegistryKey::deleteValue(const String& name)
{
    DETAIL::RegistryLockGuard guard;
    // Keys opened with the elevation flag refuse deletion.
    if (!guard.owns() || !m_hKey || (m_nFlags & eOpen_Elevated))
        return false;
    // A value that cannot be queried, including one that does not exist, makes the call return
    // false without trying to delete.
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(m_hKey, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    return RegDeleteValueW(m_hKey, name.c_str()) == ERROR_SUCCESS;
}

bool RegistryKey::lacksValue(const String& name)
{
    DETAIL::RegistryLockGuard guard;
    if (!guard.owns())
        return false;
    // True only when every readable key answers ERROR_FILE_NOT_FOUND. A present value or any other
    // error makes it false, and so does an object with no open key.
    const std::vector<HKEY> keys = keysToRead();
    if (keys.empty())
        return false;
    for (HKEY key : keys)
    {
        DWORD type = 0, size = 0;
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) !=
            ERROR_FILE_NOT_FOUND)
            return false;
    }
    return true;
}

void RegistryKey::flush()
{
    DETAIL::RegistryLockGuard guard;
    // Only keys opened for writing or creating are flushed.
    if (m_hKey && (m_nFlags & (eOpen_Write | eOpen_Create)))
        RegFlushKey(m_hKey);
}
} // namespace QX::GP
