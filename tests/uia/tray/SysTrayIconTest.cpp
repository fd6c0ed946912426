// The notification-area icon on the headless display: the record it hands over, its items and
// commands, and what a double click and a right click do.
#include "qx/uia/SysTrayIcon.h"
#include "qx/uia/AppModule.h"
#include "qx/uia/Application.h"
#include "qx/uia/Events.h"
#include "qx/uia/Menu.h"

#include "ui/HeadlessBackend.h"

#include "win/Icons.h"
#include "win/Messages.h"
#include "win/Mouse.h"
#include "win/Window.h"
#include "win/WindowSearch.h"

#include <gtest/gtest.h>

namespace
{
using QX::UIA::SysTrayIcon;

// The mouse messages the headless display injects as the tray callback's mouse argument: a left
// double click and a right button release.
constexpr unsigned kDoubleClick = 0x0203;
constexpr unsigned kRightUp = 0x0205;

class Module final : public QX::UIA::AppModule
{
public:
    bool init() override { return true; }
    void exit(int) override {}
};
// One module is shared by every test; SetUp initializes it only while it does not yet own the
// list.
Module g_module;

class CommandLog : public QX::UIA::Application
{
public:
    // Records the id of every command the owner did not claim, and claims only command events.
    bool handleEvent(int eventId, void* data) override
    {
        if (eventId == QX::UIA::EVENT_COMMAND)
            commands.push_back(*static_cast<QX::UIA::u32*>(data));
        return eventId == QX::UIA::EVENT_COMMAND;
    }
    std::vector<QX::UIA::u32> commands;
};

class Owner : public QX::UIA::EventTarget
{
public:
    // Records each command and refuses only the id in `refused`, which then passes on to the
    // application. Default command 0 is never sent, so the initial value refuses nothing in
    // practice.
    bool handleEvent(int eventId, void* data) override
    {
        if (eventId != QX::UIA::EVENT_COMMAND)
            return false;
        const QX::UIA::u32 id = *static_cast<QX::UIA::u32*>(data);
        commands.push_back(id);
        return id != refused;
    }
    std::vector<QX::UIA::u32> commands;
    QX::UIA::u32 refused = 0;
};

class SysTrayIconTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clears recorded tray calls, scripted results and tracked menus, so each test counts from
        // zero.
        qxui::headless().reset();
        if (!g_module.isListOwner())
            g_module.initModule();
        m_application = new CommandLog;
        ASSERT_TRUE(g_module.setApplication(m_application));
        // getInstance returns one shared icon, so items left by an earlier test are cleared here.
        m_icon = SysTrayIcon::getInstance();
        m_icon->clearItems();
    }
    void TearDown() override
    {
        m_icon->remove();
        m_icon->clearItems();
        g_module.releaseApplication();
        qxui::headless().reset();
    }

    // Handles what reached the tray window; the number of WM_NULL among it.
    int pump()
    {
        int nulls = 0;
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            // Message 0 is WM_NULL; only those addressed to the tray window are counted, and only
            // within this one drain.
            if (message.message == 0 && message.hwnd == m_icon->getWindow())
                ++nulls;
            DispatchMessageW(&message);
        }
        return nulls;
    }

    int click(unsigned mouseMessage)
    {
        // Queues the tray callback with the icon id and the mouse message. The pump that follows
        // dispatches it, so its effects are visible once click returns.
        qxui::headless().injectTrayInput(reinterpret_cast<qxui::WindowId>(m_icon->getWindow()),
                                         SysTrayIcon::kCallbackMessage, SysTrayIcon::kIconId,
                                         mouseMessage);
        return pump();
    }

    CommandLog* m_application = nullptr;
    SysTrayIcon* m_icon = nullptr;
    Owner m_owner;
};

