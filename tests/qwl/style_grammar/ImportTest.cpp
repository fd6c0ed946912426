// Imports: through the toolkit's linked style-sheet resources (constants across an import,
// a sheet importing itself, a sheet imported twice, a failed import tried again, errors named
// after the imported sheet, the limits of a load's imports in depth and size) and, for a parser
// without a sheet, as files beside the importer or named by full paths (one file under many
// names is read once more and then refused).
#include "StyleDump.h"

#include "qx/qwl/Init.h"
#include "qx/qwl/ManagerContainer.h"
#include "qx/qwl/StyleSheet.h"

#include "win/Resources.h"
#include "win/Volumes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using QXTest::dumpRule;
using QXTest::dumpRules;
using QXTest::MessageRecorder;

namespace
{
class ImportTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The toolkit must be initialised before the sheet is built, because the sheet takes the
        // manager container's instance; a failed init stops the test here.
        ASSERT_TRUE(QX::QWL::init(QX::QWL::kVersion, 0x000F0001));
        m_sheet = std::make_unique<QX::QWL::StyleSheet>(QX::QWL::ManagerContainer::instance());
        // The parser keeps a raw pointer from m_sheet.get(), so the sheet must outlive it;
        // TearDown relies on this order.
        m_parser = std::make_unique<QX::QWL::StyleParser2>(m_sheet.get());
    }
    void TearDown() override
    {
        // Teardown runs in reverse of SetUp: the parser holding the sheet's pointer goes first,
        // then the sheet, then the toolkit. Last, the registered resources are dropped so no sheet
        // added in one test can be imported by the next.
        m_parser.reset();
        m_sheet.reset();
        QX::QWL::exit();
        qxwin::removeResources(nullptr);
    }

    static void addSheet(const char* name, const std::string& text)
    {
        // The size is passed explicitly, so the text needs no terminator. The name given here is
        // the one an @import url(...) must use to reach the text.
        qxwin::addResource(nullptr, "STYLESHEET", name, text.data(), text.size());
    }

    // Parses a text as the toolkit's active sheet would, with imports among its resources.
    bool parse(const std::string& text)
    {
        // detectEncoding has to run before parseBuffer so the buffer is read in the detected
        // encoding. The top sheet's own errors still carry an empty name, as the expected messages
        // in the error tests show.
        const std::vector<char> buffer(text.begin(), text.end());
        m_parser->detectEncoding(buffer);
        return m_parser->parseBuffer(buffer, "main.txt");
    }

    std::unique_ptr<QX::QWL::StyleSheet> m_sheet;
    std::unique_ptr<QX::QWL::StyleParser2> m_parser;
    // Collects the messages reported while the fixture lives. Tests compare its list against the
    // exact expected text, in order.
    MessageRecorder m_recorder;
};

TEST_F(ImportTest, ImportedRulesStandAtTheImportAndItsConstantsServeAfterIt)
{
    addSheet("base.txt", "@define $c 7px;\nB{y:1}");
    ASSERT_TRUE(parse("A{x:1}\n@import url(\"base.txt\");\nC{z:$c}"));
    EXPECT_EQ(dumpRules(m_parser->getRules()),
              (std::vector<std::string>{"L1 A {x=i1/0}", "L2 B {y=i1/0}", "L3 C {z=i7/1}"}));
    EXPECT_EQ(m_parser->getRules()[1].selectors[0].sourceFile.get(), "base.txt");
    EXPECT_TRUE(m_recorder.messages().empty());
}

TEST_F(ImportTest, AConstantOfTheImporterServesInTheImportedSheet)
{
    addSheet("uses.txt", "U{u:$k}");
    // The definition precedes the import, so the imported sheet resolves $k with the importer's
    // value.
    ASSERT_TRUE(parse("@define $k yes;\n@import url('uses.txt');"));
    EXPECT_EQ(dumpRules(m_parser->getRules()), (std::vector<std::string>{"L1 U {u=s'yes'/5}"}));
    EXPECT_TRUE(m_recorder.messages().empty());
}

