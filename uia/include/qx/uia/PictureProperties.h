// How a skin picture is laid out: animation frames side by side or stacked in one image, and
// fixed borders that stay unscaled when the picture is stretched. Every setter ends in
// onChanged.
#pragma once

#include "qx/gp/Types.h"

namespace QX::GP
{
class Stream;
}

namespace QX::UIA
{
class PictureProperties
{
public:
    enum eAnimationLayout : QX::GP::u32
    {
        eAnimationLayout_Vertical = 1,   // frames stacked top to bottom
        eAnimationLayout_Horizontal = 2, // frames side by side
    };

    enum eFixedFlags : QX::GP::u32
    {
        eFixed_Vertical = 0x1,   // the top and bottom borders are fixed
        eFixed_Horizontal = 0x2, // the left and right borders are fixed
    };

    PictureProperties() = default;

    virtual void setHasAlpha(bool hasAlpha);
    virtual void setAnimationsHorizontal(bool horizontal);
    virtual void setAnimationLayout(QX::GP::u32 layout);
    virtual void setAnimationCount(QX::GP::u32 count);
    virtual void setFixedVertical(bool fixed);
    virtual void setFixedHorizontal(bool fixed);
    virtual void setFixedTop(QX::GP::s32 pixels);
    virtual void setFixedBottom(QX::GP::s32 pixels);
    virtual void setFixedLeft(QX::GP::s32 pixels);
    virtual void setFixedRight(QX::GP::s32 pixels);
    // A version word (not used), the alpha byte and seven 32-bit words in the stream's byte
    // order; then onChanged.
    virtual bool read(QX::GP::Stream& stream);
    // Version 1, the alpha byte and the same seven words.
    virtual bool write(QX::GP::Stream& stream) const;
    // Called after every change; does nothing here.
    virtual void onChanged();

    bool hasAlpha() const { return m_bHasAlpha; }
    QX::GP::u32 getAnimationLayout() const { return m_nAnimationLayout; }
    QX::GP::u32 getAnimationCount() const { return m_nAnimationCount; }
    QX::GP::u32 getFixedFlags() const { return m_nFixedFlags; }
    QX::GP::s32 getFixedTop() const { return m_nFixedTop; }
    QX::GP::s32 getFixedBottom() const { return m_nFixedBottom; }
    QX::GP::s32 getFixedLeft() const { return m_nFixedLeft; }
    QX::GP::s32 getFixedRight() const { return m_nFixedRight; }

protected:
    // Not deleted through this base.
    ~PictureProperties() = default;
    PictureProperties(const PictureProperties&) = default;
    PictureProperties& operator=(const PictureProperties&) = default;

    bool m_bHasAlpha = false;
    QX::GP::u32 m_nAnimationLayout = eAnimationLayout_Vertical;
    QX::GP::u32 m_nAnimationCount = 0; // 0 and 1 both mean one frame
    QX::GP::u32 m_nFixedFlags = 0;
    QX::GP::s32 m_nFixedTop = 0;
    QX::GP::s32 m_nFixedBottom = 0;
    QX::GP::s32 m_nFixedLeft = 0;
    QX::GP::s32 m_nFixedRight = 0;
};
} // namespace QX::UIA
