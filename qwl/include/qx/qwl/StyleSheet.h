// QX::QWL::StyleSheet: one compiled style sheet. Its styles are kept per property name in
// descending specificity; each widget's candidate styles are cached until the sheet is loaded
// again or the widget is forgotten.
#pragma once

#include "qx/qwl/Interned.h"
#include "qx/qwl/Style.h"
#include "qx/qwl/StyleParser2.h"

#include <map>
#include <string>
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

    // Replaces the styles with those of parsed rules.
    void compile(const std::vector<StyleParser2::tRule>& rules);
    const std::map<InternedString, std::vector<Style>>& getStyles() const { return m_styles; }

    // A text of "image" or "dye-mask": a url's text, or empty for the word "no"; false for
    // anything else.
    static bool isNone(const Property& property, std::string& text);
    // "bold" 1, "italic" 2, "underline" 4, anything else 0.
    static u32 parseFontStyle(const std::string& word);

private:
    void emptyMatchCache() { m_matchCache.clear(); }

    ManagerContainer* m_pOwner;
    std::map<InternedString, std::vector<Style>> m_styles;
    mutable std::map<const StyleTarget*, std::map<InternedString, tStyleList>> m_matchCache;
};
} // namespace QX::QWL
