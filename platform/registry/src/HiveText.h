#pragma once

#include "KeyTree.h"
#include "registry/Hive.h"
#include "registry/Status.h"

#include <string>
#include <string_view>

// The text form of a hive file (README.md of this folder describes it line by line).
namespace QX::Registry::Detail
{

inline constexpr std::string_view kHiveHeader = "QX Registry Hive Version 1";

// The hive as text: the header, then one section per key below the root in depth-first order
// of the case-folded names, each followed by its values; the root has a section only when it
// holds values. Reading the text back with parseHive gives the same tree, and formatting that
// tree gives the same text.
std::string formatHive(Hive hive, const KeyNode& root);

// Reads a hive's text; fileName names the file in messages. Fails with DamagedFile and a
// message "<file>:<line>: <what is wrong>".
Result<KeyNode> parseHive(Hive hive, std::string_view text, const std::string& fileName);

} // namespace QX::Registry::Detail
