// The path parser behind QX::GP::FilePath, as a function of the text alone.
#pragma once

#include "qx/gp/String.h"

namespace QX::GP::DETAIL
{
struct tPathParts
{
    String fullPath; // separators normalised, without the subpath
    String drive;
    String directory; // with its leading and trailing separators
    String fileName;  // without extension
    String extension; // with its leading "."
    String subpath;   // from a "<" after the last "\", or empty
    int kind = 0;     // FilePath::eKind
    bool incomplete = false;
};

// Parses text; presetKind is the kind a setter decided already (0: derive it). Strict parsing
// returns false for a text that is not a well-formed path of its kind; lenient parsing always
// returns true. out is filled in both cases.
bool parsePath(const String& text, int presetKind, bool strict, tPathParts& out);
} // namespace QX::GP::DETAIL
