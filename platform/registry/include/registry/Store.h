#pragma once

#include "registry/Hive.h"
#include "registry/Status.h"
#include "registry/Value.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace QX::Registry
{

// What a key holds, read in one go.
struct KeyContents
{
    std::vector<std::u16string> subkeyNames; // as spelt when created, ordered case-insensitively
    std::vector<NamedValue> values;          // in the order they were first written
};

// The registry: one text file per hive ("HKEY_LOCAL_MACHINE.reg", "HKEY_CURRENT_USER.reg") in
// one folder, shared by every process that opens a Store on that folder.
//
// A key path is key names joined by "\" ("Software\Vendor\Product"); the empty path is the hive's
// root. Key and value names compare without regard to case and keep the spelling they were
// created with. The empty value name is the key's default value.
//
// Every operation works on the files as they are when it runs: reads see the last complete
// write of any process, and each change is a read-modify-write under the hive's lock, written
// atomically. A Store holds no state besides its folder, so one may be used from several threads.
// Expected failures come back as a Status; nothing is thrown.
class Store
{
public:
    explicit Store(std::filesystem::path folder);

    // A store on defaultRegistryFolder().
    static Result<Store> fromEnvironment();

    const std::filesystem::path& folder() const { return m_folder; }
    std::filesystem::path hiveFile(Hive hive) const;

    // Ok when the key exists; KeyNotFound otherwise.
    Status openKey(Hive hive, std::u16string_view keyPath) const;
    // Creates the key and any missing parents. True when the key was created, false when it
    // was there already.
    Result<bool> createKey(Hive hive, std::u16string_view keyPath);
    // Deletes a key that has no subkeys (KeyHasSubkeys otherwise), with its values.
    Status deleteKey(Hive hive, std::u16string_view keyPath);
    // Deletes a key with all its subkeys and values.
    Status deleteTree(Hive hive, std::u16string_view keyPath);

    Result<KeyContents> readKey(Hive hive, std::u16string_view keyPath) const;
    Result<std::vector<std::u16string>> subkeyNames(Hive hive, std::u16string_view keyPath) const;
    Result<std::vector<NamedValue>> values(Hive hive, std::u16string_view keyPath) const;

    Result<Value> getValue(Hive hive, std::u16string_view keyPath,
                           std::u16string_view valueName) const;
    // Writes a value of an existing key (KeyNotFound otherwise). A value that exists under
    // another spelling of the name is replaced and keeps its first spelling.
    Status setValue(Hive hive, std::u16string_view keyPath, std::u16string_view valueName,
                    const Value& value);
    Status deleteValue(Hive hive, std::u16string_view keyPath, std::u16string_view valueName);

private:
    std::filesystem::path m_folder;
};

// The registry folder: $QX_REGISTRY_DIR when set; otherwise "qorx4/registry" under the user's
// data folder ($XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share, else the home
// folder of the user's account). Fails when none of them is known.
Result<std::filesystem::path> defaultRegistryFolder();

} // namespace QX::Registry
