// The device context of a paint: a picture copied for a partial paint rectangle lands exactly
// there in the window's framebuffer, and nothing is drawn outside a paint.
#include "qx/uia/DeviceContext.h"
#include "qx/uia/Picture.h"

#include "ui/HeadlessBackend.h"

#include "win/Window.h"

#include <gtest/gtest.h>

namespace
{
using QX::UIA::DeviceContext;
using QX::UIA::Picture;

// The window and the picture share the same size, so picture pixel (x, y) maps straight to
// framebuffer pixel (x, y).
constexpr int kWidth = 48;
constexpr int kHeight = 36;

// A colour of its own for every pixel, with an alpha that the copy ignores.
std::uint32_t patternAt(int x, int y)
{
    // x goes in bits 16 to 23 and y in bits 8 to 15. This keeps each value distinct while both
    // stay below 256, which 48 and 36 do. The framebuffer is expected to show alpha 0xFF instead
    // of 0x40.
    return 0x40000000u | (std::uint32_t(x) << 16) | (std::uint32_t(y) << 8) | 0x5Au;
}

class DeviceContextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WNDCLASSW cls{};
        cls.lpfnWndProc = &DefWindowProcW;
        cls.lpszClassName = u"DeviceContextTestWindow";
        RegisterClassW(&cls);
        window = CreateWindowExW(0, u"DeviceContextTestWindow", u"", WS_VISIBLE, 0, 0, kWidth,
                                 kHeight, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        // The empty paint validates the window's whole update region, so a later paint covers only
        // the rectangle a test invalidates.
        PAINTSTRUCT first{};
        BeginPaint(window, &first);
        EndPaint(window, &first);
        ASSERT_TRUE(picture.resize(kWidth, kHeight, true));
        for (int y = 0; y < kHeight; ++y)
        {
            for (int x = 0; x < kWidth; ++x)
                picture.getPixels()[y * kWidth + x] = patternAt(x, y);
        }
    }
    void TearDown() override
    {
        DestroyWindow(window);
        UnregisterClassW(u"DeviceContextTestWindow", nullptr);
    }
    // Returns a default-constructed framebuffer when the headless backend has none for the window.
    qxui::Framebuffer framebuffer() const
    {
        return qxui::headless()
            .framebuffer(reinterpret_cast<qxui::WindowId>(window))
            .value_or(qxui::Framebuffer());
    }

    HWND window = nullptr;
    Picture picture;
};

TEST_F(DeviceContextTest, APartialPaintRectangleLandsExactlyThere)
{
    const RECT part{7, 5, 30, 21};
    InvalidateRect(window, &part, FALSE);
    PAINTSTRUCT paint{};
    DeviceContext dc;
    dc.bind(BeginPaint(window, &paint));
    dc.setPaintStruct(&paint);
    EXPECT_EQ(*dc.getHandleCell(), paint.hdc);
    // drawPicture is expected to return the picture's height. After unbind, both the handle and
    // the handle cell read null.
    EXPECT_EQ(dc.drawPicture(picture), kHeight);
    dc.unbind();
    EndPaint(window, &paint);
    EXPECT_EQ(dc.getHandle(), nullptr);
    EXPECT_EQ(*dc.getHandleCell(), nullptr);

    const qxui::Framebuffer fb = framebuffer();
    ASSERT_EQ(fb.width(), kWidth);
    for (int y = 0; y < kHeight; ++y)
    {
        for (int x = 0; x < kWidth; ++x)
        {
            // The rectangle's right and bottom edges are exclusive. Pixels outside it keep the
            // backend's initial value.
            const bool inside =
                x >= part.left && x < part.right && y >= part.top && y < part.bottom;
            const std::uint32_t want =
                inside ? (patternAt(x, y) | 0xFF000000u) : qxui::Framebuffer::kInitialPixel;
            ASSERT_EQ(fb.pixel(x, y), want) << x << "," << y;
        }
    }
}

TEST_F(DeviceContextTest, AnEmptyPaintRectangleCopiesTheWholePicture)
{
    HDC windowDc = GetDC(window);
    PAINTSTRUCT paint{};
    paint.hdc = windowDc;
    DeviceContext dc;
    dc.bind(windowDc);
    // Without a paint structure nothing is copied and the result is 0. With a zeroed rcPaint, the
    // whole picture is copied and both corners match.
    EXPECT_EQ(dc.drawPicture(picture), 0) << "no paint structure";
    dc.setPaintStruct(&paint);
    EXPECT_EQ(dc.drawPicture(picture), kHeight);
    ReleaseDC(window, windowDc);
    const qxui::Framebuffer fb = framebuffer();
    EXPECT_EQ(fb.pixel(0, 0), patternAt(0, 0) | 0xFF000000u);
    EXPECT_EQ(fb.pixel(kWidth - 1, kHeight - 1), patternAt(kWidth - 1, kHeight - 1) | 0xFF000000u);
}
} // namespace
