/*
 * Decides whether a style target passes a set of attribute tests grouped by attribute name. The
 * groups live in a map that is allocated only on the first add, and copying duplicates it, so each
 * selector owns its own tests. matches looks up each name with getValue, which prefers the
 * target's own attribute over the built-in getters. It fails on a name that has no value, and
 * otherwise needs every test in that name's group to pass.
 */
#include "qx/qwl/AttibuteSelector.h"

#include "qx/qwl/StyleTarget.h"

#include <string_view>

namespace QX::QWL
{
namespace
{
using tGetter = AttibuteSelector::tValue (*)(const StyleTarget&);

struct tBuiltInGetter
{
    const char* name;
    tGetter getter;
};

// Consulted when the widget has no attribute of the name.
const tBuiltInGetter kBuiltInGetters[] = {
    {"getClass", [](const StyleTarget& w) -> AttibuteSelector::tValue { return w.getClassName(); }},
    {"getStyle",
     [](const StyleTarget& w) -> AttibuteSelector::tValue
     { return QX::GP::String::fromUtf8(w.getStyle().get().c_str()); }},
    {"getId", [](const StyleTarget& w) -> AttibuteSelector::tValue { return w.getId().get(); }},
    {"isHorizontal", [](const StyleTarget& w) { return w.getHorizontalAttribute(); }},
};

// Any other word, including "false" and "no", counts as false.
bool isTrueWord(const QX::GP::String& word)
{
    return word == u"true" || word == u"yes";
}
} // namespace

AttibuteSelector::AttibuteSelector(const AttibuteSelector& other)
    : m_pTests(other.m_pTests ? std::make_unique<tTestsByName>(*other.m_pTests) : nullptr)
{
}

AttibuteSelector& AttibuteSelector::operator=(const AttibuteSelector& other)
{
    if (this != &other)
        m_pTests = other.m_pTests ? std::make_unique<tTestsByName>(*other.m_pTests) : nullptr;
    return *this;
}

void AttibuteSelector::add(const std::string& name, const tTest& test)
{
    if (!m_pTests)
        m_pTests = std::make_unique<tTestsByName>();
    (*m_pTests)[name].insert(test);
}

const AttibuteSelector::tTestsByName& AttibuteSelector::getTests() const
{
    // With no tests allocated, a shared static empty map is returned, so callers always get a
    // reference they can iterate.
    static const tTestsByName s_none;
    return m_pTests ? *m_pTests : s_none;
}

AttibuteSelector::tValue AttibuteSelector::getValue(const StyleTarget& widget,
                                                    const std::string& name)
{
    // An attribute set on the widget shadows a built-in getter of the same name.
    if (const QX::GP::String* own = widget.getAttribute(name))
        return *own;
    for (const tBuiltInGetter& entry : kBuiltInGetters)
    {
        if (name == entry.name)
            return entry.getter(widget);
    }
    // Neither an attribute nor a getter has this name; matches treats this as a failed selector.
    return tDoesntExist{};
}

bool AttibuteSelector::passes(const tValue& value, const tTest& test)
{
    // A boolean value is compared with the test value read as a truth word. For example, true
    // against a "!=" test with "no" passes, since "no" reads as false.
    if (const bool* flag = boost::get<bool>(&value))
    {
        const bool wanted = isTrueWord(test.value);
        // "!=" passes when the boolean differs; every other rule when it equals.
        return test.rule == eRule_NotEquals ? *flag != wanted : *flag == wanted;
    }
    // Values that are neither boolean nor text fail every test.
    const QX::GP::String* text = boost::get<QX::GP::String>(&value);
    if (!text)
        return false;
    const std::u16string_view s(*text), v(test.value);
    switch (test.rule)
    {
    case eRule_Equals:
        return s == v;
    case eRule_StartsWith:
        return s.starts_with(v);
    case eRule_EndsWith:
    {
        // The last occurrence must end exactly at the string's end. "toolbar" with "bar" gives 4,
        // and 4 + 3 = 7 is the length, so it passes.
        const std::size_t last = s.rfind(v);
        return last != std::u16string_view::npos && last + v.size() == s.size();
    }
    case eRule_Contains:
        return s.find(v) != std::u16string_view::npos;
    case eRule_NotEquals:
        return s != v;
    // Rules not listed here pass.
    default:
        return true;
    }
}

bool AttibuteSelector::matches(const StyleTarget& widget) const
{
    // A selector with no tests matches any target.
    if (!m_pTests)
        return true;
    for (const auto& [name, tests] : *m_pTests)
    {
        const tValue value = getValue(widget, name);
        if (boost::get<tDoesntExist>(&value))
            return false;
        for (const tTest& test : tests)
        {
            if (!passes(value, test))
                return false;
        }
    }
    return true;
}
} // namespace QX::QWL
