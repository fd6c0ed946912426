// The notification window: its name, how broadcasts reach the listeners, and listeners that
// add or remove listeners while they are called.
#include "qx/gp/DeviceNotification.h"
#include "qx/gp/CriticalSection.h"

#include "win/Messages.h"
#include "win/Threads.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace QX::GP
{
namespace
{
// Gives the notification window its name, as the first test checks.
constexpr u32 kControlPanelCode = 0x51584350; // "QXCP"
const GUID kAudioClass = {
    0x3054FEFA, 0x4748, 0x4CF0, {0x8C, 0x3C, 0x8D, 0xB8, 0x87, 0xDE, 0x37, 0x9F}};

// A listener that writes each call into a shared log and runs an optional action in one slot.
class RecordingListener : public DeviceNotificationListener
{
public:
    // Keeps a reference to the shared log, which must outlive the listener.
    RecordingListener(std::string name, std::vector<std::string>& log)
        : m_name(std::move(name)), m_log(log)
    {
    }

    void onDeviceChange(bool removed) override
    {
        m_log.push_back(m_name + ".device(" + (removed ? "removed" : "arrived") + ")");
        run(m_onDevice);
    }
    void onDeviceInterfaceChange(bool removed, const DEV_BROADCAST_DEVICEINTERFACE_W* info) override
    {
        std::string path;
        // Each unit is narrowed to one byte, enough for the ASCII paths the tests broadcast.
        for (const char16_t* c = info->dbcc_name; *c; ++c)
            path.push_back(static_cast<char>(*c));
        m_log.push_back(m_name + ".interface(" + (removed ? "removed" : "arrived") + "," + path +
                        ")");
        // Checked on every interface call, so a broadcast must pass the class GUID through
        // unchanged.
        EXPECT_TRUE(IsEqualGUID(info->dbcc_classguid, kAudioClass));
        run(m_onInterface);
    }
    void onVolumeChange(bool removed, const char16_t* letter) override
    {
        // letter points at one drive letter followed by a zero.
        EXPECT_EQ(letter[1], 0) << "a one-character text";
        m_log.push_back(m_name + ".volume(" + (removed ? "removed" : "arrived") + "," +
                        static_cast<char>(letter[0]) + ")");
        run(m_onVolume);
    }

    // Runs once, at the next call of that slot.
    std::function<void()> m_onDevice;
    std::function<void()> m_onInterface;
    std::function<void()> m_onVolume;

private:
    // Moves the action out and clears the slot before calling it, so an action that re-arms the
    // slot or removes the listener cannot overwrite the function while it runs.
    static void run(std::function<void()>& action)
    {
        if (!action)
            return;
        std::function<void()> once = std::move(action);
        action = nullptr;
        once();
    }

    std::string m_name;
    std::vector<std::string>& m_log;
};

class DeviceNotificationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pool comes first: the window's listener list needs a lock, and creating the window
        // fails without one.
        ASSERT_TRUE(initCriticalSectionPool());
        ASSERT_TRUE(DeviceNotificationHelper::createWindow(kControlPanelCode));
    }
    void TearDown() override
    {
        // The window goes before the pool whose lock its list uses.
        DeviceNotificationHelper::destroyWindow();
        exitCriticalSectionPool();
    }

    // Dispatches every message queued for this thread, including broadcasts posted from other
    // threads.
    static void pump()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }

    // Declared before the listeners that hold references to it, so it is built first and destroyed
    // last.
    std::vector<std::string> m_log;
    RecordingListener a{"A", m_log};
    RecordingListener b{"B", m_log};
    RecordingListener c{"C", m_log};
};

std::u16string windowText(HWND window)
{
    // Zeroed so a failed read gives an empty text; longer titles are cut to fit the 128 units.
    char16_t text[128] = {};
    GetWindowTextW(window, text, 128);
    return text;
}

TEST_F(DeviceNotificationTest, TheWindowIsNamedAfterTheApplicationCode)
{
    EXPECT_TRUE(DeviceNotificationHelper::isCreated());
    EXPECT_EQ(windowText(DeviceNotificationHelper::getWindow()),
              u"QX-QXCP-DeviceNotificationWindow");
    DeviceNotificationHelper::destroyWindow();
    EXPECT_FALSE(DeviceNotificationHelper::isCreated());

    const struct
    {
        u32 code;
        std::u16string name;
    } cases[] = {
        {0x51784153, u"QX-QxAS-DeviceNotificationWindow"},
        {0x511F4350, u"QX-Q?CP-DeviceNotificationWindow"},
        {0x3F3F3F3F, u"QX-?\?\?\?-DeviceNotificationWindow"},
        {0x00204120, u"QX-? A -DeviceNotificationWindow"},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(DeviceNotificationHelper::createWindow(c.code));
        EXPECT_EQ(windowText(DeviceNotificationHelper::getWindow()), c.name);
        DeviceNotificationHelper::destroyWindow();
    }
    // Restores the window the fixture set up.
    ASSERT_TRUE(DeviceNotificationHelper::createWindow(kControlPanelCode));
}

