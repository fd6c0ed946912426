// Creating objects through the registry: how a class is found, why it is not, and how long its
// server stays loaded.
#include "ComTestSupport.h"

#include "win/ComCreation.h"
#include "win/FileErrors.h"
#include "win/Libraries.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace
{
using QXComTest::kStalePointer;

// {0E4C1B7D-52A3-4F19-8D60-2A7B9C3E5F14}: a class no server offers.
constexpr CLSID kOtherClass = {
    0x0E4C1B7D, 0x52A3, 0x4F19, {0x8D, 0x60, 0x2A, 0x7B, 0x9C, 0x3E, 0x5F, 0x14}};

// Looks up the server's own TestServerObjectCount export and returns -1 when it is absent, so a
// missing export cannot be mistaken for a server with no live objects.
int objectCount(HMODULE server)
{
    const auto count = reinterpret_cast<tObjectCountFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(server, "TestServerObjectCount")));
    return count ? count() : -1;
}

class ComCreationTest : public QXComTest::ComTest
{
protected:
    void TearDown() override
    {
        // Runs before ComTest::TearDown because that call ends with CoUninitialize; asking here
        // gives a server whose objects were all released its chance to unload while COM is still
        // initialized.
        CoFreeUnusedLibraries();
        ComTest::TearDown();
    }

public:
    std::u16string serverCopy(const std::string& relative = "server/testserver.so") const
    {
        return copyLibrary(QX_TEST_COM_SERVER, relative);
    }

    // The test server registered in the machine's copy of the classes root, then the hive file
    // named made one that cannot be read as a hive.
    void registerThenSpoil(const char* hiveFile)
    {
        registerServer(CLSID_TestServerObject, serverCopy());
        // Registering first puts the class in place before the hive file's text is replaced, so
        // the case tests a hive that cannot be read rather than a class that is simply missing.
        std::ofstream(std::filesystem::path(m_registry.native()) / hiveFile) << "not a hive\n";
    }
};

struct tFailureCase
{
    const char* name;
    std::function<void(ComCreationTest&)> setUp;
    DWORD context;
    HRESULT expected;
};

class ComCreationFailureTest : public ComCreationTest,
                               public ::testing::WithParamInterface<tFailureCase>
{
};

