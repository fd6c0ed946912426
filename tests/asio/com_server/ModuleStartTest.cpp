// A driver object needs the libraries up: when the window-system layer cannot start (a window
// class of the library's taken by another), no object is made and nothing stays started.
#include "support/AsioTestSupport.h"

#include "win/ComInit.h"
#include "win/Window.h"

#include <cstdio>

namespace
{
using namespace QXAsioTest;

// The name the layer gives one of its window classes in the library loaded at module.
std::u16string layerClassName(const char* format, HMODULE module)
{
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<void*>(module));
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

bool registerClass(const std::u16string& name)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &DefWindowProcW;
    windowClass.lpszClassName = name.c_str();
    return RegisterClassW(&windowClass) != 0;
}

class ModuleStartTest : public AsioServerTest
{
};

TEST_F(ModuleStartTest, AWindowSystemThatCannotStartLeavesNoDriverAndNothingStarted)
{
    registerServer();
    const HMODULE library = LoadLibraryW(serverPath().c_str());
    ASSERT_NE(library, nullptr);
    // The layer registers its normal window class first, then this one.
    const std::u16string taken = layerClassName("QXFramelessWindow%p", library);
    ASSERT_TRUE(registerClass(taken));

    void* driver = kStalePointer;
    EXPECT_TRUE(FAILED(CoCreateInstance(CLSID_QorxAsioDriver, nullptr, CLSCTX_INPROC_SERVER,
                                        CLSID_QorxAsioDriver, &driver)));
    EXPECT_EQ(driver, nullptr);
    EXPECT_EQ(canUnloadNow(), S_OK);
    // The foundation started and was shut down again.
    EXPECT_EQ(qxwin::oleInitCount(), 0);
    // The class the failed start had registered is free again.
    const std::u16string first = layerClassName("QXNormalWindow%p", library);
    EXPECT_TRUE(registerClass(first));
    EXPECT_TRUE(UnregisterClassW(first.c_str(), nullptr));

    // With the name free again the libraries start: nothing of the failed start was left.
    ASSERT_TRUE(UnregisterClassW(taken.c_str(), nullptr));
    IASIO* created = createDriver();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(qxwin::oleInitCount(), 1);
    EXPECT_EQ(created->Release(), 0u);
    EXPECT_EQ(qxwin::oleInitCount(), 0);
    FreeLibrary(library);
}
} // namespace
