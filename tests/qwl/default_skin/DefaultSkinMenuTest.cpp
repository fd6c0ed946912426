// A drop-down of the control panel in the default skin: the button menu opens its menu below
// itself at least as wide as the button, the entries show their texts in full on the menu's
// field, the entry under the pointer is lit in the accent and the separator is a thin line of
// its own colour. QX_WIDGET_PNG_DIR saves the picture.
#include "DefaultSkinFixture.h"

#include "qx/qwl/Bar.h"
#include "qx/qwl/ButtonMenu.h"
#include "qx/qwl/Label.h"
#include "qx/qwl/PopupMenu.h"
#include "qx/qwl/Vector.h"
#include "qx/qwl/Window.h"

#include "qx/uia/Events.h"
#include "qx/uia/KeyCodes.h"

#include "ui/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using QX::QWL::Bar;
using QX::QWL::Point;
using QX::QWL::Widget;
using u32 = QX::GP::u32;
using WidgetWindow = QX::QWL::Window<QX::UIA::StandaloneWindow>;

class DefaultSkinMenuTest : public skintest::DefaultSkinFixture
{
protected:
    void TearDown() override
    {
        window.reset();
        skintest::DefaultSkinFixture::TearDown();
    }
    void tick()
    {
        application->processTimers();
        uiatest::pumpMessages();
    }
    qxui::WindowId id() const { return reinterpret_cast<qxui::WindowId>(window->getHandle()); }
    qxui::Framebuffer framebuffer() const
    {
        return qxui::headless().framebuffer(id()).value_or(qxui::Framebuffer());
    }
    void moveTo(const Point& p)
    {
        qxui::headless().injectMouseMove(id(), p.x, p.y);
        uiatest::pumpMessages();
        tick();
        tick();
    }
    void click(const Point& p)
    {
        auto& display = qxui::headless();
        display.injectMouseMove(id(), p.x, p.y);
        display.injectMouseButton(id(), p.x, p.y, 1, true);
        display.injectMouseButton(id(), p.x, p.y, 1, false);
        uiatest::pumpMessages();
        tick();
        tick();
    }
    static Point centreOf(const Widget& widget)
    {
        const Point at = widget.getWindowPosition();
        return Point(at.x + widget.getWidth() / 2, at.y + widget.getHeight() / 2);
    }

    // A control panel's row with the drop-down "menuProcessBuffer" in a window of 340 x 300;
    // choosing an entry adds its index to chosen.
    std::shared_ptr<QX::QWL::ButtonMenu> showDropDown()
    {
        loadSheet();
        auto root = std::make_shared<Bar>();
        root->setOrientation(Bar::eOrientation_TopToBottom, "RootPanel");
        auto section = std::make_shared<Bar>();
        section->setOrientation(Bar::eOrientation_TopToBottom, "ControlPanel");
        root->addChild(section, u"barProcessing");
        auto row = std::make_shared<Bar>();
        row->setOrientation(Bar::eOrientation_LeftToRight, "");
        row->styleBreadthToContent();
        section->addChild(row, u"barProcessingRow2");
        auto button = std::make_shared<QX::QWL::ButtonMenu>();
        row->addChild(button, u"menuProcessBuffer");
        button->init(u"256 samples", "ControlPanelDropdown");
        auto name = std::make_shared<QX::QWL::Label>();
        row->addChild(name, u"label");
        name->init(u"Process Buffer", "ControlPanelLabel");
        QX::QWL::ButtonMenu* const raw = button.get();
        button->setMenuOpeningHandler(
            [this, raw]
            {
                QX::QWL::MenuBar& menu = *raw->getMenu();
                menu.clear();
                int index = 0;
                for (const char16_t* entry : {u"64 samples", u"128 samples", u"256 samples"})
                    menu.addItem(entry, [this, i = index++] { chosen.push_back(i); });
                menu.addItem(u"", nullptr, QX::QWL::MenuBar::eKind_Separator);
                menu.addItem(u"1024 samples", [this] { chosen.push_back(4); });
            });
        window = std::make_unique<WidgetWindow>();
        window->setRootWidget(root, u"RootPanel");
        EXPECT_TRUE(window->create(uiatest::sizedParams(
            uiatest::tCreateParams::FIELD_SIZE | uiatest::tCreateParams::FIELD_CLIENT_SIZE, 0, 0,
            340, 300)));
        window->show(true);
        uiatest::pumpMessages();
        tick();
        tick();
        return button;
    }
    // A key as the window hands it to its pane.
    void key(QX::GP::u32 keyCode, QX::QWL::Widget& inPane)
    {
        QX::UIA::tKeyDownEventData data{keyCode, 0, true};
        inPane.getPane()->handleWindowEvent(QX::UIA::EVENT_KEY_DOWN, &data);
        tick();
        tick();
    }

