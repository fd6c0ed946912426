// QX::QWL::Style: one selector of a rule together with one property of that rule. A style only
// refers to the two: a sheet keeps one copy of each rule's selectors and properties, shared by
// all of the rule's styles, so the selector and the property must outlive the style.
#pragma once

#include "qx/qwl/Property.h"
#include "qx/qwl/Selector.h"

namespace QX::QWL
{
class StyleTarget;

class Style
{
public:
    Style(const Selector& selector, const Property& property);
    // The same with the selector's specificity already worked out.
    Style(const Selector& selector, const Property& property, QX::GP::u32 specificity);

    const Selector& getSelector() const { return *m_pSelector; }
    const Property& getProperty() const { return *m_pProperty; }
    const StateSelector& getStateSelector() const { return m_pSelector->states; }

    // Element test and chain with attribute tests, then the states when withStates.
    bool matches(const StyleTarget& widget, bool withStates) const;
    QX::GP::u32 specificity() const { return m_nSpecificity; }

private:
    const Selector* m_pSelector;
    const Property* m_pProperty;
    QX::GP::u32 m_nSpecificity;
};
} // namespace QX::QWL
