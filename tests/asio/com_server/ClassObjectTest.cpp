// DllGetClassObject and the class factory's own interfaces.
#include "support/AsioTestSupport.h"

namespace
{
using namespace QXAsioTest;

// {D1E2F3A4-B5C6-4D7E-8F90-A1B2C3D4E5F6}: a class the server does not offer.
constexpr CLSID kOtherClass = {
    0xD1E2F3A4, 0xB5C6, 0x4D7E, {0x8F, 0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}};

// Loads the server DLL directly and finds its DllGetClassObject export, so the tests can call it
// without a registry lookup.
class ClassObjectTest : public AsioServerTest
{
protected:
    void SetUp() override
    {
        AsioServerTest::SetUp();
        m_module = LoadLibraryW(serverPath().c_str());
        ASSERT_NE(m_module, nullptr);
        m_getClassObject = reinterpret_cast<tGetClassObject>(
            reinterpret_cast<void (*)()>(GetProcAddress(m_module, "DllGetClassObject")));
        ASSERT_NE(m_getClassObject, nullptr);
    }
    void TearDown() override
    {
        // Objects obtained from the module must be released before this point, since the module is
        // freed here.
        FreeLibrary(m_module);
        AsioServerTest::TearDown();
    }

    HMODULE m_module = nullptr;
    tGetClassObject m_getClassObject = nullptr;
};

TEST_F(ClassObjectTest, AFactoryForTheDriverClassOnly)
{
    // Each case names a class, a requested interface and the expected result. Only the driver
    // class yields a factory, and only for IUnknown or IClassFactory.
    const struct
    {
        const char* name;
        const CLSID* clsid;
        const IID* iid;
        HRESULT expected;
    } cases[] = {
        {"driver class as factory", &CLSID_QorxAsioDriver, &IID_IClassFactory, S_OK},
        {"driver class as unknown", &CLSID_QorxAsioDriver, &IID_IUnknown, S_OK},
        {"driver class, driver interface", &CLSID_QorxAsioDriver, &CLSID_QorxAsioDriver,
         E_NOINTERFACE},
        {"other class as factory", &kOtherClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"other class, other interface", &kOtherClass, &kOtherClass, E_NOINTERFACE},
    };
    for (const auto& request : cases)
    {
        // Preset to a non-null marker, so the test sees whether the call wrote the out pointer,
        // including the null it must store on failure.
        void* object = kStalePointer;
        EXPECT_EQ(m_getClassObject(*request.clsid, *request.iid, &object), request.expected)
            << request.name;
        if (request.expected == S_OK)
        {
            ASSERT_NE(object, nullptr) << request.name;
            EXPECT_NE(object, kStalePointer) << request.name;
            // The returned reference must be the only one, so releasing it reaches zero.
            EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u) << request.name;
        }
        else
        {
            EXPECT_EQ(object, nullptr) << request.name;
        }
    }
    // A null out pointer must fail with E_POINTER instead of being written.
    EXPECT_EQ(m_getClassObject(CLSID_QorxAsioDriver, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(ClassObjectTest, TheFactoryAnswersItsOwnInterfacesAndCountsItsReferences)
{
    IClassFactory* factory = nullptr;
    ASSERT_EQ(m_getClassObject(CLSID_QorxAsioDriver, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    const struct
    {
        const IID* iid;
        HRESULT expected;
    } cases[] = {
        {&IID_IUnknown, S_OK},
        {&IID_IClassFactory, S_OK},
        {&CLSID_QorxAsioDriver, E_NOINTERFACE},
        {&kOtherClass, E_NOINTERFACE},
    };
    for (const auto& request : cases)
    {
        void* answer = kStalePointer;
        EXPECT_EQ(factory->QueryInterface(*request.iid, &answer), request.expected);
        // A successful query must return the factory itself and add a reference, which the
        // following Release takes back to 1.
        EXPECT_EQ(answer, request.expected == S_OK ? static_cast<void*>(factory) : nullptr);
        if (request.expected == S_OK)
        {
            EXPECT_EQ(factory->Release(), 1u);
        }
    }
    EXPECT_EQ(factory->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // AddRef and Release return the new count: starting from the one reference the test holds, 2,
    // then 1, then 0.
    EXPECT_EQ(factory->AddRef(), 2u);
    EXPECT_EQ(factory->Release(), 1u);
    EXPECT_EQ(factory->Release(), 0u);
}

TEST_F(ClassObjectTest, TheRegisteredClassIsFoundThroughTheRegistry)
{
    // registerServer runs first so that CoGetClassObject, limited to in-process servers, can find
    // the class through the registry.
    registerServer();
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_QorxAsioDriver, CLSCTX_INPROC_SERVER, nullptr,
                               IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_TRUE(qxwin::isComServerLoaded(m_module));
    factory->Release();
}
} // namespace
