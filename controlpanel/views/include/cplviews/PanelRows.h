// The section and row patterns of the control panel's tab pages: a section is a column headed by
// a headline; a row holds a control and a label beside it, carries the help id of the row and
// fits its breadth to its content.
#pragma once

#include "qx/qwl/Bar.h"
#include "qx/qwl/Button.h"
#include "qx/qwl/Label.h"

#include <memory>

namespace PanelRows
{
// The text a value shows while it is unknown.
extern const QX::GP::String kPlaceholder;

// A column of style class "ControlPanel" added to parent, headed by a "ControlPanelHeadline"
// label.
std::shared_ptr<QX::QWL::Bar> addSection(QX::QWL::Widget& parent, const char16_t* id,
                                         const char16_t* headlineId, const char16_t* headline);

// A row bar added to section with the control as its first child and a "ControlPanelLabel"
// label "label" second.
std::shared_ptr<QX::QWL::Bar> addRow(QX::QWL::Widget& section, const char16_t* rowId,
                                     QX::GP::s32 helpId, const QX::QWL::Widget::Ptr& control,
                                     const char16_t* controlId, const char16_t* label);

// A row whose control is a "ControlPanelReadOnlyValue" label showing the placeholder.
std::shared_ptr<QX::QWL::Label> addValueRow(QX::QWL::Widget& section, const char16_t* rowId,
                                            QX::GP::s32 helpId, const char16_t* controlId,
                                            const char16_t* label);

// A row whose control is a "ControlPanelButton" button with that text.
std::shared_ptr<QX::QWL::Button> addButtonRow(QX::QWL::Widget& section, const char16_t* rowId,
                                              QX::GP::s32 helpId, const char16_t* controlId,
                                              const char16_t* text, const char16_t* label);

// Sets the text when it differs, repaints and fits the widget to it.
void showText(QX::QWL::Label& label, const QX::GP::String& text);
void showText(QX::QWL::Button& button, const QX::GP::String& text);
} // namespace PanelRows