    std::unique_ptr<WidgetWindow> window;
    std::vector<int> chosen;
};

TEST_F(DefaultSkinMenuTest, AnOpenDropDownShowsItsEntriesLitSeparatedAndInFull)
{
    const std::shared_ptr<QX::QWL::ButtonMenu> button = showDropDown();
    click(centreOf(*button));
    const std::shared_ptr<QX::QWL::PopupMenu> menu = button->getPopup();
    ASSERT_TRUE(menu);
    const auto& rows = menu->getItemList()->getRowBar()->getChildren();
    ASSERT_EQ(rows.size(), 5u);
    moveTo(centreOf(*rows[1]));
    const qxui::Framebuffer fb = framebuffer();
    if (const char* folder = std::getenv("QX_WIDGET_PNG_DIR"))
        fb.savePng(std::string(folder) + "/default_skin_menu.png");
    EXPECT_TRUE(messages.empty()) << messageText();

    EXPECT_GE(menu->getWindowPosition().y, button->getWindowPosition().y + button->getHeight())
        << "below the button";
    EXPECT_GE(menu->getWidth(), button->getWidth());
    for (const auto& entry : rows)
    {
        const auto& item = static_cast<const QX::QWL::Button&>(*entry);
        if (!item.getText().empty())
        {
            EXPECT_GE(item.getWidth(), item.getTextWidth(item.getText()));
        }
    }
    // The lit entry takes the accent; the others keep the menu's field; the separator is thin.
    const Point lit = rows[1]->getWindowPosition();
    const Point plain = rows[0]->getWindowPosition();
    const u32 litPixel = fb.pixel(lit.x + 2, lit.y + 2);
    const u32 plainPixel = fb.pixel(plain.x + 2, plain.y + 2);
    EXPECT_NE(litPixel, plainPixel);
    EXPECT_GT(litPixel & 0xFF, (litPixel >> 16) & 0xFF) << "blue accent";
    EXPECT_LE(rows[3]->getHeight(), 2);
    EXPECT_NE(fb.pixel(rows[3]->getWindowPosition().x + 4, rows[3]->getWindowPosition().y),
              plainPixel);
}

// The keyboard in an open drop-down: the entry the keys move to is the lit one, the pointer and
// the keys share one lit entry, and Enter chooses the entry that is lit.
TEST_F(DefaultSkinMenuTest, TheKeysMoveTheLitEntryAndEnterChoosesIt)
{
    const std::shared_ptr<QX::QWL::ButtonMenu> button = showDropDown();
    click(centreOf(*button));
    const std::shared_ptr<QX::QWL::PopupMenu> menu = button->getPopup();
    ASSERT_TRUE(menu);
    const auto& rows = menu->getItemList()->getRowBar()->getChildren();
    ASSERT_EQ(rows.size(), 5u);
    // The rows lit in the framebuffer: those whose corner differs from the menu's field, which a
    // plain entry shows (the separator, row 3, has colours of its own and is left out).
    auto litRows = [&]
    {
        const qxui::Framebuffer fb = framebuffer();
        const Point far = rows[4]->getWindowPosition();
        const u32 field = fb.pixel(menu->getWindowPosition().x + 1, far.y + rows[4]->getHeight());
        std::vector<int> lit;
        for (int i : {0, 1, 2, 4})
        {
            const Point at = rows[std::size_t(i)]->getWindowPosition();
            if (fb.pixel(at.x + 2, at.y + 2) != field)
                lit.push_back(i);
        }
        return lit;
    };
    EXPECT_EQ(litRows(), std::vector<int>{}) << "nothing lit before a key or the pointer";
    key(QX::UIA::KEY_DOWN, *menu);
    EXPECT_EQ(litRows(), std::vector<int>{0});
    key(QX::UIA::KEY_DOWN, *menu);
    EXPECT_EQ(litRows(), std::vector<int>{1});
    key(QX::UIA::KEY_DOWN, *menu);
    key(QX::UIA::KEY_DOWN, *menu);
    EXPECT_EQ(litRows(), std::vector<int>{4}) << "the separator is stepped over";
    key(QX::UIA::KEY_UP, *menu);
    EXPECT_EQ(litRows(), std::vector<int>{2});

    // The pointer lights the entry it rests on, and the keys go on from there.
    moveTo(centreOf(*rows[0]));
    EXPECT_EQ(litRows(), std::vector<int>{0});
    key(QX::UIA::KEY_DOWN, *menu);
    ASSERT_EQ(litRows(), std::vector<int>{1});
    EXPECT_TRUE(chosen.empty());
    key(QX::UIA::KEY_ENTER, *menu);
    EXPECT_EQ(chosen, std::vector<int>{1});
    EXPECT_FALSE(button->getPopup()) << "the menu closed";
}
} // namespace