TEST_F(SysTrayIconTest, CreateAddsTheRecordOfAMessageOnlyTrayWindow)
{
    // A 200-character tip: the add record keeps only the first 127 characters.
    const std::u16string longTip(200, u't');
    // A null icon yields an add record whose hasIcon is false, while the tip and callback are set.
    m_icon->create(&m_owner, nullptr, longTip.c_str());
    HWND window = m_icon->getWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, u"SysTrayWndClass", u"SysTrayWindow"), window);
    m_icon->modify(IDI_APPLICATION, u"changed");
    m_icon->remove();
    EXPECT_FALSE(IsWindow(window));
    // The class went too: it can be registered again.
    WNDCLASSW again{};
    again.lpfnWndProc = &DefWindowProcW;
    again.lpszClassName = u"SysTrayWndClass";
    EXPECT_NE(RegisterClassW(&again), 0);
    EXPECT_TRUE(UnregisterClassW(u"SysTrayWndClass", nullptr));

    // Exactly three records in order: add from create, modify, and remove, all for icon id 1.
    const auto calls = qxui::headless().trayCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].action, qxui::eTrayAction::add);
    EXPECT_EQ(calls[0].icon.window, reinterpret_cast<qxui::WindowId>(window));
    EXPECT_EQ(calls[0].icon.id, 1u);
    EXPECT_TRUE(calls[0].icon.hasCallback);
    EXPECT_EQ(calls[0].icon.callbackMessage, 0x8002u);
    EXPECT_FALSE(calls[0].icon.hasIcon);
    EXPECT_TRUE(calls[0].icon.hasTip);
    EXPECT_EQ(calls[0].icon.tip, longTip.substr(0, 127));
    EXPECT_EQ(calls[1].action, qxui::eTrayAction::modify);
    EXPECT_EQ(calls[1].icon.tip, u"changed");
    EXPECT_TRUE(calls[1].icon.hasIcon);
    EXPECT_EQ(calls[1].icon.icon,
              reinterpret_cast<std::uintptr_t>(LoadIconW(nullptr, IDI_APPLICATION)));
    EXPECT_NE(calls[1].icon.icon, 0u);
    EXPECT_EQ(calls[2].action, qxui::eTrayAction::remove);
    EXPECT_EQ(calls[2].icon.id, 1u);
}

TEST_F(SysTrayIconTest, WithoutANotificationAreaTheProgramRunsOn)
{
    // Makes the add fail. The window is still created, and a double click still delivers the
    // default command.
    qxui::headless().scriptTrayResult(false);
    m_icon->create(&m_owner, nullptr, u"tip");
    ASSERT_NE(m_icon->getWindow(), nullptr);
    m_icon->setDefaultCommand(7);
    click(kDoubleClick);
    EXPECT_EQ(m_owner.commands, std::vector<QX::UIA::u32>{7});
}

TEST_F(SysTrayIconTest, ItemsGoUnderTheirParentAnywhereInTheTreeOrAtTheTop)
{
    // Parents are searched throughout the tree: Deep goes under 20, and Deeper goes under 21
    // inside it. Parent 99 does not exist, so Orphan lands at the top level.
    m_icon->insertItem(-1, u"Settings", 10, 0, 0);
    m_icon->insertItem(-1, u"More", 20, 0, 0);
    m_icon->insertItem(-1, u"Deep", 21, 0, 20);
    m_icon->insertItem(-1, u"Deeper", 22, 0, 21);
    m_icon->insertItem(-1, u"Orphan", 30, 0, 99);
    // Position 0 inserts first. Position 50 is past the end and -5 is below -1; both append like
    // -1. The separator at 1 gives the order 40, 0, 10, 20, 30, 50, 60.
    m_icon->insertItem(0, u"First", 40, 0, 0);
    m_icon->insertItem(50, u"Past the end", 50, 0, 0);
    m_icon->insertItem(-5, u"Below -1", 60, 0, 0);
    m_icon->insertSeparator(1, 0);
    const auto& items = m_icon->getItems();
    std::vector<QX::UIA::u32> ids;
    for (const auto& item : items)
        ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<QX::UIA::u32>{40, 0, 10, 20, 30, 50, 60}));
    EXPECT_TRUE(items[1].separator);
    ASSERT_EQ(items[3].subItems.size(), 1u);
    ASSERT_EQ(items[3].subItems[0].subItems.size(), 1u);
    EXPECT_EQ(items[3].subItems[0].subItems[0].text, u"Deeper");
    m_icon->setDefaultCommand(10);
    m_icon->setPrepareCommand(11);
    // Clearing also resets the default and prepare commands to 0.
    m_icon->clearItems();
    EXPECT_TRUE(m_icon->getItems().empty());
    EXPECT_EQ(m_icon->getDefaultCommand(), 0u);
    EXPECT_EQ(m_icon->getPrepareCommand(), 0u);
}

