// The file-type registry: built-in types, registration blocks and ambiguous extensions.
#include "qx/gp/FileType.h"

#include <gtest/gtest.h>

using namespace QX::GP;

namespace
{
// The built-in types are registered before each test and removed after it, so every test starts
// from the same tables; a failed registration fails the test in SetUp.
class FileTypeRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(FileTypeRegistry::registerBuiltInTypes()); }
    void TearDown() override { FileTypeRegistry::unregisterBuiltInTypes(); }
};

TEST_F(FileTypeRegistryTest, ExtensionsFindTheirBuiltInTypesWithoutRegardToCase)
{
    // Each case gives an extension with the expected type name and group name. Lookups ignore
    // case, so "WAV" and "Aif" work. An unknown or empty extension falls back to the unknown type
    // in the "All Files" group.
    const struct
    {
        const char16_t* extension;
        const char16_t* singular;
        const char16_t* plural;
    } cases[] = {
        {u"wav", u"WAV File", u"WAV Files"},
        {u"WAV", u"WAV File", u"WAV Files"},
        {u"aiff", u"AIFF File", u"AIFF Files"},
        {u"Aif", u"AIFF File", u"AIFF Files"},
        {u"com", u"Executable File", u"Executable Files"},
        {u"jif", u"JPEG File", u"JPEG Files"},
        {u"bmp", u"Bitmap File", u"Bitmap Files"},
        {u"ttf", u"True Type Font", u"True Type Fonts"},
        {u"xyz", u"Unknown", u"All Files"},
        {u"", u"Unknown", u"All Files"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(
            std::string(c.extension, c.extension + std::u16string_view(c.extension).size()));
        const FileType* type = FileTypeRegistry::findByExtension(c.extension);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->getName(), c.singular);
        EXPECT_EQ(type->getGroup()->getName(), c.plural);
    }
    // The fallback is the very object that getUnknownType returns, compared by pointer.
    EXPECT_EQ(FileTypeRegistry::findByExtension(u"xyz"), FileTypeRegistry::getUnknownType());
}

// Returns the type with this name, skipping the first `occurrence` matches, or nullptr if there
// are too few. occurrence is only decremented when the name matches, because && stops short. For
// example, with occurrence 1 the first "Bitmap File" compares 1 against 0 and fails, leaving 0,
// and the second compares 0 against 0 and is returned.
const FileType* typeNamed(const char16_t* name, std::size_t occurrence = 0)
{
    for (const FileType* type : FileTypeRegistry::getTypes())
    {
        if (type->getName() == name && occurrence-- == 0)
            return type;
    }
    return nullptr;
}

TEST_F(FileTypeRegistryTest, CompositeTypesAndGroupsAdmitTheirMembers)
{
    const FileType* wav = FileTypeRegistry::findByExtension(u"wav");
    const FileType* aiff = FileTypeRegistry::findByExtension(u"aif");
    const FileType* midi = FileTypeRegistry::findByExtension(u"mid");
    const FileType* png = FileTypeRegistry::findByExtension(u"png");
    // Audio File and Midi Sequence have no extension of their own, so they can only be found by
    // name.
    const FileType* audio = typeNamed(u"Audio File");
    const FileType* sequence = typeNamed(u"Midi Sequence");
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(sequence, nullptr);
    EXPECT_TRUE(audio->getExtensions().empty());
    EXPECT_TRUE(audio->admits(wav));
    EXPECT_TRUE(audio->admits(aiff));
    EXPECT_FALSE(audio->admits(midi));
    EXPECT_TRUE(sequence->admits(midi));
    // A plain type such as wav admits neither another type nor nullptr; only composites admit
    // their members.
    EXPECT_FALSE(wav->admits(aiff));
    EXPECT_FALSE(wav->admits(nullptr));

    // The second "Bitmap File" entry is a composite of its own in the existing group.
    const FileType* bitmap = typeNamed(u"Bitmap File");
    const FileType* secondBitmap = typeNamed(u"Bitmap File", 1);
    ASSERT_NE(secondBitmap, nullptr);
    // Both bitmap types share one group of exactly two types, and looking up "bmp" still yields
    // the first.
    EXPECT_EQ(bitmap->getGroup(), secondBitmap->getGroup());
    EXPECT_EQ(bitmap->getGroup()->getTypes().size(), 2u);
    EXPECT_EQ(FileTypeRegistry::findByExtension(u"bmp"), bitmap);

    EXPECT_TRUE(wav->getGroup()->admits(wav));
    EXPECT_FALSE(wav->getGroup()->admits(png));
    // The All Files group admits anything, nullptr included, and so does the unknown type.
    EXPECT_TRUE(FileTypeRegistry::getAllFilesGroup()->admits(png));
    EXPECT_TRUE(FileTypeRegistry::getAllFilesGroup()->admits(nullptr));
    EXPECT_TRUE(FileTypeRegistry::getUnknownType()->admits(png));
}