// Each case's setUp arranges the registry before the creation calls. OutOfProcessOnly registers
// only an InprocServer32 key but asks for CLSCTX_LOCAL_SERVER, so the class counts as unregistered
// for that context. LibraryWithoutClassObjects points at the plain library, which loads but
// exports no DllGetClassObject.
const tFailureCase kFailureCases[] = {
    {"NoClassKey", [](ComCreationTest&) {}, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
    {"ClassKeyWithoutServer",
     [](ComCreationTest&) { ComCreationTest::registerClassKey(CLSID_TestServerObject); },
     CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
    {"ServerFileMissing",
     [](ComCreationTest& test)
     { test.registerServer(CLSID_TestServerObject, test.m_drive.windows("absent.so")); },
     CLSCTX_INPROC_SERVER, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
    {"ServerIsNoLibrary",
     [](ComCreationTest& test)
     {
         test.m_drive.writeText("text.so", "not a library");
         test.registerServer(CLSID_TestServerObject, test.m_drive.windows("text.so"));
     },
     CLSCTX_INPROC_SERVER, HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT)},
    {"LibraryWithoutClassObjects",
     [](ComCreationTest& test)
     {
         test.registerServer(CLSID_TestServerObject,
                             test.copyLibrary(QX_TEST_PLAIN_LIBRARY, "plain/plain.so"));
     },
     CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL},
    {"OutOfProcessOnly",
     [](ComCreationTest& test) { test.registerServer(CLSID_TestServerObject, test.serverCopy()); },
     CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
    // A registry that cannot be read says nothing about the class: not that it is missing, and
    // not that the machine's copy is the one to use (a user's copy would hide it).
    {"MachineHiveUnreadable",
     [](ComCreationTest& test) { test.registerThenSpoil("HKEY_LOCAL_MACHINE.reg"); },
     CLSCTX_INPROC_SERVER, HRESULT_FROM_WIN32(ERROR_CANTREAD)},
    {"UserHiveUnreadable",
     [](ComCreationTest& test) { test.registerThenSpoil("HKEY_CURRENT_USER.reg"); },
     CLSCTX_INPROC_SERVER, HRESULT_FROM_WIN32(ERROR_CANTREAD)},
};

TEST_P(ComCreationFailureTest, FailsWithItsResultAndHandsOutNothing)
{
    const tFailureCase& failure = GetParam();
    failure.setUp(*this);
    // Seeding the output with kStalePointer shows that the failing call wrote null into it, rather
    // than leaving the earlier value in place.
    void* object = kStalePointer;
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestServerObject, nullptr, failure.context, IID_IUnknown, &object),
        failure.expected);
    EXPECT_EQ(object, nullptr);
    void* factory = kStalePointer;
    EXPECT_EQ(CoGetClassObject(CLSID_TestServerObject, failure.context, nullptr, IID_IClassFactory,
                               &factory),
              failure.expected);
    EXPECT_EQ(factory, nullptr);
    // No failing path may leave a server loaded, including the cases where a library file was
    // opened and then turned out not to be usable.
    EXPECT_EQ(qxwin::loadedComServerCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComCreationFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComCreationTest, AThreadWithoutComGetsNoObject)
{
    registerServer(CLSID_TestServerObject, serverCopy());
    HRESULT result = S_OK;
    void* object = kStalePointer;
    // The new thread never calls CoInitializeEx, because the fixture initializes only the test's
    // own thread. join() must come before the checks, since the lambda writes result and object by
    // reference.
    std::thread(
        [&]
        {
            result = CoCreateInstance(CLSID_TestServerObject, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IUnknown, &object);
        })
        .join();
    EXPECT_EQ(result, CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
}

TEST_F(ComCreationTest, TheServersOwnRefusalReachesTheCaller)
{
    const std::u16string path = serverCopy();
    registerServer(CLSID_TestServerObject, path);
    // Both classes point at the same file, so the server loads and its DllGetClassObject is asked
    // for kOtherClass. It refuses any class but CLSID_TestServerObject with
    // CLASS_E_CLASSNOTAVAILABLE, and that result must reach the caller unchanged.
    registerServer(kOtherClass, path);
    void* object = kStalePointer;
    EXPECT_EQ(CoCreateInstance(kOtherClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    object = kStalePointer;
    // The object answers only IUnknown, so asking CreateInstance for IClassFactory yields
    // E_NOINTERFACE; the temporary reference taken inside CreateInstance is then dropped, which
    // destroys the new object.
    EXPECT_EQ(CoCreateInstance(CLSID_TestServerObject, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IClassFactory, &object),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
}

TEST_F(ComCreationTest, ServerStaysLoadedWhileItsObjectsLive)
{
    const std::u16string path = serverCopy();
    registerServer(CLSID_TestServerObject, path);
    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestServerObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    ASSERT_NE(object, nullptr);
    // The module is found by the same path that was registered, which ties the handle to this copy
    // of the server.
    const HMODULE server = GetModuleHandleW(path.c_str());
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(qxwin::isComServerLoaded(server));
    EXPECT_EQ(objectCount(server), 1);

    // With one live object DllCanUnloadNow returns S_FALSE, so the same handle must still be
    // loaded and the count must stay at 1.
    CoFreeUnusedLibraries();
    EXPECT_EQ(GetModuleHandleW(path.c_str()), server);
    EXPECT_EQ(objectCount(server), 1);

    // Release returning 0 runs the destructor, which takes g_objects to 0 with no locks held, so
    // the next CoFreeUnusedLibraries unloads the module.
    EXPECT_EQ(object->Release(), 0u);
    CoFreeUnusedLibraries();
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
    EXPECT_EQ(qxwin::loadedComServerCount(), 0);

    // A later request loads it again.
    ASSERT_EQ(CoCreateInstance(CLSID_TestServerObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    const HMODULE again = GetModuleHandleW(path.c_str());
    ASSERT_NE(again, nullptr);
    // The count is 1 and not 2, because the object from before the unload was already destroyed.
    EXPECT_EQ(objectCount(again), 1);
    // Released here so that TearDown's CoFreeUnusedLibraries can unload the server again.
    object->Release();
}

TEST_F(ComCreationTest, AServerLockKeepsTheServerWithoutObjects)
{
    const std::u16string path = serverCopy();
    registerServer(CLSID_TestServerObject, path);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestServerObject, CLSCTX_INPROC_SERVER, nullptr,
                               IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    // The lock raises g_serverLocks, so DllCanUnloadNow keeps answering S_FALSE after the factory
    // is released, even though no object exists.
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    CoFreeUnusedLibraries();
    const HMODULE server = GetModuleHandleW(path.c_str());
    ASSERT_NE(server, nullptr);

    // The lock count is kept by the module and not by a factory, so a second factory from the same
    // loaded module can balance the earlier lock.
    ASSERT_EQ(CoGetClassObject(CLSID_TestServerObject, CLSCTX_INPROC_SERVER, nullptr,
                               IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
}

TEST_F(ComCreationTest, OneLibraryUnderTwoSpellingsIsLoadedOnce)
{
    const std::u16string path = serverCopy("server/testserver.so");
    registerServer(CLSID_TestServerObject, path);
    IUnknown* first = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestServerObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&first)),
              S_OK);
    // Overwrites the server path with one that goes through "..". The loader must resolve it to
    // the module already loaded and not load a second copy.
    registerServer(CLSID_TestServerObject, m_drive.windows("server/../server/testserver.so"));
    IUnknown* second = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestServerObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&second)),
              S_OK);
    EXPECT_EQ(qxwin::loadedComServerCount(), 1);
    // Both objects come from one module, so that module's single g_objects counts 2.
    EXPECT_EQ(objectCount(GetModuleHandleW(path.c_str())), 2);
    first->Release();
    second->Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
}
} // namespace
