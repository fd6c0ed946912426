// Linked resources: found by module, type and name or id, read in place, never written.
#include "qx/gp/ResourceStream.h"

#include "win/Resources.h"

#include <gtest/gtest.h>
#include <vector>

using namespace QX::GP;

namespace
{
// Each test starts from the same two resources, one registered by name and one by numeric id.
// TearDown removes every resource of this handle, so no entry carries over into the next test.
class ResourceStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const u8 picture[] = {0x89, 'P', 'N', 'G', 1, 2, 3, 4};
        qxwin::addResource(m_module, "PICTURE", "LOGO", picture, sizeof(picture));
        const u8 font[] = {0, 1, 0, 0};
        qxwin::addResource(m_module, "TTFd", MAKEINTRESOURCEA(7), font, sizeof(font));
    }
    void TearDown() override { qxwin::removeResources(m_module); }

    HMODULE m_module = reinterpret_cast<HMODULE>(0x5000);
};

TEST_F(ResourceStreamTest, ResourcesOpenByNameOrIdAndTypeAndReadInPlace)
{
    ResourceStream byName;
    // The name and type are given in lower case but were registered in upper case, so the lookup
    // ignores letter case. The name comes before the type here.
    ASSERT_TRUE(byName.open(m_module, "logo", "picture"));
    EXPECT_EQ(byName.getStorage()->getMode(), IStorage::eMode_Read);
    // In the default order the first four bytes (0x89, 'P', 'N', 'G') are taken lowest first,
    // giving 0x474E5089. After the second word all eight bytes have been used and the state is
    // End.
    EXPECT_EQ(byName.readUInt32(), 0x474E5089u);
    EXPECT_EQ(byName.readUInt32(), 0x04030201u);
    EXPECT_EQ(byName.getStorage()->getState(), IStorage::eState_End);

    ResourceStream byId;
    ASSERT_TRUE(byId.openById(m_module, 7, "TTFd"));
    byId.setByteOrder(Stream::eByteOrder_Swapped);
    // The swapped order reads the bytes 0, 1, 0, 0 most significant first, which gives 0x00010000.
    EXPECT_EQ(byId.readUInt32(), 0x00010000u);

    const struct
    {
        const char* name;
        const char* type;
        HMODULE module;
    } missing[] = {{"LOGO", "STYLESHEET", m_module},
                   {"OTHER", "PICTURE", m_module},
                   {"LOGO", "PICTURE", nullptr}};
    for (const auto& m : missing)
    {
        ResourceStream stream;
        EXPECT_FALSE(stream.open(m.module, m.name, m.type));
        EXPECT_FALSE(stream.getStorage()->isGood());
    }
}

TEST_F(ResourceStreamTest, AResourceIsNeverWritten)
{
    ResourceStream stream;
    ASSERT_TRUE(stream.open(m_module, "LOGO", "PICTURE"));
    stream.writeUInt32(0xFFFFFFFFu);
    EXPECT_EQ(stream.getStorage()->getState(), IStorage::eState_Error);
    // Seeking back still works after the write error, and the first byte is still the one that was
    // registered.
    stream.getStorage()->seek64(0, IStorage::eWhence_Start);
    EXPECT_EQ(stream.readUInt8(), 0x89); // unchanged
}

TEST(ResourceStorageTest, NullDataFailsAndSeeksFollowTheMemoryRules)
{
    ResourceStorage storage;
    EXPECT_FALSE(storage.open(nullptr, 4));
    EXPECT_FALSE(storage.isGood());
    const u8 bytes[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(storage.open(bytes, 6));
    // Seeking to exactly the size gives End, and one past it gives Error. Seeking -2 from the end
    // lands on index 4, so the read gets bytes 5 and 6 and stops at position 6.
    storage.seek64(6, IStorage::eWhence_Start);
    EXPECT_EQ(storage.getState(), IStorage::eState_End);
    storage.seek64(7, IStorage::eWhence_Start);
    EXPECT_EQ(storage.getState(), IStorage::eState_Error);
    storage.seek64(-2, IStorage::eWhence_End);
    u8 buffer[2];
    EXPECT_EQ(storage.read(buffer, 2), 2);
    EXPECT_EQ(buffer[1], 6);
    EXPECT_EQ(storage.getPosition64(), 6);
}
} // namespace
