/*
 * Lays out and paints a message box: wrapped text beside an optional icon, above a grey strip of
 * right-aligned buttons. The constructor measures everything once with the three fonts in tFonts
 * and stores the lines, icon, text, strip and button rectangles; paint, buttonAt and
 * buttonOfMnemonic then read only that stored layout. wrapText splits the text at line feeds and
 * breaks each paragraph at blanks to fit a width given by a measuring callback. paint renders into
 * a caller's pixel vector that it resizes to the box, drawing icon shapes with 4 x 4 supersampled
 * coverage.
 */
#include "ui/MessageBoxFace.h"

#include "x11/FrameText.h"

#include <algorithm>
#include <cmath>

namespace qxui
{
namespace
{
constexpr int kTextSize = 13;
constexpr int kButtonTextSize = 12;
constexpr int kMargin = 14;
constexpr int kIconSize = 32;
constexpr int kIconGap = 12;
constexpr int kButtonMinWidth = 80;
constexpr int kButtonHeight = 26;
constexpr int kButtonPadding = 14;
constexpr int kButtonGap = 8;
constexpr int kStripPadding = 11;
constexpr int kMinTextWidth = 120;
// The frame's icon, close box and paddings beside the caption's text.
constexpr int kCaptionBoxes = 80;

constexpr std::uint32_t kBack = 0xFFFFFFFF;
constexpr std::uint32_t kStrip = 0xFFF0F0F0;
constexpr std::uint32_t kStripLine = 0xFFDFDFDF;
constexpr std::uint32_t kText = 0xFF000000;
constexpr std::uint32_t kButtonFace = 0xFFE1E1E1;
constexpr std::uint32_t kButtonPressed = 0xFFCCE4F7;
constexpr std::uint32_t kButtonBorder = 0xFFADADAD;
constexpr std::uint32_t kButtonFocus = 0xFF0078D7;
constexpr std::uint32_t kErrorColour = 0xFFE81123;
constexpr std::uint32_t kWarningColour = 0xFFFFC83D;
constexpr std::uint32_t kInfoColour = 0xFF0078D7;
constexpr std::uint32_t kMarkLight = 0xFFFFFFFF;
constexpr std::uint32_t kMarkDark = 0xFF000000;

// Only space and tab count as break points; other whitespace stays inside words.
bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

// Appends the lines of one paragraph (no line feeds in it).
void wrapParagraph(std::u16string_view paragraph, int maxWidth,
                   const std::function<int(std::u16string_view)>& measure,
                   std::vector<std::u16string>& out)
{
    // An empty paragraph still yields one empty line, so blank lines in the text keep their
    // height.
    std::size_t start = 0;
    if (paragraph.empty())
    {
        out.emplace_back();
        return;
    }
    while (start < paragraph.size())
    {
        // The longest run from start that fits, ending at a blank where one is.
        std::size_t end = start;
        std::size_t lastBreak = std::u16string_view::npos;
        // Grows the run one character at a time and measures the whole run from start each time,
        // since a run's width need not be the sum of its characters' widths.
        while (end < paragraph.size())
        {
            const std::size_t next = end + 1;
            if (measure(paragraph.substr(start, next - start)) > maxWidth)
                break;
            end = next;
            // Records a blank just past the fitting run, so the line can end there without cutting
            // a word.
            if (end < paragraph.size() && isBlank(paragraph[end]))
                lastBreak = end;
        }
        if (end == paragraph.size())
        {
            out.emplace_back(paragraph.substr(start));
            return;
        }
        // Example: with "hello world" and room for "hello wo", the blank at 5 was recorded, so the
        // line is "hello" and the next starts at "world".
        std::size_t cut = end;
        if (lastBreak != std::u16string_view::npos)
            cut = lastBreak;
        else if (isBlank(paragraph[end]))
            cut = end;
        else if (cut == start)
            cut = start + 1; // not even one character fits: it goes alone
        std::size_t lineEnd = cut;
        // Trailing blanks are dropped from the line and leading blanks of the next are skipped
        // below, so wrapped lines do not start or end with spaces.
        while (lineEnd > start && isBlank(paragraph[lineEnd - 1]))
            --lineEnd;
        out.emplace_back(paragraph.substr(start, lineEnd - start));
        start = cut;
        while (start < paragraph.size() && isBlank(paragraph[start]))
            ++start;
    }
}

// Fills the pixels of area where inside says a point lies in the shape, blended by how much of
// each pixel it covers (4 x 4 samples).
template <typename Inside>
void fillShape(x11::tPixels& target, const tRect& area, std::uint32_t colour, Inside inside)
{
    // Each pixel is tested at 16 sample points at quarter-pixel offsets 0.125, 0.375, 0.625 and
    // 0.875 in both directions.
    for (int y = area.top; y < area.bottom; ++y)
    {
        for (int x = area.left; x < area.right; ++x)
        {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy)
            {
                for (int sx = 0; sx < 4; ++sx)
                {
                    if (inside(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0))
                        ++hits;
                }
            }
            // Coverage maps 16 hits to 255 and 8 hits to 127; pixels with no hits are blended with
            // coverage 0.
            target.blend(x, y, colour, unsigned(hits * 255 / 16));
        }
    }
}

double distanceToSegment(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    // t is the projection of the point onto the segment, clamped so points beyond either end
    // measure to that end.
    const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}
} // namespace

