/*
 * Matches style selectors against widgets and scores their specificity. An element selector checks
 * each of id, style class and type name (or its templated form) that it sets, and optionally its
 * attributes. A state selector marks each of seven widget states yes, no or don't-care. A full
 * selector first matches its subject on the widget, then its ancestor chain on style parents.
 * Specificity adds weights for the subject, each ancestor and each constrained state.
 */
#include "qx/qwl/Selector.h"

#include "qx/qwl/StyleTarget.h"

#include <cstring>

namespace QX::QWL
{
namespace
{
// Each weight is a power of two. While the counts stay below the ratio between two weights, one
// item of a heavier kind outweighs all of a lighter kind: one id (0x1000000) equals 256 classes,
// and one state (256) equals 16 attributes.
constexpr QX::GP::u32 kIdWeight = 0x1000000;
constexpr QX::GP::u32 kClassWeight = 0x10000;
constexpr QX::GP::u32 kAttributeWeight = 16;
constexpr QX::GP::u32 kTypeWeight = 1;
constexpr QX::GP::u32 kStateWeight = 256;

// findState returns an index into this array. The entries therefore follow the state numbering
// that holds and m_states use.
const char* const kStateNames[StateSelector::eState_Count] = {
    "enabled", "selected", "down", "over", "focus", "input", "dormant"};

// A type name equal to the selector's type, or the same type with template arguments
// ("Vector" matches "Vector<Button>").
bool typeMatches(const QX::GP::String& selectorType, const QX::GP::String& className)
{
    if (className == selectorType)
        return true;
    // Selector "Vector" against "Vector<Button>": the name is longer, its character at 6 is '<'
    // and the first 6 characters are equal, so it matches. "VectorX" fails the '<' test.
    return className.size() > selectorType.size() && className[selectorType.size()] == u'<' &&
           className.compare(0, selectorType.size(), selectorType) == 0;
}
} // namespace

bool ElementSelector::matches(const StyleTarget& widget, bool withAttributes) const
{
    // An empty field accepts any widget; each field that is set must be equal.
    if (!id.get().empty() && id != widget.getId())
        return false;
    if (!styleClass.get().empty() && styleClass != widget.getStyle())
        return false;
    if (!type.get().empty() && !typeMatches(type.get(), widget.getClassName()))
        return false;
    return !withAttributes || attributes.matches(widget);
}

QX::GP::u32 ElementSelector::specificity() const
{
    QX::GP::u32 score = 0;
    if (!id.get().empty())
        score += kIdWeight;
    if (!styleClass.get().empty())
        score += kClassWeight;
    // Each attribute name adds 16. For example, a class, one attribute and a type give
    // 0x10000+16+1.
    score += kAttributeWeight * attributes.getNameCount();
    if (!type.get().empty())
        score += kTypeWeight;
    return score;
}

int StateSelector::findState(const char* name)
{
    for (int state = 0; state < eState_Count; ++state)
    {
        if (std::strcmp(name, kStateNames[state]) == 0)
            return state;
    }
    // An unknown state name gives -1.
    return -1;
}

bool StateSelector::holds(const StyleTarget& widget, int state)
{
    switch (state)
    {
    case eState_Enabled:
        return widget.isEnabled();
    case eState_Selected:
        return widget.isSelected();
    case eState_Down:
        return widget.isDown();
    case eState_Over:
        return widget.isOver();
    case eState_Focus:
        return widget.hasFocus();
    case eState_Input:
        return widget.hasInput();
    case eState_Dormant:
        return widget.isDormant();
    default:
        // A state number outside the known states never holds.
        return false;
    }
}

QX::GP::u32 StateSelector::getSelectedCount() const
{
    QX::GP::u32 count = 0;
    for (QX::GP::u8 value : m_states)
    {
        if (value != eTriState_DontCare)
            ++count;
    }
    return count;
}

bool StateSelector::matches(const StyleTarget& widget) const
{
    for (int state = 0; state < eState_Count; ++state)
    {
        if (m_states[state] == eTriState_DontCare)
            continue;
        // A yes state must hold on the widget and a no state must not hold.
        if (holds(widget, state) != (m_states[state] == eTriState_Yes))
            return false;
    }
    return true;
}

QX::GP::u32 Selector::specificity() const
{
    QX::GP::u32 score = subject.specificity();
    for (const tAncestorSelector& ancestor : ancestors)
        score += ancestor.element.specificity();
    // Each state that is not don't-care adds 256. For example, a subject with a class and one
    // ":focus" scores 0x10000+0x100=0x10100.
    return score + kStateWeight * states.getSelectedCount();
}

// The ancestor selectors are taken in order, walking upward. Each one takes the nearest style
// parent above the previous match that it matches. A direct-parent entry must match the very next
// parent or the walk fails. ranOut is set when the parent chain ends before every ancestor has
// matched; then starting higher cannot succeed.
bool Selector::matchesChainFrom(const StyleTarget* start, bool withAttributes, bool& ranOut) const
{
    const StyleTarget* current = start;
    for (const tAncestorSelector& ancestor : ancestors)
    {
        // current is never null here: it starts at the caller's start and later only takes a
        // matched, non-null candidate.
        const StyleTarget* candidate = current->getStyleParent();
        for (;;)
        {
            if (!candidate)
            {
                ranOut = true;
                return false;
            }
            if (ancestor.element.matches(*candidate, withAttributes))
                break;
            if (ancestor.directParent)
                return false;
            candidate = candidate->getStyleParent();
        }
        current = candidate;
    }
    return true;
}

bool Selector::matchesElements(const StyleTarget& widget, bool withAttributes) const
{
    if (!subject.matches(widget, withAttributes))
        return false;
    if (ancestors.empty())
        return true;
    // A failed walk is tried again from one parent higher, unless the ancestors ran out or the
    // nearest ancestor must be the immediate parent.
    for (const StyleTarget* start = &widget; start; start = start->getStyleParent())
    {
        bool ranOut = false;
        if (matchesChainFrom(start, withAttributes, ranOut))
            return true;
        if (ranOut || ancestors.front().directParent)
            return false;
    }
    return false;
}
} // namespace QX::QWL
