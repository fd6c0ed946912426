// QX::UIA::Picture: a buffer of 32-bit pixels 0xAARRGGBB (bytes B, G, R, A in memory) with
// straight alpha, rows top-down without padding, after a 40-byte header in one block. It has a
// drawing origin and a clip rectangle, and offers fills, blended pixels and lines, and copies
// between pictures.
//
// Blending rule P (pixels, fills, lines) puts colour c with alpha a onto pixel d: a = 255
// stores c, a = 0 leaves d; on an opaque picture each channel is (c x a + d x (256 - a)) >> 8
// with alpha byte 0; otherwise c is composed over d with d's alpha. Rule C (blendFrom) copies a
// source without alpha as it is, blends over opaque sides by (s x a + d x (255 - a)) >> 8 with
// alpha a, and composes like rule P otherwise.
#pragma once

#include "qx/gp/Rect.h"
#include "qx/gp/Types.h"
#include "qx/uia/PictureProperties.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace QX::GP
{
class Stream;
}

namespace QX::UIA
{
class Picture : public PictureProperties
{
public:
    // Size of the header in front of the pixels (a device-independent bitmap header, filled in
    // only when the picture is copied to a window).
    static constexpr std::size_t kHeaderSize = 40;
    // The most pixels a picture may hold (a 8192 x 8192 image).
    static constexpr QX::GP::s64 kMaxPixels = QX::GP::s64(1) << 26;
    // The most the JPEG decoder may hold beside the pixels (above all the coefficients of a
    // whole progressive image); an image that needs more is refused.
    static constexpr long kMaxJpegMemory = 16l << 20;
    // The most scans a JPEG image may have: every scan passes over all of the image's blocks.
    static constexpr int kMaxJpegScans = 100;

    // Sets a clip for its life (intersected with the clip already active) and restores the
    // origin and then the clip it found.
    class ClipScope
    {
    public:
        ClipScope(Picture& picture, const QX::GP::Rect& clip);
        ~ClipScope();
        ClipScope(const ClipScope&) = delete;
        ClipScope& operator=(const ClipScope&) = delete;

    private:
        Picture& m_picture;
        QX::GP::s32 m_nOriginX;
        QX::GP::s32 m_nOriginY;
        QX::GP::Rect m_clip;
        bool m_bClipActive;
    };

    Picture();
    virtual ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // Makes room for w x h pixels: a new block (the old one freed, dimensions cleared) when the
    // size needed differs from the block's and is larger, or exact is set. Width and height are
    // not changed. False without a block.
    virtual bool allocate(QX::GP::s32 width, QX::GP::s32 height, bool exact);
    // allocate, then the new size with origin (0, 0) and the whole picture as inactive clip.
    bool resize(QX::GP::s32 width, QX::GP::s32 height, bool exact);
    // Shows the pixels of source without copying them: both then hold the one block, which
    // lives as long as either. This picture takes source's size and hasAlpha, origin (0, 0),
    // the whole picture as inactive clip and no transparency masks; its layout properties stay
    // its own. Drawing into either changes both, so only pictures that are drawn from (skin
    // pictures) share; an allocate that needs a new block gives this picture one of its own.
    void sharePixels(const Picture& source);

    QX::GP::s32 getWidth() const { return m_nWidth; }
    QX::GP::s32 getHeight() const { return m_nHeight; }
    QX::GP::u32* getPixels() { return m_pPixels; }
    const QX::GP::u32* getPixels() const { return m_pPixels; }
    // The block: the header followed by the pixels; null without one.
    QX::GP::u8* getBlock() { return m_pBlock.get(); }
    std::size_t getBlockSize() const { return m_nBlockSize; }
    // The pixel at raw coordinates (not moved by the origin); 0 outside the picture.
    QX::GP::u32 getPixel(QX::GP::s32 x, QX::GP::s32 y) const;

    // Blending treats the picture's own pixels as opaque.
    void setOpaque(bool opaque) { m_bOpaque = opaque; }
    bool isOpaque() const { return m_bOpaque; }

    // Frame size: the width split by the count when frames lie side by side, the height when
    // they are stacked (a count of 0 counts as 1).
    QX::GP::s32 getAnimationWidth() const;
    QX::GP::s32 getAnimationHeight() const;
    // The number of frames, at least 1.
    QX::GP::u32 getFrameCount() const { return m_nAnimationCount > 1 ? m_nAnimationCount : 1; }

