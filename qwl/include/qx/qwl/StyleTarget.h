// QX::QWL::StyleTarget: what the style sheet asks of a widget to match it: its type name, id,
// style class, attributes, parent and interaction states, and the pane it is shown in. The
// toolkit's widgets implement it.
#pragma once

#include "qx/gp/String.h"
#include "qx/qwl/AttibuteSelector.h"
#include "qx/qwl/Interned.h"

#include <string>

namespace QX::QWL
{
class StyleSheet;

class StyleTarget
{
public:
    virtual ~StyleTarget();

    // The type name, such as "Button" or "Vector<Button>".
    virtual QX::GP::String getClassName() const = 0;
    virtual InternedWString getId() const = 0;
    virtual InternedString getStyle() const = 0;
    // The attribute set on the widget under that name, or null.
    virtual const QX::GP::String* getAttribute(const std::string& name) const = 0;
    // The parent, or null for a widget without one.
    virtual const StyleTarget* getStyleParent() const = 0;
    // The built-in attribute "isHorizontal": a boolean for widgets with an orientation,
    // otherwise no value.
    virtual AttibuteSelector::tValue getHorizontalAttribute() const;

    // The states the sheet selects, in their fixed order.
    virtual bool isEnabled() const = 0;
    virtual bool isSelected() const = 0;
    virtual bool isDown() const = 0;
    virtual bool isOver() const = 0;
    virtual bool hasFocus() const = 0;
    virtual bool hasInput() const = 0;
    virtual bool isDormant() const = 0;

    // The sheet of the pane the widget is in; null without a pane.
    virtual const StyleSheet* getPaneStyleSheet() const = 0;
    // The root widget of that pane; null without a pane.
    virtual const StyleTarget* getPaneRoot() const = 0;
};
} // namespace QX::QWL