TEST_F(ImportTest, ASheetImportingItselfIsReadOnceMoreAndThenRefused)
{
    addSheet("self.txt", "@import url(\"self.txt\");\nS{x:1}");
    // The top sheet here is self.txt itself, read as a stream. Its import reads it once more, and
    // the import inside that second reading is refused. The result is two S rules and one message.
    const std::shared_ptr<QX::GP::Stream> stream =
        QX::QWL::ManagerContainer::instance()->getResourceStream("self.txt", 1);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(m_parser->parseStream(*stream, "self.txt"));
    EXPECT_EQ(dumpRules(m_parser->getRules()),
              (std::vector<std::string>{"L2 S {x=i1/0}", "L2 S {x=i1/0}"}));
    EXPECT_EQ(m_recorder.messages(),
              (std::vector<std::string>{"Stylesheet error: self.txt:1 - PARSER ERROR at line 1: "
                                        "recursive import of stylesheet self.txt"}));
}

TEST_F(ImportTest, ASheetImportedTwiceInOneLoadIsReadOnce)
{
    addSheet("sub/b.txt", "B{y:1}");
    ASSERT_TRUE(parse("@import url(\"sub/b.txt\");\n@import url(\"sub\\b.txt\");"));
    EXPECT_EQ(dumpRules(m_parser->getRules()), (std::vector<std::string>{"L1 B {y=i1/0}"}));
    EXPECT_EQ(m_recorder.messages(),
              (std::vector<std::string>{"Stylesheet error: sub\\b.txt:2 - PARSER ERROR at line "
                                        "2: recursive import of stylesheet sub\\b.txt"}));
}

TEST_F(ImportTest, AFailedImportIsTriedAgainLater)
{
    // Each import of the missing name tries the resource again, producing two load messages, so a
    // failure is not remembered. The parse still returns true and keeps A.
    ASSERT_TRUE(parse("@import url(\"missing.txt\");\n@import url(\"missing.txt\");\nA{x:1}"));
    EXPECT_EQ(dumpRules(m_parser->getRules()), (std::vector<std::string>{"L3 A {x=i1/0}"}));
    const std::string missing =
        "QWL::ManagerContainer::getResourceStream - can't load linked resource missing.txt";
    EXPECT_EQ(m_recorder.messages(),
              (std::vector<std::string>{
                  missing,
                  "Stylesheet error: missing.txt:1 - PARSER ERROR at line 1: Failed to import "
                  "stylesheet missing.txt",
                  missing,
                  "Stylesheet error: missing.txt:2 - PARSER ERROR at line 2: Failed to import "
                  "stylesheet missing.txt"}));
}

TEST_F(ImportTest, ErrorsInsideAnImportedSheetNameIt)
{
    addSheet("bad.txt", "\nB{y}");
    ASSERT_TRUE(parse("@import url(\"bad.txt\");\nA{x}"));
    EXPECT_EQ(m_recorder.messages(),
              (std::vector<std::string>{
                  "Stylesheet error: bad.txt:2 - PARSER ERROR at line 2: Expecting :",
                  "Stylesheet error: :2 - PARSER ERROR at line 2: Expecting :"}));
}

TEST_F(ImportTest, TheErrorsOfALoadAndItsImportsAreKeptUpToOneLimit)
{
    constexpr std::size_t kKept = QX::QWL::StyleParser2::kMaxKeptErrors;
    std::string bad;
    // Each "}" line is one error, so bad.txt yields kKept-1 errors. The importer's A{x}, B{y} and
    // C{z} add 3 more, for kKept+2 in all. The first kKept are shown, and the summary counts 2
    // further errors.
    for (std::size_t i = 0; i < kKept - 1; ++i)
        bad += "}\n";
    addSheet("bad.txt", bad);
    ASSERT_TRUE(parse("@import url(\"bad.txt\");\nA{x}\nB{y}\nC{z}"));
    ASSERT_EQ(m_recorder.messages().size(), kKept + 1);
    EXPECT_EQ(m_recorder.messages()[kKept - 2],
              "Stylesheet error: bad.txt:" + std::to_string(kKept - 1) +
                  " - PARSER ERROR at line " + std::to_string(kKept - 1) +
                  ": Expecting statement, whitespace or eoi");
    EXPECT_EQ(m_recorder.messages()[kKept - 1],
              "Stylesheet error: :2 - PARSER ERROR at line 2: Expecting :");
    EXPECT_EQ(m_recorder.messages()[kKept], "Stylesheet error: :0 - further errors not shown: 2");
    EXPECT_EQ(dumpRules(m_parser->getRules()),
              (std::vector<std::string>{"L2 A {x=i0/0}", "L3 B {y=i0/0}", "L4 C {z=i0/0}"}));
}

