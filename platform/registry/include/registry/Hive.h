#pragma once

#include <array>
#include <string_view>

namespace QX::Registry
{

// The hives the store keeps, one file each. The classes root is not a hive of its own: it is a
// view over "Software\Classes" of these two, built by the Win32 layer above the store, as is the
// 32-bit view ("Software\Wow6432Node").
enum class Hive
{
    LocalMachine,
    CurrentUser,
};

inline constexpr std::array<Hive, 2> kAllHives = {Hive::LocalMachine, Hive::CurrentUser};

// "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER": the first name of every key path in the hive's
// file and the file's base name.
std::string_view hiveName(Hive hive);

} // namespace QX::Registry
