// QX::QWL::Dialog: a modal dialog of the window-system layer whose client area is one child
// widget window holding the dialog's widget tree.
#pragma once

#include "qx/qwl/Window.h"
#include "qx/uia/ChildWindow.h"
#include "qx/uia/Dialog.h"

namespace QX::QWL
{
class Dialog : public QX::UIA::Dialog
{
public:
    using WidgetWindow = Window<QX::UIA::ChildWindow>;

    Dialog();
    ~Dialog() override;

    // Runs the dialog and returns when it has ended (runModal's answer). Without a size in the
    // record the client area is the root's size (400 x 100 where the root has none).
    bool create(const tCreateParams& params);
    void setRootWidget(Widget::Ptr root, const QX::GP::String& name);
    WidgetWindow& getWidgetWindow() { return m_window; }

    // Creates and sizes the widget window with the dialog; passes capture, focus, deactivation,
    // size, close and cancel events on to it.
    bool handleEvent(int eventId, void* data) override;
    bool isKeyboardDisabled() override;
    // The root's style again, then the pane's relayout.
    virtual void relayout();

private:
    WidgetWindow m_window;
};
} // namespace QX::QWL
