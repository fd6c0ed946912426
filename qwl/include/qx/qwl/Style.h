// QX::QWL::Style: one selector of a rule together with one property of that rule.
#pragma once

#include "qx/qwl/Property.h"
#include "qx/qwl/Selector.h"

namespace QX::QWL
{
class StyleTarget;

class Style
{
public:
    Style(Selector selector, Property property);

    const Selector& getSelector() const { return m_selector; }
    const Property& getProperty() const { return m_property; }
    const StateSelector& getStateSelector() const { return m_selector.states; }

    // Element test and chain with attribute tests, then the states when withStates.
    bool matches(const StyleTarget& widget, bool withStates) const;
    QX::GP::u32 specificity() const { return m_nSpecificity; }

private:
    Selector m_selector;
    Property m_property;
    QX::GP::u32 m_nSpecificity;
};
} // namespace QX::QWL
