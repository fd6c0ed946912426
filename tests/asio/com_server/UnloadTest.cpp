// When the server may go: live driver objects and server locks keep it; the libraries it starts
// live exactly as long as its objects.
#include "support/AsioTestSupport.h"

namespace
{
using namespace QXAsioTest;

// Every test starts with the server registered, so COM can find and load it by class id.
class UnloadTest : public AsioServerTest
{
protected:
    void SetUp() override
    {
        AsioServerTest::SetUp();
        registerServer();
    }

    // GetModuleHandleW finds the server only while it is loaded in this process, and gives null
    // once it has been unloaded.
    static HMODULE server() { return GetModuleHandleW(serverPath().c_str()); }

    // Uses EXPECT rather than ASSERT, since gtest's ASSERT only works in functions returning void.
    // A failure returns null, which the callers then assert on.
    static IClassFactory* factory()
    {
        IClassFactory* classObject = nullptr;
        EXPECT_EQ(CoGetClassObject(CLSID_QorxAsioDriver, CLSCTX_INPROC_SERVER, nullptr,
                                   IID_IClassFactory, reinterpret_cast<void**>(&classObject)),
                  S_OK);
        return classObject;
    }
};

TEST_F(UnloadTest, ALiveDriverKeepsTheServerLoaded)
{
    IASIO* driver = createDriver();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    // CoFreeUnusedLibraries unloads the server only when its DllCanUnloadNow answers S_OK, so a
    // live driver must keep it.
    CoFreeUnusedLibraries();
    EXPECT_TRUE(qxwin::isComServerLoaded(server()));
    EXPECT_EQ(driver->getDriverVersion(), 0x40200);

    EXPECT_EQ(driver->Release(), 0u);
    EXPECT_EQ(canUnloadNow(), S_OK);
    CoFreeUnusedLibraries();
    EXPECT_FALSE(qxwin::isComServerLoaded(server()));
    EXPECT_EQ(qxwin::loadedComServerCount(), 0);
}

// The lock count is held by the server, not by one factory. The first factory's lock outlives its
// Release, and the count runs 1, 2, 1, 0 across the four LockServer calls.
TEST_F(UnloadTest, AServerLockKeepsItUntilItIsUndone)
{
    IClassFactory* first = factory();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->LockServer(TRUE), S_OK);
    first->Release();
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    CoFreeUnusedLibraries();
    EXPECT_TRUE(qxwin::isComServerLoaded(server()));

    IClassFactory* second = factory();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->LockServer(TRUE), S_OK);
    EXPECT_EQ(second->LockServer(FALSE), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE); // one lock is still held
    EXPECT_EQ(second->LockServer(FALSE), S_OK);
    second->Release();
    EXPECT_EQ(canUnloadNow(), S_OK);
    CoFreeUnusedLibraries();
    EXPECT_FALSE(qxwin::isComServerLoaded(server()));
}

TEST_F(UnloadTest, TheLibrariesStartWithTheFirstDriverAndStopWithTheLast)
{
    // Runs twice, so the second pass starts on a server that was unloaded and loaded again, and
    // its counts must start from zero.
    for (int lifetime = 0; lifetime < 2; ++lifetime)
    {
        IASIO* first = createDriver();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(qxwin::oleInitCount(), 1) << lifetime;
        IASIO* second = createDriver();
        ASSERT_NE(second, nullptr);
        // A second live driver does not start the libraries again; the count stays at 1 until the
        // last driver goes.
        EXPECT_EQ(qxwin::oleInitCount(), 1) << lifetime;
        first->Release();
        EXPECT_EQ(qxwin::oleInitCount(), 1) << lifetime;
        second->Release();
        EXPECT_EQ(qxwin::oleInitCount(), 0) << lifetime;
        // The second lifetime comes after the server was given back.
        CoFreeUnusedLibraries();
        EXPECT_EQ(qxwin::loadedComServerCount(), 0) << lifetime;
    }
}
} // namespace