    // Every pixel = colour, no blending.
    void fill(QX::GP::u32 colour);
    // The rectangle's pixels = colour, no blending and no clipping: it must lie inside.
    void clearRect(const QX::GP::Rect& rect, QX::GP::u32 colour);
    // One pixel by rule P, not clipped: callers clip.
    void setPixel(QX::GP::s32 x, QX::GP::s32 y, QX::GP::u32 colour);
    // Blended fill, clipped to the active clip or to the picture.
    void fillRect(QX::GP::s32 x, QX::GP::s32 y, QX::GP::s32 width, QX::GP::s32 height,
                  QX::GP::u32 colour);
    void drawHorizontalLine(QX::GP::s32 x, QX::GP::s32 y, QX::GP::s32 length, QX::GP::u32 colour);
    void drawVerticalLine(QX::GP::s32 x, QX::GP::s32 y, QX::GP::s32 length, QX::GP::u32 colour);
    // The outline; each corner is drawn once.
    void drawRect(QX::GP::s32 x, QX::GP::s32 y, QX::GP::s32 width, QX::GP::s32 height,
                  QX::GP::u32 colour);
    // An integer line from the first point up to, not including, the last.
    void drawLine(QX::GP::s32 x0, QX::GP::s32 y0, QX::GP::s32 x1, QX::GP::s32 y1,
                  QX::GP::u32 colour);
    void drawLineAntialiased(float x0, float y0, float x1, float y1, QX::GP::u32 colour);
    // Copies or blends a source rectangle by rule C; not clipped: callers pass rectangles inside
    // both pictures. Destination in drawing coordinates, source in the source's pixels.
    void blendFrom(QX::GP::s32 dstX, QX::GP::s32 dstY, QX::GP::s32 width, QX::GP::s32 height,
                   const Picture& source, QX::GP::s32 srcX, QX::GP::s32 srcY);

    // The clip: rect within the picture and at non-negative drawing coordinates; active; true
    // when not empty.
    bool setClip(const QX::GP::Rect& rect);
    // The whole picture, inactive.
    void resetClip();
    const QX::GP::Rect& getClip() const { return m_clip; }
    bool isClipActive() const { return m_bClipActive; }
    // Drawing coordinate (x, y) addresses pixel (x + originX, y + originY). An active clip
    // moves with the origin so that it covers the same pixels.
    void setOrigin(QX::GP::s32 x, QX::GP::s32 y);
    QX::GP::s32 getOriginX() const { return m_nOriginX; }
    QX::GP::s32 getOriginY() const { return m_nOriginY; }

    void flipVertically();

    // One 9-bit mask per frame of a picture with alpha and fixed borders: bit 3 x band + column
    // (bands top, middle, bottom; columns left, middle, right) is set when that region is wholly
    // transparent.
    void updateTransparencyMasks();
    // The mask of a frame; 0 when the picture has none.
    QX::GP::u32 getTransparencyMask(QX::GP::u32 frame) const;

    // Draws a frame of the source at (x, y), from srcRect or the whole frame.
    void drawPicture(QX::GP::s32 x, QX::GP::s32 y, const Picture& source, QX::GP::u32 frame,
                     const QX::GP::Rect* srcRect);
    // Stretches a frame into dest by the nine-region rule.
    void drawPictureStretched(const QX::GP::Rect& dest, const Picture& source, QX::GP::u32 frame,
                              const QX::GP::Rect* clip);

    // Decodes a PNG, JPEG or TGA image from the stream (tried in that order, the stream
    // rewound between them). With detectAlpha, hasAlpha is set from the pixels.
    bool load(QX::GP::Stream& stream, int reserved, bool detectAlpha);
    bool loadPNG(QX::GP::Stream& stream, bool detectAlpha);
    bool loadJPEG(QX::GP::Stream& stream, bool detectAlpha);
    bool loadTGA(QX::GP::Stream& stream, bool detectAlpha);

private:
    // The active clip, or the whole picture in drawing coordinates.
    QX::GP::Rect getDrawingBounds() const;
    QX::GP::u32* pixelAt(QX::GP::s32 x, QX::GP::s32 y)
    {
        return m_pPixels + static_cast<std::ptrdiff_t>(y + m_nOriginY) * m_nWidth + x + m_nOriginX;
    }
    // Rule P at drawing coordinates inside the picture.
    void blendPixel(QX::GP::u32* pixel, QX::GP::u32 colour) const;
    void fillClipped(const QX::GP::Rect& rect, QX::GP::u32 colour);
    // Some pixel's alpha is below 255.
    bool hasTranslucentPixels() const;

    std::shared_ptr<QX::GP::u8[]> m_pBlock;
    QX::GP::u32* m_pPixels = nullptr;
    QX::GP::s32 m_nWidth = 0;
    QX::GP::s32 m_nHeight = 0;
    std::size_t m_nBlockSize = 0;
    bool m_bOpaque = false;
    QX::GP::Rect m_clip;
    bool m_bClipActive = false;
    QX::GP::s32 m_nOriginX = 0;
    QX::GP::s32 m_nOriginY = 0;
    std::vector<QX::GP::u32> m_transparencyMasks;
};
} // namespace QX::UIA
