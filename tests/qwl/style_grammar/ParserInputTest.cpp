// The parser's input: streams whose size or read fails, sheets above the size limit, and the
// fuzzing corpus replayed with fixed-seed mutations (every input ends, without sanitizer
// reports); and its output, the rules it hands over.
#include "StyleDump.h"

#include "qx/gp/MemoryStorage.h"
#include "qx/gp/Stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <type_traits>

using QXTest::dumpRules;

namespace
{
// A storage that tells a size but hands out fewer bytes than asked.
class ShortReadStorage : public QX::GP::MemoryStorage
{
public:
    int read(void* buffer, int size) override
    {
        // A request of more than one byte gets one byte fewer, so a whole-stream read always comes
        // back short.
        return QX::GP::MemoryStorage::read(buffer, size > 1 ? size - 1 : size);
    }
};

// A storage whose end cannot be found.
class NoSizeStorage : public QX::GP::MemoryStorage
{
public:
    void seek64(QX::GP::s64 offset, int whence) override
    {
        // Only seeks from the end fail, by putting the storage into its error state. All other
        // seeks behave as usual.
        if (whence == eWhence_End)
        {
            m_nState = eState_Error;
            return;
        }
        QX::GP::MemoryStorage::seek64(offset, whence);
    }
};

TEST(ParserInputTest, AStreamIsReadWholeAndParsed)
{
    const std::string text = "\xEF\xBB\xBF"
                             "A{x:1}";
    QX::GP::MemoryStorage storage;
    ASSERT_TRUE(storage.attachReadOnly(text.data(), static_cast<QX::GP::u32>(text.size())));
    QX::GP::Stream stream;
    stream.setStorage(&storage);
    QX::QWL::StyleParser2 parser;
    // No detectEncoding call precedes parseStream. The expected UTF-8 encoding and rule at L1 show
    // that the stream path detects the mark itself and skips it.
    EXPECT_TRUE(parser.parseStream(stream, "s.txt"));
    EXPECT_EQ(parser.getEncoding(), QX::QWL::StyleParser2::eEncoding_Utf8);
    EXPECT_EQ(dumpRules(parser.getRules()), (std::vector<std::string>{"L1 A {x=i1/0}"}));
}

TEST(ParserInputTest, AnEmptyStreamParsesToNoRules)
{
    QX::GP::MemoryStorage storage;
    ASSERT_TRUE(storage.create(0, 16, 0.0f));
    QX::GP::Stream stream;
    stream.setStorage(&storage);
    QX::QWL::StyleParser2 parser;
    // An empty stream is a successful parse with no rules.
    EXPECT_TRUE(parser.parseStream(stream, "s.txt"));
    EXPECT_TRUE(parser.getRules().empty());
}

TEST(ParserInputTest, AShortReadFailsWithoutParsing)
{
    const std::string text = "A{x:1}";
    ShortReadStorage storage;
    ASSERT_TRUE(storage.attachReadOnly(text.data(), static_cast<QX::GP::u32>(text.size())));
    QX::GP::Stream stream;
    stream.setStorage(&storage);
    QXTest::MessageRecorder recorder;
    QX::QWL::StyleParser2 parser;
    // The short read fails the parse without reporting any message.
    EXPECT_FALSE(parser.parseStream(stream, "s.txt"));
    EXPECT_TRUE(parser.getRules().empty());
    EXPECT_TRUE(recorder.messages().empty());
}

TEST(ParserInputTest, AStreamWithoutSizeOrStorageFails)
{
    const std::string text = "A{x:1}";
    NoSizeStorage storage;
    ASSERT_TRUE(storage.attachReadOnly(text.data(), static_cast<QX::GP::u32>(text.size())));
    QX::GP::Stream stream;
    stream.setStorage(&storage);
    QX::QWL::StyleParser2 parser;
    EXPECT_FALSE(parser.parseStream(stream, "s.txt"));
    QX::GP::Stream empty;
    // A stream with no storage attached fails in the same way.
    EXPECT_FALSE(parser.parseStream(empty, "s.txt"));
    EXPECT_TRUE(parser.getRules().empty());
}

TEST(ParserInputTest, ASheetAboveTheLimitIsRefusedWithAMessage)
{
    std::string text(QX::QWL::StyleParser2::kMaxSheetSize + 1, ' ');
    text.replace(0, 6, "A{x:1}");
    QX::GP::MemoryStorage storage;
    ASSERT_TRUE(storage.attachReadOnly(text.data(), static_cast<QX::GP::u32>(text.size())));
    QX::GP::Stream stream;
    stream.setStorage(&storage);
    QXTest::MessageRecorder recorder;
    QX::QWL::StyleParser2 parser;
    EXPECT_FALSE(parser.parseStream(stream, "s.txt"));
    EXPECT_TRUE(parser.getRules().empty());
    EXPECT_EQ(recorder.messages(),
              (std::vector<std::string>{"Stylesheet error: :0 - Stylesheet too large: s.txt holds "
                                        "more than " +
                                        std::to_string(QX::QWL::StyleParser2::kMaxSheetSize) +
                                        " bytes"}));

    recorder.clear();
    // Exactly kMaxSheetSize bytes are accepted. The same storage is reattached, so the stream
    // needs no change.
    text.resize(QX::QWL::StyleParser2::kMaxSheetSize);
    ASSERT_TRUE(storage.attachReadOnly(text.data(), static_cast<QX::GP::u32>(text.size())));
    EXPECT_TRUE(parser.parseStream(stream, "s.txt"));
    EXPECT_EQ(parser.getRules().size(), 1u);
    EXPECT_TRUE(recorder.messages().empty());
}

// The rules handed over keep their runs in the arrays they came with when moved; a copy would
// keep pointing into the arrays it was copied from, so none can be made.
TEST(ParserOutputTest, HandedOverRulesMoveWithTheirArraysAndAreNeverCopied)
{
    using tRules = QX::QWL::StyleParser2::tRules;
    EXPECT_FALSE(std::is_copy_constructible_v<tRules>);
    EXPECT_FALSE(std::is_copy_assignable_v<tRules>);

    QX::QWL::StyleParser2 parser;
    ASSERT_TRUE(parser.processString("A,B{x:1;y:2}\nC{z:3}"));
    tRules moved(parser.takeRules());
    tRules assigned;
    assigned = std::move(moved);
    // Every rule's selector and property ranges must lie inside the arrays of the object they were
    // moved into, which shows the ranges moved with their arrays.
    for (const QX::QWL::StyleParser2::tRule& rule : assigned.rules)
    {
        EXPECT_GE(rule.selectors.begin(), assigned.selectors.data());
        EXPECT_LE(rule.selectors.end(), assigned.selectors.data() + assigned.selectors.size());
        EXPECT_GE(rule.properties.begin(), assigned.properties.data());
        EXPECT_LE(rule.properties.end(), assigned.properties.data() + assigned.properties.size());
    }
    EXPECT_EQ(dumpRules(assigned.rules),
              (std::vector<std::string>{"L1 A , B {x=i1/0; y=i2/0}", "L2 C {z=i3/0}"}));
}

// The files are sorted so that the seeds, and with them the mutants drawn from the shared
// sequence, come in the same order on every run.
std::vector<std::string> corpus()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(QX_STYLE_CORPUS_DIR))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> inputs;
    for (const auto& file : files)
    {
        std::ifstream in(file, std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return inputs;
}

// True when the parse succeeded; encoding tells what mark the input began with.
bool parseInput(const std::string& input, int* encoding = nullptr)
{
    QX::QWL::StyleParser2 parser;
    const std::vector<char> buffer(input.begin(), input.end());
    parser.detectEncoding(buffer);
    if (encoding)
        *encoding = parser.getEncoding();
    return parser.parseBuffer(buffer, "fuzz.txt");
}

TEST(ParserCorpusTest, TheSeedsParseUnlessTheyAreInAnotherEncoding)
{
    const std::vector<std::string> inputs = corpus();
    ASSERT_GE(inputs.size(), 4u);
    int parsed = 0;
    for (const std::string& input : inputs)
    {
        int encoding = 0;
        const bool result = parseInput(input, &encoding);
        // The expected result is success exactly when the detected encoding compares no greater
        // than eEncoding_Utf8.
        EXPECT_EQ(result, encoding <= QX::QWL::StyleParser2::eEncoding_Utf8);
        parsed += result ? 1 : 0;
    }
    EXPECT_GE(parsed, 4);
}

TEST(ParserCorpusTest, MutatedSeedsEndWithoutFaults)
{
    // A fixed linear congruential sequence: the same mutants on every run.
    QX::GP::u32 state = 0x5EED1234u;
    const auto next = [&state]
    {
        state = state * 1664525u + 1013904223u;
        // Shifting drops the low 8 bits, whose values repeat over short periods in this
        // power-of-two modulus sequence.
        return state >> 8;
    };
    // Each use divides by sizeof pieces - 1, so the literal's terminating NUL is never picked.
    const char pieces[] = "{}[]():;,.#!$@/*\"'<>=^~\r\n \t0-_aZ%";
    for (const std::string& seed : corpus())
    {
        for (int mutant = 0; mutant < 200; ++mutant)
        {
            std::string input = seed;
            // Each mutant gets from 1 to 6 edits. The loop stops early if an erase or a resize
            // empties the input, which also avoids a remainder by zero.
            const int edits = 1 + static_cast<int>(next() % 6);
            for (int e = 0; e < edits && !input.empty(); ++e)
            {
                const std::size_t at = next() % input.size();
                switch (next() % 5)
                {
                case 0:
                    input[at] = pieces[next() % (sizeof pieces - 1)];
                    break;
                case 1:
                    input.erase(at, 1 + next() % 8);
                    break;
                case 2:
                    input.insert(at, 1, pieces[next() % (sizeof pieces - 1)]);
                    break;
                case 3:
                    input.resize(at);
                    break;
                default:
                    // An arbitrary byte, unlike the cases that insert or replace with one of the
                    // listed pieces.
                    input[at] = static_cast<char>(next());
                    break;
                }
            }
            // The result is ignored: the test passes if every parse returns.
            parseInput(input);
        }
    }
}
} // namespace
