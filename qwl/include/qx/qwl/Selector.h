// The selector records of the style store: element selectors (type, style class, id, attribute
// tests), the ancestor chain and the seven-way state selector, with their matching rules.
#pragma once

#include "qx/qwl/AttibuteSelector.h"
#include "qx/qwl/Interned.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace QX::QWL
{
class StyleTarget;

class ElementSelector
{
public:
    ElementSelector() = default;
    // An empty name made by default is looked up among the interned names each time; a selector
    // made from names it was given takes them as they are.
    ElementSelector(const InternedWString& type, const InternedString& styleClass,
                    const InternedWString& id)
        : type(type), styleClass(styleClass), id(id)
    {
    }
    ElementSelector(const ElementSelector&) = default;
    ElementSelector& operator=(const ElementSelector&) = default;
    // An interned name moves as a copy of its handle, which cannot throw; declared so, a
    // vector of selectors moves its elements when it grows instead of copying them.
    ElementSelector(ElementSelector&&) noexcept = default;
    ElementSelector& operator=(ElementSelector&&) noexcept = default;

    InternedWString type;      // empty: any type ("*")
    InternedString styleClass; // empty: none
    InternedWString id;        // empty: none
    AttibuteSelector attributes;

    // Id, style class and type, and the attribute tests when withAttributes.
    bool matches(const StyleTarget& widget, bool withAttributes) const;
    // 0x1000000 for an id, 0x10000 for a class, 16 per attribute name, 1 for a type.
    QX::GP::u32 specificity() const;
};

struct tAncestorSelector
{
    ElementSelector element;
    // The element must be the immediate parent of the one matched before it.
    bool directParent = false;
};

// The ancestor chain of a selector, nearest first. Most selectors have no ancestors: the chain
// is kept behind one pointer, left empty until the first ancestor is added, so a selector
// without ancestors costs a pointer instead of an empty vector. A copy has a chain of its own.
class AncestorChain
{
public:
    using tList = std::vector<tAncestorSelector>;
    using const_iterator = const tAncestorSelector*;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    AncestorChain() = default;
    AncestorChain(const AncestorChain& other) : m_pList(copyOf(other)) {}
    AncestorChain& operator=(const AncestorChain& other)
    {
        if (this != &other)
            m_pList = copyOf(other);
        return *this;
    }
    AncestorChain(AncestorChain&&) noexcept = default;
    AncestorChain& operator=(AncestorChain&&) noexcept = default;

    bool empty() const { return size() == 0; }
    std::size_t size() const { return m_pList ? m_pList->size() : 0; }
    const_iterator begin() const { return m_pList ? m_pList->data() : nullptr; }
    const_iterator end() const { return m_pList ? m_pList->data() + m_pList->size() : nullptr; }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    const tAncestorSelector& front() const { return m_pList->front(); }
    const tAncestorSelector& operator[](std::size_t i) const { return (*m_pList)[i]; }

    // Room for that many more ancestors; none is made for none.
    void reserve(std::size_t count)
    {
        if (count)
            list().reserve(size() + count);
    }
    void push_back(tAncestorSelector&& ancestor) { list().push_back(std::move(ancestor)); }

private:
    static std::unique_ptr<tList> copyOf(const AncestorChain& other)
    {
        return other.m_pList ? std::make_unique<tList>(*other.m_pList) : nullptr;
    }
    tList& list()
    {
        if (!m_pList)
            m_pList = std::make_unique<tList>();
        return *m_pList;
    }

    // Null until room for an ancestor is made or one is added.
    std::unique_ptr<tList> m_pList;
};

class StateSelector
{
public:
    enum eState : int
    {
        eState_Enabled,
        eState_Selected,
        eState_Down,
        eState_Over,
        eState_Focus,
        eState_Input,
        eState_Dormant,
        eState_Count
    };
    enum eTriState : QX::GP::u8
    {
        eTriState_No = 0,
        eTriState_Yes = 1,
        eTriState_DontCare = 2,
    };

    StateSelector() { m_states.fill(eTriState_DontCare); }

    // The state of that name ("enabled", "selected", "down", "over", "focus", "input",
    // "dormant"), or -1.
    static int findState(const char* name);
    static bool holds(const StyleTarget& widget, int state);

    void set(int state, QX::GP::u8 value) { m_states[state] = value; }
    QX::GP::u8 get(int state) const { return m_states[state]; }
    // The number of states that are not "don't care".
    QX::GP::u32 getSelectedCount() const;
    bool matches(const StyleTarget& widget) const;

private:
    std::array<QX::GP::u8, eState_Count> m_states;
};

class Selector
{
public:
    Selector() = default;
    Selector(ElementSelector&& subject, const InternedString& sourceFile, QX::GP::u32 line)
        : subject(std::move(subject)), sourceFile(sourceFile), line(line)
    {
    }
    // The subject made in place from its names: each is copied once.
    Selector(const InternedWString& type, const InternedString& styleClass,
             const InternedWString& id, const InternedString& sourceFile, QX::GP::u32 line)
        : subject(type, styleClass, id), sourceFile(sourceFile), line(line)
    {
    }
    Selector(const Selector&) = default;
    Selector& operator=(const Selector&) = default;
    // Moves without throwing, as ElementSelector does.
    Selector(Selector&&) noexcept = default;
    Selector& operator=(Selector&&) noexcept = default;

    ElementSelector subject;
    AncestorChain ancestors; // nearest first
    StateSelector states;
    InternedString sourceFile;
    QX::GP::u32 line = 0;

    // The element test and the ancestor chain, attribute tests included when withAttributes.
    bool matchesElements(const StyleTarget& widget, bool withAttributes) const;
    QX::GP::u32 specificity() const;

private:
    bool matchesChainFrom(const StyleTarget* start, bool withAttributes, bool& ranOut) const;
};
} // namespace QX::QWL
