// Typed reading of one style property for a widget: the value of the first style that matches
// the widget in its current states.
#pragma once

#include "qx/qwl/Property.h"

#include <algorithm>

namespace QX::QWL
{
class StyleTarget;

// A skin is untrusted and its integers can be any 32-bit value, while layout and drawing add
// margins, sizes, positions, spacing and displacements in 32 bits, a few for each widget and
// over all of a panel's children. None of these values (nor a delay, a z-index or an animation
// count) has a use beyond a million: at +-2^20 a 32-bit sum holds 2047 such terms, far more than
// a panel of a few hundred widgets adds. The sign is kept (0 or less: no limit, no delay).
inline constexpr s32 kStyleIntegerBound = s32(1) << 20;

inline s32 boundStyleInteger(s32 value)
{
    return std::clamp(value, -kStyleIntegerBound, kStyleIntegerBound);
}

// For integers (s32), unsigned values (u32), booleans (through Property::asBool), fonts
// (FontRef) and pictures (PictureRef). A widget without a pane, no matching style, or a value
// of another kind in the first matching one gives the fallback with given = false; the word
// "no" gives the zero value with given = true. An integer from the sheet is bounded by
// boundStyleInteger; the fallback is returned as it is. The result is a copy: it stays valid
// when the sheet is loaded again.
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
