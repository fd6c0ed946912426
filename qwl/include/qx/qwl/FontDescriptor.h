// QX::QWL::tFontDescriptor: what a style asks of a font, and the key of the toolkit's font cache.
#pragma once

#include "qx/gp/String.h"
#include "qx/gp/Types.h"

#include <tuple>

namespace QX::QWL
{
struct tFontDescriptor
{
    enum eStyle : QX::GP::u32
    {
        eStyle_Bold = 1,
        eStyle_Italic = 2,
        eStyle_Underline = 4,
        eStyle_Family = 8, // named by font-family
    };

    QX::GP::String name; // empty: the font resource
    QX::GP::s32 resourceId = 1;
    QX::GP::s32 size = 12; // pixels
    QX::GP::u32 style = 0;
    QX::GP::u32 reserved = 0;

    // Ordered by resource id, then size, then style, then name.
    friend bool operator<(const tFontDescriptor& a, const tFontDescriptor& b)
    {
        return std::tie(a.resourceId, a.size, a.style, a.name, a.reserved) <
               std::tie(b.resourceId, b.size, b.style, b.name, b.reserved);
    }
    friend bool operator==(const tFontDescriptor& a, const tFontDescriptor& b) = default;
};
} // namespace QX::QWL
