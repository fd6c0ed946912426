// Typed reading of one style property for a widget: the value of the first style that matches
// the widget in its current states.
#pragma once

#include "qx/qwl/Property.h"

namespace QX::QWL
{
class StyleTarget;

// For integers (s32), unsigned values (u32), booleans (through Property::asBool), fonts
// (FontRef) and pictures (PictureRef). A widget without a pane, no matching style, or a value
// of another kind in the first matching one gives the fallback with given = false; the word
// "no" gives the zero value with given = true. The result is a copy: it stays valid when the
// sheet is loaded again.
template <class T>
T getStyleValue(const StyleTarget& widget, const char* name, const T& fallback,
                bool* given = nullptr);

extern template s32 getStyleValue<s32>(const StyleTarget&, const char*, const s32&, bool*);
extern template u32 getStyleValue<u32>(const StyleTarget&, const char*, const u32&, bool*);
extern template bool getStyleValue<bool>(const StyleTarget&, const char*, const bool&, bool*);
extern template FontRef getStyleValue<FontRef>(const StyleTarget&, const char*, const FontRef&,
                                               bool*);
extern template PictureRef getStyleValue<PictureRef>(const StyleTarget&, const char*,
                                                     const PictureRef&, bool*);
} // namespace QX::QWL
