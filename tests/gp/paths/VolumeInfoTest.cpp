// The volume list: kinds from drive types, medium tests, log lines and watchers.
#include "testsupport/TempFolder.h"

#include "qx/gp/VolumeInfo.h"

#include "win/DebugOutput.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace QX::GP;
using QXTest::TempFolder;

namespace
{
// Debug output is captured line by line into m_lines. TearDown destroys the volume list, restores
// the previous sink and clears the fake drives.
class VolumeInfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // setDebugOutputSink returns the sink it replaces, which is kept so that TearDown can put
        // it back.
        m_previousSink =
            qxwin::setDebugOutputSink([this](std::u16string_view text)
                                      { m_lines.push_back(QXTest::ascii(std::u16string(text))); });
    }
    void TearDown() override
    {
        VolumeInfo::destroy();
        qxwin::setDebugOutputSink(m_previousSink);
        qxwin::resetDrives();
    }

    // Returns the volume with exactly this letter, or nullptr; unlike hasDriveLetter, the match
    // here is case-sensitive.
    const VolumeInfo::tVolume* find(const std::vector<VolumeInfo::tVolume>& volumes,
                                    char16_t letter)
    {
        for (const auto& volume : volumes)
        {
            if (volume.driveLetter == letter)
                return &volume;
        }
        return nullptr;
    }

    TempFolder m_folder{0};
    std::vector<std::string> m_lines;
    qxwin::DebugOutputSink m_previousSink;
};

TEST_F(VolumeInfoTest, DriveTypesGiveKindsAndMediumlessDrivesAreLeftOut)
{
    const std::string folder = m_folder.native();
    // Each case sets a letter's drive type and medium flag, then says whether the drive is listed
    // and with which kind. Removable and CD drives without a medium are left out, apart from A,
    // which counts as a floppy. A remote drive is listed without a medium, a RAM disk counts as
    // fixed, and the unknown type 7 counts as Other.
    const struct
    {
        char16_t letter;
        UINT type;
        bool medium;
        bool listed;
        u8 kind;
    } cases[] = {
        {u'A', DRIVE_REMOVABLE, false, true, VolumeInfo::eKind_Floppy}, // always listed
        {u'C', DRIVE_FIXED, true, true, VolumeInfo::eKind_Fixed},
        {u'D', DRIVE_REMOVABLE, true, true, VolumeInfo::eKind_Removable},
        {u'E', DRIVE_REMOVABLE, false, false, 0},
        {u'F', DRIVE_CDROM, true, true, VolumeInfo::eKind_CDROM},
        {u'G', DRIVE_CDROM, false, false, 0},
        {u'H', DRIVE_REMOTE, false, true, VolumeInfo::eKind_Remote}, // no medium test
        {u'I', DRIVE_RAMDISK, true, true, VolumeInfo::eKind_Fixed},
        {u'J', 7, true, true, VolumeInfo::eKind_Other},
    };
    for (const auto& c : cases)
    {
        // C is left as the drive table already has it, and it is still expected to be listed as
        // fixed.
        if (c.letter != u'C')
            qxwin::setDrive(c.letter, folder, c.type, c.medium);
    }
    // K's folder does not exist. The test expects K to be listed anyway, as a fixed volume, and
    // expects the DRIVE_NO_ROOT_DIR log line.
    qxwin::setDrive(u'K', folder + "/missing", DRIVE_FIXED);
    VolumeInfo::create();
    const std::vector<VolumeInfo::tVolume> volumes = VolumeInfo::getVolumes();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<char>(c.letter));
        const VolumeInfo::tVolume* volume = find(volumes, c.letter);
        ASSERT_EQ(volume != nullptr, c.listed);
        if (volume)
        {
            EXPECT_EQ(volume->kind, c.kind);
            // The root is just the letter and a colon, with no backslash.
            EXPECT_EQ(volume->root, (String{c.letter, u':'}));
        }
        EXPECT_EQ(VolumeInfo::hasDriveLetter(c.letter), c.listed);
    }
    const VolumeInfo::tVolume* noRoot = find(volumes, u'K');
    ASSERT_NE(noRoot, nullptr);
    EXPECT_EQ(noRoot->kind, VolumeInfo::eKind_Fixed);
    EXPECT_TRUE(VolumeInfo::hasDriveLetter(u'c'));

    // logged matches a whole captured line, trailing newline included.
    const auto logged = [this](const std::string& line)
    { return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end(); };
    EXPECT_TRUE(logged("GP.VolumeInfo.rescanInternal: DriveType DRIVE_NO_ROOT_DIR detected!?!\n"));
    EXPECT_TRUE(logged("GP.VolumeInfo.rescanInternal: unknown DriveType: 7\n"));
}

