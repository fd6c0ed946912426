// Where the streaming thread's scheduler service comes from: "Avrt.dll" in the system folder,
// taken only with all three entry points, and never a library of that name in the host's
// current folder.
#include "support/ScriptedAsioTest.h"

#include "win/Files.h"
#include "win/Libraries.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace
{
using namespace QXAsioTest;

using tCount = int (*)();

// A counting library loaded by the test itself: the numbers it keeps are the driver's, since a
// library is loaded once per process.
class CountingLibrary
{
public:
    explicit CountingLibrary(const std::string& path)
        : m_module(LoadLibraryW(qxwin::windowsPath(path).c_str()))
    {
    }
    ~CountingLibrary()
    {
        if (m_module)
            FreeLibrary(m_module);
    }
    bool loaded() const { return m_module != nullptr; }
    int joins() const { return count("QxTestAvrtJoins"); }
    int leaves() const { return count("QxTestAvrtLeaves"); }

private:
    int count(const char* name) const
    {
        const auto function =
            reinterpret_cast<tCount>(reinterpret_cast<void (*)()>(GetProcAddress(m_module, name)));
        return function ? function() : -1;
    }
    HMODULE m_module;
};

std::string folderOf(const char* library)
{
    return std::filesystem::path(library).parent_path().string();
}

class SchedulerServiceTest : public ScriptedAsioTest
{
protected:
    void TearDown() override
    {
        ScriptedAsioTest::TearDown();
        unsetenv("QX_SYSTEM_DIR");
        if (!m_previousFolder.empty())
            SetCurrentDirectoryW(m_previousFolder.c_str());
    }

    // Streams two periods from a driver created now, so its module loads the service afresh.
    void streamTwoPeriods()
    {
        createInitialisedDriver();
        RecordingHost host;
        host.useOutputs({0}, kFrames);
        ASSERT_EQ(m_driver->createBuffers(host.infos, 1, kFrames, &host.callbacks), ASE_OK);
        ASSERT_EQ(m_driver->start(), ASE_OK);
        tSharedBufferHeader* buffer = mappedBuffer();
        ASSERT_NE(buffer, nullptr);
        preparePeriods(buffer);
        completePeriods(buffer, 2);
        ASSERT_TRUE(host.waitForEvents(2));
        ASSERT_EQ(m_driver->stop(), ASE_OK);
        ASSERT_EQ(m_driver->Release(), 0u);
        m_driver = nullptr;
    }

    void enterFolder(const std::string& folder)
    {
        WCHAR previous[512] = {};
        GetCurrentDirectoryW(512, previous);
        m_previousFolder = previous;
        ASSERT_TRUE(SetCurrentDirectoryW(qxwin::windowsPath(folder).c_str()));
    }

    std::u16string m_previousFolder;
};

TEST_F(SchedulerServiceTest, TheThreadJoinsAndLeavesTheTaskOfACompleteService)
{
    setenv("QX_SYSTEM_DIR", folderOf(QX_TEST_AVRT_COMPLETE).c_str(), 1);
    CountingLibrary service(QX_TEST_AVRT_COMPLETE);
    ASSERT_TRUE(service.loaded());
    streamTwoPeriods();
    EXPECT_EQ(service.joins(), 1);
    EXPECT_EQ(service.leaves(), 1);
}

TEST_F(SchedulerServiceTest, AServiceWithoutItsRevertEntryCountsAsAbsent)
{
    setenv("QX_SYSTEM_DIR", folderOf(QX_TEST_AVRT_INCOMPLETE).c_str(), 1);
    CountingLibrary service(QX_TEST_AVRT_INCOMPLETE);
    ASSERT_TRUE(service.loaded());
    streamTwoPeriods();
    EXPECT_EQ(service.joins(), 0);
}

TEST_F(SchedulerServiceTest, ALibraryOfThatNameInTheCurrentFolderIsNeverTaken)
{
    enterFolder(folderOf(QX_TEST_AVRT_COMPLETE));
    CountingLibrary stranger(QX_TEST_AVRT_COMPLETE);
    ASSERT_TRUE(stranger.loaded());
    streamTwoPeriods();
    EXPECT_EQ(stranger.joins(), 0);
}
} // namespace
