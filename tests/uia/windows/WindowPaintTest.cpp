// Painting windows into the headless display's framebuffers: the background brush erases, a
// picture drawn in EVENT_PAINT lands at the paint's rectangle, and a layered window shows its
// picture premultiplied.
#include "WindowFixture.h"

#include "qx/uia/DeviceContext.h"
#include "qx/uia/Events.h"
#include "qx/uia/Picture.h"

#include "ui/HeadlessBackend.h"

#include "win/Gdi.h"
#include "win/Paint.h"

namespace
{
using namespace uiatest;
using QX::UIA::DeviceContext;
using QX::UIA::EVENT_PAINT;
using QX::UIA::Picture;
using QX::UIA::WindowBase;

class WindowPaintTest : public WindowFixture
{
protected:
    // Looks up the headless display's framebuffer by the window's handle cast to a WindowId. A
    // missing framebuffer is reported through EXPECT_TRUE rather than ASSERT, because an ASSERT
    // cannot be used in a function that returns a value. The helper then returns an empty
    // framebuffer, so the caller's size and pixel checks fail too.
    static qxui::Framebuffer framebufferOf(const WindowBase& window)
    {
        auto fb =
            qxui::headless().framebuffer(reinterpret_cast<qxui::WindowId>(window.getHandle()));
        EXPECT_TRUE(fb.has_value());
        return fb.value_or(qxui::Framebuffer());
    }
};

TEST_F(WindowPaintTest, TheBackgroundColourErasesTheWindowAndZeroMeansTheSystemColour)
{
    struct tCase
    {
        QX::GP::u32 background;
        QX::GP::u32 pixel;
    };
    // Each case pairs a background value with the pixel expected at both corners. The low byte of
    // the background shows up in the framebuffer's second byte and the third byte in the low one,
    // with an opaque top byte added. A background of 0 gives the system colour, white here.
    for (const tCase& c :
         {tCase{0x000000FF, 0xFFFF0000}, tCase{0x00FF0000, 0xFF0000FF}, tCase{0, 0xFFFFFFFF}})
    {
        SCOPED_TRACE(c.background);
        TestStandaloneWindow window;
        tCreateParams params =
            sizedParams(tCreateParams::FIELD_SIZE | tCreateParams::FIELD_CLIENT_SIZE |
                            tCreateParams::FIELD_BACKGROUND,
                        0, 0, 40, 30);
        params.background = c.background;
        ASSERT_TRUE(window.create(params));
        window.show(true);
        // Pumping lets the erase and the paint run. Exactly one EVENT_PAINT must come of showing
        // the window.
        pumpMessages();
        const qxui::Framebuffer fb = framebufferOf(window);
        ASSERT_EQ(fb.width(), 40);
        ASSERT_EQ(fb.height(), 30);
        EXPECT_EQ(fb.pixel(0, 0), c.pixel);
        // The opposite corner, (39, 29), is the last pixel of the 40 by 30 client area.
        EXPECT_EQ(fb.pixel(39, 29), c.pixel);
        EXPECT_EQ(window.count(EVENT_PAINT), 1);
    }
}

TEST_F(WindowPaintTest, APictureDrawnInThePaintEventLandsAtThePaintRectangle)
{
    TestStandaloneWindow window;
    ASSERT_TRUE(window.create(
        sizedParams(tCreateParams::FIELD_SIZE | tCreateParams::FIELD_CLIENT_SIZE, 0, 0, 64, 48)));
    Picture picture;
    ASSERT_TRUE(picture.resize(64, 48, true));
    for (int y = 0; y < 48; ++y)
    {
        // Green carries x and blue carries y, so each pixel names its own position. For example,
        // (10, 20) becomes 0xFF000A14 and (63, 47) becomes 0xFF003F2F.
        for (int x = 0; x < 64; ++x)
            picture.getPixels()[y * 64 + x] = 0xFF000000u | (QX::GP::u32(x) << 8) | QX::GP::u32(y);
    }
    std::vector<RECT> painted;
    window.handlers[EVENT_PAINT] = [&](void* data)
    {
        auto* context = static_cast<DeviceContext*>(data);
        painted.push_back(context->getPaintStruct()->rcPaint);
        context->drawPicture(picture);
        return true;
    };
    window.show(true);
    pumpMessages();
    ASSERT_EQ(painted.size(), 1u);
    qxui::Framebuffer fb = framebufferOf(window);
    EXPECT_EQ(fb.pixel(10, 20), 0xFF000A14u);
    EXPECT_EQ(fb.pixel(63, 47), 0xFF003F2Fu);

    // Only the invalidated part is painted again.
    for (int i = 0; i < 64 * 48; ++i)
        picture.getPixels()[i] = 0xFF123456u;
    // The expectations below read the rectangle as left 8, top 4, right 16 and bottom 12, with the
    // right and bottom edges excluded. (15, 11) is repainted with the new colour, while (16, 11)
    // keeps the first picture's 0x10 green and 0x0B blue.
    QX::GP::Region region;
    region.setRect(QX::GP::Rect(8, 4, 16, 12));
    window.invalidateRegion(region);
    pumpMessages();
    ASSERT_EQ(painted.size(), 2u);
    EXPECT_EQ(painted[1].left, 8);
    EXPECT_EQ(painted[1].top, 4);
    fb = framebufferOf(window);
    EXPECT_EQ(fb.pixel(8, 4), 0xFF123456u);
    EXPECT_EQ(fb.pixel(15, 11), 0xFF123456u);
    EXPECT_EQ(fb.pixel(16, 11), 0xFF00100Bu) << "outside the paint rectangle nothing changes";
}

TEST_F(WindowPaintTest, ALayeredWindowShowsItsPicturePremultiplied)
{
    TestStandaloneWindow window;
    // Only the size field is set. A frameless layered window with per-pixel alpha gets its content
    // from updateLayeredImage, not from a paint.
    tCreateParams params = sizedParams(tCreateParams::FIELD_SIZE, 0, 0, 4, 2);
    params.style = WindowBase::STYLE_FRAMELESS | WindowBase::STYLE_LAYERED;
    ASSERT_TRUE(window.create(params));
    EXPECT_TRUE(window.isLayered());
    EXPECT_TRUE(window.hasPerPixelAlpha());
    window.show(true);
    pumpMessages();
    Picture picture;
    ASSERT_TRUE(picture.resize(4, 2, true));
    picture.fill(0x80C86432u); // A 128, R 200, G 100, B 50
    // In a 4 by 2 picture, index 7 is the last of its eight pixels.
    picture.getPixels()[7] = 0xFFFFFFFFu;
    ASSERT_TRUE(window.updateLayeredImage(picture));
    const qxui::Framebuffer fb = framebufferOf(window);
    // Each colour channel is scaled by alpha 128 out of 255. For example, 200 becomes 100, 100
    // becomes 50 and 50 becomes 25.
    EXPECT_EQ(fb.pixel(0, 0), 0x80643219u) << "(100, 50, 25, 128)";
    EXPECT_EQ(fb.pixel(3, 1), 0xFFFFFFFFu) << "upright: the last pixel is the bottom right";

    // A section that cannot be made answers false and writes nothing.
    picture.fill(0xFF00FF00u);
    // Each of these hooks makes only the next such call fail. Each update is therefore refused at
    // a different step, and the framebuffer must still hold the earlier picture.
    qxwin::failNextDibSection();
    EXPECT_FALSE(window.updateLayeredImage(picture));
    qxwin::failNextMemoryContext();
    EXPECT_FALSE(window.updateLayeredImage(picture));
    EXPECT_EQ(framebufferOf(window).pixel(0, 0), 0x80643219u);

    TestStandaloneWindow plain;
    ASSERT_TRUE(plain.create(sizedParams(tCreateParams::FIELD_SIZE, 0, 0, 4, 2)));
    EXPECT_FALSE(plain.updateLayeredImage(picture)) << "only layered windows";
}
} // namespace
