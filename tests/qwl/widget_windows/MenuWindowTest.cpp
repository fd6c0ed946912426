// A button menu in a widget window on the headless display: a click opens its menu, painted in
// the menu's style with the entry under the pointer lit and the separator in its own colour; a
// click elsewhere closes it and the framebuffer shows what lies beneath again. The picture is
// written to QX_WIDGET_PNG_DIR when that names a folder, to look at.
#include "WidgetFixture.h"
#include "WindowFixture.h"

#include "LinkedFonts.h"

#include "qx/qwl/ButtonMenu.h"
#include "qx/qwl/PopupMenu.h"
#include "qx/qwl/StyleSheet.h"
#include "qx/qwl/Window.h"
#include "qx/uia/AppModule.h"

#include <cstdlib>

namespace
{
using namespace qwltest;
using uiatest::pumpMessages;
using uiatest::sizedParams;
using tCreateParams = QX::UIA::WindowBase::tCreateParams;
using WidgetWindow = QX::QWL::Window<QX::UIA::StandaloneWindow>;

// Each colour is the sheet's rgb value packed as opaque 0xAARRGGBB, e.g. Root's rgb(30, 34, 40)
// gives 1E 22 28 after the FF alpha; a colour changed in kSheet must be changed here as well.
constexpr u32 kRoot = 0xFF1E2228u;
constexpr u32 kMenu = 0xFFF5F5F5u;
constexpr u32 kMenuBorder = 0xFF787878u;
constexpr u32 kLit = 0xFFC8DCFAu;
constexpr u32 kSeparator = 0xFFB4B4B4u;
constexpr u32 kOpenButton = 0xFF284682u;

// The separator row is 1 pixel high with 3-pixel outer margins above and below, which the
// separator checks rely on; entries are dark text on the light menu, which the dark-pixel count
// relies on.
const char* const kSheet =
    "Root { background-color: rgb(30, 34, 40); }\n"
    "ButtonMenu { background-color: rgb(70, 110, 180); foreground-color: rgb(255, 255, 255); "
    "margin: 3; }\n"
    "ButtonMenu:selected { background-color: rgb(40, 70, 130); }\n"
    "PopupMenu { background-color: rgb(245, 245, 245); background-border-color: "
    "rgb(120, 120, 120); margin: 2; }\n"
    "Button[isSeparator=false] { foreground-color: rgb(20, 20, 20); margin: 2; margin-left: 8; "
    "}\n"
    "Button[isSeparator=false]:over { background-color: rgb(200, 220, 250); }\n"
    "Button[isSeparator=true] { background-color: rgb(180, 180, 180); height: 1; "
    "outer-margin-top: 3; outer-margin-bottom: 3; }\n";

// Each test links the DejaVu font into the program module so the menu text can be drawn, and
// TearDown removes it again.
class MenuWindowTest : public uiatest::WindowFixture
{
protected:
    void SetUp() override
    {
        uiatest::WindowFixture::SetUp();
        ASSERT_TRUE(QX::QWL::init(QX::QWL::kVersion, 0x000F0001));
        program = QX::UIA::AppModule::getInstance()->getInstanceHandle();
        // The font's bytes are linked as resource 1 of the program's module; TearDown's
        // removeResources undoes this before the toolkit exits.
        ASSERT_TRUE(QX::UIATest::linkFont(program, 1, "DejaVuSans.ttf"));
    }
    void TearDown() override
    {
        // The window is destroyed first, while the base fixture and the toolkit are still running.
        window.reset();
        uiatest::WindowFixture::TearDown();
        qxwin::removeResources(program);
        QX::QWL::exit();
    }
    void tick()
    {
        // Timers run first, then the messages they post are pumped, so a tick's paint has reached
        // the framebuffer when this returns.
        application->processTimers();
        pumpMessages();
    }
    qxui::WindowId id() const { return reinterpret_cast<qxui::WindowId>(window->getHandle()); }
    qxui::Framebuffer framebuffer() const
    {
        // An unknown window gives an empty Framebuffer instead of failing here, so the width
        // assertions report it.
        return qxui::headless().framebuffer(id()).value_or(qxui::Framebuffer());
    }
    void click(const Point& p)
    {
        auto& display = qxui::headless();
        // The move comes before the press so the widget under the point is hovered when the button
        // goes down.
        display.injectMouseMove(id(), p.x, p.y);
        display.injectMouseButton(id(), p.x, p.y, 1, true);
        display.injectMouseButton(id(), p.x, p.y, 1, false);
        pumpMessages();
        // Two ticks follow the pump, so that whatever the click opened or closed has been laid out
        // and painted before the framebuffer is read.
        tick();
        tick();
    }

