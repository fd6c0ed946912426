// The font system mark and the manager's caches: files read once per resource id or name, faces
// shared per pixel size and freed with their last reference, everything gone after a stop.
#include "qx/gp/MemoryStorage.h"
#include "qx/gp/Stream.h"
#include "qx/uia/AppModule.h"
#include "qx/uia/FontFace.h"
#include "qx/uia/FontManager.h"

#include "LinkedFonts.h"
#include "win/Libraries.h"

#include <gtest/gtest.h>

namespace
{
// The resource id that SetUp links the font file under.
constexpr int kSansId = 101;

// A module whose init succeeds and whose exit does nothing, kept in a global for the whole run.
class FontModule final : public QX::UIA::AppModule
{
public:
    bool init() override { return true; }
    void exit(int) override {}
};

FontModule g_module;

class FontSystemTest : public testing::Test
{
protected:
    // Makes the program's own handle the module instance and links DejaVuSans.ttf to it as
    // resource kSansId, so lookups by that id find the file.
    void SetUp() override
    {
        m_program = GetModuleHandleW(nullptr);
        QX::UIA::setModuleInstance(m_program);
        ASSERT_TRUE(QX::UIATest::linkFont(m_program, kSansId, "DejaVuSans.ttf"));
    }
    void TearDown() override
    {
        // Stopping in every TearDown leaves the next test with no started mark and the default
        // manager shut down; the linked resources are removed after that.
        QX::UIA::stopFontSystem();
        qxwin::removeResources(m_program);
    }

    HMODULE m_program = nullptr;
};

TEST_F(FontSystemTest, StartFailsWhileStartedAndStopClearsTheMark)
{
    EXPECT_TRUE(QX::UIA::startFontSystem());
    EXPECT_TRUE(QX::UIA::isFontSystemStarted());
    // A second start while started fails; after a stop a start succeeds again, and TearDown stops
    // that one.
    EXPECT_FALSE(QX::UIA::startFontSystem());
    QX::UIA::stopFontSystem();
    EXPECT_FALSE(QX::UIA::isFontSystemStarted());
    EXPECT_TRUE(QX::UIA::startFontSystem());
}

TEST_F(FontSystemTest, StopShutsTheDefaultManagerDownWithItsFiles)
{
    // The system was not started in this test, yet the default manager is initialised, because
    // getDefault starts it on use.
    QX::UIA::FontManager& manager = QX::UIA::FontManager::getDefault();
    ASSERT_TRUE(manager.isInitialised());
    const QX::GP::u64 generation = manager.getGeneration();
    // Loads a file into the default manager so the stop has one to drop.
    ASSERT_NE(manager.getFileByResource(kSansId), nullptr);
    QX::UIA::stopFontSystem();
    EXPECT_FALSE(manager.isInitialised());
    // Besides clearing the initialised flag, a stop changes the generation.
    EXPECT_NE(manager.getGeneration(), generation);
    // The manager starts itself again on next use.
    EXPECT_TRUE(QX::UIA::FontManager::getDefault().isInitialised());
}

TEST_F(FontSystemTest, FacesAreSharedPerSizeAndFreedWithTheLastReference)
{
    // A manager of the test's own, apart from the default one.
    QX::UIA::FontManager manager;
    ASSERT_TRUE(manager.init());
    QX::UIA::FontManager::tFontFile* file = manager.getFileByResource(kSansId);
    ASSERT_NE(file, nullptr);
    // Files are cached by resource id, so the second lookup returns the same file.
    EXPECT_EQ(manager.getFileByResource(kSansId), file);

    QX::UIA::FontFace* first = manager.getFace(file, 12);
    ASSERT_NE(first, nullptr);
    // The same file and size give the same face, with its count raised to 2.
    QX::UIA::FontFace* second = manager.getFace(file, 12);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->getReferenceCount(), 2);
    QX::UIA::FontFace* larger = manager.getFace(file, 20);
    ASSERT_NE(larger, nullptr);
    EXPECT_NE(larger, first);
    // The file keeps its faces keyed by pixel size, here 12 and 20.
    EXPECT_EQ(file->faces.size(), 2u);

