// QX::QWL::Property: the value of one style declaration, its interned name and the unit that
// says how the value was written.
#pragma once

#include "qx/gp/Types.h"
#include "qx/qwl/Interned.h"

#include <boost/variant.hpp>

#include <memory>
#include <string>

namespace QX::UIA
{
class Font;
class Picture;
} // namespace QX::UIA

namespace QX::QWL
{
using QX::GP::s32;
using QX::GP::u32;

// Fonts and pictures belong to the toolkit's caches; a property shares them.
using FontRef = std::shared_ptr<QX::UIA::Font>;
using PictureRef = std::shared_ptr<QX::UIA::Picture>;

struct tPoint
{
    s32 x = 0;
    s32 y = 0;
    friend bool operator==(const tPoint&, const tPoint&) = default;
};

// The kinds a value can hold, in this order: the five the parser writes (float, colour, integer,
// boolean, text), then what only compiling makes.
using PropertyValue =
    boost::variant<float, u32, s32, bool, std::string, FontRef, PictureRef, tPoint>;

class Property
{
public:
    enum eUnit : u32
    {
        eUnit_None = 0,       // a number without unit
        eUnit_Pixels = 1,     // "px"
        eUnit_Percent = 2,    // "%"
        eUnit_Boolean = 3,    // true or false
        eUnit_Url = 4,        // the text of url("...")
        eUnit_Identifier = 5, // a word
        eUnit_Color = 6,      // 0xAARRGGBB
        eUnit_Font = 7,
        eUnit_Picture = 8,
        eUnit_Point = 9,
    };

    Property();
    // The name is copied once (each copy of an interned name counts a reference).
    Property(const PropertyValue& value, const InternedString& name, u32 unit);
    Property(PropertyValue&& value, const InternedString& name, u32 unit);
    Property(const Property&) = default;
    Property& operator=(const Property&) = default;
    // An interned name moves as a copy of its handle, which cannot throw; declared so, a
    // vector of properties moves its elements when it grows instead of copying them.
    Property(Property&&) noexcept = default;
    Property& operator=(Property&&) noexcept = default;

    const PropertyValue& getValue() const { return m_value; }
    const InternedString& getName() const { return m_name; }
    u32 getUnit() const { return m_nUnit; }

    // The value when it is of kind T, else null.
    template <class T> const T* get() const { return boost::get<T>(&m_value); }

    // A boolean: its value; an integer or unsigned with unit 0: true when not zero; a word
    // "yes"/"true" or "no"/"false": true or false. Anything else: null.
    const bool* asBool() const;

private:
    PropertyValue m_value;
    InternedString m_name;
    u32 m_nUnit = eUnit_None;
};
} // namespace QX::QWL
