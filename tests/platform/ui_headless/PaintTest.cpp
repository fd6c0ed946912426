// Painting into the headless display's framebuffers: a visible window gets one of its client
// size, WM_PAINT brings the update rectangle, and SetDIBitsToDevice copies as the platform does,
// counting the source's y from the image's bottom edge whatever the row order, clipped to the
// image, the window and the paint.
#include "ui/HeadlessBackend.h"

#include "win/Messages.h"
#include "win/Paint.h"
#include "win/WindowPosition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
struct tImage
{
    int width;
    int height;
    std::vector<std::uint32_t> topDownPixels;
    // Pixel value: row (from the top) in the second byte, column in the first.
    static tImage make(int w, int h)
    {
        tImage image{w, h, {}};
        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
                image.topDownPixels.push_back(0x00010000u | (std::uint32_t(y) << 8) | x);
        }
        return image;
    }
    std::vector<std::uint32_t> bottomUp() const
    {
        std::vector<std::uint32_t> rows;
        for (int y = height - 1; y >= 0; --y)
            rows.insert(rows.end(), topDownPixels.begin() + y * width,
                        topDownPixels.begin() + (y + 1) * width);
        return rows;
    }
    BITMAPINFO header(bool topDown) const
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = topDown ? -height : height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        return info;
    }
};

std::uint32_t expected(int x, int y)
{
    return 0xFF010000u | (std::uint32_t(y) << 8) | x;
}

class PaintTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WNDCLASSW cls{};
        cls.lpfnWndProc = &DefWindowProcW;
        cls.lpszClassName = u"PaintTestWindow";
        RegisterClassW(&cls);
        window = CreateWindowExW(0, u"PaintTestWindow", u"paint", WS_VISIBLE, 100, 50, 40, 30,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(window);
        UnregisterClassW(u"PaintTestWindow", nullptr);
    }
    qxui::Framebuffer framebuffer()
    {
        auto fb = qxui::headless().framebuffer(reinterpret_cast<qxui::WindowId>(window));
        EXPECT_TRUE(fb.has_value());
        return fb.value_or(qxui::Framebuffer());
    }

    HWND window = nullptr;
};

TEST_F(PaintTest, AVisibleWindowHasAFramebufferOfItsClientSizeAndAskedToBePainted)
{
    const qxui::Framebuffer fb = framebuffer();
    EXPECT_EQ(fb.width(), 40);
    EXPECT_EQ(fb.height(), 30);
    RECT client{};
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, 40);
    EXPECT_EQ(client.bottom, 30);
    MSG message{};
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_PAINT);
    EXPECT_EQ(message.hwnd, window);
    DispatchMessageW(&message); // DefWindowProcW takes the update
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(PaintTest, APaintGetsTheUpdateRectangleAndDrawsOnlyThere)
{
    PAINTSTRUCT first{};
    EndPaint(window, (BeginPaint(window, &first), &first));
    const RECT part{5, 6, 15, 20};
    InvalidateRect(window, &part, FALSE);
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(paint.rcPaint.left, 5);
    EXPECT_EQ(paint.rcPaint.top, 6);
    EXPECT_EQ(paint.rcPaint.right, 15);
    EXPECT_EQ(paint.rcPaint.bottom, 20);
    const tImage image = tImage::make(40, 30);
    const BITMAPINFO info = image.header(true);
    // The whole image to the whole window: the paint keeps it to its rectangle.
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 40, 30, 0, 0, 0, 30, image.topDownPixels.data(), &info,
                                DIB_RGB_COLORS),
              30);
    EXPECT_TRUE(EndPaint(window, &paint));
    const qxui::Framebuffer fb = framebuffer();
    for (int y = 0; y < 30; ++y)
    {
        for (int x = 0; x < 40; ++x)
        {
            const bool inside = x >= 5 && x < 15 && y >= 6 && y < 20;
            ASSERT_EQ(fb.pixel(x, y), inside ? expected(x, y) : qxui::Framebuffer::kInitialPixel)
                << x << "," << y;
        }
    }
}

struct tCopyCase
{
    const char* name;
    bool topDown;
    int xDest, yDest, width, height, xSrc, ySrc;
    // The image row (from the top) that lands on the destination's first row.
    int firstSourceRow;
};

class SetDIBitsToDeviceTest : public PaintTest, public ::testing::WithParamInterface<tCopyCase>
{
};

