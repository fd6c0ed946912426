// Finding widgets of a control panel by id, in tree order.
#pragma once

#include "qx/qwl/Widget.h"

#include <vector>

namespace viewstest
{
inline void collectById(const QX::QWL::Widget::Ptr& widget, const char16_t* id,
                        std::vector<QX::QWL::Widget::Ptr>& out)
{
    if (widget->getId().get() == id)
        out.push_back(widget);
    for (const QX::QWL::Widget::Ptr& child : widget->getChildren())
        collectById(child, id, out);
}

inline std::vector<QX::QWL::Widget::Ptr> allById(const QX::QWL::Widget::Ptr& root,
                                                 const char16_t* id)
{
    std::vector<QX::QWL::Widget::Ptr> out;
    collectById(root, id, out);
    return out;
}

// The only widget of that id; null when there is none or more than one.
inline QX::QWL::Widget::Ptr byId(const QX::QWL::Widget::Ptr& root, const char16_t* id)
{
    const auto all = allById(root, id);
    return all.size() == 1 ? all.front() : nullptr;
}

inline QX::GP::String attributeOf(const QX::QWL::Widget& widget, const char* name)
{
    const QX::GP::String* value = widget.getAttribute(name);
    return value ? *value : QX::GP::String(u"<none>");
}
} // namespace viewstest
