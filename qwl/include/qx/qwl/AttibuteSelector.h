// QX::QWL::AttibuteSelector: the attribute tests of one element selector, per attribute name,
// and the test of one widget's attribute against them.
#pragma once

#include "qx/gp/String.h"
#include "qx/gp/Types.h"

#include <boost/variant.hpp>

#include <map>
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

    void add(const std::string& name, const tTest& test) { m_tests[name].insert(test); }
    bool empty() const { return m_tests.empty(); }
    // The number of distinct attribute names tested.
    QX::GP::u32 getNameCount() const { return static_cast<QX::GP::u32>(m_tests.size()); }
    const std::map<std::string, tTests>& getTests() const { return m_tests; }

    // Every name passes all of its tests on the widget.
    bool matches(const StyleTarget& widget) const;

    // The widget's value of an attribute: its own attribute, else a built-in getter, else none.
    static tValue getValue(const StyleTarget& widget, const std::string& name);
    // One test against one value.
    static bool passes(const tValue& value, const tTest& test);

private:
    std::map<std::string, tTests> m_tests;
};
} // namespace QX::QWL
