/*
 * Loads a sheet from text or from a resource stream through StyleParser2 and, when parsing
 * succeeds, hands the parser's rules to compile. Every lookup goes by property name. collectStyles
 * walks that name's declarations, tests each rule's selectors once, pairs the selectors that pass
 * with the declarations, and orders the result by specificity. getStylesForType caches such a list
 * per widget and name. findProperties and collectMatchingStyles then test the cached styles in
 * full. Any load empties the cache, and forgetWidget drops one widget's entries.
 */
#include "qx/qwl/StyleSheet.h"

#include "qx/qwl/ManagerContainer.h"
#include "qx/qwl/StyleTarget.h"

#include <algorithm>

namespace QX::QWL
{
StyleSheet::StyleSheet(ManagerContainer* owner) : m_pOwner(owner) {}

StyleSheet::~StyleSheet() = default;

void StyleSheet::loadFromString(const char* text)
{
    StyleParser2 parser(this);
    // The rules are taken and compiled only when the whole text parsed; on failure they go away
    // with the parser.
    if (parser.processString(text))
        compile(parser.takeRules());
    // The cache is emptied whatever the outcome, so no cached list built before this load is
    // returned afterwards.
    emptyMatchCache();
}

void StyleSheet::loadFromResource(const std::string& name)
{
    // With no owner, or a resource that cannot be opened, nothing is parsed, but the cache is
    // still emptied below.
    const std::shared_ptr<QX::GP::Stream> stream =
        m_pOwner ? m_pOwner->getResourceStream(name, ManagerContainer::eKind_StyleSheet) : nullptr;
    if (stream)
    {
        StyleParser2 parser(this);
        if (parser.parseStream(*stream, name))
            compile(parser.takeRules());
    }
    emptyMatchCache();
}

const Property* StyleSheet::findProperties(const StyleTarget& widget,
                                           const InternedString& name) const
{
    for (const Style* style : getStylesForType(widget, name))
    {
        // The list is in descending specificity, so the first style passing the full match gives
        // the winning property; with none, the result is null.
        if (style->matches(widget, true))
            return &style->getProperty();
    }
    return nullptr;
}

void StyleSheet::collectMatchingStyles(const StyleTarget& widget, const InternedString& name,
                                       tStyleList& out) const
{
    for (const Style* style : getStylesForType(widget, name))
    {
        // Matches are appended in specificity order; out is not cleared first.
        if (style->matches(widget, false))
            out.push_back(style);
    }
}

template <class Test>
std::vector<Style> StyleSheet::collectStyles(const InternedString& name, Test test) const
{
    std::vector<Style> styles;
    const auto declarations = m_declarations.find(name);
    if (declarations == m_declarations.end())
        return styles;
    // The sheet's order is rule, then property, then selector; each rule's selectors are tested
    // once for all of its declarations of the name.
    std::vector<u32> passed;
    const std::vector<tDeclaration>& list = declarations->second;
    for (std::size_t first = 0; first < list.size();)
    {
        const tRule& rule = m_rules.rules[list[first].rule];
        // Each rule's selector specificities lie together in m_specificities, starting at
        // m_firstSpecificity for that rule, so specificities[i] belongs to selector i.
        const u32* specificities = m_specificities.data() + m_firstSpecificity[list[first].rule];
        std::size_t end = first;
        // One rule's declarations are adjacent in the list; end stops after that run, so the
        // rule's selectors are tested once for all of them.
        while (end < list.size() && list[end].rule == list[first].rule)
            ++end;
        passed.clear();
        for (u32 i = 0; i < rule.selectors.size(); ++i)
        {
            if (test(rule.selectors[i]))
                passed.push_back(i);
        }
        for (; first < end; ++first)
        {
            const Property& property = rule.properties[list[first].property];
            // For example, selectors A, B and C where A and C pass, with two declarations p1 and
            // p2 of the name, give A-p1, C-p1, A-p2, C-p2.
            for (const u32 i : passed)
                styles.emplace_back(rule.selectors[i], property, specificities[i]);
        }
    }
    // Highest specificity first; among equals the sheet's order, so the selector written first
    // wins.
    std::stable_sort(styles.begin(), styles.end(),
                     [](const Style& a, const Style& b)
                     { return a.specificity() > b.specificity(); });
    return styles;
}

std::vector<Style> StyleSheet::getStyles(const InternedString& name) const
{
    // Accepts every selector and is not cached.
    return collectStyles(name, [](const Selector&) { return true; });
}

std::vector<InternedString> StyleSheet::getPropertyNames() const
{
    std::vector<InternedString> names;
    names.reserve(m_declarations.size());
    for (const auto& entry : m_declarations)
        names.push_back(entry.first);
    std::sort(names.begin(), names.end());
    return names;
}

const StyleSheet::tStyleList& StyleSheet::getStylesForType(const StyleTarget& widget,
                                                           const InternedString& name) const
{
    auto& perWidget = m_matchCache[&widget];
    const auto cached = perWidget.find(name);
    if (cached != perWidget.end())
        return cached->second.list;
    // The entry is inserted before it is filled; styles is complete before any pointer to its
    // elements is taken, and it is not resized afterwards.
    tCandidates& candidates = perWidget[name];
    candidates.styles = collectStyles(name, [&widget](const Selector& selector)
                                      { return selector.matchesElements(widget, false); });
    candidates.list.reserve(candidates.styles.size());
    for (const Style& style : candidates.styles)
        candidates.list.push_back(&style);
    return candidates.list;
}

void StyleSheet::forgetWidget(const StyleTarget* widget)
{
    // The cache is keyed by the widget's address; this drops every name's list for that widget.
    m_matchCache.erase(widget);
}

// Returns true with the URL in text for a URL value, or with text cleared for the identifier "no";
// in any other case it returns false and leaves text untouched.
bool StyleSheet::isNone(const Property& property, std::string& text)
{
    const std::string* value = property.get<std::string>();
    if (!value)
        return false;
    if (property.getUnit() == Property::eUnit_Url)
    {
        text = *value;
        return true;
    }
    if (property.getUnit() == Property::eUnit_Identifier && *value == "no")
    {
        text.clear();
        return true;
    }
    return false;
}

// Each word maps to its own bit (1, 2, 4), so several results can be combined; an unknown word
// gives 0.
u32 StyleSheet::parseFontStyle(const std::string& word)
{
    if (word == "bold")
        return 1;
    if (word == "italic")
        return 2;
    if (word == "underline")
        return 4;
    return 0;
}
} // namespace QX::QWL
