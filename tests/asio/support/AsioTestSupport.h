// What the ASIO driver's tests share: the built driver library loaded through the COM stand-in,
// a registry of the test's own holding the keys every machine has, a drive for copies of the
// library, and the message boxes the driver shows.
#pragma once

#include "testsupport/TempFolder.h"

#include "qxasio/DriverClassId.h"
#include "qxasio/IASIO.h"

#include "registry/Store.h"

#include "win/ComCreation.h"
#include "win/ComInit.h"
#include "win/Libraries.h"
#include "win/MessageBox.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace QXAsioTest
{
using QX::Registry::Hive;
using QX::Registry::Store;
using QX::Registry::Value;

// Values of one key by name, and the keys of a tree by their path below its root.
using tKeyValues = std::map<std::u16string, Value>;
using tKeyTree = std::map<std::u16string, tKeyValues>;

inline const std::u16string kDriverClassText = u"{BBEB4F2D-7D75-413D-BF43-FC3C815CE3C4}";
inline const std::u16string kDriverClassKey = u"SOFTWARE\\Classes\\CLSID\\" + kDriverClassText;
inline const std::u16string kDriverAsioKey = u"SOFTWARE\\ASIO\\Kelvane Audio 2";

using tServerCall = HRESULT (*)();
using tGetClassObject = HRESULT (*)(REFCLSID, REFIID, LPVOID*);

class AsioServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("QX_REGISTRY_DIR", m_registry.native().c_str(), 1);
        // The keys a machine has before anything is installed.
        ASSERT_TRUE(store().createKey(Hive::LocalMachine, u"SOFTWARE\\Classes\\CLSID").ok());
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        qxwin::setMessageBoxSink(
            [this](const qxwin::MessageBoxCall& call)
            {
                m_boxes.push_back(call);
                return IDOK;
            });
    }

    void TearDown() override
    {
        CoFreeUnusedLibraries();
        CoUninitialize();
        qxwin::setMessageBoxSink({});
        unsetenv("QX_REGISTRY_DIR");
    }

    Store store() const { return Store(m_registry.native()); }

    // The Win32 path of the built driver library.
    static std::u16string serverPath() { return qxwin::windowsPath(QX_ASIO_LIBRARY); }

    // A copy of the driver library on the test's drive; returns its Win32 path.
    std::u16string copyServer(const std::string& relative) const
    {
        const std::filesystem::path target = m_drive.native(relative);
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(QX_ASIO_LIBRARY, target,
                                   std::filesystem::copy_options::overwrite_existing);
        return m_drive.windows(relative);
    }

    // Calls an export of the library at path, loaded for the call.
    static HRESULT callServer(const std::u16string& path, const char* exportName)
    {
        const HMODULE module = LoadLibraryW(path.c_str());
        EXPECT_NE(module, nullptr);
        if (!module)
            return E_FAIL;
        const auto call = reinterpret_cast<tServerCall>(
            reinterpret_cast<void (*)()>(GetProcAddress(module, exportName)));
        EXPECT_NE(call, nullptr) << exportName;
        const HRESULT result = call ? call() : E_FAIL;
        FreeLibrary(module);
        return result;
    }

    static void registerServer() { ASSERT_EQ(callServer(serverPath(), "DllRegisterServer"), S_OK); }

    // DllCanUnloadNow of the built library, which must be loaded.
    static HRESULT canUnloadNow()
    {
        const auto call = reinterpret_cast<tServerCall>(reinterpret_cast<void (*)()>(
            GetProcAddress(GetModuleHandleW(serverPath().c_str()), "DllCanUnloadNow")));
        EXPECT_NE(call, nullptr);
        return call ? call() : E_FAIL;
    }

    static IASIO* createDriver()
    {
        IASIO* driver = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_QorxAsioDriver, nullptr, CLSCTX_INPROC_SERVER,
                                   CLSID_QorxAsioDriver, reinterpret_cast<void**>(&driver)),
                  S_OK);
        return driver;
    }

    // Every key of the machine's hive from root down, with its values.
    tKeyTree machineTree(const std::u16string& root) const
    {
        tKeyTree tree;
        collect(root, u"", tree);
        return tree;
    }

    bool machineKeyExists(const std::u16string& path) const
    {
        return store().openKey(Hive::LocalMachine, path).ok();
    }

    QXTest::TempFolder m_registry{0};
    QXTest::TempFolder m_drive{u'T'};
    std::vector<qxwin::MessageBoxCall> m_boxes;

private:
    void collect(const std::u16string& path, const std::u16string& relative, tKeyTree& tree) const
    {
        auto contents = store().readKey(Hive::LocalMachine, path);
        if (!contents.ok())
            return;
        tKeyValues& values = tree[relative];
        for (const auto& named : contents.value().values)
            values[named.name] = named.value;
        for (const auto& name : contents.value().subkeyNames)
            collect(path + u"\\" + name, relative.empty() ? name : relative + u"\\" + name, tree);
    }
};

// A pointer value no call hands out, to see that a failure clears an output.
inline void* const kStalePointer = reinterpret_cast<void*>(0x5A5A5A5A);
} // namespace QXAsioTest
