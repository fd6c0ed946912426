/*
 * Reads one typed style value for a widget from its pane's sheet, taking the best fully matching
 * property for the name. bool is read through asBool, other types through get, and s32 is passed
 * through boundStyleInteger. The identifier "no" gives T's default value, and anything else gives
 * fallback. given tells whether the sheet supplied the value.
 */
#include "qx/qwl/StyleValue.h"

#include "qx/qwl/StyleSheet.h"
#include "qx/qwl/StyleTarget.h"

#include <type_traits>

namespace QX::QWL
{
template <class T>
T getStyleValue(const StyleTarget& widget, const char* name, const T& fallback, bool* given)
{
    if (given)
        *given = false;
    // Without a sheet, or a property, the fallback is returned and given stays false.
    const StyleSheet* sheet = widget.getPaneStyleSheet();
    if (!sheet)
        return fallback;
    const Property* property = sheet->findProperties(widget, InternedString(name));
    if (!property)
        return fallback;
    const T* value = nullptr;
    if constexpr (std::is_same_v<T, bool>)
        value = property->asBool();
    else
        value = property->get<T>();
    if (value)
    {
        if (given)
            *given = true;
        if constexpr (std::is_same_v<T, s32>)
            return boundStyleInteger(*value);
        else
            return *value;
    }
    const std::string* word = property->get<std::string>();
    // For example, "no" read as s32 gives 0 and sets given, unlike a value of the wrong type,
    // which gives the fallback.
    if (property->getUnit() == Property::eUnit_Identifier && word && *word == "no")
    {
        if (given)
            *given = true;
        return T();
    }
    return fallback;
}

// Only these five types are instantiated here; any other T has no definition to link against.
template s32 getStyleValue<s32>(const StyleTarget&, const char*, const s32&, bool*);
template u32 getStyleValue<u32>(const StyleTarget&, const char*, const u32&, bool*);
template bool getStyleValue<bool>(const StyleTarget&, const char*, const bool&, bool*);
template FontRef getStyleValue<FontRef>(const StyleTarget&, const char*, const FontRef&, bool*);
template PictureRef getStyleValue<PictureRef>(const StyleTarget&, const char*, const PictureRef&,
                                              bool*);
} // namespace QX::QWL