// Text ending in a line feed gives a last empty line, and empty text gives one empty line, so the
// result is never empty.
std::vector<std::u16string> wrapText(std::u16string_view text, int maxWidth,
                                     const std::function<int(std::u16string_view)>& measure)
{
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t feed = text.find(u'\n', start);
        std::u16string_view paragraph = text.substr(
            start, feed == std::u16string_view::npos ? std::u16string_view::npos : feed - start);
        // Drops the carriage return of a CR LF pair so it is not measured or drawn.
        if (!paragraph.empty() && paragraph.back() == u'\r')
            paragraph.remove_suffix(1);
        wrapParagraph(paragraph, maxWidth, measure, lines);
        if (feed == std::u16string_view::npos)
            return lines;
        start = feed + 1;
    }
}

// Held behind a pointer so the constructor can build the layout from measurements and paint can
// reuse the same fonts; the mark font draws the icon's glyph.
struct MessageBoxFace::tFonts
{
    x11::FrameText text{kTextSize, false};
    x11::FrameText button{kButtonTextSize, false};
    x11::FrameText mark{22, true};
};

MessageBoxFace::MessageBoxFace(std::u16string_view text, eBoxIcon icon,
                               std::vector<std::u16string> labels, int maxTextWidth,
                               std::u16string_view caption)
    : m_fonts(std::make_unique<tFonts>()), m_icon(icon), m_labels(std::move(labels))
{
    const x11::FrameText& font = m_fonts->text;
    // The wrap width is at least kMinTextWidth, e.g. a maxTextWidth of 0 wraps at 120.
    m_lines = wrapText(text, std::max(kMinTextWidth, maxTextWidth),
                       [&font](std::u16string_view part) { return font.measure(part, false); });
    int widest = 0;
    for (const std::u16string& line : m_lines)
        widest = std::max(widest, font.measure(line, false));
    // Kept at least 1 so line positions still advance if the font reports no height.
    m_lineHeight = std::max(font.height(), 1);
    const int textHeight = m_lineHeight * int(m_lines.size());

    const bool hasIcon = m_icon != eBoxIcon::none;
    m_iconRect =
        hasIcon ? tRect{kMargin, kMargin, kMargin + kIconSize, kMargin + kIconSize} : tRect{};
    m_textLeft = hasIcon ? m_iconRect.right + kIconGap : kMargin;
    // A text shorter than the icon is centred beside it.
    m_textTop = kMargin + (hasIcon && textHeight < kIconSize ? (kIconSize - textHeight) / 2 : 0);
    const int contentBottom =
        std::max(m_textTop + textHeight, hasIcon ? m_iconRect.bottom : kMargin);
    // The strip starts one margin below whichever of text and icon reaches lower.
    m_stripTop = contentBottom + kMargin;

    std::vector<int> widths;
    int buttonsWidth = 0;
    for (const std::u16string& label : m_labels)
    {
        // Each button is at least kButtonMinWidth wide, e.g. labels measuring 20 and 60 give 80
        // and 88, and with one gap buttonsWidth is 176.
        widths.push_back(
            std::max(kButtonMinWidth, m_fonts->button.measure(label, true) + 2 * kButtonPadding));
        buttonsWidth += widths.back() + (widths.size() > 1 ? kButtonGap : 0);
    }
    // The caption's width is capped at the wrap width, so a long caption widens the box only that
    // far, plus room for the frame's caption boxes.
    const int captionWidth =
        std::min(font.measure(caption, false), std::max(kMinTextWidth, maxTextWidth)) +
        kCaptionBoxes;
    // The box is as wide as the widest of the text block, the button row with margins, and the
    // caption.
    m_width = std::max({m_textLeft + widest + kMargin, buttonsWidth + 2 * kMargin, captionWidth});
    m_height = m_stripTop + kStripPadding * 2 + kButtonHeight;
    // The buttons stand at the right of the strip below the text.
    int x = m_width - kMargin - buttonsWidth;
    const int top = m_stripTop + kStripPadding;
    for (const int width : widths)
    {
        m_buttons.push_back(tRect{x, top, x + width, top + kButtonHeight});
        x += width + kButtonGap;
    }
}

