// Breaking a text into lines at blanks so that no line is wider than a label may be, measured in
// the label's font with its inner margins. A word wider than that stays whole on its own line;
// line feeds already in the text are kept.
#pragma once

#include "qx/qwl/Label.h"

QX::GP::String wrapToWidth(const QX::QWL::Label& label, const QX::GP::String& text,
                           QX::GP::s32 widest);
