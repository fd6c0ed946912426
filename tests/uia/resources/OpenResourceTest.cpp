// openResource: a stream over a linked resource of the module's instance, found by numeric id
// and type, reading in the byte order asked for; null when there is none.
#include "qx/uia/AppModule.h"

#include "win/Libraries.h"
#include "win/Resources.h"

#include <gtest/gtest.h>

namespace
{
// A module whose init and exit do nothing, only so that openResource can be called.
class ResourceModule final : public QX::UIA::AppModule
{
public:
    bool init() override { return true; }
    void exit(int) override {}
};

ResourceModule g_module;

class OpenResourceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The test program's own handle is made the module instance, and a 5-byte resource, id 7
        // and type "TTFd", is added to it.
        m_program = GetModuleHandleW(nullptr);
        QX::UIA::setModuleInstance(m_program);
        const unsigned char bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
        qxwin::addResource(m_program, "TTFd", MAKEINTRESOURCEA(7), bytes, sizeof(bytes));
    }
    void TearDown() override
    {
        // Removing the resources and clearing the instance keeps each test from seeing the
        // previous one's state.
        qxwin::removeResources(m_program);
        QX::UIA::setModuleInstance(nullptr);
    }

    HMODULE m_program = nullptr;
};

TEST_F(OpenResourceTest, ReadsTheResourceInTheByteOrderAskedFor)
{
    const struct
    {
        int byteOrder;
        QX::GP::u32 firstWord;
    } cases[] = {{QX::GP::Stream::eByteOrder_Native, 0x78563412u},
                 {QX::GP::Stream::eByteOrder_Swapped, 0x12345678u}};
    for (const auto& c : cases)
    {
        // The type is asked for as "ttfd" but was added as "TTFd", so the type lookup ignores
        // case.
        auto stream = g_module.openResource(7, "ttfd", c.byteOrder);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->getByteOrder(), c.byteOrder);
        // Native order reads the bytes 12 34 56 78 as 0x78563412, swapped order as 0x12345678.
        EXPECT_EQ(stream->readUInt32(), c.firstWord);
        EXPECT_EQ(stream->readUInt8(), 0x9A);
        // All five bytes read: the storage now reports its end.
        EXPECT_EQ(stream->getStorage()->getState(), QX::GP::IStorage::eState_End);
    }
}

TEST_F(OpenResourceTest, AMissingResourceGivesNull)
{
    EXPECT_EQ(g_module.openResource(8, "TTFd", 1), nullptr);
    EXPECT_EQ(g_module.openResource(7, "PICTURE", 1), nullptr);
    EXPECT_EQ(g_module.openResource(7, nullptr, 1), nullptr);
    // Ids are 16 bits wide: 0x10007 is not resource 7.
    EXPECT_EQ(g_module.openResource(0x10007, "TTFd", 1), nullptr);
    EXPECT_EQ(g_module.openResource(0, "TTFd", 1), nullptr);
    EXPECT_EQ(g_module.openResource(-1, "TTFd", 1), nullptr);
}

TEST_F(OpenResourceTest, OnlyTheModulesOwnInstanceIsSearched)
{
    // A handle that is not the test program's: the resource added there is not found.
    QX::UIA::setModuleInstance(reinterpret_cast<HINSTANCE>(0x4000));
    EXPECT_EQ(g_module.openResource(7, "TTFd", 1), nullptr);
}
} // namespace
