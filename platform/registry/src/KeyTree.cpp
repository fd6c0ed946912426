/*
 * Keeps a hive's keys as a tree in memory and checks and walks key paths. Subkeys are found by the
 * map key that foldCase produces, so every lookup, creation and erase of a subkey must fold the
 * same way. Values are found by a linear scan with namesEqual. splitKeyPath turns a backslash path
 * into checked names, and findKey follows those names down from the root one level at a time.
 */
#include "KeyTree.h"

#include "Utf8.h"
#include "registry/CaseFolding.h"

#include <algorithm>

namespace QX::Registry::Detail
{

KeyNode* KeyNode::findSubkey(std::u16string_view subkeyName)
{
    // The map is keyed by the folded name, so any spelling that folds to the same text finds the
    // one subkey.
    const auto found = subkeys.find(foldCase(subkeyName));
    return found == subkeys.end() ? nullptr : found->second.get();
}

const KeyNode* KeyNode::findSubkey(std::u16string_view subkeyName) const
{
    const auto found = subkeys.find(foldCase(subkeyName));
    return found == subkeys.end() ? nullptr : found->second.get();
}

KeyNode& KeyNode::obtainSubkey(std::u16string_view subkeyName, bool& created)
{
    // operator[] inserts an empty slot when the folded name is new, and a null slot is how
    // creation is detected. The name keeps the spelling of this first call, and later spellings
    // never replace it.
    std::unique_ptr<KeyNode>& slot = subkeys[foldCase(subkeyName)];
    created = slot == nullptr;
    if (created)
    {
        slot = std::make_unique<KeyNode>();
        slot->name = std::u16string(subkeyName);
    }
    return *slot;
}

const NamedValue* KeyNode::findValue(std::u16string_view valueName) const
{
    const auto found =
        std::find_if(values.begin(), values.end(),
                     [&](const NamedValue& entry) { return namesEqual(entry.name, valueName); });
    return found == values.end() ? nullptr : &*found;
}

bool KeyNode::assignValue(std::u16string_view valueName, const Value& value)
{
    const auto found =
        std::find_if(values.begin(), values.end(),
                     [&](const NamedValue& entry) { return namesEqual(entry.name, valueName); });
    if (found == values.end())
    {
        values.push_back(NamedValue{std::u16string(valueName), value});
        return true;
    }
    // Returning false for identical data lets a caller skip writing the hive back.
    if (found->value == value)
    {
        return false;
    }
    found->value = value;
    return true;
}

bool KeyNode::removeValue(std::u16string_view valueName)
{
    const auto found =
        std::find_if(values.begin(), values.end(),
                     [&](const NamedValue& entry) { return namesEqual(entry.name, valueName); });
    if (found == values.end())
    {
        return false;
    }
    values.erase(found);
    return true;
}

std::optional<std::string> keyNameProblem(std::u16string_view name)
{
    if (name.empty())
    {
        return "empty key name";
    }
    for (std::size_t i = 0; i < name.size(); ++i)
    {
        const char16_t unit = name[i];
        // Rejects C0 controls and DEL. A well-formed surrogate pair is stepped over as one
        // character, so "A" followed by a lone high surrogate at the end fails with the surrogate
        // message.
        if (unit < 0x20 || unit == 0x7F)
        {
            return "key name holds a control character";
        }
        if (isHighSurrogate(unit) && i + 1 < name.size() && isLowSurrogate(name[i + 1]))
        {
            ++i;
        }
        else if (isHighSurrogate(unit) || isLowSurrogate(unit))
        {
            return "key name holds an unpaired surrogate";
        }
    }
    return std::nullopt;
}

Result<KeyPath> splitKeyPath(std::u16string_view path)
{
    KeyPath names;
    // The empty path yields no names, which findKey treats as the root itself.
    if (path.empty())
    {
        return names;
    }
    std::size_t start = 0;
    while (true)
    {
        const std::size_t end = path.find(u'\\', start);
        // For "A\B" the first pass takes "A", and the second finds no more backslash and takes "B"
        // to the end. A leading, trailing or doubled backslash yields an empty name and fails.
        const std::u16string_view name = path.substr(
            start, end == std::u16string_view::npos ? path.size() - start : end - start);
        if (const std::optional<std::string> problem = keyNameProblem(name))
        {
            return Status(ErrorCode::InvalidName,
                          "invalid key path \"" + toUtf8Lossy(path) + "\": " + *problem);
        }
        names.emplace_back(name);
        if (end == std::u16string_view::npos)
        {
            return names;
        }
        start = end + 1;
    }
}

KeyNode* findKey(KeyNode& root, const KeyPath& path)
{
    KeyNode* node = &root;
    for (const std::u16string& name : path)
    {
        node = node->findSubkey(name);
        if (node == nullptr)
        {
            return nullptr;
        }
    }
    return node;
}

const KeyNode* findKey(const KeyNode& root, const KeyPath& path)
{
    // Reuses the mutable walk, which only reads and so leaves the tree unchanged.
    return findKey(const_cast<KeyNode&>(root), path);
}

} // namespace QX::Registry::Detail
