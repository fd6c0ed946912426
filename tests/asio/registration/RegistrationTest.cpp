// The registry entries of the driver after registering, registering again from the same or
// another path, a path too long to keep, and unregistering.
#include "support/AsioTestSupport.h"

namespace
{
using namespace QXAsioTest;

class RegistrationTest : public AsioServerTest
{
protected:
    // What one registration from path writes below the class key and the driver's ASIO key.
    static tKeyTree classEntries(const std::u16string& path)
    {
        return {
            {u"", {{u"", Value::fromString(u"Kelvane Audio 2")}}},
            {u"InprocServer32",
             {{u"", Value::fromString(path)},
              {u"ThreadingModel", Value::fromString(u"Apartment")}}},
        };
    }
    static tKeyTree asioEntries()
    {
        return {{u"",
                 {{u"CLSID", Value::fromString(kDriverClassText)},
                  {u"Description", Value::fromString(u"Kelvane Audio 2")}}}};
    }

    // A value and a small tree of keys that registration did not write.
    void addMarkers(const std::u16string& key) const
    {
        Store registry = store();
        ASSERT_TRUE(registry.createKey(Hive::LocalMachine, key + u"\\Extra\\Deeper").ok());
        ASSERT_TRUE(
            registry.setValue(Hive::LocalMachine, key, u"Marker", Value::fromString(u"kept?"))
                .ok());
    }
    static tKeyTree withMarkers(tKeyTree tree)
    {
        tree[u""][u"Marker"] = Value::fromString(u"kept?");
        tree[u"Extra"];
        tree[u"Extra\\Deeper"];
        return tree;
    }