TEST_F(ImportTest, AnImportedSheetInAnotherEncodingFailsTheImport)
{
    const char utf16[] = "\xFF\xFE"
                         "B\0{\0";
    // The literal starts with a UTF-16 little-endian byte-order mark. Subtracting 1 from sizeof
    // drops the literal's terminator, while the embedded NULs are kept.
    qxwin::addResource(nullptr, "STYLESHEET", "wide.txt", utf16, sizeof utf16 - 1);
    ASSERT_TRUE(parse("@import url(\"wide.txt\");\nA{x:1}"));
    EXPECT_EQ(dumpRules(m_parser->getRules()), (std::vector<std::string>{"L2 A {x=i1/0}"}));
    EXPECT_EQ(m_recorder.messages(),
              (std::vector<std::string>{"Stylesheet error: wide.txt:0 - Unsupported buffer "
                                        "encoding",
                                        "Stylesheet error: wide.txt:1 - PARSER ERROR at line 1: "
                                        "Failed to import stylesheet wide.txt"}));
}

// A chain of sheets, each importing the next: the imports nested deeper than the limit are
// refused where the limit is reached, however long the chain.
TEST_F(ImportTest, ImportsNestedBeyondTheLimitAreRefused)
{
    constexpr int kLimit = QX::QWL::StyleParser2::kMaxImportDepth;
    // One round stops exactly at the limit, so every sheet is read with no message. The other is
    // far longer, so reading stops at kLimit.
    for (const int length : {kLimit, 5000})
    {
        for (int i = 1; i <= length; ++i)
        {
            const std::string next = i < length
                                         ? "@import url(\"s" + std::to_string(i + 1) + ".txt\");\n"
                                         : std::string("\n");
            addSheet(("s" + std::to_string(i) + ".txt").c_str(),
                     next + "S" + std::to_string(i) + "{x:1}");
        }
        // A fresh parser and an empty recorder keep the first round's rules and messages out of
        // the second round.
        m_parser = std::make_unique<QX::QWL::StyleParser2>(m_sheet.get());
        m_recorder.clear();
        ASSERT_TRUE(parse("@import url(\"s1.txt\");\nA{x:1}"));
        // For example, with length 5000, read is kLimit, and the rules are kLimit sheets plus A.
        const int read = std::min(length, kLimit);
        ASSERT_EQ(m_parser->getRules().size(), static_cast<std::size_t>(read) + 1) << length;
        // Innermost first.
        EXPECT_EQ(dumpRule(m_parser->getRules()[0]), "L2 S" + std::to_string(read) + " {x=i1/0}");
        if (length == kLimit)
        {
            EXPECT_TRUE(m_recorder.messages().empty());
            continue;
        }
        const std::string refused = "s" + std::to_string(kLimit + 1) + ".txt";
        EXPECT_EQ(m_recorder.messages(),
                  (std::vector<std::string>{"Stylesheet error: " + refused +
                                            ":1 - PARSER ERROR at line 1: too deeply nested "
                                            "import of stylesheet " +
                                            refused}));
    }
}

