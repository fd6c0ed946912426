// Test support: a widget as the style sheet sees it, with every field settable: type name, id,
// style class, attributes, parent, states, orientation, and the pane's sheet and root.
#pragma once

#include "qx/qwl/StyleTarget.h"

#include <map>
#include <optional>
#include <string>

namespace QXTest
{
// Setters return the widget so a test can chain them. The state flags are public fields the
// overrides read directly, so a test changes a state by assigning it between lookups.
class TestWidget : public QX::QWL::StyleTarget
{
public:
    // The parent is kept as a raw pointer and must outlive this widget while styles are looked up.
    explicit TestWidget(const char16_t* className, TestWidget* parent = nullptr)
        : m_className(className), m_pParent(parent)
    {
    }

    TestWidget& id(const char16_t* id)
    {
        m_id = QX::QWL::InternedWString(QX::GP::String(id));
        return *this;
    }
    TestWidget& style(const char* styleClass)
    {
        m_style = QX::QWL::InternedString(styleClass);
        return *this;
    }
    TestWidget& attribute(const std::string& name, const char16_t* value)
    {
        m_attributes[name] = value;
        return *this;
    }
    TestWidget& horizontal(bool horizontal)
    {
        m_horizontal = horizontal;
        return *this;
    }
    // Until this is called, both stay null, and a widget with no sheet gets only fallbacks. The
    // root is where palette indices are resolved.
    TestWidget& pane(const QX::QWL::StyleSheet* sheet, const TestWidget* root = nullptr)
    {
        m_pSheet = sheet;
        m_pRoot = root;
        return *this;
    }

    // Only enabled also depends on ancestors, as isEnabled shows; the others describe this widget
    // alone.
    bool enabled = true;
    bool selected = false;
    bool down = false;
    bool over = false;
    bool focus = false;
    bool input = false;
    bool dormant = false;

    QX::GP::String getClassName() const override { return m_className; }
    QX::QWL::InternedWString getId() const override { return m_id; }
    QX::QWL::InternedString getStyle() const override { return m_style; }
    // Null when the attribute was never set.
    const QX::GP::String* getAttribute(const std::string& name) const override
    {
        const auto found = m_attributes.find(name);
        return found == m_attributes.end() ? nullptr : &found->second;
    }
    const StyleTarget* getStyleParent() const override { return m_pParent; }
    // An unset orientation reports tDoesntExist, which is not the same as false.
    QX::QWL::AttibuteSelector::tValue getHorizontalAttribute() const override
    {
        if (m_horizontal)
            return *m_horizontal;
        return QX::QWL::AttibuteSelector::tDoesntExist{};
    }
    // Enabled only while every ancestor is, as a widget's inherited enabled bit says.
    bool isEnabled() const override { return enabled && (!m_pParent || m_pParent->isEnabled()); }
    bool isSelected() const override { return selected; }
    bool isDown() const override { return down; }
    bool isOver() const override { return over; }
    bool hasFocus() const override { return focus; }
    bool hasInput() const override { return input; }
    bool isDormant() const override { return dormant; }
    const QX::QWL::StyleSheet* getPaneStyleSheet() const override { return m_pSheet; }
    const StyleTarget* getPaneRoot() const override { return m_pRoot; }

private:
    QX::GP::String m_className;
    TestWidget* m_pParent;
    QX::QWL::InternedWString m_id;
    QX::QWL::InternedString m_style;
    std::map<std::string, QX::GP::String> m_attributes;
    std::optional<bool> m_horizontal;
    const QX::QWL::StyleSheet* m_pSheet = nullptr;
    const TestWidget* m_pRoot = nullptr;
};
} // namespace QXTest
