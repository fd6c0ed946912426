// One running instance: the anchor window and its hand-over in one process, and two processes
// of a program that keeps one instance.
#include "qx/uia/AppModule.h"
#include "qx/uia/Application.h"
#include "qx/uia/Events.h"

#include "qx/gp/FilePath.h"
#include "qx/gp/VolumeInfo.h"

#include "XvfbSession.h"
#include "testsupport/TempFolder.h"

#include "win/CommandLine.h"
#include "win/Files.h"
#include "win/Messages.h"
#include "win/Window.h"
#include "win/WindowLongs.h"
#include "win/WindowSearch.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <thread>

namespace
{
const QX::GP::String kAnchor = u"test-977D93A0-478A-439b-9099-DB73088DE274";

class Module final : public QX::UIA::AppModule
{
public:
    bool init() override { return true; }
    void exit(int) override {}
};

class OpeningApplication final : public QX::UIA::Application
{
public:
    bool handleEvent(int eventId, void* data) override
    {
        if (eventId != QX::UIA::EVENT_OPEN_FILE)
            return Application::handleEvent(eventId, data);
        opened.push_back(static_cast<QX::GP::FilePath*>(data)->getFullPath());
        return handles;
    }
    std::vector<QX::GP::String> opened;
    bool handles = true;
};

Module g_module;

class AnchorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!g_module.isListOwner())
            g_module.initModule();
        // The foundation's volumes, as a program's start-up lists them.
        QX::GP::VolumeInfo::create();
        m_application = new OpeningApplication;
        ASSERT_TRUE(g_module.setApplication(m_application));
        m_folder.writeFile("doc.txt", {'x'});
    }
    void TearDown() override
    {
        QX::UIA::Application::destroyInstanceAnchor();
        g_module.releaseApplication();
        QX::GP::VolumeInfo::destroy();
        qxwin::setCommandLine(u"prog");
    }

    LRESULT handOver(HWND anchor, ULONG_PTR number, const std::u16string& text, DWORD bytes)
    {
        COPYDATASTRUCT data{number, bytes, const_cast<char16_t*>(text.data())};
        return SendMessageW(anchor, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    }

    OpeningApplication* m_application = nullptr;
    // Reached through drive C, which the foundation knows as a volume.
    QXTest::TempFolder m_folder{0};
};

TEST_F(AnchorTest, TheFirstCallMakesTheAnchorAndLaterCallsKeepIt)
{
    HWND other = nullptr;
    EXPECT_TRUE(QX::UIA::Application::createInstanceAnchor(m_application, kAnchor, &other));
    EXPECT_EQ(other, nullptr);
    HWND anchor = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, kAnchor.c_str());
    ASSERT_NE(anchor, nullptr);
    EXPECT_TRUE(QX::UIA::Application::createInstanceAnchor(m_application, kAnchor, &other));
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, anchor, nullptr, kAnchor.c_str()), nullptr);
    // Without arguments in mode 1 the process is the running instance.
    EXPECT_TRUE(QX::UIA::Application::checkSingleInstance(kAnchor, 1));
    QX::UIA::Application::destroyInstanceAnchor();
    EXPECT_FALSE(IsWindow(anchor));
}

TEST_F(AnchorTest, AHandOverOfAnExistingFileBecomesTheOpenFileEvent)
{
    ASSERT_TRUE(QX::UIA::Application::createInstanceAnchor(m_application, kAnchor, nullptr));
    HWND anchor = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, kAnchor.c_str());
    const std::u16string path = m_folder.windows("doc.txt");
    const std::u16string missing = m_folder.windows("none.txt");
    struct tCase
    {
        ULONG_PTR number;
        std::u16string text;
        DWORD bytes;
        LRESULT answer;
    };
    const tCase cases[] = {
        {10003, path, DWORD(path.size() * 2 + 2), 1},
        // Another number, an empty text, a file that is not there: nothing happens.
        {10004, path, DWORD(path.size() * 2 + 2), 0},
        {10003, u"", 2, 0},
        {10003, missing, DWORD(missing.size() * 2 + 2), 0},
        // A text without its zero is read within the bytes that came: the path without its
        // last character names no file.
        {10003, path + u"x", DWORD(path.size() * 2 - 2), 0},
        {10003, path + u"x", DWORD(path.size() * 2), 1},
    };
    for (const tCase& c : cases)
        EXPECT_EQ(handOver(anchor, c.number, c.text, c.bytes), c.answer);
    ASSERT_EQ(m_application->opened.size(), 2u);
    EXPECT_EQ(m_application->opened[0], path);
    EXPECT_EQ(m_application->opened[1], path);
    // An event nobody handles answers 0.
    m_application->handles = false;
    EXPECT_EQ(handOver(anchor, 10003, path, DWORD(path.size() * 2 + 2)), 0);
    // Other messages take the default way.
    EXPECT_EQ(SendMessageW(anchor, WM_COMMAND, 1, 0), 0);
}

