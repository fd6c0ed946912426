// QX::QWL::PanelProperties: one widget's drawing properties (colours, palettes, font, alignment,
// pictures, animation indices, displacements) with the state selector of each matching style,
// so drawing picks the value for the widget's current states without asking the sheet again.
#pragma once

#include "qx/qwl/Property.h"
#include "qx/qwl/Selector.h"

#include <array>
#include <vector>

namespace QX::QWL
{
class ManagerContainer;
class StyleTarget;

class PanelProperties
{
public:
    enum eColorSlot : int
    {
        eColorSlot_Background = 0,
        eColorSlot_SelectionBackground = 1,
        eColorSlot_Foreground = 2,
        eColorSlot_SelectionForeground = 3,
        eColorSlot_Dye = 4,
        eColorSlot_BackgroundBorder = 5,
        eColorSlot_ForegroundBorder = 6,
        eColorSlot_Count = 7
    };

    // The default font is fetched here from the container (none without one).
    PanelProperties(const StyleTarget* widget, ManagerContainer* container);

    // Refills every list from the styles of the widget's pane sheet that match it, states not
    // looked at.
    void readFromStyle();

    // 0xAARRGGBB: the slot's colour, or with a palette index n the root widget's
    // "palette<n>-color<paletteColor>" (the slot's colour as its fallback); 0 when none. With
    // the border flag slot 0 reads the background border, any other the foreground border.
    u32 getColor(int slot, bool border, int paletteColor) const;
    PictureRef getPicture() const;
    PictureRef getDyeMaskPicture() const;
    s32 getAnimationIndex() const;
    s32 getDyeMaskAnimationIndex() const;
    FontRef getFont() const;
    tPoint getPictureDisplacement() const;
    tPoint getTextDisplacement() const;
    bool getPictureIncludesMargin() const;
    // Horizontal (default 0x1000) ORed with vertical (default 0).
    u32 getAlignment() const;

private:
    template <class T> struct tEntry
    {
        StateSelector states;
        T value;
    };
    template <class T> using tList = std::vector<tEntry<T>>;

    // The first entry whose states hold, or fallback.
    template <class T> T pick(const tList<T>& list, const T& fallback) const;

    const StyleTarget* m_pWidget;
    FontRef m_defaultFont;
    std::array<tList<u32>, eColorSlot_Count> m_colors;
    std::array<tList<s32>, eColorSlot_Count> m_palettes;
    tList<FontRef> m_fonts;
    tList<u32> m_horizontalAlignments;
    tList<u32> m_verticalAlignments;
    tList<PictureRef> m_pictures;
    tList<PictureRef> m_dyeMaskPictures;
    tList<s32> m_animationIndices;
    tList<s32> m_dyeMaskAnimationIndices;
    tList<tPoint> m_pictureDisplacements;
    tList<tPoint> m_textDisplacements;
    tList<bool> m_pictureIncludesMargin;
};
} // namespace QX::QWL
