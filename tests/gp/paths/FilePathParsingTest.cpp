// Splitting paths into their parts: volumes, directories, files, subpaths, UNC and incomplete
// paths, strict and lenient.
#include "qx/gp/FilePath.h"
#include "qx/gp/detail/PathParsing.h"

#include <gtest/gtest.h>

using namespace QX::GP;

namespace
{
// Tests how FilePath splits text into drive, directory, name, extension and subpath, how its
// setters rebuild the text and the kind, how file types attach to paths, and how copies and clear
// behave. A table of cases is run through both the lenient setPath and the strict setPathChecked.
// The lenient one accepts every case, while the strict one refuses some incomplete paths. File
// types are registered once for the suite, because type lookups need them.
class FilePathTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { FileTypeRegistry::registerBuiltInTypes(); }
    static void TearDownTestSuite() { FileTypeRegistry::unregisterBuiltInTypes(); }
};

// One expected split, where an empty string stands for an empty part and strictOk is what
// setPathChecked must return.
struct tParseCase
{
    const char16_t* text;
    int kind;
    const char16_t* full;
    const char16_t* drive;
    const char16_t* directory;
    const char16_t* name;
    const char16_t* extension;
    const char16_t* subpath;
    bool incomplete;
    bool strictOk;
};

TEST_F(FilePathTest, ParsingSplitsEveryKindOfPath)
{
    using K = FilePath::eKind;
    // Cases of note: forward slashes come back as backslashes; only the last dot starts an
    // extension, and a leading dot belongs to the name. A < after a file name starts the subpath,
    // which the full path leaves out, while a < inside a directory stays in it, and text after a <
    // that follows a directory is dropped. A UNC server and share form the drive. A path with no
    // drive, or a drive with no separator, is incomplete; strict parsing refuses the bare name and
    // the drive-relative one but accepts a rooted path.
    const tParseCase cases[] = {
        // text, kind, full, drive, directory, name, extension, subpath, incomplete, strict
        {u"", K::eKind_None, u"", u"", u"", u"", u"", u"", false, true},
        {u"C:", K::eKind_Volume, u"C:", u"C:", u"", u"", u"", u"", false, true},
        {u"C:\\", K::eKind_Directory, u"C:\\", u"C:", u"\\", u"", u"", u"", false, true},
        {u"C:\\dir\\sub\\", K::eKind_Directory, u"C:\\dir\\sub\\", u"C:", u"\\dir\\sub\\", u"", u"",
         u"", false, true},
        {u"C:\\dir\\song.wav", K::eKind_File, u"C:\\dir\\song.wav", u"C:", u"\\dir\\", u"song",
         u".wav", u"", false, true},
        {u"C:/dir/song.wav", K::eKind_File, u"C:\\dir\\song.wav", u"C:", u"\\dir\\", u"song",
         u".wav", u"", false, true},
        {u"C:\\dir\\archive.tar.gz", K::eKind_File, u"C:\\dir\\archive.tar.gz", u"C:", u"\\dir\\",
         u"archive.tar", u".gz", u"", false, true},
        {u"C:\\home\\.profile", K::eKind_File, u"C:\\home\\.profile", u"C:", u"\\home\\",
         u".profile", u"", u"", false, true},
        {u"C:\\skin.dat<fonts<<7>", K::eKind_File, u"C:\\skin.dat", u"C:", u"\\", u"skin", u".dat",
         u"<fonts<<7>", false, true},
        {u"C:\\a<b\\file.txt", K::eKind_File, u"C:\\a<b\\file.txt", u"C:", u"\\a<b\\", u"file",
         u".txt", u"", false, true},
        {u"C:\\dir\\<x", K::eKind_Directory, u"C:\\dir\\", u"C:", u"\\dir\\", u"", u"", u"", false,
         true},
        {u"\\\\server\\share\\dir\\f.txt", K::eKind_File, u"\\\\server\\share\\dir\\f.txt",
         u"\\\\server\\share", u"\\dir\\", u"f", u".txt", u"", false, true},
        {u"//server/share/", K::eKind_Directory, u"\\\\server\\share\\", u"\\\\server\\share",
         u"\\", u"", u"", u"", false, true},
        {u"\\\\server\\share", K::eKind_Volume, u"\\\\server\\share", u"\\\\server\\share", u"",
         u"", u"", u"", false, true},
        {u"song.wav", K::eKind_File, u"song.wav", u"", u"", u"song", u".wav", u"", true, false},
        {u"\\dir\\song.wav", K::eKind_File, u"\\dir\\song.wav", u"", u"\\dir\\", u"song", u".wav",
         u"", true, true},
        {u"C:song.wav", K::eKind_File, u"C:song.wav", u"C:", u"", u"song", u".wav", u"", true,
         false},
    };
    for (const auto& c : cases)
    {
        // Narrows each UTF-16 unit to a char, which is enough for these ASCII cases to name the
        // failing one.
        SCOPED_TRACE(std::string(c.text, c.text + std::u16string_view(c.text).size()));
        FilePath lenient;
        // Lenient parsing accepts every case; only strict parsing refuses some.
        EXPECT_TRUE(lenient.setPath(String(c.text, -1)));
        EXPECT_EQ(lenient.getKind(), c.kind);
        EXPECT_EQ(lenient.getFullPath(), c.full);
        EXPECT_EQ(lenient.getDrive(), c.drive);
        EXPECT_EQ(lenient.getDirectory(false), c.directory);
        EXPECT_EQ(lenient.getFileName(false), c.name);
        EXPECT_EQ(lenient.getExtension(), c.extension);
        EXPECT_EQ(lenient.getSubpath(), c.subpath);
        EXPECT_EQ(lenient.isIncomplete(), c.incomplete);

        FilePath strict;
        EXPECT_EQ(strict.setPathChecked(String(c.text, -1)), c.strictOk);
    }
}