// What another instance's anchor received.
struct tReceived
{
    ULONG_PTR number = 0;
    DWORD bytes = 0;
    std::u16string text;
} g_received;

LRESULT CALLBACK recordingAnchor(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_COPYDATA)
        return DefWindowProcW(window, message, wParam, lParam);
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    g_received.number = data->dwData;
    g_received.bytes = data->cbData;
    g_received.text.assign(static_cast<const char16_t*>(data->lpData), data->cbData / 2);
    return 1;
}

TEST(HandOverTest, APathOfTenCharactersGoesOverInTwentyTwoBytes)
{
    QXTest::TempFolder folder{u'Q'};
    folder.writeFile("abc.txt", {'x'});
    QX::GP::VolumeInfo::create();
    if (!g_module.isListOwner())
        g_module.initModule();
    auto* application = new OpeningApplication;
    ASSERT_TRUE(g_module.setApplication(application));
    // Another instance's anchor, as this process finds it.
    HWND other = CreateWindowExW(0, u"STATIC", kAnchor.c_str(), 0, 0, 0, 1, 1, HWND_MESSAGE,
                                 nullptr, nullptr, nullptr);
    SetWindowLongPtrW(other, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&recordingAnchor));
    const std::u16string path = folder.windows("abc.txt");
    ASSERT_EQ(path, u"Q:\\abc.txt");
    qxwin::setCommandLine(u"prog " + path);
    EXPECT_FALSE(QX::UIA::Application::checkSingleInstance(kAnchor, 0));
    EXPECT_EQ(g_received.number, 10003u);
    EXPECT_EQ(g_received.bytes, 22u);
    EXPECT_EQ(g_received.text, path + u'\0');
    DestroyWindow(other);
    g_module.releaseApplication();
    QX::GP::VolumeInfo::destroy();
    qxwin::setCommandLine(u"prog");
}

// Two processes of a program that keeps one instance, meeting in a folder of their own.
class TwoInstancesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_files.writeFile("doc.txt", {'x'});
        m_windows = m_files.native("windows");
        std::filesystem::create_directory(m_windows);
        std::filesystem::permissions(m_windows, std::filesystem::perms::owner_all);
    }

    std::unique_ptr<qxtest::ChildProgram> start(std::vector<std::string> arguments)
    {
        return std::make_unique<qxtest::ChildProgram>(
            QX_SINGLE_PROGRAM, arguments,
            std::vector<std::string>{"QX_WINDOWS_DIR=" + m_windows, "QX_DISPLAY_BACKEND=headless"});
    }

    QXTest::TempFolder m_files{0};
    std::string m_windows;
};

TEST_F(TwoInstancesTest, TheSecondHandsItsFileToTheFirstAndEnds)
{
    auto first = start({});
    ASSERT_TRUE(first->waitForLine("running"));
    const std::u16string path = m_files.windows("doc.txt");
    auto second = start({std::string(path.begin(), path.end())});
    EXPECT_TRUE(second->waitForLine("ends"));
    EXPECT_EQ(second->wait(), 0);
    // The first had the file before the second's send returned, so it has printed it.
    const std::optional<std::string> opened = first->waitForLine("open");
    ASSERT_TRUE(opened);
    EXPECT_NE(opened->find("doc.txt"), std::string::npos);
    EXPECT_TRUE(first->waitForLine("activated"));
}

TEST_F(TwoInstancesTest, AMissingFileOnlyActivatesAndAHiddenWindowIsShown)
{
    auto first = start({"--hidden"});
    ASSERT_TRUE(first->waitForLine("running"));
    const std::u16string path = m_files.windows("none.txt");
    auto second = start({std::string(path.begin(), path.end())});
    EXPECT_TRUE(second->waitForLine("ends"));
    EXPECT_EQ(second->wait(), 0);
    EXPECT_TRUE(first->waitForLine("shown"));
    EXPECT_TRUE(first->waitForLine("activated"));
}

