/*
 * Checks the framework's object model on plain objects made by create. Each gets a zeroed Counter
 * context, an optional parent, and cleanup and destroy callbacks that log the object's name. SetUp
 * points g_events at the test's own list and clears g_names, and TearDown nulls g_events, so the
 * callbacks log only during a test. Tests cover typed context lookup in both directions, the
 * deletion order through a parent tree, and references that keep a deleted handle valid. They also
 * cover objects the framework owns, handles of the wrong kind and attributes of the wrong size.
 */
#include "ProbeDriver.h"

#include <gtest/gtest.h>

namespace
{

struct Counter
{
    int value;
    char padding[60];
};
struct Other
{
    uint64_t word;
};

} // namespace

// Declares counterOf as the accessor for Counter contexts. The next line gives Other the default
// accessor WdfObjectGet_Other, used below.
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(Counter, counterOf)
WDF_DECLARE_CONTEXT_TYPE(Other)

namespace
{

// Null outside a test, and the callbacks then record nothing.
std::vector<std::string>* g_events = nullptr;
// operator[] yields an empty name for a handle that was never passed through create.
std::map<WDFOBJECT, std::string> g_names;

// Objects a test leaves behind go with the driver after the test's own checks.
VOID cleanup(WDFOBJECT object)
{
    if (g_events != nullptr)
    {
        g_events->push_back("cleanup " + g_names[object]);
    }
}
VOID destroy(WDFOBJECT object)
{
    if (g_events != nullptr)
    {
        g_events->push_back("destroy " + g_names[object]);
    }
}

WDFOBJECT create(const std::string& name, WDFOBJECT parent)
{
    WDF_OBJECT_ATTRIBUTES attributes;
    // Every object gets a Counter context, so counterOf works on it until the object is destroyed.
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, Counter);
    attributes.ParentObject = parent;
    attributes.EvtCleanupCallback = cleanup;
    attributes.EvtDestroyCallback = destroy;
    WDFOBJECT object = nullptr;
    // EXPECT rather than ASSERT, so a failing create still returns and the name is recorded for
    // whatever handle came back.
    EXPECT_EQ(WdfObjectCreate(&attributes, &object), STATUS_SUCCESS);
    g_names[object] = name;
    return object;
}

class ObjectModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_events = &events;
        g_names.clear();
    }
    void TearDown() override { g_events = nullptr; }

    probe::Fixture fixture{false};
    std::vector<std::string> events;
};

TEST_F(ObjectModelTest, ContextsAreZeroedTypedAndFoundFromEitherSide)
{
    WDFOBJECT object = create("a", nullptr);
    // A fresh context reads zero.
    Counter* counter = counterOf(object);
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->value, 0);
    EXPECT_EQ(WdfObjectGet_Other(object), nullptr); // no context of that type yet
    // The reverse lookup from a context pointer gives back its object.
    EXPECT_EQ(WdfObjectContextGetObject(counter), object);

    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, Other);
    PVOID added = nullptr;
    // Adds an Other context to the same object, and the typed accessor then returns that same
    // pointer.
    EXPECT_EQ(WdfObjectAllocateContext(object, &attributes, &added), STATUS_SUCCESS);
    EXPECT_EQ(added, WdfObjectGet_Other(object));
    // A second context of a type already present is refused.
    EXPECT_EQ(WdfObjectAllocateContext(object, &attributes, &added), STATUS_OBJECT_NAME_EXISTS);
    WdfObjectDelete(object);
}

TEST_F(ObjectModelTest, DeletingAParentDeletesItsChildrenFirstNewestFirst)
{
    WDFOBJECT parent = create("parent", nullptr);
    WDFOBJECT older = create("older", parent);
    create("grandchild", older);
    create("newer", parent);
    // Each child goes before its parent, its own children go before it, and the newest sibling
    // goes first. Each object's cleanup runs directly before its destroy, so the order is newer,
    // grandchild, older, parent.
    WdfObjectDelete(parent);
    EXPECT_EQ(events,
              (std::vector<std::string>{"cleanup newer", "destroy newer", "cleanup grandchild",
                                        "destroy grandchild", "cleanup older", "destroy older",
                                        "cleanup parent", "destroy parent"}));
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

TEST_F(ObjectModelTest, AReferenceKeepsTheHandleValidUntilItIsDropped)
{
    WDFOBJECT object = create("held", nullptr);
    // An extra reference means delete runs cleanup now, while destroy waits for the dereference.
    WdfObjectReference(object);
    WdfObjectDelete(object);
    EXPECT_EQ(events, (std::vector<std::string>{"cleanup held"}));
    EXPECT_NE(counterOf(object), nullptr); // still valid
    WdfObjectDereference(object);
    EXPECT_EQ(events, (std::vector<std::string>{"cleanup held", "destroy held"}));
    EXPECT_EQ(km::bugCheckCount(), 0u);

    // After destroy the handle is stale: the lookup returns null and is reported as use of a
    // deleted object.
    EXPECT_EQ(counterOf(object), nullptr); // stale now
    ASSERT_EQ(km::bugCheckCount(), 1u);
    EXPECT_EQ(km::bugChecks()[0].code, km::WDF_VIOLATION);
    EXPECT_NE(km::bugChecks()[0].message.find("deleted object"), std::string::npos);
}

TEST_F(ObjectModelTest, TheFrameworkOwnsDriversAndDevices)
{
    // Deleting the driver or the device is reported, and the device stays on its node.
    WdfObjectDelete(probe::state().driver);
    EXPECT_TRUE(km::bugCheckSeen(km::WDF_VIOLATION));
    km::clearBugChecks();
    WdfObjectDelete(probe::state().device);
    EXPECT_TRUE(km::bugCheckSeen(km::WDF_VIOLATION));
    EXPECT_NE(fixture.node->device(), nullptr);
}

TEST_F(ObjectModelTest, HandlesOfOneKindAreRefusedWhereAnotherBelongs)
{
    WDFOBJECT object = create("plain", nullptr);
    // A plain object passed where a queue belongs is refused, with a message naming the expected
    // kind.
    WdfIoQueueStart(static_cast<WDFQUEUE>(object));
    ASSERT_TRUE(km::bugCheckSeen(km::WDF_VIOLATION));
    EXPECT_NE(km::bugChecks()[0].message.find("where a queue belongs"), std::string::npos);
    km::clearBugChecks();
    // A value never returned by a create call is refused the same way.
    WdfIoQueueStart(reinterpret_cast<WDFQUEUE>(0x1234));
    EXPECT_TRUE(km::bugCheckSeen(km::WDF_VIOLATION));
}

TEST_F(ObjectModelTest, AttributesOfTheWrongSizeAreRefused)
{
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    // A Size that doesn't match the structure makes the create fail and leaves the output handle
    // null.
    attributes.Size = 8;
    WDFOBJECT object = nullptr;
    EXPECT_EQ(WdfObjectCreate(&attributes, &object), STATUS_INFO_LENGTH_MISMATCH);
    EXPECT_EQ(object, nullptr);
}

} // namespace
