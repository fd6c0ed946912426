// QX::QWL::HelpManager: tooltips for the widgets under the pointer. Widgets carry help ids; the
// manager maps them to texts and shows or hides the help as the pointer moves.
#pragma once

#include "qx/gp/String.h"
#include "qx/gp/Types.h"

#include <map>

namespace QX::QWL
{
class Widget;

class HelpManager
{
public:
    virtual ~HelpManager();
    virtual void reset();
    virtual void showHelp(Widget* hovered, const QX::GP::String& text) = 0;
    virtual void hideHelp() = 0;

    // From the hovered widget up to the first with a help id of 0 or more: its help is shown
    // when its clip rectangle holds (x, y) (window coordinates) and the id has a text; in every
    // other case the help is hidden.
    void onMouseMove(Widget* hovered, QX::GP::s32 x, QX::GP::s32 y);

    void setHelpText(QX::GP::s32 helpId, const QX::GP::String& text) { m_texts[helpId] = text; }
    const std::map<QX::GP::s32, QX::GP::String>& getHelpTexts() const { return m_texts; }

protected:
    std::map<QX::GP::s32, QX::GP::String> m_texts;
};
} // namespace QX::QWL