    // Trace: releasing one of the two references to the 12-pixel face leaves it cached at count 1,
    // the last release removes it, and releasing the 20-pixel face empties the map.
    manager.releaseFace(second);
    EXPECT_EQ(first->getReferenceCount(), 1);
    EXPECT_EQ(file->faces.count(12), 1u);
    manager.releaseFace(first);
    EXPECT_EQ(file->faces.count(12), 0u);
    manager.releaseFace(larger);
    EXPECT_TRUE(file->faces.empty());
}

TEST_F(FontSystemTest, DejaVuSansAtTwelvePixelsMeasuresTwentyAndFifteen)
{
    QX::UIA::FontManager manager;
    ASSERT_TRUE(manager.init());
    QX::UIA::FontFace* face = manager.getFace(manager.getFileByResource(kSansId), 12);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->getLineHeight(), 20);
    EXPECT_EQ(face->getAscent(), 15);
    EXPECT_EQ(face->getPixelSize(), 12);
    manager.releaseFace(face);
}

TEST_F(FontSystemTest, GlyphsAreCachedAndUnmappedCharactersAnswerTheQuestionMark)
{
    QX::UIA::FontManager manager;
    ASSERT_TRUE(manager.init());
    QX::UIA::FontFace* face = manager.getFace(manager.getFileByResource(kSansId), 12);
    ASSERT_NE(face, nullptr);
    const QX::UIA::FontFace::tGlyph* a = face->getGlyph(u'A');
    ASSERT_NE(a, nullptr);
    // The second lookup returns the cached glyph rather than a new one.
    EXPECT_EQ(face->getGlyph(u'A'), a);
    EXPECT_GT(a->width, 0);
    EXPECT_GT(a->rows, 0);
    EXPECT_GE(a->pitch, a->width);
    // The bitmap holds pitch bytes for each row, so 12 rows with a pitch of 8 would take 96 bytes.
    EXPECT_EQ(a->bits.size(), static_cast<std::size_t>(a->pitch * a->rows));

    const QX::UIA::FontFace::tGlyph* question = face->getGlyph(u'?');
    ASSERT_NE(question, nullptr);
    // U+E000 (private use) is not in DejaVu Sans: its box glyph must not stand in.
    EXPECT_EQ(face->getGlyph(0xE000), question);
    manager.releaseFace(face);
}

TEST_F(FontSystemTest, AFileIsReadWholeOrNotAtAll)
{
    QX::UIA::FontManager manager;
    ASSERT_TRUE(manager.init());
    // The font file's bytes, read by the test helper and compared below with what the manager
    // kept.
    const std::vector<unsigned char> bytes = QX::UIATest::readFontFile("DejaVuSans.ttf");
    ASSERT_FALSE(bytes.empty());

    QX::GP::MemoryStorage storage;
    ASSERT_TRUE(storage.attachReadOnly(bytes.data(), static_cast<QX::GP::u32>(bytes.size())));
    QX::GP::Stream stream;
    stream.setStorage(&storage);
    // The manager reads the stream in full: the file's bytes equal the whole font file.
    QX::UIA::FontManager::tFontFile* file = manager.getFileByName(u"DejaVuSans.ttf", stream);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->bytes, bytes);

    // Cached by name: the second stream is not read.
    QX::GP::MemoryStorage empty;
    ASSERT_TRUE(empty.create(0, 0, 0.0f));
    QX::GP::Stream emptyStream;
    emptyStream.setStorage(&empty);
    EXPECT_EQ(manager.getFileByName(u"DejaVuSans.ttf", emptyStream), file);
    // A name not yet cached, given an empty stream, yields no file, so nothing is created from
    // zero bytes.
    EXPECT_EQ(manager.getFileByName(u"empty.ttf", emptyStream), nullptr);

    // Bytes that are no font give a file but no face.
    const unsigned char junk[64] = {1, 2, 3};
    QX::GP::MemoryStorage junkStorage;
    ASSERT_TRUE(junkStorage.attachReadOnly(junk, sizeof(junk)));
    QX::GP::Stream junkStream;
    junkStream.setStorage(&junkStorage);
    QX::UIA::FontManager::tFontFile* junkFile = manager.getFileByName(u"junk.ttf", junkStream);
    ASSERT_NE(junkFile, nullptr);
    // The junk file stays cached, but no face can be made from it and none is left in its map.
    EXPECT_EQ(manager.getFace(junkFile, 12), nullptr);
    EXPECT_TRUE(junkFile->faces.empty());
}
} // namespace
