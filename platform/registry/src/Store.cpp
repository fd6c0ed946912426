/*
 * Carries out the public registry operations against the hive files in one folder. Each operation
 * first splits and checks the key path, so a bad name fails before any file is touched. Reads load
 * the hive with HiveFile::load and walk to the key with findKey. Changes go through
 * HiveFile::update with a callback whose true result marks the tree as changed. The helpers at the
 * top build the messages for missing keys and values.
 */
#include "registry/Store.h"

#include "HiveFile.h"
#include "KeyTree.h"
#include "Utf8.h"
#include "registry/CaseFolding.h"

namespace QX::Registry
{
namespace
{

using Detail::findKey;
using Detail::HiveFile;
using Detail::KeyNode;
using Detail::KeyPath;

std::string describeKey(Hive hive, std::u16string_view keyPath)
{
    // Messages name the key as the hive's name, a backslash and the path, or the hive's name alone
    // for the root.
    std::string text(hiveName(hive));
    if (!keyPath.empty())
    {
        text += '\\';
        text += Detail::toUtf8Lossy(keyPath);
    }
    return text;
}

Status keyNotFound(Hive hive, std::u16string_view keyPath)
{
    return Status(ErrorCode::KeyNotFound, describeKey(hive, keyPath) + ": no such key");
}

Status valueNotFound(Hive hive, std::u16string_view keyPath, std::u16string_view valueName)
{
    // An empty value name is described as the default value.
    const std::string name = valueName.empty() ? std::string("the default value")
                                               : "value \"" + Detail::toUtf8Lossy(valueName) + "\"";
    return Status(ErrorCode::ValueNotFound, describeKey(hive, keyPath) + ": no " + name);
}

// Runs read on the key as it is now.
template <class T, class Read>
Result<T> readFromKey(const std::filesystem::path& folder, Hive hive, std::u16string_view keyPath,
                      Read read)
{
    Result<KeyPath> names = Detail::splitKeyPath(keyPath);
    if (!names.ok())
    {
        return names.status();
    }
    // The whole hive is loaded again for every read, so the key seen is the one in the file at
    // this moment.
    Result<KeyNode> root = HiveFile(folder, hive).load();
    if (!root.ok())
    {
        return root.status();
    }
    const KeyNode* key = findKey(root.value(), names.value());
    if (key == nullptr)
    {
        return keyNotFound(hive, keyPath);
    }
    return read(*key);
}

// Runs change on the key under the hive's lock; the hive is written back when change reports
// that it changed something.
Status changeKey(const std::filesystem::path& folder, Hive hive, std::u16string_view keyPath,
                 const std::function<Result<bool>(KeyNode&)>& change)
{
    Result<KeyPath> names = Detail::splitKeyPath(keyPath);
    if (!names.ok())
    {
        return names.status();
    }
    return HiveFile(folder, hive)
        .update(
            [&](KeyNode& root) -> Result<bool>
            {
                KeyNode* key = findKey(root, names.value());
                if (key == nullptr)
                {
                    // A missing key comes back as the callback's error, and change is never run.
                    return keyNotFound(hive, keyPath);
                }
                return change(*key);
            });
}

Status deleteKeyFrom(const std::filesystem::path& folder, Hive hive, std::u16string_view keyPath,
                     bool withSubkeys)
{
    Result<KeyPath> names = Detail::splitKeyPath(keyPath);
    if (!names.ok())
    {
        return names.status();
    }
    // An empty name list is the root, which has no parent map to be erased from.
    if (names.value().empty())
    {
        return Status(ErrorCode::InvalidRequest,
                      describeKey(hive, keyPath) + ": a hive's root cannot be deleted");
    }
    KeyPath parentNames = names.value();
    // The leaf is copied before pop_back, which destroys the element that back() refers to.
    const std::u16string leaf = parentNames.back();
    parentNames.pop_back();
    return HiveFile(folder, hive)
        .update(
            [&](KeyNode& root) -> Result<bool>
            {
                KeyNode* parent = findKey(root, parentNames);
                // The parent is looked up rather than the key alone because the erase needs the
                // parent's subkey map.
                const KeyNode* key = parent == nullptr ? nullptr : parent->findSubkey(leaf);
                if (key == nullptr)
                {
                    return keyNotFound(hive, keyPath);
                }
                if (!withSubkeys && !key->subkeys.empty())
                {
                    return Status(ErrorCode::KeyHasSubkeys,
                                  describeKey(hive, keyPath) + ": the key still has subkeys");
                }
                // Erasing by foldCase(leaf) hits the same map key that findSubkey just found, and
                // destroying its unique_ptr frees the whole subtree below it.
                parent->subkeys.erase(foldCase(leaf));
                return true;
            });
}

} // namespace

Store::Store(std::filesystem::path folder) : m_folder(std::move(folder)) {}

Result<Store> Store::fromEnvironment()
{
    Result<std::filesystem::path> folder = defaultRegistryFolder();
    if (!folder.ok())
    {
        return folder.status();
    }
    // Fails with the status of defaultRegistryFolder when no folder can be found.
    return Store(std::move(folder).value());
}

std::filesystem::path Store::hiveFile(Hive hive) const
{
    return HiveFile(m_folder, hive).path();
}

Status Store::openKey(Hive hive, std::u16string_view keyPath) const
{
    // The callback always succeeds, so only a bad path, a failed load or a missing key gives a
    // non-ok status.
    Result<bool> found =
        readFromKey<bool>(m_folder, hive, keyPath, [](const KeyNode&) { return true; });
    return found.ok() ? Status() : found.status();
}

Result<bool> Store::createKey(Hive hive, std::u16string_view keyPath)
{
    Result<KeyPath> names = Detail::splitKeyPath(keyPath);
    if (!names.ok())
    {
        return names.status();
    }
    // created is passed by reference to every obtainSubkey call, so it ends up telling whether the
    // last name was created. A newly created key has no subkeys, so that is true exactly when any
    // key on the path was created. The empty path creates nothing and gives false.
    bool created = false;
    Status status = HiveFile(m_folder, hive)
                        .update(
                            [&](KeyNode& root) -> Result<bool>
                            {
                                KeyNode* key = &root;
                                for (const std::u16string& name : names.value())
                                {
                                    key = &key->obtainSubkey(name, created);
                                }
                                // Returning false for an existing key tells update that nothing
                                // changed.
                                return created;
                            });
    if (!status.ok())
    {
        return status;
    }
    return created;
}

Status Store::deleteKey(Hive hive, std::u16string_view keyPath)
{
    return deleteKeyFrom(m_folder, hive, keyPath, false);
}

Status Store::deleteTree(Hive hive, std::u16string_view keyPath)
{
    return deleteKeyFrom(m_folder, hive, keyPath, true);
}

Result<KeyContents> Store::readKey(Hive hive, std::u16string_view keyPath) const
{
    return readFromKey<KeyContents>(m_folder, hive, keyPath,
                                    [](const KeyNode& key)
                                    {
                                        KeyContents contents;
                                        // Subkey names come out in the order of their folded
                                        // names, each spelt as when it was first created.
                                        for (const auto& [folded, subkey] : key.subkeys)
                                        {
                                            contents.subkeyNames.push_back(subkey->name);
                                        }
                                        contents.values = key.values;
                                        return contents;
                                    });
}

Result<std::vector<std::u16string>> Store::subkeyNames(Hive hive, std::u16string_view keyPath) const
{
    // Reads the whole key and keeps only its subkey names; values below does the same for the
    // values.
    Result<KeyContents> contents = readKey(hive, keyPath);
    if (!contents.ok())
    {
        return contents.status();
    }
    return std::move(contents.value().subkeyNames);
}

Result<std::vector<NamedValue>> Store::values(Hive hive, std::u16string_view keyPath) const
{
    Result<KeyContents> contents = readKey(hive, keyPath);
    if (!contents.ok())
    {
        return contents.status();
    }
    return std::move(contents.value().values);
}

Result<Value> Store::getValue(Hive hive, std::u16string_view keyPath,
                              std::u16string_view valueName) const
{
    return readFromKey<Value>(m_folder, hive, keyPath,
                              [&](const KeyNode& key) -> Result<Value>
                              {
                                  const NamedValue* entry = key.findValue(valueName);
                                  if (entry == nullptr)
                                  {
                                      // A missing value, the empty name included, is reported
                                      // through valueNotFound.
                                      return valueNotFound(hive, keyPath, valueName);
                                  }
                                  return entry->value;
                              });
}

Status Store::setValue(Hive hive, std::u16string_view keyPath, std::u16string_view valueName,
                       const Value& value)
{
    return changeKey(m_folder, hive, keyPath,
                     [&](KeyNode& key) -> Result<bool>
                     { return key.assignValue(valueName, value); });
}

Status Store::deleteValue(Hive hive, std::u16string_view keyPath, std::u16string_view valueName)
{
    return changeKey(m_folder, hive, keyPath,
                     [&](KeyNode& key) -> Result<bool>
                     {
                         if (!key.removeValue(valueName))
                         {
                             // A value that is not there fails with ValueNotFound rather than
                             // counting as an unchanged delete.
                             return valueNotFound(hive, keyPath, valueName);
                         }
                         return true;
                     });
}

} // namespace QX::Registry
