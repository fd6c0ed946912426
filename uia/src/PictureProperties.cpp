/*
 * Holds a picture's flags and numbers (alpha, animation layout and count, fixed-edge flags and
 * four fixed-edge sizes) and moves them to and from a stream. Every setter stores its value and
 * then calls onChanged, which does nothing here. read and write use the same layout: a version
 * word, one byte for alpha, then seven 32-bit words in field order.
 */
#include "qx/uia/PictureProperties.h"

#include "qx/gp/Stream.h"

namespace QX::UIA
{
void PictureProperties::setHasAlpha(bool hasAlpha)
{
    m_bHasAlpha = hasAlpha;
    onChanged();
}

void PictureProperties::setAnimationsHorizontal(bool horizontal)
{
    m_nAnimationLayout = horizontal ? eAnimationLayout_Horizontal : eAnimationLayout_Vertical;
    onChanged();
}

void PictureProperties::setAnimationLayout(QX::GP::u32 layout)
{
    m_nAnimationLayout = layout;
    onChanged();
}

void PictureProperties::setAnimationCount(QX::GP::u32 count)
{
    m_nAnimationCount = count;
    onChanged();
}

void PictureProperties::setFixedVertical(bool fixed)
{
    // Sets or clears only the vertical bit, so the horizontal bit and any other bits already in
    // m_nFixedFlags are kept.
    m_nFixedFlags = fixed ? (m_nFixedFlags | eFixed_Vertical) : (m_nFixedFlags & ~eFixed_Vertical);
    onChanged();
}

void PictureProperties::setFixedHorizontal(bool fixed)
{
    m_nFixedFlags =
        fixed ? (m_nFixedFlags | eFixed_Horizontal) : (m_nFixedFlags & ~eFixed_Horizontal);
    onChanged();
}

void PictureProperties::setFixedTop(QX::GP::s32 pixels)
{
    m_nFixedTop = pixels;
    onChanged();
}

void PictureProperties::setFixedBottom(QX::GP::s32 pixels)
{
    m_nFixedBottom = pixels;
    onChanged();
}

void PictureProperties::setFixedLeft(QX::GP::s32 pixels)
{
    m_nFixedLeft = pixels;
    onChanged();
}

void PictureProperties::setFixedRight(QX::GP::s32 pixels)
{
    m_nFixedRight = pixels;
    onChanged();
}

bool PictureProperties::read(QX::GP::Stream& stream)
{
    // The version word is consumed only to stay in step with write, which always puts 1 there.
    stream.readUInt32(); // version, not used
    m_bHasAlpha = stream.readUInt8() != 0;
    m_nAnimationLayout = stream.readUInt32();
    m_nAnimationCount = stream.readUInt32();
    m_nFixedFlags = stream.readUInt32();
    // The signed edge sizes travel as their 32-bit unsigned patterns, so -1 is read back from
    // 0xFFFFFFFF.
    m_nFixedTop = static_cast<QX::GP::s32>(stream.readUInt32());
    m_nFixedBottom = static_cast<QX::GP::s32>(stream.readUInt32());
    m_nFixedLeft = static_cast<QX::GP::s32>(stream.readUInt32());
    m_nFixedRight = static_cast<QX::GP::s32>(stream.readUInt32());
    // Fields are assigned directly here, not through the setters, so onChanged runs once for the
    // whole record.
    onChanged();
    return true;
}

bool PictureProperties::write(QX::GP::Stream& stream) const
{
    stream.writeUInt32(1);
    stream.writeBool(m_bHasAlpha);
    stream.writeUInt32(m_nAnimationLayout);
    stream.writeUInt32(m_nAnimationCount);
    stream.writeUInt32(m_nFixedFlags);
    stream.writeUInt32(static_cast<QX::GP::u32>(m_nFixedTop));
    stream.writeUInt32(static_cast<QX::GP::u32>(m_nFixedBottom));
    stream.writeUInt32(static_cast<QX::GP::u32>(m_nFixedLeft));
    stream.writeUInt32(static_cast<QX::GP::u32>(m_nFixedRight));
    return true;
}

void PictureProperties::onChanged() {}
} // namespace QX::UIA
