// The names of a skin's files and linked resources reduced to the one text each file has, so
// that every spelling of a name that opens one file is known as that file (the style sheets'
// imports, the picture cache).
#pragma once

#include "qx/gp/String.h"

namespace QX::QWL
{
// A path's text as the file layer resolves it: '/' and '\' alike, empty names and "." left out,
// ".." taking back the name before it (never above the root; at the start of a relative path
// it stays), the drive letter in capitals. Texts that name one file this way resolve to one.
QX::GP::String resolvedText(const QX::GP::String& text);

// The file of a skin folder a name opens: every name of a kind is read from its one folder, so
// the name resolved on its own tells the file.
QX::GP::String skinFileKey(const QX::GP::String& name);

// The linked resource a name opens: resources are told apart by their names without regard to
// ASCII case; '/' counts as '\'.
QX::GP::String resourceKey(QX::GP::String name);
} // namespace QX::QWL