TEST_P(SetDIBitsToDeviceTest, TheSourceYCountsFromTheImagesBottomEdge)
{
    const tCopyCase& c = GetParam();
    const tImage image = tImage::make(40, 30);
    const std::vector<std::uint32_t> bits = c.topDown ? image.topDownPixels : image.bottomUp();
    const BITMAPINFO info = image.header(c.topDown);
    HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(SetDIBitsToDevice(dc, c.xDest, c.yDest, c.width, c.height, c.xSrc, c.ySrc, 0, 30,
                                bits.data(), &info, DIB_RGB_COLORS),
              30);
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    const qxui::Framebuffer fb = framebuffer();
    for (int y = 0; y < 30; ++y)
    {
        for (int x = 0; x < 40; ++x)
        {
            const bool inside =
                x >= c.xDest && x < c.xDest + c.width && y >= c.yDest && y < c.yDest + c.height;
            const std::uint32_t want =
                inside ? expected(x - c.xDest + c.xSrc, y - c.yDest + c.firstSourceRow)
                       : qxui::Framebuffer::kInitialPixel;
            ASSERT_EQ(fb.pixel(x, y), want) << c.name << " at " << x << "," << y;
        }
    }
}

// A 10 x 8 rectangle at (3, 4) from the source at x 7 and y 12 above the bottom edge: its rows
// are 30 - 12 - 8 = 10 to 17 from the top, for either row order.
INSTANTIATE_TEST_SUITE_P(Copies, SetDIBitsToDeviceTest,
                         ::testing::Values(tCopyCase{"top-down", true, 3, 4, 10, 8, 7, 12, 10},
                                           tCopyCase{"bottom-up", false, 3, 4, 10, 8, 7, 12, 10},
                                           tCopyCase{"same place", true, 5, 6, 10, 14, 5, 10, 6}),
                         [](const auto& info)
                         {
                             std::string name = info.param.name;
                             for (char& ch : name)
                             {
                                 if (ch == ' ' || ch == '-')
                                     ch = '_';
                             }
                             return name;
                         });

TEST_F(PaintTest, ACopyIsClippedToTheWindowAndTheImage)
{
    const tImage image = tImage::make(40, 30);
    const BITMAPINFO info = image.header(true);
    HDC dc = GetDC(window);
    // Starts left of the window and reaches past the image's right edge.
    SetDIBitsToDevice(dc, -5, 25, 60, 10, 0, 0, 0, 30, image.topDownPixels.data(), &info,
                      DIB_RGB_COLORS);
    ReleaseDC(window, dc);
    const qxui::Framebuffer fb = framebuffer();
    // Destination rows 25..29 show image rows 20..24 (ySrc 0 reaches the bottom 10 rows 20..29).
    for (int x = 0; x < 35; ++x)
        ASSERT_EQ(fb.pixel(x, 25), expected(x + 5, 20)) << x;
    for (int x = 35; x < 40; ++x)
        ASSERT_EQ(fb.pixel(x, 25), qxui::Framebuffer::kInitialPixel) << x;
    EXPECT_EQ(fb.pixel(0, 24), qxui::Framebuffer::kInitialPixel);
}

TEST_F(PaintTest, OnlyThirtyTwoBitUncompressedImagesAreTaken)
{
    const tImage image = tImage::make(40, 30);
    BITMAPINFO info = image.header(true);
    info.bmiHeader.biBitCount = 24;
    HDC dc = GetDC(window);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 40, 30, 0, 0, 0, 30, image.topDownPixels.data(), &info,
                                DIB_RGB_COLORS),
              0);
    ReleaseDC(window, dc);
    EXPECT_EQ(framebuffer().pixel(0, 0), qxui::Framebuffer::kInitialPixel);
}

TEST_F(PaintTest, AFramebufferIsSavedAsPng)
{
    HDC dc = GetDC(window);
    const tImage image = tImage::make(40, 30);
    const BITMAPINFO info = image.header(true);
    SetDIBitsToDevice(dc, 0, 0, 40, 30, 0, 0, 0, 30, image.topDownPixels.data(), &info,
                      DIB_RGB_COLORS);
    ReleaseDC(window, dc);
    const std::string path = ::testing::TempDir() + "paint_test.png";
    ASSERT_TRUE(framebuffer().savePng(path));
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    unsigned char signature[8] = {};
    EXPECT_EQ(std::fread(signature, 1, 8, file), 8u);
    std::fclose(file);
    std::remove(path.c_str());
    EXPECT_EQ(signature[1], 'P');
    EXPECT_EQ(signature[2], 'N');
    EXPECT_EQ(signature[3], 'G');
}