// Sheets below the size limit, each imported once, still stop being read once one load has
// imported as much as all imports together may hold.
TEST_F(ImportTest, WhatOneLoadImportsIsBoundedAsAWhole)
{
    constexpr std::size_t kSheet = QX::QWL::StyleParser2::kMaxSheetSize;
    // Integer division: kFit is the number of full-size sheets that fit in the load's import
    // budget. One more sheet would pass the budget.
    constexpr std::size_t kFit = QX::QWL::StyleParser2::kMaxImportedSize / kSheet;
    std::string main;
    for (std::size_t i = 1; i <= kFit + 1; ++i)
    {
        std::string text = "B" + std::to_string(i) + "{x:1}";
        // Padding with spaces makes each sheet exactly kSheet bytes. That is the per-sheet limit,
        // which is still accepted when reached exactly.
        text.resize(kSheet, ' ');
        addSheet(("big" + std::to_string(i) + ".txt").c_str(), text);
        main += "@import url(\"big" + std::to_string(i) + ".txt\");\n";
    }
    addSheet("small.txt", "C{x:1}");
    // small.txt is expected to be refused too, after the big ones, even though it is only six
    // bytes.
    main += "@import url(\"small.txt\");\nA{x:1}";
    ASSERT_TRUE(parse(main));

    std::vector<std::string> rules;
    for (std::size_t i = 1; i <= kFit; ++i)
        rules.push_back("L1 B" + std::to_string(i) + " {x=i1/0}");
    // There are kFit+1 big imports and one small import before A, so A is on line kFit+3. With
    // kFit = 4, that is L7.
    rules.push_back("L" + std::to_string(kFit + 3) + " A {x=i1/0}");
    EXPECT_EQ(dumpRules(m_parser->getRules()), rules);
    const auto refused = [](const std::string& name, std::size_t line)
    {
        return std::vector<std::string>{
            "Stylesheet error: " + name + ":0 - Stylesheet imports too large: " + name +
                " would take the sheets imported in one load over " +
                std::to_string(QX::QWL::StyleParser2::kMaxImportedSize) + " bytes",
            "Stylesheet error: " + name + ":" + std::to_string(line) + " - PARSER ERROR at line " +
                std::to_string(line) + ": Failed to import stylesheet " + name};
    };
    std::vector<std::string> messages =
        refused("big" + std::to_string(kFit + 1) + ".txt", kFit + 1);
    const std::vector<std::string> small = refused("small.txt", kFit + 2);
    messages.insert(messages.end(), small.begin(), small.end());
    EXPECT_EQ(m_recorder.messages(), messages);
}

// Sheets read as files, for a parser without a sheet, in a folder seen as drive T.
class FileImportsTest : public testing::Test
{
protected:
    // Drive T maps to the temporary folder, so paths like "T:\self.txt" resolve to files written
    // by write().
    void SetUp() override { ASSERT_TRUE(qxwin::setDrive(u'T', m_folder.string())); }
    void TearDown() override
    {
        qxwin::removeDrive(u'T');
        std::filesystem::remove_all(m_folder);
    }

    void write(const char* name, const std::string& text)
    {
        std::filesystem::create_directories((m_folder / name).parent_path());
        // Binary mode writes the text byte for byte, with no newline translation, which keeps the
        // expected line numbers exact.
        std::ofstream(m_folder / name, std::ios::binary) << text;
    }

    // The process id in the folder name keeps concurrent test processes from sharing files.
    const std::filesystem::path m_folder =
        std::filesystem::temp_directory_path() / ("qwl-file-imports-" + std::to_string(::getpid()));
    MessageRecorder m_recorder;
    // Default-constructed without a sheet, this parser reads its imports as files.
    QX::QWL::StyleParser2 m_parser;
};