TEST_F(FilePathTest, DirectoriesAndVolumesCarryTheirBuiltInTypes)
{
    EXPECT_EQ(FilePath(u"C:").getFileType(), FileTypeRegistry::getVolumeType());
    EXPECT_EQ(FilePath(u"C:\\dir\\").getFileType(), FileTypeRegistry::getDirectoryType());
    EXPECT_EQ(FileTypeRegistry::getVolumeType()->getGroup()->getName(), u"Volumes");
    EXPECT_EQ(FileTypeRegistry::getDirectoryType()->getGroup()->getName(), u"Directories");

    FilePath song(u"C:\\dir\\song.wav");
    // A file has no type until updateFileType looks one up by extension, and that call returns
    // true only when the stored type changes.
    EXPECT_EQ(song.getFileType(), nullptr);
    EXPECT_TRUE(song.updateFileType());
    ASSERT_NE(song.getFileType(), nullptr);
    EXPECT_EQ(song.getFileType()->getName(), u"WAV File");
    EXPECT_FALSE(song.updateFileType()); // unchanged

    FilePath unknown(u"C:\\dir\\notes.xyz");
    EXPECT_FALSE(unknown.updateFileType()); // the unknown type is never stored
    EXPECT_EQ(unknown.getFileType(), nullptr);
    EXPECT_FALSE(FilePath(u"C:\\dir\\").updateFileType()); // only files
}

TEST_F(FilePathTest, StrictParsingRefusesANonFileWithAnExtension)
{
    // Only a setter that decided the kind already can leave a volume with an extension.
    DETAIL::tPathParts parts;
    // Strict parsing fails here yet still fills in the parts, so the extension can still be
    // checked.
    EXPECT_FALSE(DETAIL::parsePath(u"D:x.y", FilePath::eKind_Volume, true, parts));
    EXPECT_EQ(parts.extension, u".y");
    // Parsed leniently, the same text keeps the preset volume kind.
    EXPECT_TRUE(DETAIL::parsePath(u"D:x.y", FilePath::eKind_Volume, false, parts));
    EXPECT_EQ(parts.kind, FilePath::eKind_Volume);
    EXPECT_FALSE(DETAIL::parsePath(u"D:\\", FilePath::eKind_File, true, parts)); // no name
}

