// The registry operations of registration: keys made below an existing parent, whole key trees
// removed, and string values written and read.
#pragma once

#include "win/Registry.h"

#include <string>

enum class eKeyState
{
    ePresent,
    eMissing,
    eUnreadable, // the key could not be looked up (its hive cannot be read): it may be there
};

// Whether the key opens; a registry that cannot be read is not taken for one without the key.
eKeyState keyState(HKEY root, const std::u16string& path);

// True when the key opens.
bool keyExists(HKEY root, const std::u16string& path);

// 0 when {parent}\{name} exists or was made below the parent; -1 when the parent does not open
// or the key cannot be made.
int createKey(HKEY root, const std::u16string& parent, const std::u16string& name);

// Removes {parent}\{name} with every key below it, the deepest first. 0 when the key was found
// and is gone, -1 when the parent does not open, nothing was found or a key could not be removed.
int deleteKeyTree(HKEY root, const std::u16string& parent, const std::u16string& name);

// Writes a string value (REG_SZ, its terminator included) of an existing key; false when the
// key does not open or the value cannot be written. An empty name is the default value.
bool setStringValue(HKEY root, const std::u16string& path, const std::u16string& valueName,
                    const std::u16string& text);

// Reads a string value of at most maxCharacters characters; false when it is missing, not a
// string or longer.
bool readStringValue(HKEY root, const std::u16string& path, const std::u16string& valueName,
                     std::size_t maxCharacters, std::u16string& text);
