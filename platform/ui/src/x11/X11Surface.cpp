/*
 * Keeps a 32-bit ARGB canvas that callers paint, and an XImage that mirrors it in the visual's own
 * pixel format. The image lives in a shared-memory segment when that is allowed and the server
 * attaches it, and in heap memory otherwise. resize rebuilds canvas and image, pixels hands out
 * the canvas, and put converts an area into the image and sends it to a drawable. The constructor
 * reads the visual's channel masks once for that conversion, and an attach error reported through
 * noteShmAttachError makes resize fall back to the heap image.
 */
#include "X11Surface.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace qxui::x11
{
namespace
{
// Set by noteShmAttachError and cleared just before each attach; resize reads it only after an
// XSync, so an error the server sends about that attach has arrived by then.
std::atomic<bool> g_attachFailed{false};

// Finds a mask's lowest set bit and the run of set bits from there: 0xF800 gives shift 11 and bits
// 5. A zero mask leaves both at 0.
void maskShape(unsigned long mask, int& shift, int& bits)
{
    shift = 0;
    bits = 0;
    if (!mask)
        return;
    while (!(mask & 1))
    {
        mask >>= 1;
        ++shift;
    }
    while (mask & 1)
    {
        mask >>= 1;
        ++bits;
    }
}

// Fits an 8-bit channel into the field's width, then moves it into place: with 5 bits, 200 becomes
// 200 >> 3 = 25, then << 11; with 10 bits, 200 becomes 800. A field of no bits contributes 0.
unsigned long scaled(std::uint32_t channel, int shift, int bits)
{
    if (bits <= 0)
        return 0;
    const unsigned long value = bits >= 8 ? channel << (bits - 8) : channel >> (8 - bits);
    return value << shift;
}
} // namespace

void noteShmAttachError()
{
    g_attachFailed.store(true);
}

X11Surface::X11Surface(Display* display, Visual* visual, int depth, bool allowShm)
    : m_display(display), m_visual(visual), m_depth(depth), m_allowShm(allowShm)
{
    maskShape(visual->red_mask, m_redShift, m_redBits);
    maskShape(visual->green_mask, m_greenShift, m_greenBits);
    maskShape(visual->blue_mask, m_blueShift, m_blueBits);
}

X11Surface::~X11Surface()
{
    release();
}

void X11Surface::release()
{
    if (!m_image)
        return;
    // The server detaches and is synced before the segment is unmapped, so it never reads memory
    // that is gone.
    if (m_shm)
    {
        XShmDetach(m_display, &m_segment);
        XSync(m_display, False);
        XDestroyImage(m_image);
        shmdt(m_segment.shmaddr);
    }
    else
        XDestroyImage(m_image); // frees the data it was given
    m_image = nullptr;
    m_shm = false;
}

void X11Surface::resize(int width, int height)
{
    // Sizes below 1 become 1, so the canvas and image are never empty; an unchanged size keeps the
    // current image.
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (m_image && width == m_width && height == m_height)
        return;
    release();
    m_width = width;
    m_height = height;
    // The canvas starts opaque black.
    m_canvas.assign(std::size_t(width) * height, 0xFF000000u);
    if (m_allowShm)
    {
        m_image = XShmCreateImage(m_display, m_visual, unsigned(m_depth), ZPixmap, nullptr,
                                  &m_segment, unsigned(width), unsigned(height));
        if (m_image)
        {
            m_segment.shmid = shmget(IPC_PRIVATE, std::size_t(m_image->bytes_per_line) * height,
                                     IPC_CREAT | 0600);
            m_segment.shmaddr = m_segment.shmid >= 0
                                    ? static_cast<char*>(shmat(m_segment.shmid, nullptr, 0))
                                    : reinterpret_cast<char*>(-1);
            if (m_segment.shmaddr != reinterpret_cast<char*>(-1))
            {
                m_image->data = m_segment.shmaddr;
                m_segment.readOnly = False;
                // XSync makes the server answer the attach before the flag is read.
                g_attachFailed.store(false);
                const bool attached = XShmAttach(m_display, &m_segment) != 0;
                XSync(m_display, False);
                // The segment goes away with its last user, also when this process dies.
                shmctl(m_segment.shmid, IPC_RMID, nullptr);
                m_shm = attached && !g_attachFailed.load();
                // On failure the image is destroyed with its data set to null so the shared memory
                // is not freed as heap memory; the heap image below takes over.
                if (!m_shm)
                {
                    if (attached)
                        XShmDetach(m_display, &m_segment);
                    m_image->data = nullptr;
                    XDestroyImage(m_image);
                    shmdt(m_segment.shmaddr);
                    m_image = nullptr;
                }
            }
            else
            {
                if (m_segment.shmid >= 0)
                    shmctl(m_segment.shmid, IPC_RMID, nullptr);
                m_image->data = nullptr;
                XDestroyImage(m_image);
                m_image = nullptr;
            }
        }
    }
    // Also reached when shared memory is not allowed or XShmCreateImage failed; calloc gives
    // zeroed rows.
    if (!m_image)
    {
        m_image = XCreateImage(m_display, m_visual, unsigned(m_depth), ZPixmap, 0, nullptr,
                               unsigned(width), unsigned(height), 32, 0);
        if (m_image)
            m_image->data =
                static_cast<char*>(std::calloc(std::size_t(m_image->bytes_per_line), height));
    }
    // Direct when pixels are 32-bit 0xRRGGBB words in the host's byte order, so canvas words copy
    // straight into the image.
    m_direct =
        m_image && m_image->bits_per_pixel == 32 && m_visual->red_mask == 0xFF0000 &&
        m_visual->green_mask == 0xFF00 && m_visual->blue_mask == 0xFF &&
        m_image->byte_order == (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? LSBFirst : MSBFirst);
}

tPixels X11Surface::pixels()
{
    return tPixels{m_canvas.data(), m_width, m_height, m_width};
}

void X11Surface::convert(const tRect& area)
{
    const bool alpha = m_depth == 32;
    for (int y = area.top; y < area.bottom; ++y)
    {
        const std::uint32_t* from = m_canvas.data() + std::size_t(y) * m_width;
        if (m_direct)
        {
            auto* to = reinterpret_cast<std::uint32_t*>(m_image->data +
                                                        std::size_t(y) * m_image->bytes_per_line);
            for (int x = area.left; x < area.right; ++x)
            {
                const std::uint32_t p = from[x];
                if (!alpha)
                {
                    // Other depths get the pixel as fully opaque.
                    to[x] = p | 0xFF000000u;
                    continue;
                }
                // A depth-32 visual takes premultiplied alpha.
                const std::uint32_t a = p >> 24;
                // Half alpha (128) with red 255 gives 255 * 128 / 255 = 128.
                const std::uint32_t r = ((p >> 16) & 0xFF) * a / 255;
                const std::uint32_t g = ((p >> 8) & 0xFF) * a / 255;
                const std::uint32_t b = (p & 0xFF) * a / 255;
                to[x] = (a << 24) | (r << 16) | (g << 8) | b;
            }
            continue;
        }
        // Any other layout goes pixel by pixel through the measured channel fields.
        for (int x = area.left; x < area.right; ++x)
        {
            const std::uint32_t p = from[x];
            const unsigned long value = scaled((p >> 16) & 0xFF, m_redShift, m_redBits) |
                                        scaled((p >> 8) & 0xFF, m_greenShift, m_greenBits) |
                                        scaled(p & 0xFF, m_blueShift, m_blueBits);
            XPutPixel(m_image, x, y, value);
        }
    }
}

void X11Surface::put(Drawable drawable, GC gc, const tRect& area)
{
    // The area is clipped to the surface; nothing is sent without an image or for an empty area.
    const tRect r = area.intersected(tRect{0, 0, m_width, m_height});
    if (!m_image || r.isEmpty())
        return;
    convert(r);
    if (m_shm)
    {
        XShmPutImage(m_display, drawable, gc, m_image, r.left, r.top, r.left, r.top,
                     unsigned(r.width()), unsigned(r.height()), False);
        // The segment is written again only once the server has read it.
        XSync(m_display, False);
    }
    else
    {
        XPutImage(m_display, drawable, gc, m_image, r.left, r.top, r.left, r.top,
                  unsigned(r.width()), unsigned(r.height()));
        // A flush is enough here: the image memory belongs to this process alone.
        XFlush(m_display);
    }
}
} // namespace qxui::x11