TEST_F(FilePathTest, SettersRebuildThePathAndAdjustTheKind)
{
    FilePath path(u"C:\\dir\\song.wav");
    path.updateFileType();
    const FileType* wav = path.getFileType();

    // With false the new text replaces only the name and the extension stays; with true the text
    // brings its own extension.
    path.setFileName(u"other", false);
    EXPECT_EQ(path.getFullPath(), u"C:\\dir\\other.wav");
    EXPECT_EQ(path.getFileType(), wav); // a file keeps its type
    path.setFileName(u"plain.txt", true);
    EXPECT_EQ(path.getFullPath(), u"C:\\dir\\plain.txt");

    // The extension is taken with or without its leading dot.
    path.setExtension(u"aif", false);
    EXPECT_EQ(path.getFullPath(), u"C:\\dir\\plain.aif");
    path.setExtension(u".mid", true);
    EXPECT_EQ(path.getFullPath(), u"C:\\dir\\plain.mid");

    // With false the old drive stays, slashes become backslashes and a trailing separator is
    // added; with true the drive in the text replaces the old one.
    path.setDirectory(u"/other/place", false);
    EXPECT_EQ(path.getFullPath(), u"C:\\other\\place\\plain.mid");
    path.setDirectory(u"D:\\x\\", true);
    EXPECT_EQ(path.getFullPath(), u"D:\\x\\plain.mid");
    EXPECT_EQ(path.getKind(), FilePath::eKind_File);

    path.setDrive(u"E:");
    EXPECT_EQ(path.getFullPath(), u"E:\\x\\plain.mid");

    // An empty path grows kind by kind: a drive makes a volume, a directory makes a directory and
    // a file name makes a file.
    FilePath volume;
    volume.setDrive(u"F:");
    EXPECT_EQ(volume.getKind(), FilePath::eKind_Volume);
    volume.setDirectory(u"\\music", false);
    EXPECT_EQ(volume.getKind(), FilePath::eKind_Directory);
    EXPECT_EQ(volume.getFullPath(), u"F:\\music\\");
    volume.setFileName(u"a.wav", true);
    EXPECT_EQ(volume.getKind(), FilePath::eKind_File);
    EXPECT_EQ(volume.getFileType(), nullptr); // the directory type is dropped
}

TEST_F(FilePathTest, CopiesAreDeepAndClearEmptiesEverything)
{
    FilePath shortcut(u"C:\\links\\to.lnk");
    FilePath target(u"C:\\data\\file.wav");
    // The nested path is something copies must duplicate rather than share.
    target.setNestedPath(shortcut);
    FilePath copy(target);
    ASSERT_NE(copy.getNestedPath(), nullptr);
    // Different pointers holding the same text show that the copy got its own nested path.
    EXPECT_NE(copy.getNestedPath(), target.getNestedPath());
    EXPECT_EQ(copy.getNestedPath()->getFullPath(), u"C:\\links\\to.lnk");

    FilePath assigned;
    assigned = target;
    // Clearing the source after assignment shows that the assigned copy holds its own nested path.
    target.clear();
    EXPECT_EQ(target.getKind(), FilePath::eKind_None);
    EXPECT_TRUE(target.getFullPath().empty());
    EXPECT_EQ(target.getNestedPath(), nullptr);
    ASSERT_NE(assigned.getNestedPath(), nullptr);
    EXPECT_EQ(assigned.getFullPath(), u"C:\\data\\file.wav");
}

TEST_F(FilePathTest, LongPathsAreSplitWhole)
{
    String directory = u"C:";
    // 2000 levels of six characters each give a directory of 12,002 characters, far past the
    // classic 260-character Windows limit, and none of it may be cut.
    for (int i = 0; i < 2000; ++i)
        directory += u"\\level";
    const String text = directory + u"\\name.wav";
    FilePath path(text);
    EXPECT_EQ(path.getFullPath(), text);
    // With true the directory includes the drive and the file name includes its extension.
    EXPECT_EQ(path.getDirectory(true), directory + u"\\");
    EXPECT_EQ(path.getFileName(true), u"name.wav");
}
} // namespace