TEST_F(DeviceNotificationTest, EachKindOfBroadcastCallsItsSlotsInListOrder)
{
    DeviceNotificationHelper::addListener(&a);
    DeviceNotificationHelper::addListener(&b);

    // An interface broadcast calls onDeviceChange and then onDeviceInterfaceChange on one listener
    // before moving to the next.
    qxwin::broadcastDeviceInterfaceChange(false, kAudioClass, u"path1");
    EXPECT_EQ(m_log, (std::vector<std::string>{"A.device(arrived)", "A.interface(arrived,path1)",
                                               "B.device(arrived)", "B.interface(arrived,path1)"}));
    m_log.clear();
    // The mask 0b1100 sets bits 2 and 3, which the expectations read as drives C and D; every
    // listener hears C before any hears D.
    qxwin::broadcastVolumeChange(true, (1u << 2) | (1u << 3), 0);
    EXPECT_EQ(m_log, (std::vector<std::string>{"A.volume(removed,C)", "B.volume(removed,C)",
                                               "A.volume(removed,D)", "B.volume(removed,D)"}));
    m_log.clear();
    // A port header is neither an interface nor a volume, so it reaches onDeviceChange only.
    DEV_BROADCAST_HDR port{sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_PORT, 0};
    qxwin::broadcastDeviceChange(DBT_DEVICEARRIVAL, &port);
    EXPECT_EQ(m_log, (std::vector<std::string>{"A.device(arrived)", "B.device(arrived)"}));
    m_log.clear();
    qxwin::broadcastDeviceChange(DBT_DEVICEQUERYREMOVE, &port);
    qxwin::broadcastDeviceChange(DBT_DEVNODES_CHANGED, nullptr);
    EXPECT_TRUE(m_log.empty()) << "only arrivals and completed removals are passed on";

    DeviceNotificationHelper::removeListener(&a);
    DeviceNotificationHelper::removeListener(&b);
}

TEST_F(DeviceNotificationTest, AListenerRegisteredTwiceHearsTwiceUntilOneRemoval)
{
    DeviceNotificationHelper::addListener(&a);
    // Duplicates are kept: two registrations mean two calls per broadcast.
    DeviceNotificationHelper::addListener(&a);
    qxwin::broadcastVolumeChange(false, 1u, 0);
    EXPECT_EQ(m_log, (std::vector<std::string>{"A.volume(arrived,A)", "A.volume(arrived,A)"}));
    m_log.clear();
    // One removal takes away one registration.
    DeviceNotificationHelper::removeListener(&a);
    DeviceNotificationHelper::removeListener(&b); // not registered: nothing happens
    qxwin::broadcastVolumeChange(false, 1u, 0);
    EXPECT_EQ(m_log, (std::vector<std::string>{"A.volume(arrived,A)"}));
    DeviceNotificationHelper::removeListener(&a);
}

// Where a listener removes itself, for every kind of broadcast: the listener after it must
// still get every call, and the removed one nothing more.
struct tSelfRemovalCase
{
    const char* name;
    // Sends one kind of broadcast, run twice per case.
    void (*broadcast)();
    // Arms the listener so it removes itself from inside one of its slots.
    void (*arm)(RecordingListener& remover);
    std::vector<std::string> expected;
};

void removeSelf(RecordingListener& l)
{
    DeviceNotificationHelper::removeListener(&l);
}

TEST_F(DeviceNotificationTest, AListenerThatRemovesItselfNeverMakesTheNextOneMissACall)
{
    // In the first case B removes itself in onDeviceChange and so misses the interface call of the
    // same broadcast; in the volume case it hears E but not F.
    const tSelfRemovalCase cases[] = {
        {"interface broadcast, removed in onDeviceChange",
         [] { qxwin::broadcastDeviceInterfaceChange(false, kAudioClass, u"p"); },
         [](RecordingListener& l) { l.m_onDevice = [&l] { removeSelf(l); }; },
         {"A.device(arrived)", "A.interface(arrived,p)", "B.device(arrived)", "C.device(arrived)",
          "C.interface(arrived,p)"}},
        {"interface broadcast, removed in onDeviceInterfaceChange",
         [] { qxwin::broadcastDeviceInterfaceChange(true, kAudioClass, u"p"); },
         [](RecordingListener& l) { l.m_onInterface = [&l] { removeSelf(l); }; },
         {"A.device(removed)", "A.interface(removed,p)", "B.device(removed)",
          "B.interface(removed,p)", "C.device(removed)", "C.interface(removed,p)"}},
        {"volume broadcast of two letters",
         [] { qxwin::broadcastVolumeChange(false, (1u << 4) | (1u << 5), 0); },
         [](RecordingListener& l) { l.m_onVolume = [&l] { removeSelf(l); }; },
         {"A.volume(arrived,E)", "B.volume(arrived,E)", "C.volume(arrived,E)",
          "A.volume(arrived,F)", "C.volume(arrived,F)"}},
        {"other device broadcast",
         []
         {
             DEV_BROADCAST_HDR port{sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_PORT, 0};
             qxwin::broadcastDeviceChange(DBT_DEVICEREMOVECOMPLETE, &port);
         },
         [](RecordingListener& l) { l.m_onDevice = [&l] { removeSelf(l); }; },
         {"A.device(removed)", "B.device(removed)", "C.device(removed)"}},
    };
    for (const tSelfRemovalCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        m_log.clear();
        for (RecordingListener* l : {&a, &b, &c})
            DeviceNotificationHelper::addListener(l);
        // B, the middle listener, is armed so that one listener runs before it and one after.
        test.arm(b);
        test.broadcast();
        EXPECT_EQ(m_log, test.expected);

        m_log.clear();
        test.broadcast();
        for (const std::string& line : m_log)
            EXPECT_NE(line.rfind("B.", 0), 0u) << "B removed itself: " << line;
        // Removing B here is a no-op, since it removed itself.
        for (RecordingListener* l : {&a, &b, &c})
            DeviceNotificationHelper::removeListener(l);
    }
}