// However the imports write the name of one file, it is read once more and then refused: a
// sheet whose every line imports itself with one more "./" is read twice, not once per
// spelling and nesting.
TEST_F(FileImportsTest, ASheetImportingItselfUnderManySpellingsIsReadOnceMore)
{
    constexpr std::size_t kLines = 900;
    std::string text;
    for (std::size_t i = 1; i <= kLines; ++i)
    {
        std::string name;
        for (std::size_t j = 0; j < i; ++j)
            name += "./";
        text += "@import url(\"" + name + "self.txt\");\n";
    }
    write("self.txt", text + "S{x:1}");
    ASSERT_TRUE(m_parser.parseFile(QX::GP::FilePath(QX::GP::String(u"T:\\self.txt"))));

    // Each reading puts S after 900 import lines, so the rule is L901 both times.
    const std::string rule = "L" + std::to_string(kLines + 1) + " S {x=i1/0}";
    EXPECT_EQ(dumpRules(m_parser.getRules()), (std::vector<std::string>{rule, rule}));
    // Every import inside the second reading and all but the first of the outer one.
    const std::size_t refused = kLines + kLines - 1;
    const std::size_t kept = QX::QWL::StyleParser2::kMaxKeptErrors;
    ASSERT_EQ(m_recorder.messages().size(), kept + 1);
    // The first refusal comes from the first import of the second reading. The file field shows
    // the name with a backslash, while the message text keeps the name as it was written.
    EXPECT_EQ(m_recorder.messages()[0], "Stylesheet error: .\\self.txt:1 - PARSER ERROR at line 1: "
                                        "recursive import of stylesheet ./self.txt");
    EXPECT_EQ(m_recorder.messages()[kept],
              "Stylesheet error: T:\\self.txt:0 - further errors not shown: " +
                  std::to_string(refused - kept));
}

// Names of one file in other forms (a full path with "." and ".." or doubled separators, the
// drive in small letters) are that file; another file is read.
TEST_F(FileImportsTest, OneFileUnderOtherNamesIsImportedOnce)
{
    write("a.txt", "A{x:1}");
    write("sub/b.txt", "B{x:1}");
    // Only the two entries flagged true are expected to be read, which matches the two rules
    // below; every other spelling names a file already read.
    const std::vector<QXTest::tImportLine> imports = {
        {"a.txt", true},        {"./a.txt", false},          {"T:\\a.txt", false},
        {"t:/./a.txt", false},  {"T:\\\\a.txt", false},      {"T:\\sub\\..\\a.txt", false},
        {"T:/sub/b.txt", true}, {"T:\\sub\\.\\b.txt", false}};
    std::string main;
    for (const auto& entry : imports)
        main += "@import url(\"" + std::string(entry.name) + "\");\n";
    write("main.txt", main);
    ASSERT_TRUE(m_parser.parseFile(QX::GP::FilePath(QX::GP::String(u"T:\\main.txt"))));

    // Both rules are L1, the line inside their own files.
    EXPECT_EQ(dumpRules(m_parser.getRules()),
              (std::vector<std::string>{"L1 A {x=i1/0}", "L1 B {x=i1/0}"}));
    EXPECT_EQ(m_recorder.messages(), QXTest::recursiveImportMessages(imports));
}

TEST(FileImportTest, WithoutASheetAnImportIsReadBesideTheImporter)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qwl-import-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // other.txt is named without a folder and is expected to be found beside main.txt. The
    // constant it defines then serves A.
    std::ofstream(folder / "main.txt") << "@import url(\"other.txt\");\nA{x:$o}";
    std::ofstream(folder / "other.txt") << "@define $o 3;";
    ASSERT_TRUE(qxwin::setDrive(u'T', folder.string()));

    MessageRecorder recorder;
    QX::QWL::StyleParser2 parser;
    EXPECT_TRUE(parser.parseFile(QX::GP::FilePath(QX::GP::String(u"T:\\main.txt"))));
    EXPECT_EQ(dumpRules(parser.getRules()), (std::vector<std::string>{"L2 A {x=i3/0}"}));
    EXPECT_TRUE(recorder.messages().empty());
    // The source file is recorded as the bare name, without the drive.
    EXPECT_EQ(parser.getRules()[0].selectors[0].sourceFile.get(), "main.txt");

    // A file that does not exist makes parseFile return false.
    EXPECT_FALSE(parser.parseFile(QX::GP::FilePath(QX::GP::String(u"T:\\none.txt"))));
    qxwin::removeDrive(u'T');
    std::filesystem::remove_all(folder);
}
} // namespace