TEST_F(SysTrayIconTest, ADoubleClickSendsTheDefaultCommandToTheOwnerThenTheApplication)
{
    m_icon->create(&m_owner, nullptr, nullptr);
    // With no default command set, a double click sends nothing.
    click(kDoubleClick);
    EXPECT_TRUE(m_owner.commands.empty());
    m_icon->setDefaultCommand(5);
    click(kDoubleClick);
    m_owner.refused = 6;
    m_icon->setDefaultCommand(6);
    // The owner takes 5. It refuses 6, so 6 reaches the application too.
    click(kDoubleClick);
    EXPECT_EQ(m_owner.commands, (std::vector<QX::UIA::u32>{5, 6}));
    EXPECT_EQ(m_application->commands, std::vector<QX::UIA::u32>{6});
    // The callback answers 1, other messages take the default way.
    EXPECT_EQ(SendMessageW(m_icon->getWindow(), SysTrayIcon::kCallbackMessage, 1, 0x0200), 1);
}

TEST_F(SysTrayIconTest, ARightClickWithoutItemsSendsOnlyThePrepareCommand)
{
    m_icon->create(&m_owner, nullptr, nullptr);
    m_icon->setPrepareCommand(3);
    // The prepare command goes out first. With no items, no menu is tracked and no WM_NULL reaches
    // the tray window.
    EXPECT_EQ(click(kRightUp), 0);
    EXPECT_EQ(m_owner.commands, std::vector<QX::UIA::u32>{3});
    EXPECT_TRUE(qxui::headless().trackedMenus().empty());
}

TEST_F(SysTrayIconTest, ARightClickShowsTheTreeAndSendsTheChoice)
{
    m_icon->create(&m_owner, nullptr, nullptr);
    m_icon->insertItem(-1, u"Open", 100, 0, 0);
    m_icon->insertSeparator(-1, 0);
    m_icon->insertItem(-1, u"Tabs", 200, 0, 0);
    m_icon->insertItem(-1, u"Diagnostics", 201, QX::UIA::MENU_ITEM_CHECKED, 200);
    m_icon->insertItem(-1, u"Greyed", 202, QX::UIA::MENU_ITEM_GREYED, 200);
    m_icon->insertItem(-1, u"Exit", QX::UIA::CMD_EXIT, 0, 0);
    m_icon->setDefaultCommand(201);
    m_icon->setPrepareCommand(9);
    qxui::headless().scriptPopupMenuChoice(100);
    // Each right click sends prepare command 9 before the scripted choice, which gives 9, 100, 9,
    // CMD_EXIT.
    EXPECT_EQ(click(kRightUp), 1);
    qxui::headless().scriptPopupMenuChoice(QX::UIA::CMD_EXIT);
    EXPECT_EQ(click(kRightUp), 2);
    EXPECT_EQ(m_owner.commands, (std::vector<QX::UIA::u32>{9, 100, 9, QX::UIA::CMD_EXIT}));

    // One menu is tracked per click, owned by the tray window. Its four top entries are Open, the
    // separator, Tabs and Exit.
    const auto menus = qxui::headless().trackedMenus();
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[0].owner, reinterpret_cast<qxui::WindowId>(m_icon->getWindow()));
    const auto& items = menus[0].menu.items;
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].text, u"Open");
    EXPECT_FALSE(items[0].isDefault);
    EXPECT_TRUE(items[1].separator);
    ASSERT_EQ(items[2].subItems.size(), 2u);
    // The default command is bold wherever it stands.
    EXPECT_TRUE(items[2].subItems[0].isDefault);
    EXPECT_TRUE(items[2].subItems[0].checked);
    EXPECT_TRUE(items[2].subItems[1].greyed);
    EXPECT_EQ(items[3].id, QX::UIA::CMD_EXIT);
}
} // namespace
