/*
 * A style pairs one selector with one property and keeps the selector's specificity, computed or
 * given. It matches a widget when the selector's elements match with attributes, and also its
 * states unless states are left out.
 */
#include "qx/qwl/Style.h"

namespace QX::QWL
{
Style::Style(const Selector& selector, const Property& property)
    : Style(selector, property, selector.specificity())
{
}

// The selector and property are held by pointer, so both must outlive the style.
Style::Style(const Selector& selector, const Property& property, QX::GP::u32 specificity)
    : m_pSelector(&selector), m_pProperty(&property), m_nSpecificity(specificity)
{
}

bool Style::matches(const StyleTarget& widget, bool withStates) const
{
    if (!m_pSelector->matchesElements(widget, true))
        return false;
    return !withStates || m_pSelector->states.matches(widget);
}
} // namespace QX::QWL
