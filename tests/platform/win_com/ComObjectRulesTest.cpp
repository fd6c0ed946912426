// The rules of IUnknown and of class objects, kept alike by every COM object the stand-in hands
// out and by the tests' own server: which interfaces a query answers, what a refused one leaves
// behind, and how references are counted.
#include "ComTestSupport.h"

#include "win/ComCreation.h"
#include "win/DragDriver.h"
#include "win/DragImages.h"
#include "win/ShellLink.h"

#include <functional>

namespace
{
using QXComTest::kStalePointer;

class ComObjectRulesTest : public QXComTest::ComTest
{
protected:
    void TearDown() override
    {
        CoFreeUnusedLibraries();
        ComTest::TearDown();
    }
};

// Makes an object with one reference, through the interface `own`.
using tMakeObject = std::function<void*(ComObjectRulesTest&)>;

void* createInstance(REFCLSID clsid, REFIID riid)
{
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riid, &object), S_OK);
    return object;
}

// The shell link reached through its second interface: its queries answer the same object.
void* persistFileOfShellLink()
{
    auto* link = static_cast<IShellLinkW*>(createInstance(CLSID_ShellLink, IID_IShellLinkW));
    if (!link)
        return nullptr;
    void* file = nullptr;
    EXPECT_EQ(link->QueryInterface(IID_IPersistFile, &file), S_OK);
    link->Release();
    return file;
}

struct tObjectCase
{
    const char* name;
    tMakeObject make;
    IID own;
};

class ComObjectQueryTest : public ComObjectRulesTest,
                           public ::testing::WithParamInterface<tObjectCase>
{
};

const tObjectCase kObjectCases[] = {
    {"ShellLink",
     [](ComObjectRulesTest&) { return createInstance(CLSID_ShellLink, IID_IShellLinkW); },
     IID_IShellLinkW},
    {"ShellLinkAsPersistFile", [](ComObjectRulesTest&) { return persistFileOfShellLink(); },
     IID_IPersistFile},
    {"DragImageHelper",
     [](ComObjectRulesTest&)
     { return createInstance(CLSID_DragDropHelper, IID_IDropTargetHelper); },
     IID_IDropTargetHelper},
    {"MemoryDataObject",
     [](ComObjectRulesTest&) -> void*
     { return static_cast<IDataObject*>(new qxwin::MemoryDataObject); },
     IID_IDataObject},
    {"TestServerObject",
     [](ComObjectRulesTest& test) -> void*
     {
         test.registerServer(CLSID_TestServerObject,
                             test.copyLibrary(QX_TEST_COM_SERVER, "server/testserver.so"));
         return createInstance(CLSID_TestServerObject, IID_IUnknown);
     },
     IID_IUnknown},
};

TEST_P(ComObjectQueryTest, AnswersItsInterfacesAndCountsItsReferences)
{
    const tObjectCase& object = GetParam();
    auto* self = static_cast<IUnknown*>(object.make(*this));
    ASSERT_NE(self, nullptr);

    // Made with one reference.
    EXPECT_EQ(self->AddRef(), 2u);
    EXPECT_EQ(self->Release(), 1u);

    // IUnknown is one pointer however it is asked for, and each answer holds a reference.
    void* unknown = kStalePointer;
    ASSERT_EQ(self->QueryInterface(IID_IUnknown, &unknown), S_OK);
    ASSERT_NE(unknown, nullptr);
    void* unknownAgain = kStalePointer;
    ASSERT_EQ(static_cast<IUnknown*>(unknown)->QueryInterface(IID_IUnknown, &unknownAgain), S_OK);
    EXPECT_EQ(unknownAgain, unknown);
    EXPECT_EQ(self->AddRef(), 4u);
    EXPECT_EQ(self->Release(), 3u);
    EXPECT_EQ(static_cast<IUnknown*>(unknownAgain)->Release(), 2u);
    EXPECT_EQ(static_cast<IUnknown*>(unknown)->Release(), 1u);

    // Its own interface is the pointer it was handed out as.
    void* own = kStalePointer;
    ASSERT_EQ(self->QueryInterface(object.own, &own), S_OK);
    EXPECT_EQ(own, self);
    EXPECT_EQ(static_cast<IUnknown*>(own)->Release(), 1u);

    // A refused query clears the output and takes no reference.
    void* other = kStalePointer;
    EXPECT_EQ(self->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(self->QueryInterface(object.own, nullptr), E_POINTER);
    EXPECT_EQ(self->AddRef(), 2u);
    EXPECT_EQ(self->Release(), 1u);

    EXPECT_EQ(self->Release(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Objects, ComObjectQueryTest, ::testing::ValuesIn(kObjectCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct tClassCase
{
    const char* name;
    CLSID clsid;
    IID own;
};

class BuiltInClassObjectTest : public ComObjectRulesTest,
                               public ::testing::WithParamInterface<tClassCase>
{
};

const tClassCase kClassCases[] = {
    {"ShellLink", CLSID_ShellLink, IID_IShellLinkW},
    {"DragImageHelper", CLSID_DragDropHelper, IID_IDropTargetHelper},
};

TEST_P(BuiltInClassObjectTest, MakesUnaggregatedObjectsWithOneReference)
{
    const tClassCase& builtIn = GetParam();
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(builtIn.clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    ASSERT_NE(factory, nullptr);

    void* unknown = kStalePointer;
    ASSERT_EQ(factory->QueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(factory));
    static_cast<IUnknown*>(unknown)->Release();
    void* other = kStalePointer;
    EXPECT_EQ(factory->QueryInterface(IID_IDataObject, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);

    // Refusals hand out nothing and leave no object behind.
    void* object = kStalePointer;
    EXPECT_EQ(factory->CreateInstance(factory, builtIn.own, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, builtIn.own, nullptr), E_POINTER);
    object = kStalePointer;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(qxwin::liveDragImageHelperCount(), 0);

    ASSERT_EQ(factory->CreateInstance(nullptr, builtIn.own, &object), S_OK);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u);
    EXPECT_EQ(qxwin::liveDragImageHelperCount(), 0);

    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory->Release();
}

INSTANTIATE_TEST_SUITE_P(Classes, BuiltInClassObjectTest, ::testing::ValuesIn(kClassCases),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
