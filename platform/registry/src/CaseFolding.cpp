#include "registry/CaseFolding.h"

namespace QX::Registry
{
namespace
{

// Blocks where upper and lower case alternate: the upper-case letter sits on the even code
// point when upperEven is true, on the odd one otherwise.
struct AlternatingBlock
{
    char16_t first;
    char16_t last;
    bool upperEven;
};

constexpr AlternatingBlock kAlternatingBlocks[] = {
    {0x0100, 0x012F, true}, {0x0132, 0x0137, true},  {0x0139, 0x0148, false},
    {0x014A, 0x0177, true}, {0x0179, 0x017E, false}, {0x0460, 0x0481, true},
    {0x048A, 0x04BF, true}, {0x04C1, 0x04CE, false}, {0x04D0, 0x052F, true},
    {0x1E00, 0x1E95, true}, {0x1EA0, 0x1EFF, true},
};

// Blocks whose lower-case letters are a fixed distance above their upper-case ones.
struct ShiftedBlock
{
    char16_t firstLower;
    char16_t lastLower;
    char16_t distance;
};

constexpr ShiftedBlock kShiftedBlocks[] = {
    {u'a', u'z', 0x20},     // Basic Latin
    {0x00E0, 0x00F6, 0x20}, // Latin-1 letters before the division sign
    {0x00F8, 0x00FE, 0x20}, // Latin-1 letters after it
    {0x03B1, 0x03C1, 0x20}, // Greek alpha to rho
    {0x03C3, 0x03CB, 0x20}, // Greek sigma to upsilon with dialytika
    {0x03AD, 0x03AF, 0x25}, // Greek epsilon, eta, iota with tonos
    {0x03CD, 0x03CE, 0x3F}, // Greek upsilon, omega with tonos
    {0x0430, 0x044F, 0x20}, // Cyrillic a to ya
    {0x0450, 0x045F, 0x50}, // Cyrillic ie with grave to dzhe
    {0x0561, 0x0586, 0x30}, // Armenian
    {0x2170, 0x217F, 0x10}, // small Roman numerals
    {0x24D0, 0x24E9, 0x1A}, // circled small Latin letters
    {0xFF41, 0xFF5A, 0x20}, // full-width Latin
};

} // namespace

char16_t foldCase(char16_t unit)
{
    for (const ShiftedBlock& block : kShiftedBlocks)
    {
        if (unit >= block.firstLower && unit <= block.lastLower)
        {
            return static_cast<char16_t>(unit - block.distance);
        }
    }
    for (const AlternatingBlock& block : kAlternatingBlocks)
    {
        if (unit >= block.first && unit <= block.last)
        {
            const bool isEven = (unit % 2) == 0;
            return isEven == block.upperEven ? unit : static_cast<char16_t>(unit - 1);
        }
    }
    switch (unit)
    {
    case 0x00FF: // y with diaeresis
        return 0x0178;
    case 0x03AC: // Greek alpha with tonos
        return 0x0386;
    case 0x03C2: // Greek final sigma
        return 0x03A3;
    case 0x03CC: // Greek omicron with tonos
        return 0x038C;
    case 0x04CF: // Cyrillic small palochka
        return 0x04C0;
    default:
        return unit;
    }
}

std::u16string foldCase(std::u16string_view text)
{
    std::u16string folded(text);
    for (char16_t& unit : folded)
    {
        unit = foldCase(unit);
    }
    return folded;
}

bool namesEqual(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        if (a[i] != b[i] && foldCase(a[i]) != foldCase(b[i]))
        {
            return false;
        }
    }
    return true;
}

} // namespace QX::Registry
