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
    if (parser.processString(text))
        compile(parser.getRules());
    emptyMatchCache();
}

void StyleSheet::loadFromResource(const std::string& name)
{
    const std::shared_ptr<QX::GP::Stream> stream =
        m_pOwner ? m_pOwner->getResourceStream(name, ManagerContainer::eKind_StyleSheet) : nullptr;
    if (stream)
    {
        StyleParser2 parser(this);
        if (parser.parseStream(*stream, name))
            compile(parser.getRules());
    }
    emptyMatchCache();
}

const Property* StyleSheet::findProperties(const StyleTarget& widget,
                                           const InternedString& name) const
{
    for (const Style* style : getStylesForType(widget, name))
    {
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
        if (style->matches(widget, false))
            out.push_back(style);
    }
}

const StyleSheet::tStyleList& StyleSheet::getStylesForType(const StyleTarget& widget,
                                                           const InternedString& name) const
{
    auto& perWidget = m_matchCache[&widget];
    const auto cached = perWidget.find(name);
    if (cached != perWidget.end())
        return cached->second;
    tStyleList& candidates = perWidget[name];
    const auto styles = m_styles.find(name);
    if (styles != m_styles.end())
    {
        for (const Style& style : styles->second)
        {
            if (style.getSelector().matchesElements(widget, false))
                candidates.push_back(&style);
        }
    }
    return candidates;
}

void StyleSheet::forgetWidget(const StyleTarget* widget)
{
    m_matchCache.erase(widget);
}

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