// Defined here, where tFonts is complete, as the unique_ptr holding it needs.
MessageBoxFace::~MessageBoxFace() = default;

int MessageBoxFace::textWidth(std::u16string_view line) const
{
    return m_fonts->text.measure(line, false);
}

// Rectangles are half-open; returns the index of the button under the point, or -1 for none.
int MessageBoxFace::buttonAt(int x, int y) const
{
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
    {
        const tRect& r = m_buttons[i];
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return int(i);
    }
    return -1;
}

// Compares only ASCII letters case-insensitively; any other character must match exactly. Returns
// the first label whose mnemonic matches, or -1.
int MessageBoxFace::buttonOfMnemonic(char16_t character) const
{
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (std::size_t i = 0; i < m_labels.size(); ++i)
    {
        const std::u16string& label = m_labels[i];
        for (std::size_t at = 0; at + 1 < label.size(); ++at)
        {
            if (label[at] != u'&')
                continue;
            // For "Save && &Quit" the "&&" is passed over, so the mnemonic is the 'Q' after the
            // single '&'.
            if (label[at + 1] == u'&')
            {
                ++at; // "&&" is a plain '&'
                continue;
            }
            if (lower(label[at + 1]) == lower(character))
                return int(i);
            // Only the first single '&' of a label counts; a trailing '&' with nothing after it is
            // ignored by the loop's bound.
            break;
        }
    }
    return -1;
}

