// A small bar of controls painted from a style sheet: each control shows its own colours, the
// hovered button its ":over" colour, and the slider's thumb sits where its value says. The
// picture is written as a PNG when QX_CONTROLS_PNG names a file, to look at.
#include "../widgets/WidgetFixture.h"

#include "qx/qwl/Bar.h"
#include "qx/qwl/Button.h"
#include "qx/qwl/Label.h"
#include "qx/qwl/Slider.h"
#include "qx/qwl/StyleSheet.h"
#include "qx/qwl/Switcher.h"
#include "ui/Framebuffer.h"

#include <cstdlib>

namespace
{
using namespace qwltest;
using QX::QWL::Bar;

class ControlBarPictureTest : public WidgetFixture
{
};

TEST_F(ControlBarPictureTest, ControlsPaintTheirStyle)
{
    QX::QWL::StyleSheet sheet(nullptr);
    // Each colour checked below is a rule's rgb() written as 0xAARRGGBB with alpha FF; for
    // example, the Button:over rgb(90, 140, 220) is 0xFF5A8CDC.
    sheet.loadFromString("* { font-family: Sans; font-size: 12px }\n"
                         "Bar { background-color: rgb(40, 44, 52); margin: 4; spacing: 6 }\n"
                         "Label { background-color: rgb(40, 44, 52); foreground-color: "
                         "rgb(230, 230, 230); }\n"
                         "Button { background-color: rgb(70, 110, 180); background-border-color: "
                         "rgb(150, 180, 230); foreground-color: rgb(255, 255, 255); "
                         "horizontal-alignment: center; }\n"
                         "Button:over { background-color: rgb(90, 140, 220); }\n"
                         "Switcher { background-color: rgb(60, 140, 90); foreground-color: "
                         "rgb(255, 255, 255); horizontal-alignment: center; }\n"
                         "Slider { background-color: rgb(25, 27, 32); margin: 2 }\n"
                         "Grip { background-color: rgb(200, 160, 60); }\n");
    auto root = makePane(260, 32);
    pane->setOwnStyleSheet(&sheet);
    auto bar = std::make_shared<Bar>();
    // The bar fills the whole 260 x 32 pane, and its four children go along it from left to right.
    root->addChild(bar, u"controls");
    bar->setOrientation(Bar::eOrientation_LeftToRight, "");
    bar->setExplicitPosition(true);
    bar->setSize(Point(260, 32));

    auto label = std::make_shared<QX::QWL::Label>();
    bar->addChild(label, u"label");
    // With auto size the label takes its size from its text, as LabelStackTest shows.
    label->setAutoSize(true);
    label->init(u"Rate", "");
    auto button = std::make_shared<QX::QWL::Button>();
    bar->addChild(button, u"button");
    button->init(u"Apply", "");
    button->setSize(Point(60, 24));
    auto switcher = std::make_shared<QX::QWL::Switcher>();
    bar->addChild(switcher, u"switch");
    switcher->init(u"Off", 0, 2, "");
    switcher->setSize(Point(40, 24));
    auto slider = std::make_shared<QX::QWL::Slider>();
    bar->addChild(slider, u"slider");
    slider->init(true, 10, 4, "");
    // Index 3 is the slider, the fourth child, which takes the width the others leave.
    bar->setFlexibleChild(3);
    slider->setValue(3);
    tick();
    tick();
    // The point is 30 into the 60-wide button and halfway down the 32-high bar, so the button is
    // hovered and the next tick paints its :over colour.
    mouse(QX::UIA::EVENT_MOUSE_MOVE, button->getWindowPosition().x + 30, 16);
    tick();

    const Point b = button->getWindowPosition();
    EXPECT_EQ(pixel(b.x + 5, b.y + 12), 0xFF5A8CDCu) << "hovered button";
    // The button's corner pixel is the border colour rgb(150, 180, 230).
    EXPECT_EQ(pixel(b.x, b.y), 0xFF96B4E6u) << "button border";
    const Point s = switcher->getWindowPosition();
    EXPECT_EQ(pixel(s.x + 2, s.y + 2), 0xFF3C8C5Au);
    const Point track = slider->getWindowPosition();
    // One pixel into the slider lies inside its margin of 2, which shows the slider's own
    // background rgb(25, 27, 32).
    EXPECT_EQ(pixel(track.x + 1, track.y + 1), 0xFF191B20u) << "slider margin";
    const auto& thumb = slider->getThumb();
    const Point t = thumb->getWindowPosition();
    EXPECT_EQ(pixel(t.x + 1, t.y + 1), 0xFFC8A03Cu) << "thumb";
    // The track is the slider less its margins of 2: the thumb is 4/10 of it, at 3/6 of the
    // length left free.
    const s32 trackLength = slider->getWidth() - 4;
    // For example, a slider 104 wide has a track of 100, a thumb of 40 and a thumb position of
    // (100 - 40) * 3 / 6 = 30.
    EXPECT_EQ(thumb->getWidth(), trackLength * 4 / 10);
    EXPECT_EQ(thumb->getPosition().x, (trackLength - thumb->getWidth()) * 3 / 6);

    if (const char* path = std::getenv("QX_CONTROLS_PNG"))
    {
        const QX::UIA::Picture& picture = *canvas.getPicture();
        qxui::Framebuffer out(picture.getWidth(), picture.getHeight());
        // Alpha is forced to FF, so the saved PNG is opaque whatever the canvas holds there.
        for (s32 y = 0; y < picture.getHeight(); ++y)
            for (s32 x = 0; x < picture.getWidth(); ++x)
                out.setPixel(x, y, picture.getPixel(x, y) | 0xFF000000u);
        EXPECT_TRUE(out.savePng(path));
    }
    // The sheet is a local, so the pane lets go of it before the test ends.
    pane->setOwnStyleSheet(nullptr);
}
} // namespace
