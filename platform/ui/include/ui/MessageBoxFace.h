// The client area of a message box as the window stand-in shows it on a display with real
// windows: the icon, the text wrapped into lines, and a row of buttons, laid out and painted with
// the text the display draws its frames and menus with.
#pragma once

#include "ui/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qxui
{
enum class eBoxIcon
{
    none,
    error,
    warning,
    information,
    question,
};

// Splits text into lines no wider than maxWidth as measure counts them: at line feeds (a carriage
// return before one is dropped), else at the last blank that keeps the line inside; a word wider
// than maxWidth alone is cut between characters. Blanks at a wrap point are dropped; an empty
// text is one empty line.
std::vector<std::u16string> wrapText(std::u16string_view text, int maxWidth,
                                     const std::function<int(std::u16string_view)>& measure);

class MessageBoxFace
{
public:
    // labels: the buttons' texts, left to right; '&' marks the letter that chooses the button.
    // The text is wrapped to at most maxTextWidth pixels. The box is wide enough for the caption
    // (up to maxTextWidth) beside the frame's icon and close box.
    MessageBoxFace(std::u16string_view text, eBoxIcon icon, std::vector<std::u16string> labels,
                   int maxTextWidth, std::u16string_view caption = {});
    ~MessageBoxFace();
    MessageBoxFace(const MessageBoxFace&) = delete;
    MessageBoxFace& operator=(const MessageBoxFace&) = delete;

    // The client size the box needs.
    int width() const { return m_width; }
    int height() const { return m_height; }
    const std::vector<std::u16string>& lines() const { return m_lines; }
    int textWidth(std::u16string_view line) const;

    int buttonCount() const { return int(m_buttons.size()); }
    const tRect& buttonRect(int index) const { return m_buttons[std::size_t(index)]; }
    // The button at a client point, -1 for none.
    int buttonAt(int x, int y) const;
    // The button whose marked letter is the character (in either case), -1 for none.
    int buttonOfMnemonic(char16_t character) const;

    // Paints the whole client area into pixels of width() x height() (0xAARRGGBB, rows
    // top-down): focused is the button with the keyboard's focus, pressed the one held down
    // (-1: none).
    void paint(std::vector<std::uint32_t>& pixels, int focused, int pressed) const;

private:
    struct tFonts;
    std::unique_ptr<tFonts> m_fonts;
    eBoxIcon m_icon;
    std::vector<std::u16string> m_labels;
    std::vector<std::u16string> m_lines;
    std::vector<tRect> m_buttons;
    tRect m_iconRect;
    int m_textLeft = 0;
    int m_textTop = 0;
    int m_lineHeight = 0;
    int m_stripTop = 0;
    int m_width = 0;
    int m_height = 0;
};
} // namespace qxui