void MessageBoxFace::paint(std::vector<std::uint32_t>& pixels, int focused, int pressed) const
{
    // Replaces the caller's buffer with one of exactly m_width by m_height white pixels, so it can
    // be passed empty.
    pixels.assign(std::size_t(m_width) * std::size_t(m_height), kBack);
    x11::tPixels target{pixels.data(), m_width, m_height, m_width};
    const tRect all{0, 0, m_width, m_height};

    const double cx = m_iconRect.left + kIconSize / 2.0;
    const double cy = m_iconRect.top + kIconSize / 2.0;
    const double radius = kIconSize / 2.0;
    // The circle fills the whole icon square: radius 16 around the centre of m_iconRect.
    auto circle = [cx, cy, radius](double x, double y)
    { return std::hypot(x - cx, y - cy) <= radius; };
    // Centres the glyph horizontally in the icon and shifts its centred baseline down by dy
    // pixels.
    auto markGlyph = [&](char16_t glyph, std::uint32_t colour, int dy)
    {
        const std::u16string text(1, glyph);
        const int w = m_fonts->mark.measure(text, false);
        const int baseline = m_fonts->mark.centredBaseline(m_iconRect) + dy;
        m_fonts->mark.draw(target, m_iconRect, m_iconRect.left + (kIconSize - w) / 2, baseline,
                           text, colour, false);
    };
    switch (m_icon)
    {
    case eBoxIcon::error:
    {
        fillShape(target, m_iconRect, kErrorColour, circle);
        // Each stroke of the cross runs diagonally 6.72 pixels each side of the centre and covers
        // points within 1.7 pixels of it.
        const double reach = radius * 0.42;
        fillShape(target, m_iconRect, kMarkLight,
                  [&](double x, double y)
                  {
                      return distanceToSegment(x, y, cx - reach, cy - reach, cx + reach,
                                               cy + reach) <= 1.7 ||
                             distanceToSegment(x, y, cx - reach, cy + reach, cx + reach,
                                               cy - reach) <= 1.7;
                  });
        break;
    }
    case eBoxIcon::warning:
    {
        // A triangle standing on the icon's bottom edge.
        const double top = m_iconRect.top + 1.0, bottom = m_iconRect.bottom - 1.0;
        fillShape(target, m_iconRect, kWarningColour,
                  [&](double x, double y)
                  {
                      if (y < top || y > bottom)
                          return false;
                      // The half-width grows linearly from 0 at the apex to the full radius at the
                      // base, e.g. 8 pixels halfway down.
                      const double half = (y - top) / (bottom - top) * radius;
                      return std::abs(x - cx) <= half;
                  });
        // Moves the '!' 3 pixels down, where the triangle is wider.
        markGlyph(u'!', kMarkDark, 3);
        break;
    }
    case eBoxIcon::information:
        fillShape(target, m_iconRect, kInfoColour, circle);
        markGlyph(u'i', kMarkLight, 0);
        break;
    case eBoxIcon::question:
        fillShape(target, m_iconRect, kInfoColour, circle);
        markGlyph(u'?', kMarkLight, 0);
        break;
    case eBoxIcon::none:
        break;
    }

    const x11::FrameText& font = m_fonts->text;
    for (std::size_t i = 0; i < m_lines.size(); ++i)
    {
        const int top = m_textTop + int(i) * m_lineHeight;
        // Lines are m_lineHeight apart and drawn on a baseline one ascent below each line's top,
        // clipped to the whole box.
        font.draw(target, all, m_textLeft, top + font.ascent(), m_lines[i], kText, false);
    }

    // The strip runs to the bottom edge, with a one-pixel line at its top.
    target.fill(tRect{0, m_stripTop, m_width, m_height}, kStrip);
    target.fill(tRect{0, m_stripTop, m_width, m_stripTop + 1}, kStripLine);
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
    {
        const tRect& r = m_buttons[i];
        const bool hasFocus = int(i) == focused;
        const std::uint32_t border = hasFocus ? kButtonFocus : kButtonBorder;
        // The border colour fills the whole button and the inset fill leaves a 2-pixel frame on
        // the focused button and 1 pixel on the others.
        target.fill(r, border);
        const int inset = hasFocus ? 2 : 1;
        target.fill(tRect{r.left + inset, r.top + inset, r.right - inset, r.bottom - inset},
                    int(i) == pressed ? kButtonPressed : kButtonFace);
        const int w = m_fonts->button.measure(m_labels[i], true);
        m_fonts->button.draw(target, r, r.left + (r.width() - w) / 2,
                             m_fonts->button.centredBaseline(r), m_labels[i], kText, true);
    }
}
} // namespace qxui
