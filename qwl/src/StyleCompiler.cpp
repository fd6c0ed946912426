// Compiling parsed rules into the sheet's styles, ordered per property name by specificity.
#include "qx/qwl/StyleSheet.h"

#include <algorithm>

namespace QX::QWL
{
void StyleSheet::compile(const std::vector<StyleParser2::tRule>& rules)
{
    m_styles.clear();
    for (const StyleParser2::tRule& rule : rules)
    {
        for (const Property& property : rule.properties)
        {
            for (const Selector& selector : rule.selectors)
                m_styles[property.getName()].emplace_back(selector, property);
        }
    }
    // Highest specificity first; among equals the one compiled first, so the selector written
    // first in the sheet wins.
    for (auto& [name, styles] : m_styles)
    {
        std::stable_sort(styles.begin(), styles.end(),
                         [](const Style& a, const Style& b)
                         { return a.specificity() > b.specificity(); });
    }
}
} // namespace QX::QWL
