// QX::QWL::AttibuteSelector: the attribute tests of one element selector, per attribute name,
// and the test of one widget's attribute against them. Most selectors test no attribute: their
// tests are kept behind one pointer, left empty until the first test is added, so an element
// selector without tests costs a pointer instead of an empty map.
#pragma once

#include "qx/gp/String.h"
#include "qx/gp/Types.h"

#include <boost/variant.hpp>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace QX::QWL
{
class StyleTarget;

class AttibuteSelector
{
public:
    enum eRule : QX::GP::u32
    {
        eRule_Equals = 2,     // "="
        eRule_StartsWith = 3, // "^="
        eRule_EndsWith = 4,   // "$="
        eRule_Contains = 5,   // "*="
        eRule_NotEquals = 6,  // "!="
    };

    // An attribute the widget does not have.
    struct tDoesntExist
    {
        friend bool operator==(const tDoesntExist&, const tDoesntExist&) { return true; }
    };
    using tValue = boost::variant<tDoesntExist, bool, QX::GP::String>;

    struct tTest
    {
        QX::GP::u32 rule = eRule_Equals;
        QX::GP::String value;
        friend auto operator<=>(const tTest&, const tTest&) = default;
    };
    using tTests = std::set<tTest>;

    using tTestsByName = std::map<std::string, tTests>;

    AttibuteSelector() = default;
    AttibuteSelector(const AttibuteSelector& other);
    AttibuteSelector& operator=(const AttibuteSelector& other);
    AttibuteSelector(AttibuteSelector&&) noexcept = default;
    AttibuteSelector& operator=(AttibuteSelector&&) noexcept = default;

    void add(const std::string& name, const tTest& test);
    bool empty() const { return !m_pTests; }
    // The number of distinct attribute names tested.
    QX::GP::u32 getNameCount() const
    {
        return m_pTests ? static_cast<QX::GP::u32>(m_pTests->size()) : 0u;
    }
    const tTestsByName& getTests() const;

    // Every name passes all of its tests on the widget.
    bool matches(const StyleTarget& widget) const;

    // The widget's value of an attribute: its own attribute, else a built-in getter, else none.
    static tValue getValue(const StyleTarget& widget, const std::string& name);
    // One test against one value.
    static bool passes(const tValue& value, const tTest& test);

private:
    // Null while no test was added; never an empty map.
    std::unique_ptr<tTestsByName> m_pTests;
};
} // namespace QX::QWL
