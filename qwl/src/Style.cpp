#include "qx/qwl/Style.h"

namespace QX::QWL
{
Style::Style(Selector selector, Property property)
    : m_selector(std::move(selector)), m_property(std::move(property)),
      m_nSpecificity(m_selector.specificity())
{
}

bool Style::matches(const StyleTarget& widget, bool withStates) const
{
    if (!m_selector.matchesElements(widget, true))
        return false;
    return !withStates || m_selector.states.matches(widget);
}
} // namespace QX::QWL
