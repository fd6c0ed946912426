// QX::QWL::Label: a plain text panel.
#pragma once

#include "qx/qwl/DrawnTextPanel.h"

namespace QX::QWL
{
class Label : public DrawnTextPanel
{
public:
    QX::GP::String getClassName() const override { return u"Label"; }
    // The set-up call of every label.
    Label& init(const QX::GP::String& text, const char* styleClass)
    {
        invalidate(0);
        setText(text);
        setStyle(styleClass);
        return *this;
    }
};
} // namespace QX::QWL
