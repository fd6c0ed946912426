#pragma once

#include <string>
#include <string_view>

namespace QX::Registry
{

// Key and value names compare without regard to case, one UTF-16 code unit at a time: each unit
// is mapped to its upper-case form (Latin, Greek, Cyrillic, Armenian, Latin Extended Additional,
// full-width Latin, Roman numerals and circled letters); every other unit compares as it is.
// The mapping is built in, so every process agrees on it whatever its locale.
char16_t foldCase(char16_t unit);
std::u16string foldCase(std::u16string_view text);
bool namesEqual(std::u16string_view a, std::u16string_view b);

} // namespace QX::Registry