// Dispatches every message waiting for this thread; the windows that were sent WM_PAINT, in
// order (DefWindowProcW takes each one's update).
std::vector<HWND> dispatchWaitingMessages()
{
    std::vector<HWND> painted;
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
        if (message.message == WM_PAINT)
            painted.push_back(message.hwnd);
        DispatchMessageW(&message);
    }
    return painted;
}

// Each way a window comes to have a part to repaint brings it WM_PAINT, also when no window of
// the process awaited paint before (a thread looking for a message skips its windows then).
struct tAwaitCase
{
    const char* name;
    void (*makeAwait)(HWND window);
};

class AwaitPaintTest : public PaintTest, public ::testing::WithParamInterface<tAwaitCase>
{
};

TEST_P(AwaitPaintTest, AWindowThatComesToAwaitPaintIsSentWmPaint)
{
    EXPECT_EQ(dispatchWaitingMessages(), std::vector<HWND>{window});
    GetParam().makeAwait(window);
    EXPECT_EQ(dispatchWaitingMessages(), std::vector<HWND>{window});
    EXPECT_TRUE(dispatchWaitingMessages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AwaitPaintTest,
    ::testing::Values(tAwaitCase{"Invalidated", [](HWND w) { InvalidateRect(w, nullptr, FALSE); }},
                      tAwaitCase{
                          "Resized", [](HWND w)
                          { SetWindowPos(w, nullptr, 0, 0, 60, 45, SWP_NOMOVE | SWP_NOZORDER); }},
                      tAwaitCase{"ShownAgain",
                                 [](HWND w)
                                 {
                                     ShowWindow(w, SW_HIDE);
                                     ShowWindow(w, SW_SHOW);
                                 }}),
    [](const ::testing::TestParamInfo<tAwaitCase>& info) { return info.param.name; });

// Whatever became of another window that awaited paint, a window invalidated afterwards is
// sent WM_PAINT: the other window no longer counts as awaiting paint, and never twice.
struct tOtherCase
{
    const char* name;
    void (*leave)(HWND other);
    bool otherPaintedToo;
};

class OtherWindowPaintTest : public PaintTest, public ::testing::WithParamInterface<tOtherCase>
{
};

TEST_P(OtherWindowPaintTest, AWindowInvalidatedAfterwardsIsStillSentWmPaint)
{
    EXPECT_EQ(dispatchWaitingMessages(), std::vector<HWND>{window});
    HWND other = CreateWindowExW(0, u"PaintTestWindow", u"other", WS_VISIBLE, 10, 10, 20, 20,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    GetParam().leave(other);
    InvalidateRect(window, nullptr, FALSE);
    std::vector<HWND> wanted{window};
    if (GetParam().otherPaintedToo)
        wanted.insert(wanted.begin(), other);
    std::vector<HWND> painted = dispatchWaitingMessages();
    std::sort(painted.begin(), painted.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(painted, wanted);
    // Both validated: nothing awaits paint, and the next invalidation is still seen.
    InvalidateRect(window, nullptr, FALSE);
    EXPECT_EQ(dispatchWaitingMessages(), std::vector<HWND>{window});
    DestroyWindow(other);
}

INSTANTIATE_TEST_SUITE_P(
    Others, OtherWindowPaintTest,
    ::testing::Values(tOtherCase{"DestroyedWhileAwaiting", [](HWND o) { DestroyWindow(o); }, false},
                      tOtherCase{"HiddenWhileAwaiting", [](HWND o) { ShowWindow(o, SW_HIDE); },
                                 false},
                      tOtherCase{"Validated", [](HWND o) { ValidateRect(o, nullptr); }, false},
                      tOtherCase{"PaintedThenInvalidated",
                                 [](HWND o)
                                 {
                                     PAINTSTRUCT paint{};
                                     EndPaint(o, (BeginPaint(o, &paint), &paint));
                                     InvalidateRect(o, nullptr, FALSE);
                                 },
                                 true},
                      tOtherCase{"StillAwaiting", [](HWND) {}, true}),
    [](const ::testing::TestParamInfo<tOtherCase>& info) { return info.param.name; });

TEST_F(PaintTest, AHiddenOrDestroyedWindowHasNoFramebuffer)
{
    EXPECT_TRUE(ShowWindow(window, SW_HIDE));
    EXPECT_FALSE(qxui::headless().framebuffer(reinterpret_cast<qxui::WindowId>(window)));
    EXPECT_FALSE(ShowWindow(window, SW_SHOW));
    EXPECT_TRUE(qxui::headless().framebuffer(reinterpret_cast<qxui::WindowId>(window)));
}
} // namespace
