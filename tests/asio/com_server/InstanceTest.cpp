// Creating driver objects through the class factory: the interface asked for, aggregation, and
// what a failed creation leaves behind.
#include "support/AsioTestSupport.h"

namespace
{
using namespace QXAsioTest;

// An aggregating object: hands out the inner object's interfaces and counts its own references.
class OuterObject final : public IUnknown
{
public:
    // Answers IID_IUnknown with itself and raises its own count. Every other request goes to the
    // inner object once m_inner is set; until then, those requests get a null pointer and
    // E_NOINTERFACE. m_queries counts every call, including forwarded ones, so a test can see
    // whether the driver routed a query back here.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        ++m_queries;
        if (riid == IID_IUnknown)
        {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        if (m_inner)
            return m_inner->QueryInterface(riid, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Only counts and never deletes, because the object lives on the test's stack. m_references
    // shows whether every AddRef the inner object made on the outer was matched by a Release.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_references; }

    // Null until a test assigns the created inner object, so queries made during creation are
    // never forwarded.
    IUnknown* m_inner = nullptr;
    // Starts at 1 for the test's own hold, so a balanced run ends back at 1.
    ULONG m_references = 1;
    int m_queries = 0;
};

// Registers the server and gets one class factory per test. TearDown releases the factory before
// the base tear-down, and only if SetUp got that far.
class InstanceTest : public AsioServerTest
{
protected:
    void SetUp() override
    {
        AsioServerTest::SetUp();
        registerServer();
        // If this fails, m_factory stays null and the test stops here, which is why TearDown
        // checks it.
        ASSERT_EQ(CoGetClassObject(CLSID_QorxAsioDriver, CLSCTX_INPROC_SERVER, nullptr,
                                   IID_IClassFactory, reinterpret_cast<void**>(&m_factory)),
                  S_OK);
    }
    void TearDown() override
    {
        if (m_factory)
            m_factory->Release();
        AsioServerTest::TearDown();
    }

    IClassFactory* m_factory = nullptr;
};

TEST_F(InstanceTest, CreationAnswersByInterfaceAndAggregation)
{
    OuterObject outer;
    // Alone, the driver serves its own interface and IUnknown but not the factory's. When
    // aggregated, only IID_IUnknown may be asked for, as COM aggregation requires, so even the
    // driver interface is refused.
    const struct
    {
        const char* name;
        bool aggregated;
        const IID* iid;
        HRESULT expected;
    } cases[] = {
        {"driver interface", false, &CLSID_QorxAsioDriver, S_OK},
        {"unknown", false, &IID_IUnknown, S_OK},
        {"factory interface", false, &IID_IClassFactory, E_NOINTERFACE},
        {"aggregated, unknown", true, &IID_IUnknown, S_OK},
        {"aggregated, driver interface", true, &CLSID_QorxAsioDriver, E_NOINTERFACE},
        {"aggregated, factory interface", true, &IID_IClassFactory, E_NOINTERFACE},
    };
    for (const auto& request : cases)
    {
        // Non-null on purpose, so a refused creation must clear the out pointer for the null check
        // below to pass.
        void* object = kStalePointer;
        EXPECT_EQ(
            m_factory->CreateInstance(request.aggregated ? &outer : nullptr, *request.iid, &object),
            request.expected)
            << request.name;
        if (request.expected == S_OK)
        {
            ASSERT_NE(object, nullptr) << request.name;
            // A live object keeps the server and the libraries up.
            EXPECT_EQ(canUnloadNow(), S_FALSE) << request.name;
            EXPECT_EQ(qxwin::oleInitCount(), 1) << request.name;
            // Reaching 0 shows the creation handed the caller the only reference.
            EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u) << request.name;
        }
        else
        {
            EXPECT_EQ(object, nullptr) << request.name;
        }
        // Nothing is left: no object, and the libraries are down again.
        EXPECT_EQ(canUnloadNow(), S_OK) << request.name;
        EXPECT_EQ(qxwin::oleInitCount(), 0) << request.name;
    }
    // No aggregated creation, whether it succeeded or failed, left a reference on the outer
    // object.
    EXPECT_EQ(outer.m_references, 1u);
    // A null out pointer is refused before anything is created.
    EXPECT_EQ(m_factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(InstanceTest, AnAggregatedDriverDelegatesItsUnknownToTheOuterObject)
{
    OuterObject outer;
    IUnknown* inner = nullptr;
    // With an outer object, the result is the inner unknown, which must differ from the outer.
    ASSERT_EQ(CoCreateInstance(CLSID_QorxAsioDriver, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&inner)),
              S_OK);
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(inner, static_cast<IUnknown*>(&outer));
    outer.m_inner = inner;

    IASIO* driver = nullptr;
    ASSERT_EQ(inner->QueryInterface(CLSID_QorxAsioDriver, reinterpret_cast<void**>(&driver)), S_OK);
    ASSERT_NE(driver, nullptr);
    // The interface's hold is the outer object's; the inner count stays with the outer's one.
    EXPECT_EQ(outer.m_references, 2u);
    // The inner unknown keeps its own count, separate from the outer's: 1 after creation, 2 here,
    // then back to 1.
    EXPECT_EQ(inner->AddRef(), 2u);
    EXPECT_EQ(inner->Release(), 1u);

    // The driver interface's AddRef goes to the outer object, which is at 2 from the query, so 3
    // here and back to 2.
    EXPECT_EQ(driver->AddRef(), 3u);
    EXPECT_EQ(driver->Release(), 2u);
    const int queriesBefore = outer.m_queries;
    IUnknown* identity = nullptr;
    ASSERT_EQ(driver->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    EXPECT_EQ(outer.m_queries, queriesBefore + 1);
    identity->Release();

    EXPECT_EQ(driver->getDriverVersion(), 0x40200);
    driver->Release();
    // Only the inner unknown's own reference now keeps the server; releasing it to 0 frees it.
    EXPECT_EQ(outer.m_references, 1u);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(canUnloadNow(), S_OK);
    EXPECT_EQ(qxwin::oleInitCount(), 0);
}

TEST_F(InstanceTest, AStandAloneDriverIsItsOwnUnknown)
{
    // Standalone counts: 1 from creation, 2 after the driver query, 3 after the identity query;
    // the three Releases then give 2, 1 and 0.
    IUnknown* unknown = nullptr;
    ASSERT_EQ(m_factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown)),
              S_OK);
    IASIO* driver = nullptr;
    ASSERT_EQ(unknown->QueryInterface(CLSID_QorxAsioDriver, reinterpret_cast<void**>(&driver)),
              S_OK);
    IUnknown* identity = nullptr;
    ASSERT_EQ(driver->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, unknown);
    // A non-null start value, so the refused query must null it.
    void* none = kStalePointer;
    EXPECT_EQ(driver->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(identity->Release(), 2u);
    EXPECT_EQ(driver->Release(), 1u);
    EXPECT_EQ(unknown->Release(), 0u);
    EXPECT_EQ(canUnloadNow(), S_OK);
}
} // namespace
