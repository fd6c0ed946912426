// The runtime folder's names: interface paths and entry names both ways, the class written in a
// path, the folder's lock, and socket addresses of folders too long for one.
#include <devsock/RuntimeFolder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
using devsock::entryNameOfPath;
using devsock::pathOfEntryName;

// name becomes the test's name; entry is compared with what entryNameOfPath returns.
struct tNameCase
{
    const char* name;
    std::u16string path;
    std::string entry; // empty: the path has no entry
};

class EntryNameTest : public ::testing::TestWithParam<tNameCase>
{
};

// The reverse direction is checked only for paths that have an entry, since an empty entry cannot
// name a path.
TEST_P(EntryNameTest, APathAndItsEntryNameGoBothWays)
{
    const tNameCase& c = GetParam();
    EXPECT_EQ(entryNameOfPath(c.path), c.entry);
    if (!c.entry.empty())
    {
        EXPECT_EQ(pathOfEntryName(c.entry), c.path);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, EntryNameTest,
    ::testing::Values(
        tNameCase{"Plain",
                  u"\\\\?\\USB#VID_2F1A&PID_1100#KA2#{3054fefa-4748-4cf0-8c3c-8db887de379f}",
                  "USB#VID_2F1A&PID_1100#KA2#{3054fefa-4748-4cf0-8c3c-8db887de379f}"},
        tNameCase{"SlashAndPercent", u"\\\\?\\A/B%C#{3054fefa-4748-4cf0-8c3c-8db887de379f}",
                  "A%2FB%25C#{3054fefa-4748-4cf0-8c3c-8db887de379f}"},
        tNameCase{"BeyondAscii", u"\\\\?\\\u00C4\U0001F3B5#X", "\xC3\x84\xF0\x9F\x8E\xB5#X"},
        tNameCase{"NoPrefix", u"USB#VID_2F1A", ""}, tNameCase{"PrefixAlone", u"\\\\?\\", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EntryNameTest, NamesNoPathGivesAreNoEntries)
{
    // Besides names that are not escaped paths, pathOfEntryName refuses a cut-off escape, non-hex
    // digits, an escape of a plain letter and lower-case hex.
    for (const char* name : {".driverhost.lock", ".bind-12-0", "", "A%2", "A%zz", "A%41", "a%2f"})
        EXPECT_FALSE(pathOfEntryName(name).has_value()) << name;
}

TEST(InterfaceClassTest, TheClassIsTheBracedIdentifierAfterTheLastHash)
{
    const std::array<std::uint8_t, 16> expected = {0xFA, 0xFE, 0x54, 0x30, 0x48, 0x47, 0xF0, 0x4C,
                                                   0x8C, 0x3C, 0x8D, 0xB8, 0x87, 0xDE, 0x37, 0x9F};
    // The result is 16 bytes taken from the braced identifier after the last '#'.
    EXPECT_EQ(devsock::interfaceClassOfPath(
                  u"\\\\?\\USB#VID_2F1A&PID_1100#KA2#{3054fefa-4748-4cf0-8c3c-8db887de379f}"),
              expected);
    // Upper case, and a reference string after it.
    EXPECT_EQ(devsock::interfaceClassOfPath(
                  u"\\\\?\\ROOT#X#0#{3054FEFA-4748-4CF0-8C3C-8DB887DE379F}\\wave#1"),
              expected);
    for (const char16_t* broken :
         {u"\\\\?\\ROOT#X#0", u"\\\\?\\ROOT#X#0#{3054fefa-4748-4cf0-8c3c-8db887de379}",
          u"\\\\?\\ROOT#X#0#{3054fefa+4748-4cf0-8c3c-8db887de379f}",
          u"\\\\?\\ROOT#X#0#{3054fefa-4748-4cf0-8c3c-8db887de379g}",
          u"ROOT#X#0#{3054fefa-4748-4cf0-8c3c-8db887de379f}"})
        EXPECT_FALSE(devsock::interfaceClassOfPath(broken).has_value());
}

TEST(Utf8Test, IllFormedTextBecomesReplacementCharacters)
{
    // A byte that cannot start a sequence becomes one U+FFFD, and the text around it is kept.
    EXPECT_EQ(devsock::toUtf16("a\xFF"
                               "b"),
              u"a\uFFFDb");
    // A sequence cut off at the end of the text also becomes U+FFFD.
    EXPECT_EQ(devsock::toUtf16("\xC3"), u"\uFFFD");
    EXPECT_EQ(devsock::toUtf16("\xE0\x80\x80"), u"\uFFFD\uFFFD\uFFFD"); // overlong
    EXPECT_EQ(devsock::toUtf8(u"x\xD800y"), "x\xEF\xBF\xBDy");          // lone surrogate
}

// mkdtemp replaces the XXXXXX in the buffer itself, which is why m_root is taken from pattern
// afterwards. TearDown removes everything the test created below it.
class FolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qxwire-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    std::string m_root;
};

TEST_F(FolderTest, OneHostHoldsTheLockAndOthersSeeIt)
{
    const std::string folder = m_root + "/a/b/run";
    // ensureFolder also creates the missing parents a and b.
    ASSERT_TRUE(devsock::ensureFolder(folder));
    EXPECT_FALSE(devsock::folderServed(folder));
    {
        const devsock::UniqueFd lock = devsock::lockFolder(folder);
        ASSERT_TRUE(lock);
        EXPECT_TRUE(devsock::folderServed(folder));
        // Looking does not take the lock from its holder.
        EXPECT_TRUE(devsock::folderServed(folder));
        // A second lockFolder fails at once with EAGAIN instead of waiting while the first lock is
        // held. That lock ends when its UniqueFd leaves the scope below.
        EXPECT_FALSE(devsock::lockFolder(folder));
        EXPECT_EQ(errno, EAGAIN);
    }
    EXPECT_FALSE(devsock::folderServed(folder));
    // Once released, the lock can be taken again.
    EXPECT_TRUE(devsock::lockFolder(folder));
}

TEST_F(FolderTest, SocketsInFoldersOfAnyLengthAreReached)
{
    // Depth 40 adds 280 characters to the temporary root, more than the path field of a Unix
    // socket address holds on Linux, yet socketAddress must still give an address bind accepts.
    for (const std::size_t depth : {1u, 40u})
    {
        std::string folder = m_root;
        for (std::size_t i = 0; i < depth; ++i)
            folder += "/folder";
        ASSERT_TRUE(devsock::ensureFolder(folder));
        const std::string name =
            "USB#VID_2F1A&PID_1100#KA2S00012345#{3054fefa-4748-4cf0-8c3c-8db887de379f}";
        devsock::tSocketAddress address;
        ASSERT_TRUE(devsock::socketAddress(folder, name, address));
        devsock::UniqueFd listener(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address.address),
                         address.length),
                  0)
            << folder.size();
        ASSERT_EQ(::listen(listener.get(), 1), 0);
        // The socket file appears under the long folder with the entry name itself.
        EXPECT_TRUE(std::filesystem::exists(folder + "/" + name));
        EXPECT_TRUE(devsock::connectEntry(folder, name));
        // A name no one listens on cannot be connected.
        EXPECT_FALSE(devsock::connectEntry(folder, "nobody"));
    }
}
} // namespace
