#pragma once

#include "registry/Status.h"
#include "registry/Value.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QX::Registry::Detail
{

// One key of a hive held in memory: its name as first spelt, its values in the order they were
// first written, and its subkeys ordered by their case-folded names.
struct KeyNode
{
    std::u16string name;
    std::vector<NamedValue> values;
    std::map<std::u16string, std::unique_ptr<KeyNode>> subkeys;

    KeyNode* findSubkey(std::u16string_view subkeyName);
    const KeyNode* findSubkey(std::u16string_view subkeyName) const;
    // The subkey of that name; created with this spelling when there is none.
    KeyNode& obtainSubkey(std::u16string_view subkeyName, bool& created);

    const NamedValue* findValue(std::u16string_view valueName) const;
    // Replaces the data of a value of that name (keeping its spelling) or appends a new value.
    // False when the value already held exactly this.
    bool assignValue(std::u16string_view valueName, const Value& value);
    bool removeValue(std::u16string_view valueName);
};

using KeyPath = std::vector<std::u16string>;

// Why a key name cannot be held (empty, a control character, an unpaired surrogate: none of
// them could be written to a section line), or nothing when it can.
std::optional<std::string> keyNameProblem(std::u16string_view name);

// Splits "A\B\C" into its names; the empty path is the root. Fails with InvalidName.
Result<KeyPath> splitKeyPath(std::u16string_view path);

KeyNode* findKey(KeyNode& root, const KeyPath& path);
const KeyNode* findKey(const KeyNode& root, const KeyPath& path);

} // namespace QX::Registry::Detail