TEST_F(DeviceNotificationTest, RemovingOthersOrAddingDuringABroadcastKeepsTheOrder)
{
    for (RecordingListener* l : {&a, &b, &c})
        DeviceNotificationHelper::addListener(l);
    // B removes A (already called) and C (not yet called), and adds A again at the end.
    b.m_onDevice = [&]
    {
        DeviceNotificationHelper::removeListener(&a);
        DeviceNotificationHelper::removeListener(&c);
        DeviceNotificationHelper::addListener(&a);
    };
    qxwin::broadcastDeviceInterfaceChange(false, kAudioClass, u"q");
    // C is never called, and the re-added A is reached at the end of the same broadcast.
    EXPECT_EQ(m_log, (std::vector<std::string>{"A.device(arrived)", "A.interface(arrived,q)",
                                               "B.device(arrived)", "B.interface(arrived,q)",
                                               "A.device(arrived)", "A.interface(arrived,q)"}));
    DeviceNotificationHelper::removeListener(&a);
    DeviceNotificationHelper::removeListener(&b);
}

TEST_F(DeviceNotificationTest, ABroadcastFromAnotherThreadIsDeliveredByTheWindowThread)
{
    DWORD callingThread = 0;
    a.m_onDevice = [&] { callingThread = GetCurrentThreadId(); };
    DeviceNotificationHelper::addListener(&a);
    // The thread is joined, so the broadcast has been sent before the check below, yet the
    // listener runs only when this thread dispatches.
    std::thread([] { qxwin::broadcastDeviceInterfaceChange(false, kAudioClass, u"late"); }).join();
    EXPECT_TRUE(m_log.empty()) << "nothing before the window's thread handles its messages";
    pump();
    EXPECT_EQ(m_log, (std::vector<std::string>{"A.device(arrived)", "A.interface(arrived,late)"}));
    // The listener ran on the test thread, the one that created the window.
    EXPECT_EQ(callingThread, GetCurrentThreadId());
    DeviceNotificationHelper::removeListener(&a);
}

TEST_F(DeviceNotificationTest, AfterTearDownNothingIsDeliveredAndListenersAreForgotten)
{
    DeviceNotificationHelper::addListener(&a);
    const HWND window = DeviceNotificationHelper::getWindow();
    // Destroyed with a listener still registered, to show the list is dropped with the window.
    DeviceNotificationHelper::destroyWindow();
    EXPECT_FALSE(IsWindow(window));
    qxwin::broadcastVolumeChange(false, 1u, 0);
    EXPECT_TRUE(m_log.empty());
    DeviceNotificationHelper::addListener(&a); // no window: ignored

    ASSERT_TRUE(DeviceNotificationHelper::createWindow(kControlPanelCode));
    qxwin::broadcastVolumeChange(false, 1u, 0);
    EXPECT_TRUE(m_log.empty()) << "the old listener list was cleared";
}

TEST_F(DeviceNotificationTest, WithTheSwitchOffListenersAreNotTaken)
{
    // The switch is a global; it is turned back on before the broadcast, so an empty log comes
    // from the dropped registration and not from a blocked broadcast.
    deviceNotificationSwitch = false;
    DeviceNotificationHelper::addListener(&a);
    deviceNotificationSwitch = true;
    qxwin::broadcastVolumeChange(false, 1u, 0);
    EXPECT_TRUE(m_log.empty());
}

TEST(DeviceNotificationWithoutPoolTest, CreationFailsWithoutALockForTheList)
{
    // No pool is set up in this suite.
    EXPECT_FALSE(DeviceNotificationHelper::createWindow(kControlPanelCode));
    EXPECT_FALSE(DeviceNotificationHelper::isCreated());
    EXPECT_EQ(DeviceNotificationHelper::getWindow(), nullptr);
}
} // namespace
} // namespace QX::GP
