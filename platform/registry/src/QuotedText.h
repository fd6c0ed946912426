#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Quoted texts of the hive files (value names and string data). Written forms: \\ \" \n \r \t,
// and \uXXXX (one UTF-16 code unit, four hex digits) for other control characters and for
// unpaired surrogates; everything else as UTF-8, a surrogate pair as its one code point.
namespace QX::Registry::Detail
{

// The value of a hex digit of either case; -1 for any other character.
int hexValue(char digit);

void appendQuoted(std::string& out, std::u16string_view text);

// Reads the quoted text that starts at line[pos] (the opening quote) and moves pos past the
// closing quote. On failure returns false with the reason in error.
bool parseQuoted(std::string_view line, std::size_t& pos, std::u16string& text, std::string& error);

} // namespace QX::Registry::Detail
