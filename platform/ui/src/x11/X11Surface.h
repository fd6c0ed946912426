// The image of one top-level X window: the window's pixels composed from its frame and the
// framebuffers of the window and its children, put to the server with MIT-SHM when it can,
// else with XPutImage, converted to the visual's colour masks.
#pragma once

#include "FrameText.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <vector>

namespace qxui::x11
{
class X11Surface
{
public:
    X11Surface(Display* display, Visual* visual, int depth, bool allowShm);
    ~X11Surface();
    X11Surface(const X11Surface&) = delete;
    X11Surface& operator=(const X11Surface&) = delete;

    void resize(int width, int height);
    int width() const { return m_width; }
    int height() const { return m_height; }
    // The composed pixels, 0xAARRGGBB.
    tPixels pixels();
    // Puts the area of the composed pixels into the drawable; alpha is kept (premultiplied) on
    // a depth-32 visual, dropped on others.
    void put(Drawable drawable, GC gc, const tRect& area);
    bool usesShm() const { return m_shm; }

private:
    void release();
    void convert(const tRect& area);

    Display* m_display;
    Visual* m_visual;
    int m_depth;
    bool m_allowShm;
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint32_t> m_canvas;
    XImage* m_image = nullptr;
    XShmSegmentInfo m_segment{};
    bool m_shm = false;
    // The visual stores 0xAARRGGBB words as they are.
    bool m_direct = false;
    int m_redShift = 0, m_greenShift = 0, m_blueShift = 0;
    int m_redBits = 0, m_greenBits = 0, m_blueBits = 0;
};

// Set by the backend's error handler while a shared segment is attached, so a server that
// cannot attach it makes the surface fall back to XPutImage.
void noteShmAttachError();
} // namespace qxui::x11
