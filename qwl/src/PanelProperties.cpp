/*
 * Reads the style properties of a widget's pane style sheet into lists of (state selector, value)
 * entries, one list per property and one color and palette list per color slot, and answers each
 * getter by picking the first entry whose states match the widget at the time of the call.
 * readFromStyle must run before the getters return anything but their fallbacks: it empties every
 * list, then refills them from the sheet. Without a sheet every list stays empty, so each getter
 * returns its fallback. getColor can redirect a slot's color through a palette index to a color
 * value styled on the pane root.
 */
#include "qx/qwl/PanelProperties.h"

#include "qx/qwl/ManagerContainer.h"
#include "qx/qwl/StyleSheet.h"
#include "qx/qwl/StyleTarget.h"
#include "qx/qwl/StyleValue.h"

#include <cstdio>

namespace QX::QWL
{
namespace
{
// One name per color slot: readFromStyle feeds m_colors[slot] from the name at the same index, so
// the order here decides which style property fills which slot.
const char* const kColorNames[PanelProperties::eColorSlot_Count] = {"background-color",
                                                                    "selection-background-color",
                                                                    "foreground-color",
                                                                    "selection-foreground-color",
                                                                    "dye-color",
                                                                    "background-border-color",
                                                                    "foreground-border-color"};

// Horizontal and vertical values use separate bits so getAlignment can OR one of each; center is
// zero and adds no bit, e.g. "right" with "bottom" gives 0x1 | 0x10 = 0x11.
constexpr u32 kAlignLeft = 0x1000;
constexpr u32 kAlignRight = 1;
constexpr u32 kAlignTop = 0x100;
constexpr u32 kAlignBottom = 0x10;
constexpr u32 kAlignCenter = 0;

// Only an identifier-unit property holding the text "no" counts; fill accepts it for every list
// whatever unit that list expects.
bool isWordNo(const Property& property)
{
    const std::string* word = property.get<std::string>();
    return property.getUnit() == Property::eUnit_Identifier && word && *word == "no";
}

u32 horizontalAlignment(const std::string& word)
{
    // Any word but "right" or "center", including an unknown one, falls back to left.
    if (word == "right")
        return kAlignRight;
    if (word == "center")
        return kAlignCenter;
    return kAlignLeft;
}

// An unknown vertical word adds nothing to the combined alignment.
u32 verticalAlignment(const std::string& word)
{
    if (word == "top")
        return kAlignTop;
    if (word == "bottom")
        return kAlignBottom;
    return kAlignCenter;
}

// Adds an entry per matching style whose value the list takes: of the expected unit and kind,
// or the word "no" as the list's empty value.
template <class T, class Convert>
void fill(std::vector<T>& list, const StyleSheet& sheet, const StyleTarget& widget,
          const char* name, u32 unit, Convert convert)
{
    // pick returns the first matching entry, so the order in which the sheet returns matching
    // styles decides which one wins.
    StyleSheet::tStyleList styles;
    sheet.collectMatchingStyles(widget, InternedString(name), styles);
    for (const Style* style : styles)
    {
        const Property& property = style->getProperty();
        // Value-initialised, so "no" stores the type's zero or empty value, e.g. color 0 or an
        // empty picture.
        decltype(T::value) value{};
        // The "no" test comes before the unit test; a style of another unit, or one whose convert
        // finds no value of the expected kind, adds no entry.
        if (isWordNo(property) || (property.getUnit() == unit && convert(property, value)))
            list.push_back({style->getStateSelector(), value});
    }
}

// Converter for fill: copies the property's value when it holds a V, and returns false otherwise
// so fill skips that style.
template <class V> auto kindOf()
{
    return [](const Property& property, V& out)
    {
        const V* value = property.get<V>();
        if (value)
            out = *value;
        return value != nullptr;
    };
}
} // namespace

// The default font is resolved once here; with a null container it is an empty FontRef, which
// getFont returns when no font style matches.
PanelProperties::PanelProperties(const StyleTarget* widget, ManagerContainer* container)
    : m_pWidget(widget),
      m_defaultFont(container ? container->getFont(ManagerContainer::getDefaultFontDescriptor())
                              : FontRef())
{
}

// States are tested on each call, so the result follows the widget's current state without
// rereading the style; an empty list or no match gives the fallback.
template <class T> T PanelProperties::pick(const tList<T>& list, const T& fallback) const
{
    for (const tEntry<T>& entry : list)
    {
        if (entry.states.matches(*m_pWidget))
            return entry.value;
    }
    return fallback;
}

void PanelProperties::readFromStyle()
{
    // Every list is emptied first so a reread drops entries of styles that no longer match, and so
    // a missing sheet leaves nothing stale behind.
    for (int slot = 0; slot < eColorSlot_Count; ++slot)
    {
        m_colors[slot].clear();
        m_palettes[slot].clear();
    }
    m_fonts.clear();
    m_horizontalAlignments.clear();
    m_verticalAlignments.clear();
    m_pictures.clear();
    m_dyeMaskPictures.clear();
    m_animationIndices.clear();
    m_dyeMaskAnimationIndices.clear();
    m_pictureDisplacements.clear();
    m_textDisplacements.clear();
    m_pictureIncludesMargin.clear();

    const StyleSheet* sheet = m_pWidget->getPaneStyleSheet();
    if (!sheet)
        return;
    const StyleTarget& w = *m_pWidget;
    for (int slot = 0; slot < eColorSlot_Count; ++slot)
    {
        // E.g. slot 0 reads "background-color" into m_colors[0] and "background-color-palette"
        // into m_palettes[0].
        const std::string palette = std::string(kColorNames[slot]) + "-palette";
        fill(m_colors[slot], *sheet, w, kColorNames[slot], Property::eUnit_Color, kindOf<u32>());
        fill(m_palettes[slot], *sheet, w, palette.c_str(), Property::eUnit_None, kindOf<s32>());
    }
    fill(m_fonts, *sheet, w, "font", Property::eUnit_Font, kindOf<FontRef>());
    // Adapts a word-to-bits mapping into a converter for fill; a property holding no text fails
    // and is skipped.
    const auto word = [](u32 (*map)(const std::string&))
    {
        return [map](const Property& property, u32& out)
        {
            const std::string* text = property.get<std::string>();
            if (text)
                out = map(*text);
            return text != nullptr;
        };
    };
    fill(m_horizontalAlignments, *sheet, w, "horizontal-alignment", Property::eUnit_Identifier,
         word(&horizontalAlignment));
    fill(m_verticalAlignments, *sheet, w, "vertical-alignment", Property::eUnit_Identifier,
         word(&verticalAlignment));
    fill(m_pictures, *sheet, w, "picture", Property::eUnit_Picture, kindOf<PictureRef>());
    fill(m_dyeMaskPictures, *sheet, w, "dye-mask-picture", Property::eUnit_Picture,
         kindOf<PictureRef>());
    fill(m_animationIndices, *sheet, w, "animation-index", Property::eUnit_None, kindOf<s32>());
    fill(m_dyeMaskAnimationIndices, *sheet, w, "dye-mask-animation-index", Property::eUnit_None,
         kindOf<s32>());
    fill(m_pictureDisplacements, *sheet, w, "picture-displacement", Property::eUnit_Point,
         kindOf<tPoint>());
    fill(m_textDisplacements, *sheet, w, "text-displacement", Property::eUnit_Point,
         kindOf<tPoint>());

    // Read through asBool instead of fill: a bool, a unitless number (nonzero is true) or the
    // words yes, true, no and false are all taken, and no unit is checked.
    StyleSheet::tStyleList styles;
    sheet->collectMatchingStyles(w, InternedString("picture-includes-margin"), styles);
    for (const Style* style : styles)
    {
        if (const bool* value = style->getProperty().asBool())
            m_pictureIncludesMargin.push_back({style->getStateSelector(), *value});
    }
}

// With border set, the background slot turns into the background border slot and any other slot
// into the foreground border slot. A nonzero palette index swaps the color for the pane root's
// value "palette<N>-color<M>", e.g. palette 3 and paletteColor 2 read "palette3-color2", with the
// slot's own color as fallback.
u32 PanelProperties::getColor(int slot, bool border, int paletteColor) const
{
    if (border)
        slot = slot == eColorSlot_Background ? eColorSlot_BackgroundBorder
                                             : eColorSlot_ForegroundBorder;
    // Only reachable with border unset; an out-of-range slot gives color 0.
    if (slot < 0 || slot >= eColorSlot_Count)
        return 0;
    const u32 color = pick(m_colors[slot], u32(0));
    const s32 palette = pick(m_palettes[slot], s32(0));
    if (palette == 0)
        return color;
    // Without a pane root the slot's own color stands.
    const StyleTarget* root = m_pWidget->getPaneRoot();
    if (!root)
        return color;
    char name[48] = {};
    // snprintf always ends the text within the 48 bytes, cutting it short rather than overflowing.
    std::snprintf(name, sizeof name, "palette%d-color%d", static_cast<int>(palette), paletteColor);
    return getStyleValue<u32>(*root, name, color);
}

PictureRef PanelProperties::getPicture() const
{
    return pick(m_pictures, PictureRef());
}

PictureRef PanelProperties::getDyeMaskPicture() const
{
    return pick(m_dyeMaskPictures, PictureRef());
}

s32 PanelProperties::getAnimationIndex() const
{
    return pick(m_animationIndices, s32(0));
}

s32 PanelProperties::getDyeMaskAnimationIndex() const
{
    return pick(m_dyeMaskAnimationIndices, s32(0));
}

FontRef PanelProperties::getFont() const
{
    return pick(m_fonts, m_defaultFont);
}

tPoint PanelProperties::getPictureDisplacement() const
{
    return pick(m_pictureDisplacements, tPoint());
}

tPoint PanelProperties::getTextDisplacement() const
{
    return pick(m_textDisplacements, tPoint());
}

bool PanelProperties::getPictureIncludesMargin() const
{
    return pick(m_pictureIncludesMargin, false);
}

// With no alignment styles this gives kAlignLeft | kAlignCenter, that is 0x1000.
u32 PanelProperties::getAlignment() const
{
    return pick(m_horizontalAlignments, kAlignLeft) | pick(m_verticalAlignments, kAlignCenter);
}
} // namespace QX::QWL
