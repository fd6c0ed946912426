// Conversion of UTF-16 text to 8-bit encodings.
#pragma once

#include "qx/gp/TextRef.h"

#include <string>

namespace QX::GP
{
// Encodings of toMultiByte. 3 is Windows-1252 too, and every value from 6 up is UTF-8.
enum eTextEncoding : int
{
    eTextEncoding_Windows1252 = 0,
    eTextEncoding_Ansi = 1, // the system's ANSI code page
    eTextEncoding_Mac = 2,  // the Macintosh code page
    eTextEncoding_Utf8 = 4,
    eTextEncoding_Utf7 = 5,
};

// Converts text (up to its first zero character) into out. usedDefaultChar, when given, is set
// false first and then tells whether a character had no form in an 8-bit code page (UTF-7 and
// UTF-8 never set it). In UTF-7 a percent sign is written as itself. A failed conversion leaves
// out empty.
void toMultiByte(std::string& out, WideTextRef text, int encoding, bool* usedDefaultChar = nullptr);

// toMultiByte in UTF-8.
void toUtf8(std::string& out, WideTextRef text);
} // namespace QX::GP
