/*
 * Holds a style value of one of several types along with its name and unit; asBool reads it as a
 * flag from a bool, a unitless unsigned or signed number (nonzero is true), or one of the
 * identifier words yes, true, no and false, and returns null for anything else.
 */
#include "qx/qwl/Property.h"

#include <utility>

namespace QX::QWL
{
namespace
{
// asBool hands out the addresses of these for converted values, so its result stays valid after
// the Property is gone.
const bool kTrue = true;
const bool kFalse = false;
} // namespace

Property::Property() : m_value(s32(0)) {}

Property::Property(const PropertyValue& value, const InternedString& name, u32 unit)
    : m_value(value), m_name(name), m_nUnit(unit)
{
}

Property::Property(PropertyValue&& value, const InternedString& name, u32 unit)
    : m_value(std::move(value)), m_name(name), m_nUnit(unit)
{
}

const bool* Property::asBool() const
{
    // A stored bool wins whatever the unit.
    if (const bool* value = get<bool>())
        return value;
    if (m_nUnit == eUnit_None)
    {
        if (const u32* value = get<u32>())
            return *value != 0 ? &kTrue : &kFalse;
        if (const s32* value = get<s32>())
            return *value != 0 ? &kTrue : &kFalse;
    }
    if (m_nUnit == eUnit_Identifier)
    {
        if (const std::string* word = get<std::string>())
        {
            if (*word == "yes" || *word == "true")
                return &kTrue;
            if (*word == "no" || *word == "false")
                return &kFalse;
        }
    }
    return nullptr;
}
} // namespace QX::QWL
