// What the COM and loader tests share: a registry and a drive of their own, copies of the test
// libraries on that drive, and class registration straight through the registry calls.
#pragma once

#include "TestServerClass.h"
#include "testsupport/TempFolder.h"

#include "win/ComInit.h"
#include "win/Errors.h"
#include "win/GuidText.h"
#include "win/Registry.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace QXComTest
{
class ComTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("QX_REGISTRY_DIR", m_registry.native().c_str(), 1);
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    }
    void TearDown() override
    {
        CoUninitialize();
        unsetenv("QX_REGISTRY_DIR");
    }

public:
    // A copy of a built library on the test's drive; returns its Win32 path.
    std::u16string copyLibrary(const char* builtPath, const std::string& relative) const
    {
        const std::filesystem::path target = m_drive.native(relative);
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(builtPath, target,
                                   std::filesystem::copy_options::overwrite_existing);
        return m_drive.windows(relative);
    }

    static std::u16string classKey(const CLSID& clsid)
    {
        OLECHAR text[39] = {};
        StringFromGUID2(clsid, text, 39);
        return u"CLSID\\" + std::u16string(text);
    }

    // The class key alone, without its server.
    static void registerClassKey(const CLSID& clsid)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, classKey(clsid).c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    static void registerServer(const CLSID& clsid, const std::u16string& path)
    {
        HKEY key = nullptr;
        const std::u16string serverKey = classKey(clsid) + u"\\InprocServer32";
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, serverKey.c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>((path.size() + 1) * sizeof(char16_t))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    QXTest::TempFolder m_registry{0};
    QXTest::TempFolder m_drive{u'T'};
};

// A pointer value no call hands out, to see that a failure clears an output.
inline void* const kStalePointer = reinterpret_cast<void*>(0x5A5A5A5A);
} // namespace QXComTest
