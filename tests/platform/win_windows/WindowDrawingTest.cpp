// Drawing objects: the erase of a paint with the class's brush, fills clipped to the paint,
// memory contexts with DIB sections, and layered windows keeping each pixel's alpha.
#include "StandInWindow.h"

#include "ui/HeadlessBackend.h"

#include "win/Gdi.h"
#include "win/WindowPosition.h"

#include <gtest/gtest.h>

namespace
{
using namespace wintest;

// A window the headless display holds no framebuffer for yields a default-constructed Framebuffer
// rather than an empty optional, so callers can read pixels without checking.
qxui::Framebuffer framebufferOf(HWND w)
{
    return qxui::headless()
        .framebuffer(reinterpret_cast<qxui::WindowId>(w))
        .value_or(qxui::Framebuffer());
}

// The class's own brush, RGB(0,128,255), reads back from the framebuffer as 0xFF0080FF: opaque
// alpha, then red 00, green 80, blue FF. This differs from COLORREF's byte order, which puts blue
// in the high byte.
TEST(WindowDrawingTest, APaintErasesWithTheClassBrushAndFillsStayInsideThePaint)
{
    WNDCLASSW cls{};
    cls.lpfnWndProc = &recordingProcedure;
    cls.hbrBackground = CreateSolidBrush(RGB(0, 128, 255));
    cls.lpszClassName = u"DrawingTestWindow";
    ASSERT_NE(RegisterClassW(&cls), 0);
    HWND w = CreateWindowExW(0, u"DrawingTestWindow", u"", WS_POPUP | WS_VISIBLE, 0, 0, 20, 10,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    pump();
    // The first pump painted the whole 20x10 client area with the class brush, so both opposite
    // corners carry it.
    EXPECT_EQ(framebufferOf(w).pixel(0, 0), 0xFF0080FFu);
    EXPECT_EQ(framebufferOf(w).pixel(19, 9), 0xFF0080FFu);

    // A paint of a part: the fill reaches only that part, and no erase was asked.
    const RECT part{2, 2, 6, 6};
    // With FALSE no erase is asked, so BeginPaint reports fErase FALSE. The clip box is the
    // invalidated part alone, 2 to 6 with right and bottom exclusive. Filling all 20x10 in red
    // therefore colours (2,2) through (5,5), leaves (6,6) and (0,0) in the class colour, and
    // FillRect still reports success.
    InvalidateRect(w, &part, FALSE);
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(w, &paint);
    EXPECT_EQ(paint.fErase, FALSE);
    RECT clip{};
    EXPECT_EQ(GetClipBox(dc, &clip), SIMPLEREGION);
    EXPECT_EQ(clip.left, 2);
    EXPECT_EQ(clip.right, 6);
    const RECT all{0, 0, 20, 10};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    EXPECT_NE(FillRect(dc, &all, red), 0);
    EndPaint(w, &paint);
    const qxui::Framebuffer fb = framebufferOf(w);
    EXPECT_EQ(fb.pixel(2, 2), 0xFFFF0000u);
    EXPECT_EQ(fb.pixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(fb.pixel(6, 6), 0xFF0080FFu);
    EXPECT_EQ(fb.pixel(0, 0), 0xFF0080FFu);
    // A brush handle deletes once; the second DeleteObject on the same handle fails.
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_FALSE(DeleteObject(red)) << "deleted once";
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    DestroyWindow(w);
    UnregisterClassW(u"DrawingTestWindow", nullptr);
    DeleteObject(cls.hbrBackground);
}

TEST(WindowDrawingTest, ALayeredWindowTakesTheSectionsPixelsWithTheirAlpha)
{
    HWND w = CreateWindowExW(WS_EX_LAYERED, recordingClass(), u"", WS_POPUP | WS_VISIBLE, 0, 0, 1,
                             1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    BITMAPINFO info{};
    // A positive biHeight of 2 makes the section bottom-up: the first 3 of the 6 pixels in memory
    // form the bottom row.
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 3, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC memory = CreateCompatibleDC(nullptr);
    ASSERT_NE(memory, nullptr);
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    ASSERT_NE(bits, nullptr);
    auto* pixels = static_cast<std::uint32_t*>(bits);
    // Each pixel gets alpha 0x40 and its own index in the low byte, so the framebuffer shows which
    // source pixel landed where. Indexes 3 to 5 form the top row, so pixel (0,0) holds 3 and pixel
    // (2,1) holds 2.
    for (int i = 0; i < 6; ++i)
        pixels[i] = 0x40000000u | std::uint32_t(i); // bottom-up rows
    HGDIOBJ previous = SelectObject(memory, section);
    ASSERT_NE(previous, nullptr);
    SIZE size{3, 2};
    POINT origin{0, 0};
    // AC_SRC_ALPHA with a constant alpha of 255 keeps each pixel's own alpha of 0x40 unchanged.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(
        UpdateLayeredWindow(w, nullptr, nullptr, &size, memory, &origin, 0, &blend, ULW_ALPHA));
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.right - r.left, 3) << "the size given resizes the window";
    const qxui::Framebuffer fb = framebufferOf(w);
    ASSERT_EQ(fb.width(), 3);
    EXPECT_EQ(fb.pixel(0, 0), 0x40000003u) << "the top row is the section's last";
    EXPECT_EQ(fb.pixel(2, 1), 0x40000002u);

    // This window lacks WS_EX_LAYERED, so UpdateLayeredWindow refuses it even with the same
    // arguments.
    HWND plain = CreateWindowExW(0, recordingClass(), u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 nullptr, nullptr);
    EXPECT_FALSE(
        UpdateLayeredWindow(plain, nullptr, nullptr, &size, memory, &origin, 0, &blend, ULW_ALPHA))
        << "only layered windows";
    // The previous bitmap goes back into the memory context before the context and the section are
    // deleted.
    SelectObject(memory, previous);
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_TRUE(DeleteObject(section));

    // A 24-bit request makes CreateDIBSection fail, and it writes null back into bits.
    info.bmiHeader.biBitCount = 24;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    DestroyWindow(plain);
    DestroyWindow(w);
}
} // namespace
