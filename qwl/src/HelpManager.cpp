/*
 * Shows help text for the widget under the mouse: onMouseMove walks up style parents to the first
 * widget with a help id of zero or more, and shows its stored text only when the point lies inside
 * that widget's clip rect; otherwise it hides help.
 */
#include "qx/qwl/HelpManager.h"

#include "qx/qwl/Widget.h"

namespace QX::QWL
{
HelpManager::~HelpManager() = default;

void HelpManager::reset() {}

void HelpManager::onMouseMove(Widget* hovered, QX::GP::s32 x, QX::GP::s32 y)
{
    const Widget* holder = hovered;
    while (holder && holder->getHelpId() < 0)
        holder = static_cast<const Widget*>(holder->getStyleParent());
    if (holder)
    {
        const Rect& clip = holder->getClipRect();
        const auto text = m_texts.find(holder->getHelpId());
        // Right and bottom edges are exclusive: a clip from left 0 to right 10 covers x 0 through
        // 9.
        if (!clip.isEmpty() && x >= clip.left && y >= clip.top && x < clip.right &&
            y < clip.bottom && text != m_texts.end())
        {
            showHelp(hovered, text->second);
            return;
        }
    }
    hideHelp();
}
} // namespace QX::QWL