    // True when creating a driver object loads its server from path.
    static bool driverComesFrom(const std::u16string& path)
    {
        IASIO* driver = createDriver();
        if (!driver)
            return false;
        driver->Release();
        return qxwin::isComServerLoaded(GetModuleHandleW(path.c_str()));
    }
};

TEST_F(RegistrationTest, RegisteringWritesTheClassAndTheDriverEntries)
{
    registerServer();
    EXPECT_EQ(machineTree(kDriverClassKey), classEntries(serverPath()));
    EXPECT_EQ(machineTree(kDriverAsioKey), asioEntries());
    EXPECT_TRUE(m_boxes.empty());
    // The libraries started for the call are down again.
    EXPECT_EQ(qxwin::oleInitCount(), 0);
    EXPECT_TRUE(driverComesFrom(serverPath()));
}

TEST_F(RegistrationTest, RegisteringAgainFromTheSamePathKeepsTheClassKeys)
{
    registerServer();
    addMarkers(kDriverClassKey);
    addMarkers(kDriverAsioKey);
    registerServer();
    EXPECT_EQ(machineTree(kDriverClassKey), withMarkers(classEntries(serverPath())));
    // The driver's ASIO key is written anew every time.
    EXPECT_EQ(machineTree(kDriverAsioKey), asioEntries());
}

TEST_F(RegistrationTest, ARegistrationCutShortIsCompletedByTheNextOne)
{
    // What a registration that stopped at a refused write may leave: each class entry it writes
    // missing or from an earlier registration, and the driver's key without its description.
    const struct
    {
        const char* name;
        std::u16string key;
        std::u16string value; // removed when replacement is empty
        std::optional<std::u16string> replacement;
    } cases[] = {
        {"no threading model", kDriverClassKey + u"\\InprocServer32", u"ThreadingModel", {}},
        {"another threading model", kDriverClassKey + u"\\InprocServer32", u"ThreadingModel",
         u"Free"},
        {"no description", kDriverClassKey, u"", {}},
        {"another description", kDriverClassKey, u"", u"Older Driver"},
        {"driver key without description", kDriverAsioKey, u"Description", {}},
    };
    for (const auto& cut : cases)
    {
        registerServer();
        if (cut.replacement)
            ASSERT_TRUE(store()
                            .setValue(Hive::LocalMachine, cut.key, cut.value,
                                      Value::fromString(*cut.replacement))
                            .ok())
                << cut.name;
        else
            ASSERT_TRUE(store().deleteValue(Hive::LocalMachine, cut.key, cut.value).ok())
                << cut.name;
        registerServer();
        EXPECT_EQ(machineTree(kDriverClassKey), classEntries(serverPath())) << cut.name;
        EXPECT_EQ(machineTree(kDriverAsioKey), asioEntries()) << cut.name;
    }
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(RegistrationTest, RegisteringFromAnotherPathReplacesTheClassKeys)
{
    // The path is kept exactly: letter case and characters beyond ASCII name another file.
    const char* const otherPaths[] = {
        "other/qorx4asio64.so",
        "Other Folder/QORX4ASIO64.so",
        "Ünïcødé 路径 ✓/qorx4asio64.so",
    };
    for (const char* relative : otherPaths)
    {
        registerServer();
        addMarkers(kDriverClassKey);
        addMarkers(kDriverAsioKey);
        const std::u16string copy = copyServer(relative);
        ASSERT_EQ(callServer(copy, "DllRegisterServer"), S_OK) << relative;
        EXPECT_EQ(machineTree(kDriverClassKey), classEntries(copy)) << relative;
        EXPECT_EQ(machineTree(kDriverAsioKey), asioEntries()) << relative;

        // Hosts now get the copy.
        EXPECT_TRUE(driverComesFrom(copy)) << relative;
        EXPECT_FALSE(qxwin::isComServerLoaded(GetModuleHandleW(serverPath().c_str()))) << relative;
        CoFreeUnusedLibraries();
    }
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(RegistrationTest, APathTooLongToKeepIsRefusedWithAMessage)
{
    const std::string longFolder =
        std::string(150, 'a') + "/" + std::string(150, 'b') + "/" + std::string(60, 'c');
    const std::u16string copy = copyServer(longFolder + "/qorx4asio64.so");
    ASSERT_GT(copy.size(), 360u);
    const struct
    {
        const char* exportName;
        const char16_t* message;
    } cases[] = {
        {"DllRegisterServer", u"DllRegisterServer failed with -102!"},
        {"DllUnregisterServer", u"DllUnregisterServer failed with -102!"},
    };
    registerServer();
    const tKeyTree classBefore = machineTree(kDriverClassKey);
    const tKeyTree asioBefore = machineTree(kDriverAsioKey);
    for (const auto& call : cases)
    {
        m_boxes.clear();
        EXPECT_EQ(callServer(copy, call.exportName), static_cast<HRESULT>(0xFFFFFFFF))
            << call.exportName;
        ASSERT_EQ(m_boxes.size(), 1u) << call.exportName;
        EXPECT_EQ(m_boxes[0].text, call.message);
        EXPECT_EQ(m_boxes[0].caption, u"Kelvane Audio 2");
        EXPECT_EQ(m_boxes[0].type, MB_OK);
        EXPECT_EQ(m_boxes[0].owner, nullptr);
        // Nothing was written or removed.
        EXPECT_EQ(machineTree(kDriverClassKey), classBefore) << call.exportName;
        EXPECT_EQ(machineTree(kDriverAsioKey), asioBefore) << call.exportName;
        EXPECT_EQ(qxwin::oleInitCount(), 0) << call.exportName;
    }
}

TEST_F(RegistrationTest, UnregisteringRemovesTheDriversEntriesOnly)
{
    registerServer();
    const std::u16string otherClass =
        u"SOFTWARE\\Classes\\CLSID\\{0E4C1B7D-52A3-4F19-8D60-2A7B9C3E5F14}";
    const std::u16string otherDriver = u"SOFTWARE\\ASIO\\Other Driver";
    addMarkers(otherClass);
    addMarkers(otherDriver);
    const tKeyTree otherClassBefore = machineTree(otherClass);
    const tKeyTree otherDriverBefore = machineTree(otherDriver);

    ASSERT_EQ(callServer(serverPath(), "DllUnregisterServer"), S_OK);
    EXPECT_FALSE(machineKeyExists(kDriverClassKey));
    EXPECT_FALSE(machineKeyExists(kDriverAsioKey));
    EXPECT_TRUE(machineKeyExists(u"SOFTWARE\\ASIO"));
    EXPECT_EQ(machineTree(otherClass), otherClassBefore);
    EXPECT_EQ(machineTree(otherDriver), otherDriverBefore);

    void* driver = kStalePointer;
    EXPECT_EQ(CoCreateInstance(CLSID_QorxAsioDriver, nullptr, CLSCTX_INPROC_SERVER,
                               CLSID_QorxAsioDriver, &driver),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(driver, nullptr);

    // With nothing left to remove it still succeeds.
    EXPECT_EQ(callServer(serverPath(), "DllUnregisterServer"), S_OK);
    EXPECT_TRUE(m_boxes.empty());
}
} // namespace