    HMODULE program = nullptr;
    std::unique_ptr<WidgetWindow> window;
};

TEST_F(MenuWindowTest, AnOpenMenuShowsItsStyleAndLeavesNothingBehindWhenClosed)
{
    // The sheet is a local, but the window lives on in the fixture until TearDown, so the sheet is
    // detached again at the end of the test.
    QX::QWL::StyleSheet sheet(nullptr);
    sheet.loadFromString(kSheet);
    window = std::make_unique<WidgetWindow>();
    window->setOwnStyleSheet(&sheet);
    auto root = TestWidget::make(u"Root");
    window->setRootWidget(root, u"root");
    auto button = std::make_shared<QX::QWL::ButtonMenu>();
    root->addChild(button, u"rate");
    button->init(u"48000 Hz", "");
    // The explicit position (10, 10) and size 90 x 22 put the button's bottom edge at y = 32,
    // which is where the menu is expected.
    button->setExplicitPosition(true);
    button->setPosition(Point(10, 10));
    button->setSize(Point(90, 22));
    std::vector<QX::GP::String> chosen;
    // The menu is rebuilt on each opening, so it is cleared first; it holds four rows: 44100,
    // 48000, a separator and 96000.
    button->setMenuOpeningHandler(
        [&]
        {
            QX::QWL::MenuBar& menu = *button->getMenu();
            menu.clear();
            for (const char16_t* rate : {u"44100", u"48000"})
                menu.addItem(rate, [&chosen, rate] { chosen.push_back(rate); });
            menu.addItem(u"", nullptr, QX::QWL::MenuBar::eKind_Separator);
            menu.addItem(u"96000", [&chosen] { chosen.push_back(u"96000"); });
        });
    // The size is given as the client size, so the framebuffer is 220 pixels wide.
    ASSERT_TRUE(window->create(
        sizedParams(tCreateParams::FIELD_SIZE | tCreateParams::FIELD_CLIENT_SIZE, 0, 0, 220, 160)));
    window->show(true);
    pumpMessages();
    tick();
    const qxui::Framebuffer before = framebuffer();
    ASSERT_EQ(before.width(), 220);
    // (50, 60) is below the button and outside the future menu, so it shows the root's background.
    EXPECT_EQ(before.pixel(50, 60), kRoot);

    // (50, 20) lies inside the button's 10..100 x 10..32 area, so this click opens the menu.
    click(Point(50, 20));
    const std::shared_ptr<QX::QWL::PopupMenu> menu = button->getPopup();
    ASSERT_TRUE(menu);
    const auto& rows = menu->getItemList()->getRowBar()->getChildren();
    ASSERT_GE(rows.size(), 4u);
    // The pointer is moved to 4 pixels below the top of row 1 (48000) at x = 30, inside the menu,
    // so that row takes the :over style.
    qxui::headless().injectMouseMove(id(), 30, rows[1]->getWindowPosition().y + 4);
    pumpMessages();
    tick();
    const qxui::Framebuffer open = framebuffer();
    if (const char* folder = std::getenv("QX_WIDGET_PNG_DIR"))
        open.savePng(std::string(folder) + "/menu_open.png");

    const Point at = menu->getWindowPosition();
    // x = 10 is the button's left edge and y = 32 = 10 + 22 is its bottom.
    EXPECT_EQ(at, Point(10, 32)) << "below the button";
    EXPECT_GE(menu->getWidth(), 90);
    // The menu's left column is its border.
    EXPECT_EQ(open.pixel(at.x, at.y + 5), kMenuBorder);
    EXPECT_EQ(open.pixel(at.x + 1, at.y + 1), kMenu) << "inside the border";
    // (15, 15) is inside the button, which paints with the :selected colour while its menu is
    // open.
    EXPECT_EQ(open.pixel(15, 15), kOpenButton) << "the button shows :selected";
    const Point first = rows[0]->getWindowPosition();
    EXPECT_EQ(open.pixel(first.x + 1, first.y + 1), kMenu);
    const Point lit = rows[1]->getWindowPosition();
    EXPECT_EQ(open.pixel(lit.x + 1, lit.y + 1), kLit) << "the entry under the pointer";
    const Point separator = rows[2]->getWindowPosition();
    // With a 3-pixel outer-margin-top, the separator starts strictly below the lit row's bottom.
    EXPECT_GT(separator.y, lit.y + rows[1]->getHeight()) << "the separator's outer margin";
    // The separator is one pixel high, so its top row carries its whole colour.
    EXPECT_EQ(open.pixel(separator.x + 1, separator.y), kSeparator);
    // Pixels of row 0 whose blue byte is below 0x60 are counted: the menu's blue is 0xF5 and the
    // text's is 0x14, so only glyph pixels count.
    int dark = 0;
    for (s32 y = first.y; y < first.y + rows[0]->getHeight(); ++y)
    {
        for (s32 x = first.x; x < first.x + rows[0]->getWidth(); ++x)
            dark += (open.pixel(x, y) & 0xFF) < 0x60;
    }
    EXPECT_GT(dark, 20) << "the entry's text";

    // The menu's area is taken while it is still open, to be compared after it closes.
    const Rect area(at.x, at.y, at.x + menu->getWidth(), at.y + menu->getHeight());
    // (200, 140) is outside both the button and the menu, so the press closes the menu without
    // choosing an entry.
    click(Point(200, 140));
    EXPECT_FALSE(button->getPopup());
    EXPECT_TRUE(chosen.empty());
    const qxui::Framebuffer closed = framebuffer();
    // Every pixel of the old menu area must equal the picture from before opening; the ASSERT
    // stops at the first difference instead of reporting each pixel.
    for (s32 y = area.top; y < area.bottom; ++y)
    {
        for (s32 x = area.left; x < area.right; ++x)
            ASSERT_EQ(closed.pixel(x, y), before.pixel(x, y)) << x << ", " << y;
    }
    // Once the menu has closed, the button no longer paints with the :selected colour.
    EXPECT_NE(closed.pixel(15, 15), kOpenButton);
    // Detaches the local sheet before it is destroyed at the end of the test body.
    window->setOwnStyleSheet(nullptr);
}
} // namespace