// Records each notification in call order as "+" or "-" followed by the drive letter.
class RecordingWatcher : public VolumeInfo::IWatcher
{
public:
    void onVolumeChanged(bool removed, const VolumeInfo::tVolume& volume) override
    {
        calls.push_back((removed ? "-" : "+") +
                        std::string(1, static_cast<char>(volume.driveLetter)));
    }
    std::vector<std::string> calls;
};

TEST_F(VolumeInfoTest, ArrivalsRescanRemovalsEraseAndWatchersAreFiltered)
{
    VolumeInfo::create();
    RecordingWatcher all, cdOnly, letterE;
    // An empty root and kind 0 put no filter on a watcher; cdOnly only hears about CD drives, and
    // letterE only about root E:.
    VolumeInfo::addWatcher(&all, String(), 0, 0);
    VolumeInfo::addWatcher(&cdOnly, String(), VolumeInfo::eKind_CDROM, 0);
    VolumeInfo::addWatcher(&letterE, u"E:", 0, 0);

    qxwin::setDrive(u'E', m_folder.native(), DRIVE_CDROM, true);
    // Setting a drive alone does not list it; only the arrival notice below makes E known.
    EXPECT_FALSE(VolumeInfo::hasDriveLetter(u'E'));
    VolumeInfo::onVolumeChange(false, u'E');
    EXPECT_TRUE(VolumeInfo::hasDriveLetter(u'E'));

    qxwin::setDrive(u'F', m_folder.native(), DRIVE_FIXED, true);
    // A lowercase letter is taken as F, as the "+F" that all records shows.
    VolumeInfo::onVolumeChange(false, u'f');
    VolumeInfo::onVolumeChange(true, u'E');
    EXPECT_FALSE(VolumeInfo::hasDriveLetter(u'E'));
    // Q was never listed, so removing it reaches no watcher.
    VolumeInfo::onVolumeChange(true, u'Q'); // unknown: nobody is told

    EXPECT_EQ(all.calls, (std::vector<std::string>{"+E", "+F", "-E"}));
    EXPECT_EQ(cdOnly.calls, (std::vector<std::string>{"+E", "-E"}));
    EXPECT_EQ(letterE.calls, (std::vector<std::string>{"+E", "-E"}));

    // Once removed, a watcher gets no further calls, so all keeps its three.
    VolumeInfo::removeWatcher(&all);
    VolumeInfo::onVolumeChange(false, u'F');
    EXPECT_EQ(all.calls.size(), 3u);
}

// Before create and after destroy, the list is empty and no letter is known, not even C.
TEST_F(VolumeInfoTest, NothingIsKnownBeforeTheListIsCreated)
{
    EXPECT_FALSE(VolumeInfo::isCreated());
    EXPECT_TRUE(VolumeInfo::getVolumes().empty());
    EXPECT_FALSE(VolumeInfo::hasDriveLetter(u'C'));
    VolumeInfo::create();
    EXPECT_TRUE(VolumeInfo::hasDriveLetter(u'C'));
    VolumeInfo::destroy();
    EXPECT_FALSE(VolumeInfo::hasDriveLetter(u'C'));
}
} // namespace
