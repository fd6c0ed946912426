/*
 * Tests the device's software registry key as a driver reaches it through the framework: opening
 * it for a device node, reading and writing 32-bit values, and how those calls behave across
 * reloads and node placement, and with wrong types, a damaged hive, a deleted key, bad arguments,
 * handle lifetime and raised IRQL. Each test loads a device, opens the key through
 * openSoftwareKey, and works on it through the query and assign wrappers. Many tests then check
 * the result directly in the backing store from the fixture's store(). Every opened key is closed
 * with WdfRegistryClose, except where a test leaves one open on purpose.
 */
#include "KeyDriver.h"

#include <km/DeviceRegistry.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace
{

using QX::Registry::Hive;
using QX::Registry::Value;
using QX::Registry::ValueType;

using SoftwareKeyTest = keydriver::RegistryFolderTest;

// Opens the PLUGPLAY_REGKEY_DRIVER key, with full standard rights unless told otherwise. key
// starts null, so an open that fails without writing it hands back nullptr. EXPECT_EQ records the
// failure without stopping the test.
WDFKEY openSoftwareKey(WDFDEVICE device, ACCESS_MASK access = STANDARD_RIGHTS_ALL)
{
    WDFKEY key = nullptr;
    EXPECT_EQ(WdfDeviceOpenRegistryKey(device, PLUGPLAY_REGKEY_DRIVER, access,
                                       WDF_NO_OBJECT_ATTRIBUTES, &key),
              STATUS_SUCCESS);
    return key;
}

// Builds the counted name from the UTF-16 text for WdfRegistryQueryULong. Tests preload value with
// a sentinel to see whether a failed query left it untouched.
NTSTATUS query(WDFKEY key, const std::u16string& valueName, ULONG& value)
{
    UNICODE_STRING text = keydriver::name(valueName);
    return WdfRegistryQueryULong(key, &text, &value);
}

// Same name conversion as query, for WdfRegistryAssignULong; the framework's status is returned as
// it is.
NTSTATUS assign(WDFKEY key, const std::u16string& valueName, ULONG value)
{
    UNICODE_STRING text = keydriver::name(valueName);
    return WdfRegistryAssignULong(key, &text, value);
}

// Reads the whole file as raw bytes, with no newline translation, so it can be compared exactly
// with what was written.
std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct NamedNumber
{
    std::u16string name;
    ULONG value;
};

// Covers zero, the largest ULONG and ordinary values, so a value lost or truncated on its way to
// the hive and back shows up.
const std::vector<NamedNumber> SAMPLE_VALUES = {
    {u"Version", 2}, {u"Zero", 0}, {u"AllBits", 0xFFFFFFFF}, {u"SampleRate", 96000}};

TEST_F(SoftwareKeyTest, ValuesSurviveReopeningUnloadingAndAKernelRestart)
{
    {
        keydriver::LoadedDevice loaded;
        WDFKEY key = openSoftwareKey(loaded.device);
        for (const NamedNumber& entry : SAMPLE_VALUES)
        {
            EXPECT_EQ(assign(key, entry.name, entry.value), STATUS_SUCCESS);
        }
        // Closed before reopening read-only, so the second pass reads through a fresh handle
        // rather than the one that wrote.
        WdfRegistryClose(key);

        key = openSoftwareKey(loaded.device, STANDARD_RIGHTS_READ);
        for (const NamedNumber& entry : SAMPLE_VALUES)
        {
            // The sentinel differs from every sample value, so a query that reports success
            // without writing fails the next check.
            ULONG value = 0x5A5A5A5A;
            EXPECT_EQ(query(key, entry.name, value), STATUS_SUCCESS);
            EXPECT_EQ(value, entry.value);
        }
        WdfRegistryClose(key);
    }
    // The driver is unloaded and the kernel shut down; a new kernel finds the same key.
    keydriver::LoadedDevice reloaded;
    WDFKEY key = openSoftwareKey(reloaded.device, STANDARD_RIGHTS_READ);
    for (const NamedNumber& entry : SAMPLE_VALUES)
    {
        ULONG value = 0x5A5A5A5A;
        EXPECT_EQ(query(key, entry.name, value), STATUS_SUCCESS);
        EXPECT_EQ(value, entry.value);
    }
    WdfRegistryClose(key);
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

struct PlacementCase
{
    std::u16string hardwareId;
    std::u16string instanceId;
    std::u16string keyPath; // as documented with the key's placement
};

TEST_F(SoftwareKeyTest, EachDeviceNodeHasItsKeyAtTheDocumentedPath)
{
    // Backslashes in both the hardware id and the instance id become '#' in the key name:
    // "USB\VID_1234&PID_5678" with instance "5&2B\1" lands under
    // "...\USB#VID_1234&PID_5678#5&2B#1". The last two cases share a hardware id, so only the
    // instance part tells their keys apart.
    const std::vector<PlacementCase> cases = {
        {u"ROOT\\QXKM", u"0000",
         u"SYSTEM\\CurrentControlSet\\Control\\Class\\qorx4usb\\ROOT#QXKM#0000"},
        {u"USB\\VID_1234&PID_5678", u"A1",
         u"SYSTEM\\CurrentControlSet\\Control\\Class\\qorx4usb\\USB#VID_1234&PID_5678#A1"},
        {u"USB\\VID_1234&PID_5678", u"5&2B\\1",
         u"SYSTEM\\CurrentControlSet\\Control\\Class\\qorx4usb\\USB#VID_1234&PID_5678#5&2B#1"},
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(testing::Message() << "case " << i);
        keydriver::LoadedDevice loaded(cases[i].hardwareId, cases[i].instanceId);
        EXPECT_EQ(km::deviceSoftwareKeyPath(loaded.driver, loaded.node), cases[i].keyPath);
        WDFKEY key = openSoftwareKey(loaded.device);
        // Markers 100, 101 and 102 differ per case, so the loop below can tell which node wrote
        // each key.
        EXPECT_EQ(assign(key, u"Marker", static_cast<ULONG>(100 + i)), STATUS_SUCCESS);
        WdfRegistryClose(key);
    }
    // Each node wrote its own key, and only its own.
    for (size_t i = 0; i < cases.size(); ++i)
    {
        QX::Registry::Result<std::vector<QX::Registry::NamedValue>> values =
            store().values(Hive::LocalMachine, cases[i].keyPath);
        ASSERT_TRUE(values.ok()) << values.status().message();
        // Exactly one value per key: a second marker would mean two nodes shared a key.
        ASSERT_EQ(values.value().size(), 1u);
        EXPECT_EQ(values.value()[0].value.toDword(), 100 + i);
    }
}

struct QueryCase
{
    const char* what;
    std::u16string storedName; // empty: nothing stored
    Value stored;
    NTSTATUS expected;
};

TEST_F(SoftwareKeyTest, QueryReadsOnlyDwordValuesAndLeavesTheOutputOnFailure)
{
    // Only a dword of exactly four bytes is read; a binary value with four bytes, or a dword of
    // eight or two bytes, is a type mismatch. The last case stores under "RATE" and a query for
    // "Rate" still finds it, so value names match regardless of case.
    const std::vector<QueryCase> cases = {
        {"missing value", u"", Value(), STATUS_OBJECT_NAME_NOT_FOUND},
        {"string", u"Rate", Value::fromString(u"48000"), STATUS_OBJECT_TYPE_MISMATCH},
        {"four binary bytes", u"Rate", Value(ValueType::Binary, {0x80, 0xBB, 0, 0}),
         STATUS_OBJECT_TYPE_MISMATCH},
        {"dword of eight bytes", u"Rate", Value(ValueType::Dword, {0x80, 0xBB, 0, 0, 0, 0, 0, 0}),
         STATUS_OBJECT_TYPE_MISMATCH},
        {"dword of two bytes", u"Rate", Value(ValueType::Dword, {0x80, 0xBB}),
         STATUS_OBJECT_TYPE_MISMATCH},
        {"dword under another spelling", u"RATE", Value::fromDword(48000), STATUS_SUCCESS},
    };
    keydriver::LoadedDevice loaded;
    const std::u16string path = km::deviceSoftwareKeyPath(loaded.driver, loaded.node);
    WDFKEY key = openSoftwareKey(loaded.device, STANDARD_RIGHTS_READ);
    for (const QueryCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Removes the previous case's value so each case sees only what it stores itself.
        store().deleteValue(Hive::LocalMachine, path, u"Rate");
        if (!c.storedName.empty())
        {
            ASSERT_TRUE(store().setValue(Hive::LocalMachine, path, c.storedName, c.stored).ok());
        }
        // Sentinel that a failed query must leave as it is.
        ULONG value = 0xA5A5A5A5;
        EXPECT_EQ(query(key, u"Rate", value), c.expected);
        if (c.expected == STATUS_SUCCESS)
        {
            EXPECT_EQ(value, c.stored.toDword());
        }
        else
        {
            EXPECT_EQ(value, 0xA5A5A5A5u);
        }
    }
    WdfRegistryClose(key);
}

TEST_F(SoftwareKeyTest, AssignReplacesAValueOfAnotherType)
{
    keydriver::LoadedDevice loaded;
    const std::u16string path = km::deviceSoftwareKeyPath(loaded.driver, loaded.node);
    WDFKEY key = openSoftwareKey(loaded.device);
    // The stored string's name differs from the assigned name only in case. Afterwards the key
    // holds one value, the dword 512. So assign replaced that value, type and all, instead of
    // adding a second one.
    ASSERT_TRUE(
        store().setValue(Hive::LocalMachine, path, u"bufferSize", Value::fromString(u"256")).ok());
    EXPECT_EQ(assign(key, u"BufferSize", 512), STATUS_SUCCESS);
    WdfRegistryClose(key);

    QX::Registry::Result<std::vector<QX::Registry::NamedValue>> values =
        store().values(Hive::LocalMachine, path);
    ASSERT_TRUE(values.ok());
    ASSERT_EQ(values.value().size(), 1u);
    EXPECT_EQ(values.value()[0].value, Value::fromDword(512));
}

TEST_F(SoftwareKeyTest, DamagedHiveIsReportedAndNeverRewritten)
{
    keydriver::LoadedDevice loaded;
    WDFKEY key = openSoftwareKey(loaded.device);
    ASSERT_EQ(assign(key, u"Version", 2), STATUS_SUCCESS);

    const std::filesystem::path hiveFile = store().hiveFile(Hive::LocalMachine);
    // Overwrites the hive file, behind the framework's back and with the key still open, with text
    // the store cannot parse.
    const std::string damaged = "QX Registry Hive Version 1\n\n[HKEY_LOCAL_MACHINE\\Broken\n";
    {
        std::ofstream out(hiveFile, std::ios::binary | std::ios::trunc);
        out << damaged;
    }
    ULONG value = 7;
    // Both the query and the assign report STATUS_REGISTRY_CORRUPT, and the query leaves its
    // output at 7.
    EXPECT_EQ(query(key, u"Version", value), STATUS_REGISTRY_CORRUPT);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(assign(key, u"Version", 3), STATUS_REGISTRY_CORRUPT);
    WdfRegistryClose(key);

    // Non-null starting handle, so the check below proves the failed open set it to nullptr.
    WDFKEY second = reinterpret_cast<WDFKEY>(0x1);
    EXPECT_EQ(WdfDeviceOpenRegistryKey(loaded.device, PLUGPLAY_REGKEY_DRIVER, STANDARD_RIGHTS_READ,
                                       WDF_NO_OBJECT_ATTRIBUTES, &second),
              STATUS_REGISTRY_CORRUPT);
    EXPECT_EQ(second, nullptr);
    // The damaged bytes are still there unchanged: neither the refused assign nor the failed open
    // rewrote the file.
    EXPECT_EQ(readFile(hiveFile), damaged);
}

TEST_F(SoftwareKeyTest, KeyDeletedUnderAnOpenHandleIsNotBroughtBack)
{
    keydriver::LoadedDevice loaded;
    const std::u16string path = km::deviceSoftwareKeyPath(loaded.driver, loaded.node);
    WDFKEY key = openSoftwareKey(loaded.device);
    ASSERT_EQ(assign(key, u"Version", 2), STATUS_SUCCESS);
    // The key is removed through the store while the framework handle is still open.
    ASSERT_TRUE(store().deleteTree(Hive::LocalMachine, path).ok());

    ULONG value = 0;
    EXPECT_EQ(query(key, u"Version", value), STATUS_KEY_DELETED);
    EXPECT_EQ(assign(key, u"Version", 3), STATUS_KEY_DELETED);
    // The refused assign must not recreate the key: the store still finds no such key.
    EXPECT_EQ(store().openKey(Hive::LocalMachine, path).code(),
              QX::Registry::ErrorCode::KeyNotFound);
    WdfRegistryClose(key);
}

TEST_F(SoftwareKeyTest, MalformedRequestsAreRefused)
{
    keydriver::LoadedDevice loaded;
    // Key types other than the driver key are refused with STATUS_INVALID_PARAMETER, and the
    // output handle stays null.
    for (ULONG keyType : {0x1u, 0x4u, 0x3u})
    {
        WDFKEY key = nullptr;
        EXPECT_EQ(WdfDeviceOpenRegistryKey(loaded.device, keyType, STANDARD_RIGHTS_READ,
                                           WDF_NO_OBJECT_ATTRIBUTES, &key),
                  STATUS_INVALID_PARAMETER)
            << "key type " << keyType;
        EXPECT_EQ(key, nullptr);
    }

    WDFKEY key = openSoftwareKey(loaded.device);
    WCHAR text[] = u"Version";
    // UNICODE_STRING lengths count bytes, so an odd length of 3 cannot hold whole UTF-16
    // characters. noBuffer claims four bytes but has no buffer. Query and assign both refuse
    // these, and a null name as well.
    UNICODE_STRING oddLength{3, 3, text};
    UNICODE_STRING noBuffer{4, 4, nullptr};
    ULONG value = 0;
    for (PCUNICODE_STRING bad :
         {static_cast<PCUNICODE_STRING>(nullptr), static_cast<PCUNICODE_STRING>(&oddLength),
          static_cast<PCUNICODE_STRING>(&noBuffer)})
    {
        EXPECT_EQ(WdfRegistryQueryULong(key, bad, &value), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(WdfRegistryAssignULong(key, bad, 1), STATUS_INVALID_PARAMETER);
    }
    UNICODE_STRING version = keydriver::name(u"Version");
    EXPECT_EQ(WdfRegistryQueryULong(key, &version, nullptr), STATUS_INVALID_PARAMETER);
    WdfRegistryClose(key);
    // None of these refusals may raise a bug check.
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

TEST_F(SoftwareKeyTest, CloseDeletesTheKeyAndAnOpenKeyGoesWithItsDevice)
{
    keydriver::LoadedDevice loaded;
    // Counts framework objects before the open, so the key's own object shows up as exactly one
    // more.
    const size_t before = km::liveFrameworkObjects();
    WDFKEY key = openSoftwareKey(loaded.device);
    EXPECT_EQ(km::liveFrameworkObjects(), before + 1);
    WdfRegistryClose(key);
    EXPECT_EQ(km::liveFrameworkObjects(), before);

    // This key is never closed. Removing the node and unloading the driver must delete it along
    // with its device, leaving zero live objects and no WDF_VIOLATION.
    openSoftwareKey(loaded.device); // left open
    EXPECT_EQ(loaded.node.remove(), STATUS_SUCCESS);
    loaded.driver.unload();
    EXPECT_EQ(km::liveFrameworkObjects(), 0u);
    EXPECT_FALSE(km::bugCheckSeen(km::WDF_VIOLATION));
}

TEST_F(SoftwareKeyTest, CallsAbovePassiveLevelAreRefused)
{
    keydriver::LoadedDevice loaded;
    WDFKEY key = openSoftwareKey(loaded.device);
    KIRQL previous;
    // The three calls below run at DISPATCH_LEVEL; each is refused with
    // STATUS_INVALID_DEVICE_STATE, and the test expects three bug checks in all,
    // IRQL_NOT_LESS_OR_EQUAL among them.
    KeRaiseIrql(DISPATCH_LEVEL, &previous);
    WDFKEY other = nullptr;
    NTSTATUS opened =
        WdfDeviceOpenRegistryKey(loaded.device, PLUGPLAY_REGKEY_DRIVER, STANDARD_RIGHTS_READ,
                                 WDF_NO_OBJECT_ATTRIBUTES, &other);
    ULONG value = 0;
    NTSTATUS queried = query(key, u"Version", value);
    NTSTATUS assigned = assign(key, u"Version", 2);
    // Lowered again before the checks, so the rest of the test, closing the key included, runs at
    // the earlier level.
    KeLowerIrql(previous);

    EXPECT_EQ(opened, STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(queried, STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(assigned, STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(km::bugCheckCount(), 3u);
    EXPECT_TRUE(km::bugCheckSeen(km::IRQL_NOT_LESS_OR_EQUAL));
    // The key holds no values, so the refused assign wrote nothing.
    EXPECT_EQ(
        store()
            .readKey(Hive::LocalMachine, km::deviceSoftwareKeyPath(loaded.driver, loaded.node))
            .value()
            .values.size(),
        0u);
    WdfRegistryClose(key);
}

} // namespace
