// QX::QWL::StyleSheet: one compiled style sheet. Each rule keeps one copy of its selectors and
// properties; a style (one selector with one property of its rule) is only made when a widget's
// candidates are looked up, so a rule of many selectors and many properties costs their sum, not
// their product. Each widget's candidate styles, in descending specificity, are cached until the
// sheet is loaded again or the widget is forgotten.
#pragma once

#include "qx/qwl/Interned.h"
#include "qx/qwl/Style.h"
#include "qx/qwl/StyleParser2.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace QX::QWL
{
class ManagerContainer;
class StyleTarget;

class StyleSheet
{
public:
    using tStyleList = std::vector<const Style*>;

    explicit StyleSheet(ManagerContainer* owner);
    ~StyleSheet();
    StyleSheet(const StyleSheet&) = delete;
    StyleSheet& operator=(const StyleSheet&) = delete;

    ManagerContainer* getOwner() const { return m_pOwner; }

    // Parses the text; on success its styles replace the current ones. The candidate lists are
    // emptied in every case.
    void loadFromString(const char* text);
    // The same with the style-sheet resource of that name; a missing one parses nothing.
    void loadFromResource(const std::string& name);

    // The property of the first candidate style that matches with attributes and states.
    const Property* findProperties(const StyleTarget& widget, const InternedString& name) const;
    // Appends every candidate that matches with attributes, states not looked at.
    void collectMatchingStyles(const StyleTarget& widget, const InternedString& name,
                               tStyleList& out) const;
    // The widget's cached candidates for a property: the styles whose elements and chain match
    // without attribute tests and states.
    const tStyleList& getStylesForType(const StyleTarget& widget, const InternedString& name) const;
    void forgetWidget(const StyleTarget* widget);

    // One compiled rule: the parsed rule itself, its selectors and its declared properties
    // followed by the ones compile made of them.
    using tRule = StyleParser2::tRule;

    // Replaces the styles with those of parsed rules, taking the rules and their arrays over as
    // they are: the compiled rules are the parsed ones, so no second list of rules is made
    // beside them.
    void compile(StyleParser2::tRules rules);
    const std::vector<tRule>& getRules() const { return m_rules.rules; }
    // Every style of a property in matching order: descending specificity, and among equals
    // the order of the sheet (rule, then property, then selector).
    std::vector<Style> getStyles(const InternedString& name) const;
    // The names of the properties the sheet declares or compile made, in name order.
    std::vector<InternedString> getPropertyNames() const;

    // A text of "image" or "dye-mask": a url's text, or empty for the word "no"; false for
    // anything else.
    static bool isNone(const Property& property, std::string& text);
    // "bold" 1, "italic" 2, "underline" 4, anything else 0.
    static u32 parseFontStyle(const std::string& word);

private:
    // Where a property stands: its rule and its place among the rule's properties.
    struct tDeclaration
    {
        u32 rule;
        u32 property;
    };
    // A widget's candidates for one property: the styles and the list handed out.
    struct tCandidates
    {
        std::vector<Style> styles;
        tStyleList list;
    };

    void emptyMatchCache() { m_matchCache.clear(); }
    // Puts the properties compile made, by the index of their rule in order, at the end of
    // their rules' runs.
    void insertMadeProperties(std::vector<std::pair<u32, Property>>& made);
    // The styles of a property whose selectors pass the test, in matching order.
    template <class Test>
    std::vector<Style> collectStyles(const InternedString& name, Test test) const;

    ManagerContainer* m_pOwner;
    StyleParser2::tRules m_rules;
    // The specificity of every selector of the sheet, rule after rule, and where each rule's
    // begin: one array for the sheet instead of one per rule.
    std::vector<u32> m_specificities;
    std::vector<u32> m_firstSpecificity;
    // Property names hashed and compared by their texts. Not by the address of the interned
    // text: a name interned in another module may stand elsewhere for the same text.
    struct tNameHash
    {
        std::size_t operator()(const InternedString& name) const
        {
            return std::hash<std::string>()(name.get());
        }
    };
    struct tNameEqual
    {
        bool operator()(const InternedString& a, const InternedString& b) const
        {
            return &a.get() == &b.get() || a.get() == b.get();
        }
    };
    // Per property name, its declarations in the sheet's order. A sheet can declare hundreds of
    // thousands of names: they are found by hash instead of in a tree of text comparisons, and
    // sorted only when they are asked for.
    std::unordered_map<InternedString, std::vector<tDeclaration>, tNameHash, tNameEqual>
        m_declarations;
    mutable std::map<const StyleTarget*, std::map<InternedString, tCandidates>> m_matchCache;
};
} // namespace QX::QWL