TEST_F(FileTypeRegistryTest, BlocksNestNeverAndRevertOnlyTheLastOne)
{
    const int types = FileTypeRegistry::getTypeCount();
    const int groups = FileTypeRegistry::getGroupCount();

    // stray starts as a non-null value so the test can see registerFileType write nullptr back
    // when no block is open.
    FileType* stray = reinterpret_cast<FileType*>(1);
    FileTypeRegistry::registerFileType(&stray, u"PDF Document", u"PDF Documents", u"pdf");
    EXPECT_EQ(stray, nullptr); // no block open
    EXPECT_EQ(FileTypeRegistry::getTypeCount(), types);

    // A block records the type and group counts at its start.
    const FileTypeRegistry::tBlock first = FileTypeRegistry::beginRegistration();
    EXPECT_GE(first.id, 0);
    EXPECT_EQ(first.typeCount, types);
    EXPECT_EQ(first.groupCount, groups);
    // A second begin while a block is open is refused, with -1 in every field.
    const FileTypeRegistry::tBlock nested = FileTypeRegistry::beginRegistration();
    EXPECT_EQ(nested.id, -1);
    EXPECT_EQ(nested.typeCount, -1);
    EXPECT_EQ(nested.groupCount, -1);

    FileType* pdf = nullptr;
    FileTypeRegistry::registerFileType(&pdf, u"PDF Document", u"PDF Documents", u"pdf",
                                       0x3F3F3F3Fu);
    ASSERT_NE(pdf, nullptr);
    pdf->addExtension(u"fdf");
    FileType* secondWav = nullptr;
    // "Broadcast WAV" joins the existing "WAV Files" group and claims "WAV" a second time. That
    // makes wav ambiguous, so findByExtension then returns nullptr rather than the unknown type.
    FileTypeRegistry::registerFileType(&secondWav, u"Broadcast WAV", u"WAV Files", u"WAV");
    // A block that is still open cannot be reverted.
    EXPECT_FALSE(FileTypeRegistry::revertRegistration(first)); // still open
    FileTypeRegistry::endRegistration(first);

    EXPECT_EQ(FileTypeRegistry::findByExtension(u"FDF"), pdf);
    EXPECT_EQ(FileTypeRegistry::findByExtension(u"wav"), nullptr); // claimed by two types
    // Of the two new types, only "PDF Documents" brings a new group, giving groups + 1.
    EXPECT_EQ(FileTypeRegistry::getGroupCount(), groups + 1);      // "WAV Files" was reused
    EXPECT_EQ(secondWav->getGroup()->getTypes().size(), 2u);

    const FileTypeRegistry::tBlock second = FileTypeRegistry::beginRegistration();
    // Block ids rise by one with each begin.
    EXPECT_EQ(second.id, first.id + 1);
    FileTypeRegistry::endRegistration(second);
    // Only the last issued block can be reverted, so the empty block second goes and first's two
    // types stay, leaving types + 2.
    EXPECT_FALSE(FileTypeRegistry::revertRegistration(first)); // not the last issued
    EXPECT_TRUE(FileTypeRegistry::revertRegistration(second));
    EXPECT_EQ(FileTypeRegistry::findByExtension(u"pdf"), pdf);
    EXPECT_EQ(FileTypeRegistry::getTypeCount(), types + 2);
}

// Reverting a closed block removes its types and groups and undoes their effect on older entries.
// wav becomes unambiguous again, its group is back to one type, and pdf falls back to the unknown
// type.
TEST_F(FileTypeRegistryTest, RevertingABlockRestoresTheTablesAsTheyWere)
{
    const int types = FileTypeRegistry::getTypeCount();
    const int groups = FileTypeRegistry::getGroupCount();
    const FileType* wav = FileTypeRegistry::findByExtension(u"wav");
    const FileTypeRegistry::tBlock block = FileTypeRegistry::beginRegistration();
    FileType* secondWav = nullptr;
    FileTypeRegistry::registerFileType(&secondWav, u"Broadcast WAV", u"WAV Files", u"wav");
    FileType* pdf = nullptr;
    FileTypeRegistry::registerFileType(&pdf, u"PDF Document", u"PDF Documents", u"pdf");
    FileTypeRegistry::endRegistration(block);
    ASSERT_TRUE(FileTypeRegistry::revertRegistration(block));
    EXPECT_EQ(FileTypeRegistry::getTypeCount(), types);
    EXPECT_EQ(FileTypeRegistry::getGroupCount(), groups);
    EXPECT_EQ(FileTypeRegistry::findByExtension(u"wav"), wav);
    EXPECT_EQ(wav->getGroup()->getTypes().size(), 1u);
    EXPECT_EQ(FileTypeRegistry::findByExtension(u"pdf"), FileTypeRegistry::getUnknownType());
}

// After unregistering, even the unknown type is gone, so lookups give nullptr. Registering again
// restores exactly 20 built-in types, and TearDown then unregisters them once more.
TEST_F(FileTypeRegistryTest, TheLibrarysExitRemovesEveryType)
{
    FileTypeRegistry::unregisterBuiltInTypes();
    EXPECT_EQ(FileTypeRegistry::getTypeCount(), 0);
    EXPECT_EQ(FileTypeRegistry::getGroupCount(), 0);
    EXPECT_EQ(FileTypeRegistry::getUnknownType(), nullptr);
    EXPECT_EQ(FileTypeRegistry::findByExtension(u"wav"), nullptr);
    ASSERT_TRUE(FileTypeRegistry::registerBuiltInTypes());
    EXPECT_EQ(FileTypeRegistry::getTypeCount(), 20);
    EXPECT_NE(FileTypeRegistry::findByExtension(u"wav"), nullptr);
}
} // namespace
