// The section and row patterns shared by the tab pages.
#include "cplviews/PanelRows.h"

namespace PanelRows
{
using QX::GP::String;

// Value rows and buttons show this until real text is set.
const String kPlaceholder = u"-";

// Builds a vertical bar styled "ControlPanel" whose first child is the headline label. The caller
// adds rows to the returned section.
std::shared_ptr<QX::QWL::Bar> addSection(QX::QWL::Widget& parent, const char16_t* id,
                                         const char16_t* headlineId, const char16_t* headline)
{
    auto section = std::make_shared<QX::QWL::Bar>();
    section->setOrientation(QX::QWL::Bar::eOrientation_TopToBottom, "ControlPanel");
    parent.addChild(section, id);
    auto title = std::make_shared<QX::QWL::Label>();
    title->init(headline, "ControlPanelHeadline");
    section->addChild(title, headlineId);
    return section;
}

// Builds a horizontal row sized to its content and attaches the help id to the row itself. The
// control comes first, then a caption with the id "label".
std::shared_ptr<QX::QWL::Bar> addRow(QX::QWL::Widget& section, const char16_t* rowId,
                                     QX::GP::s32 helpId, const QX::QWL::Widget::Ptr& control,
                                     const char16_t* controlId, const char16_t* label)
{
    auto row = std::make_shared<QX::QWL::Bar>();
    row->styleBreadthToContent();
    row->setOrientation(QX::QWL::Bar::eOrientation_LeftToRight, nullptr);
    section.addChild(row, rowId);
    row->setHelpId(helpId);
    row->addChild(control, controlId);
    auto caption = std::make_shared<QX::QWL::Label>();
    caption->init(label, "ControlPanelLabel");
    row->addChild(caption, u"label");
    return row;
}

// Creates a read-only label that shows the placeholder until showText gives it a value.
std::shared_ptr<QX::QWL::Label> addValueRow(QX::QWL::Widget& section, const char16_t* rowId,
                                            QX::GP::s32 helpId, const char16_t* controlId,
                                            const char16_t* label)
{
    auto value = std::make_shared<QX::QWL::Label>();
    value->init(kPlaceholder, "ControlPanelReadOnlyValue");
    addRow(section, rowId, helpId, value, controlId, label);
    return value;
}

// The button is initialised with the placeholder, and its text is set afterwards.
std::shared_ptr<QX::QWL::Button> addButtonRow(QX::QWL::Widget& section, const char16_t* rowId,
                                              QX::GP::s32 helpId, const char16_t* controlId,
                                              const char16_t* text, const char16_t* label)
{
    auto button = std::make_shared<QX::QWL::Button>();
    button->init(kPlaceholder, "ControlPanelButton");
    button->setText(text);
    addRow(section, rowId, helpId, button, controlId, label);
    return button;
}

namespace
{
// Setting the same text again does nothing, so no redraw or resize happens. New text is set,
// repainted, and the widget is resized to fit it.
template <class Panel> void showPanelText(Panel& panel, const String& text)
{
    if (panel.getText() == text)
        return;
    panel.setText(text);
    panel.invalidate(0);
    panel.adjustSizeToText();
}
} // namespace

void showText(QX::QWL::Label& label, const String& text)
{
    showPanelText(label, text);
}

void showText(QX::QWL::Button& button, const String& text)
{
    showPanelText(button, text);
}
} // namespace PanelRows
