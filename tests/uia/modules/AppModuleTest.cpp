// The module objects of the window-system layer: the singleton rule, attaching the image's
// instance and path, and the application module's start-up and shut-down with the result kept
// between them.
#include "qx/uia/AppModule.h"

#include "win/Libraries.h"

#include <gtest/gtest.h>

namespace
{
class TestModule final : public QX::UIA::AppModule
{
public:
    bool init() override
    {
        ++inits;
        return initSucceeds;
    }
    void exit(int initResult) override { exits.push_back(initResult); }

    bool initSucceeds = true;
    int inits = 0;
    std::vector<int> exits;
};

// The program's module object, built before any test as a deliverable builds its own.
TestModule g_module;

std::u16string programPath()
{
    char16_t path[260] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, 260);
    return std::u16string(path, length);
}

TEST(AppModuleTest, TheFirstModuleConstructedStaysTheSingleton)
{
    EXPECT_EQ(QX::UIA::AppModule::getInstance(), &g_module);
    {
        TestModule second;
        EXPECT_EQ(QX::UIA::AppModule::getInstance(), &g_module);
    }
    EXPECT_EQ(QX::UIA::AppModule::getInstance(), &g_module);
}

TEST(AppModuleTest, AnAttachedInstanceBringsTheImagesPathAndNullDetaches)
{
    const HINSTANCE program = GetModuleHandleW(nullptr);
    ASSERT_NE(program, nullptr);
    QX::UIA::setModuleInstance(program);
    EXPECT_TRUE(g_module.isAttached());
    EXPECT_EQ(g_module.getInstanceHandle(), program);
    EXPECT_EQ(g_module.getModulePath().getFullPath(), programPath());

    QX::UIA::setModuleInstance(nullptr);
    EXPECT_FALSE(g_module.isAttached());
    EXPECT_EQ(g_module.getInstanceHandle(), nullptr);
    EXPECT_TRUE(g_module.getModulePath().getFullPath().empty());
}

TEST(AppModuleTest, ExitHearsWhatInitAnswered)
{
    g_module.exits.clear();
    g_module.initSucceeds = true;
    EXPECT_TRUE(QX::UIA::initAppModule());
    EXPECT_TRUE(g_module.isListOwner());
    QX::UIA::exitAppModule();
    EXPECT_FALSE(g_module.isListOwner());

    g_module.initSucceeds = false;
    EXPECT_FALSE(QX::UIA::initAppModule());
    QX::UIA::exitAppModule();
    EXPECT_EQ(g_module.exits, (std::vector<int>{1, 0}));
}
} // namespace