TEST_F(TwoInstancesTest, OnTheX11DisplayASecondStartRaisesTheHiddenWindow)
{
    if (!qxtest::hasProgram("Xvfb") || !qxtest::hasProgram("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool are not installed (scripts/setup installs them)";
    qxtest::XvfbSession server;
    ASSERT_FALSE(server.display().empty());
    const std::vector<std::string> environment{
        "QX_WINDOWS_DIR=" + m_windows, "QX_DISPLAY_BACKEND=x11", "DISPLAY=" + server.display()};
    qxtest::ChildProgram first(QX_SINGLE_PROGRAM, {"--hidden"}, environment);
    ASSERT_TRUE(first.waitForLine("running"));
    // Hidden: no window of that title is on the screen.
    EXPECT_NE(server.xdotool({"search", "--onlyvisible", "--name", "Kelvane Single"}), 0);
    qxtest::ChildProgram second(QX_SINGLE_PROGRAM, {}, environment);
    EXPECT_TRUE(second.waitForLine("ends"));
    EXPECT_TRUE(first.waitForLine("shown"));
    EXPECT_TRUE(first.waitForLine("activated"));
    int found = -1;
    for (int attempt = 0; attempt < 100 && found != 0; ++attempt)
    {
        found = server.xdotool({"search", "--onlyvisible", "--name", "Kelvane Single"});
        if (found != 0)
            usleep(100000);
    }
    EXPECT_EQ(found, 0);
}

TEST_F(TwoInstancesTest, ModeOneWithoutArgumentsRunsOnBesideTheFirst)
{
    auto first = start({});
    ASSERT_TRUE(first->waitForLine("running"));
    auto second = start({"--mode1"});
    EXPECT_TRUE(second->waitForLine("running"));
}

// A process asked for a message window answers from its own windows. Were it to search the other
// processes too, two processes that each lack the window would ask each other back, each answerer
// waiting on the other's until the answer limit; the peer here records whether it is asked.
TEST_F(TwoInstancesTest, AProcessAskedForAnAnchorAnswersFromItsOwnWindowsOnly)
{
    auto first = start({});
    ASSERT_TRUE(first->waitForLine("running"));
    std::string firstSocket;
    for (const auto& entry : std::filesystem::directory_iterator(m_windows))
        firstSocket = entry.path().string();
    ASSERT_FALSE(firstSocket.empty());

    // Another process of the user that answers "none" to every question and counts them.
    const int peer = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string peerPath = m_windows + "/1";
    std::strcpy(address.sun_path, peerPath.c_str());
    ASSERT_EQ(bind(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(peer, 4), 0);
    std::atomic<int> asked{0};
    std::thread answerer(
        [peer, &asked]
        {
            for (;;)
            {
                const int asker = accept(peer, nullptr, nullptr);
                if (asker < 0)
                    return;
                char question[256];
                if (recv(asker, question, sizeof question, 0) > 0)
                {
                    ++asked;
                    const std::int64_t none = 0;
                    send(asker, &none, sizeof none, MSG_NOSIGNAL);
                }
                close(asker);
            }
        });

    // The question a process asks another for a message window of a name: its kind (1), an
    // argument, a handle and a word of data, then the name in UTF-16.
    struct
    {
        std::uint32_t kind = 1;
        std::int32_t argument = 0;
        std::uint64_t handle = 0;
        std::uint64_t data = 0;
        char16_t name[16] = u"no-such-anchor";
    } question;
    const int asker = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    std::strcpy(address.sun_path, firstSocket.c_str());
    ASSERT_EQ(connect(asker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(send(asker, &question, sizeof question - 2 * sizeof(char16_t), 0),
              ssize_t(sizeof question - 2 * sizeof(char16_t)));
    std::int64_t answer = -1;
    EXPECT_EQ(recv(asker, &answer, sizeof answer, 0), ssize_t(sizeof answer));
    EXPECT_EQ(answer, 0);
    // The answer came after any question the first process asked on the way.
    EXPECT_EQ(asked.load(), 0);
    close(asker);

    shutdown(peer, SHUT_RDWR);
    close(peer);
    answerer.join();
}

TEST_F(TwoInstancesTest, ASilentPeerDoesNotHoldTheSecondInstance)
{
    // Something that accepts questions and never answers them.
    const int silent = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = m_windows + "/1";
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    const std::u16string doc = m_files.windows("doc.txt");
    auto lone = start({std::string(doc.begin(), doc.end())});
    EXPECT_TRUE(lone->waitForLine("running"));
    close(silent);
}
} // namespace
