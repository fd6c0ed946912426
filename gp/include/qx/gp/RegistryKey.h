// QX::GP::RegistryKey: one key under the current user or the local machine, in the 64-bit or the
// 32-bit registry view, for reading, writing or creating, or a merged read over the user's and
// the machine's copies. Every operation holds the library-wide registry lock, so keys may be
// used from several threads; a key must be used only between the library's init and exit.
//
// Elevated writing (flag 0x20) goes through a writer outside this system, which this one does
// not provide: such an open fails unless the process is elevated already, when the flag is
// dropped and the key is opened directly.
#pragma once

#include "qx/gp/String.h"
#include "qx/gp/Types.h"

#include "win/Registry.h"

#include <vector>

namespace QX::GP
{
class RegistryKey
{
public:
    enum eOpenFlags : u32
    {
        eOpen_Read = 0x01,
        eOpen_Write = 0x02,
        eOpen_Create = 0x04,
        eOpen_CurrentUser = 0x08,
        eOpen_LocalMachine = 0x10,
        eOpen_Elevated = 0x20,
        eOpen_32BitView = 0x40,
        eOpen_MergedRead = 0x80,
        eOpen_MergedWithoutUser = 0x100,
    };

    enum eView : int
    {
        eView_CurrentUser = 0,
        eView_LocalMachine64 = 1,
        eView_LocalMachine32 = 2,
        eView_None = 3,
    };

    RegistryKey();
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    bool open(const String& subKey, u32 flags);
    // Flushes and closes the key (or the merged keys) and forgets the paths.
    void close();

    // A value of type REG_SZ, REG_EXPAND_SZ, REG_DWORD or REG_MULTI_SZ with a non-zero size.
    bool hasValue(const String& name);
    // A REG_DWORD of 4 bytes, non-zero = true. A missing value leaves out unchanged.
    bool getBool(const char* name, bool& out);
    // A REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ value, up to its first terminator.
    bool getString(const char* name, String& out);
    bool setBool(const char* name, bool value);
    bool setString(const char* name, const String& value);
    // The value must exist.
    bool deleteValue(const String& name);
    // True only when the key answers that it holds no value of that name, of any type; false
    // when it holds one, and when it cannot be read (which is no answer about the value).
    bool lacksValue(const String& name);
    // Only for a key opened to write or create.
    void flush();

    bool isOpen() const { return m_hKey != nullptr; }
    int getView() const { return m_nView; }
    u32 getFlags() const { return m_nFlags; }
    HKEY getRoot() const { return m_hRoot; }
    const String& getKeyPath() const { return m_strKeyPath; }

private:
    bool openLocked(const String& subKey, u32 flags);
    void closeLocked();
    // The keys reads go to: the merged keys in their order, or the open key.
    std::vector<HKEY> keysToRead() const;
    // Reads a value of one of the wanted types into bytes (merged keys in their order).
    bool queryValue(const String& name, std::initializer_list<DWORD> types, std::u16string& text,
                    DWORD& number, DWORD& type);

    String m_strKeyPath;
    String m_strParentPath;
    String m_strLeafName;
    HKEY m_hKey = nullptr;
    HKEY m_hRoot = nullptr;
    void* m_pElevatedWriter = nullptr;
    u32 m_nFlags = 0;
    int m_nView = eView_None;
    bool m_bUseElevation = false;
    bool m_bElevationConnected = false;
    HKEY m_arrMergedKeys[3] = {nullptr, nullptr, nullptr};
};
} // namespace QX::GP
