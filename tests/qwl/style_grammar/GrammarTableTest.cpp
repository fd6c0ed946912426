// The grammar and the parser over one table of texts: each row gives the rules the parse yields
// (selectors, template arguments, direct-child flags, states, attributes, values with their kind
// and unit, rule lines) and the exact texts sent to the message channel.
#include "StyleDump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using QXTest::dumpRule;
using QXTest::dumpRules;
using QXTest::MessageRecorder;

namespace
{
// One case of the table: a label, the sheet text, the expected dumped rules and the exact
// messages, both in order, and what parseBuffer should return.
struct tRow
{
    // Label for reports and, through rowName, part of the test's name.
    const char* what;
    std::string text;
    // Each dump is L with the rule's line, then the selectors, then the declarations in braces;
    // the line is given only to the first rule that starts on a line, so in A{x:1} B{y:2} B gets
    // L0. A value is a kind letter with its value, then a slash and a number: the rows show 1 for
    // px, 2 for %, 3 for booleans, 4 for url texts, 5 for words, 6 for colours and 0 for plain
    // numbers.
    std::vector<std::string> rules;
    std::vector<std::string> messages;
    // False only in the rows whose buffer begins with a UTF-16 or UTF-32 mark; every other text
    // returns true, errors or not.
    bool result = true;
};

std::string err(int line, const std::string& message)
{
    const std::string n = std::to_string(line);
    return "Stylesheet error: :" + n + " - PARSER ERROR at line " + n + ": " + message;
}

// The parser's wording when a token is missing; item is what it wanted next.
std::string expecting(int line, const std::string& item)
{
    return err(line, "Expecting " + item);
}

const std::string kUnsupported = "Stylesheet error: :0 - Unsupported buffer encoding";
// Wanted after a selector that did not end well, as with a space before a state or an id before a
// class.
const std::string kNoBrace = "selector relation operator or {";
// Wanted after a declaration's value, as after the first of two numbers or when the text ends
// inside a block.
const std::string kNoClose = "} or ;";
// Wanted at top level where a stray closing brace or other text stands.
const std::string kNoStatement = "statement, whitespace or eoi";

// Builds a text from raw bytes; needed because some rows hold a 0 byte, which would end a string
// literal read as a C string.
std::string bytes(std::initializer_list<unsigned char> list)
{
    return std::string(list.begin(), list.end());
}

// Rows are grouped by topic. Colours dump as 8 hex digits with alpha first: rgb(1, 2, 3) gives
// FF010203; rgba(16, 35, 49, 230) gives E6102331, with 230 (E6) in front; rgb(257, 2, 3) keeps
// only 257's low byte, 01; a # colour always gets FF as its top byte, so #abc gives FF000ABC. A
// failed value often leaves i0/0 while its rule is kept.
const std::vector<tRow> kRows = {
    // Statements, blocks and lines.
    {"empty text", "", {}, {}},
    {"only white space and comments", " \t\n// c\n/* d\n*/\n", {}, {}},
    {"missing colon", "a{b}", {"L1 a {b=i0/0}"}, {expecting(1, ":")}},
    {"empty block is dropped", "A{}", {}, {}},
    {"block of white space is dropped", "A{ \n }", {}, {}},
    {"trailing semicolon", "A{x:1;}", {"L1 A {x=i1/0}"}, {}},
    {"spaced declarations", "A { x : 1 ; y:2 ; }", {"L1 A {x=i1/0; y=i2/0}"}, {}},
    {"two selectors, one rule", "A, B{x:1}", {"L1 A , B {x=i1/0}"}, {}},
    {"selectors over lines", "A,\nB\n{x:1}", {"L1 A , B {x=i1/0}"}, {}},
    {"rule lines", "A{x:1}\nB{y:2}", {"L1 A {x=i1/0}", "L2 B {y=i2/0}"}, {}},
    {"second rule on the same line carries 0",
     "A{x:1} B{y:2}",
     {"L1 A {x=i1/0}", "L0 B {y=i2/0}"},
     {}},
    {"line ends CR LF, CR and LF",
     "A{x:1}\r\nB{y:1}\rC{z:1}\nD{w:1}",
     {"L1 A {x=i1/0}", "L2 B {y=i1/0}", "L3 C {z=i1/0}", "L4 D {w=i1/0}"},
     {}},
    {"comments count their lines", "// c\n/* a\nb */ A{x:1}", {"L3 A {x=i1/0}"}, {}},
    {"a comment closed after stars", "/* a **\r\n**/A{x:1}", {"L2 A {x=i1/0}"}, {}},
    // The white space after the rule takes the line end, then tries the comment; the next white
    // space tries it again at the comment: both count its two lines.
    {"an unclosed comment's lines count each time white space tries it",
     "A{x:1}\n/* a\nb\n",
     {"L1 A {x=i1/0}"},
     {expecting(6, kNoStatement)}},
    {"lines inside a block",
     "A\n{\nx:1;\n\ny:2;\n}\nB{z:3}",
     {"L1 A {x=i1/0; y=i2/0}", "L7 B {z=i3/0}"},
     {}},

    // Selectors.
    {"default sheet's descendant rule",
     "Button#AboutPanel[isSmall=false] Bar#AboutBar { image: url(\"about.png\"); }",
     {"L1 Button#AboutPanel[isSmall=false] Bar#AboutBar {image=s'about.png'/4}"},
     {}},
    {"template argument and direct child",
     "PopupMenu.ControlPanelDropdown Vector<Button>::Bar#widgets{x:1}",
     {"L1 PopupMenu.ControlPanelDropdown Vector<Button> :: Bar#widgets {x=i1/0}"},
     {}},
    {"direct child with spaces", "A :: B{x:1}", {"L1 A :: B {x=i1/0}"}, {}},
    {"blanks, comments and line ends around relations",
     "A /* c */ B\t//x\n:: C\r\n D{x:1}",
     {"L1 A B :: C D {x=i1/0}"},
     {}},
    {"a chain after a longer one takes nothing of it",
     "V<W>.c#i[a=x]:over::B[b=y] C D{x:1}\nE F{y:1}\nG{z:1}",
     {"L1 V<W>.c#i[a=x] :: B[b=y] C D {x=i1/0}", "L2 E F {y=i1/0}", "L3 G {z=i1/0}"},
     {}},
    {"template argument with spaces", "Vector< Button >{x:1}", {"L1 Vector<Button> {x=i1/0}"}, {}},
    {"negated state",
     "Label.ControlPanelLabel:!enabled{x:1}",
     {"L1 Label.ControlPanelLabel:!enabled {x=i1/0}"},
     {}},
    {"states in order, later mention wins, unknown ignored",
     "A:over:down:!over:hover:dormant{x:1}",
     {"L1 A:down:!over:dormant {x=i1/0}"},
     {}},
    {"id with any type", "*#DesignWidget{x:1}", {"L1 *#DesignWidget {x=i1/0}"}, {}},
    {"class may be empty or begin with a digit",
     "A.{x:1} B.9-a{y:1}",
     {"L1 A {x=i1/0}", "L0 B.9-a {y=i1/0}"},
     {}},
    {"states of ancestors are ignored", "A:over B{x:1}", {"L1 A B {x=i1/0}"}, {}},
    {"attribute operators",
     "A[a=x][b^=y][c$=z][d*=w][e!=v]{x:1}",
     {"L1 A[a=x][b^=y][c$=z][d*=w][e!=v] {x=i1/0}"},
     {}},
    {"two tests of one attribute", "A[a^=x][a$=y]{x:1}", {"L1 A[a^=x][a$=y] {x=i1/0}"}, {}},
    {"white space inside brackets", "A[ height=H0 ]{x:1}", {"L1 A[height=H0] {x=i1/0}"}, {}},
    {"white space around the operator",
     "A[height = H0]{x:1}",
     {"L1 A {x=i1/0}"},
     {expecting(1, "unnamed-rule")}},
    {"attribute without operator",
     "A[height]{x:1}",
     {"L1 A {x=i1/0}"},
     {expecting(1, "unnamed-rule")}},
    {"attribute value beginning with a digit",
     "A[h=0]{x:1}",
     {"L1 A {x=i1/0}"},
     {expecting(1, "Identifier")}},
    {"attribute without name",
     "A[=x]{x:1}",
     {"L1 A {x=i1/0}"},
     {expecting(1, "attribute declaration")}},
    {"attribute without closing bracket",
     "A[h=x{x:1}",
     {},
     {expecting(1, "]"), expecting(1, kNoBrace)}},
    {"state after a space", "Button :over{x:1}", {}, {expecting(1, kNoBrace)}},
    {"state without name",
     "A:{x:1}\nB{y:1}",
     {},
     {expecting(1, "unnamed-rule"), expecting(2, kNoBrace)}},
    {"empty template argument",
     "Vector<>{x:1}",
     {},
     {expecting(1, "Identifier"), expecting(1, kNoBrace)}},
    {"unclosed template argument",
     "Vector<B{x:1}",
     {},
     {expecting(1, ">"), expecting(1, kNoBrace)}},
    {"id before class", "A#i.c{x:1}", {}, {expecting(1, kNoBrace)}},
    {"a failed selector line keeps the selectors before it",
     "A, B<>\n{x:1}",
     {"L1 A {x=i1/0}"},
     {expecting(1, "Identifier")}},
    {"a failed simple selector leaves nothing to the next one",
     "A.c B.d:\n, C{x:1}",
     {"L1 A.c , C {x=i1/0}"},
     {expecting(1, "unnamed-rule")}},

    // Values.
    {"integer with px", "A{margin: 10px;}", {"L1 A {margin=i10/1}"}, {}},
    {"float with px", "A{margin: 1.5px;}", {"L1 A {margin=f1.5/1}"}, {}},
    {"negative integer", "A{outer-margin-top: -1px;}", {"L1 A {outer-margin-top=i-1/1}"}, {}},
    {"integer with percent after a space", "A{w: 10 %}", {"L1 A {w=i10/2}"}, {}},
    {"two numbers", "A{margin: 1 2;}", {}, {expecting(1, kNoClose)}},
    {"integer before the closing brace", "A{fixed: 6px}", {"L1 A {fixed=i6/1}"}, {}},
    {"comment between value and semicolon", "A{x:1 /* c */;}", {"L1 A {x=i1/0}"}, {}},
    {"exponent makes a float", "A{x: 1e3}", {"L1 A {x=f1000/0}"}, {}},
    {"values by their first character",
     "A{a:+3; b:.5; c:nan; d:Inf; e:none; f:tf; g:u_1; h:r}",
     {"L1 A {a=i3/0; b=f0.5/0; c=fnan/0; d=finf/0; e=s'none'/5; f=s'tf'/5; g=s'u_1'/5; "
      "h=s'r'/5}"},
     {}},
    {"the word no", "A{background-color:no;}", {"L1 A {background-color=s'no'/5}"}, {}},
    {"booleans",
     "A{picture-includes-margin:true; b:false}",
     {"L1 A {picture-includes-margin=btrue/3; b=bfalse/3}"},
     {}},
    {"capital TRUE is a word", "A{x:TRUE}", {"L1 A {x=s'TRUE'/5}"}, {}},
    {"words", "A{a:top; b:center; c:bold}", {"L1 A {a=s'top'/5; b=s'center'/5; c=s'bold'/5}"}, {}},
    {"url with apostrophes", "A{i:url('x.png')}", {"L1 A {i=s'x.png'/4}"}, {}},
    {"url in capitals with spaces", "A{i:URL ( \"x\" )}", {"L1 A {i=s'x'/4}"}, {}},
    {"comment marks inside a quoted text",
     "A{i:url(\"a/*b*/c//d\")}",
     {"L1 A {i=s'a/*b*/c//d'/4}"},
     {}},
    {"quoted text over a line end", "A{i:url(\"ab\nc\")}", {"L1 A {i=i0/0}"}, {expecting(1, "\"")}},
    {"url without parenthesis", "A{i:url x}", {"L1 A {i=i0/0}"}, {expecting(1, "(")}},
    {"url without quotes", "A{i:url(x)}", {"L1 A {i=i0/0}"}, {expecting(1, "string")}},
    {"url without closing parenthesis", "A{i:url(\"x\"}", {"L1 A {i=i0/0}"}, {expecting(1, ")")}},
    {"word beginning with url", "A{i:urls}", {"L1 A {i=i0/0}"}, {expecting(1, "(")}},
    {"rgb", "A{c:rgb(1, 2, 3)}", {"L1 A {c=uFF010203/6}"}, {}},
    {"rgb with a space and in capitals",
     "A{c:rgb (255,255,255); d:RGB(255,255,255)}",
     {"L1 A {c=uFFFFFFFF/6; d=uFFFFFFFF/6}"},
     {}},
    {"rgba", "A{c:rgba( 16, 35, 49, 230 )}", {"L1 A {c=uE6102331/6}"}, {}},
    {"rgb keeps the low bytes", "A{c:rgb(257, 2, 3)}", {"L1 A {c=uFF010203/6}"}, {}},
    {"rgb with two numbers",
     "A{c:rgb(1,2)}",
     {"L1 A {c=u00000000/6}"},
     {err(1, "invalid color declaration")}},
    {"rgba with three numbers",
     "A{c:rgba(1,2,3)}",
     {"L1 A {c=u00000000/6}"},
     {err(1, "invalid color declaration")}},
    {"rgb without numbers", "A{c:rgb()}", {"L1 A {c=i0/0}"}, {expecting(1, "unnamed-rule")}},
    {"rgb without parenthesis", "A{c:rgb 1}", {"L1 A {c=i0/0}"}, {expecting(1, "(")}},
    {"rgb without closing parenthesis", "A{c:rgb(1,2,3}", {"L1 A {c=i0/0}"}, {expecting(1, ")")}},
    {"hexadecimal colours",
     "A{a:#123456; b:#80123456; c:#abc}",
     {"L1 A {a=uFF123456/6; b=uFF123456/6; c=uFF000ABC/6}"},
     {}},
    {"hexadecimal colour without digits",
     "A{c:#}",
     {"L1 A {c=i0/0}"},
     {expecting(1, "unsigned-integer")}},
    {"missing value", "A{x:}", {"L1 A {x=i0/0}"}, {expecting(1, "sequence")}},
    {"a failed declaration skips to the closing brace",
     "A{x:1; y; z:3}",
     {"L1 A {x=i1/0; y=i0/0}"},
     {expecting(1, ":")}},
    {"missing closing brace", "A{x:1", {}, {expecting(1, kNoClose)}},
    {"declaration cut at the end of the text",
     "A{a",
     {},
     {expecting(1, ":"), expecting(1, kNoClose)}},
    {"a failed rule does not join the next",
     "A{x:1 2}\nB{y:2}",
     {"L2 B {y=i2/0}"},
     {expecting(1, kNoClose)}},

    // Constants.
    {"constant", "@define $c 5px;\nA{x:$c}", {"L2 A {x=i5/1}"}, {}},
    {"constant colour and word",
     "@define $c rgb(1,2,3);\n@define $w bold ;\nA{x:$c; y:$w}",
     {"L3 A {x=uFF010203/6; y=s'bold'/5}"},
     {}},
    {"constant defined twice",
     "@define $c 1;\n@define $c 2;\nA{x:$c}",
     {"L3 A {x=i1/0}"},
     {err(2, "constant already defined")}},
    {"constant used before its definition",
     "A{x:$u}\n@define $u 1;",
     {"L1 A {x=i0/0}"},
     {err(1, "use of undefined constant u")}},
    {"define without name",
     "@define x;\nA{y:1}",
     {"L2 A {y=i1/0}"},
     {expecting(1, "unnamed-rule")}},
    {"define without space", "@define$c 1;", {}, {expecting(1, "WS")}},
    {"define without value", "@define $c ;", {}, {expecting(1, "Property")}},
    {"define without value space", "@define $c;", {}, {expecting(1, "WS")}},
    {"define with a bare dollar", "@define $ 1;", {}, {expecting(1, "Identifier")}},
    {"define without semicolon", "@define $c 1", {}, {expecting(1, ";")}},
    {"constant use with a bare dollar", "A{x:$}", {"L1 A {x=i0/0}"}, {expecting(1, "Identifier")}},
    {"import without url", "@import x;", {}, {expecting(1, "URL")}},
    {"import without space", "@import;", {}, {expecting(1, "WS")}},

    // The sheet.
    {"stray closing brace",
     "A{x:1}\n}\nB{y:2}",
     {"L1 A {x=i1/0}", "L3 B {y=i2/0}"},
     {expecting(2, kNoStatement)}},

    // Errors one after another: each is reported with its line, and parsing resumes as it does
    // for a single one.
    {"stray brace first in the text", "}\nA{x:1}", {"L2 A {x=i1/0}"}, {expecting(1, kNoStatement)}},
    {"stray text is skipped to the end of its line",
     "}}} A{x:1}\nB{y:1}",
     {"L2 B {y=i1/0}"},
     {expecting(1, kNoStatement)}},
    {"stray brace at the end of the text",
     "A{x:1}}",
     {"L1 A {x=i1/0}"},
     {expecting(1, kNoStatement)}},
    {"the skip over stray text passes comments and counts their lines",
     "}/* a\nb */ A{x:1}\nB{y:1}",
     {"L3 B {y=i1/0}"},
     {expecting(1, kNoStatement)}},
    // The skip ends at a line feed only, and counts no lone CR.
    {"stray braces line after line",
     "}\n}\r\n}\rA{x:1}\nB{y:1}",
     {"L4 B {y=i1/0}"},
     {expecting(1, kNoStatement), expecting(2, kNoStatement), expecting(3, kNoStatement)}},
    {"declarations without colon rule after rule",
     "A{x}B{y}\nC{z}",
     {"L1 A {x=i0/0}", "L0 B {y=i0/0}", "L2 C {z=i0/0}"},
     {expecting(1, ":"), expecting(1, ":"), expecting(2, ":")}},
    {"a missing colon is reported after the line ends before it",
     "A{x\n\n}\nB{y:1}",
     {"L1 A {x=i0/0}", "L4 B {y=i1/0}"},
     {expecting(3, ":")}},
    {"a missing colon before CR LF",
     "A{x\r\n}\r\nB{y:1}",
     {"L1 A {x=i0/0}", "L3 B {y=i1/0}"},
     {expecting(2, ":")}},
    {"the skip after a missing colon passes a brace in a comment",
     "A{x /* } */ }",
     {"L1 A {x=i0/0}"},
     {expecting(1, ":")}},
    {"a missing colon and a stray brace",
     "A{x}}\nB{y:1}",
     {"L1 A {x=i0/0}", "L2 B {y=i1/0}"},
     {expecting(1, ":"), expecting(1, kNoStatement)}},
    {"a missing value drops the declarations after it",
     "A{x: ;y:2}",
     {"L1 A {x=i0/0}"},
     {expecting(1, "sequence")}},
    {"a missing value is reported after the line ends before it",
     "A{x:\n}",
     {"L1 A {x=i0/0}"},
     {expecting(2, "sequence")}},
    {"a sign without a number is no value",
     "A{x:-}",
     {"L1 A {x=i0/0}"},
     {expecting(1, "sequence")}},
    {"a missing opening brace drops the rule up to the next closing one",
     "A;\nB{x:1}\nC{y:1}",
     {"L3 C {y=i1/0}"},
     {expecting(1, kNoBrace)}},
    {"a rule after a failed one on the same line keeps the failed rule's line",
     "A{x:1 2} B{y:2}",
     {"L1 B {y=i2/0}"},
     {expecting(1, kNoClose)}},
    {"a failed rule over two lines and the rules after it",
     "A B\n{x:1 2}C{y:1}\nD{z:1}",
     {"L1 C {y=i1/0}", "L3 D {z=i1/0}"},
     {expecting(2, kNoClose)}},
    {"a failed rule, then a stray brace",
     "A{x:1 2}\n}\nB{y:2}",
     {"L3 B {y=i2/0}"},
     {expecting(1, kNoClose), expecting(2, kNoStatement)}},

    // Byte-order marks.
    {"UTF-8 mark", bytes({0xEF, 0xBB, 0xBF}) + "A{x:1}", {"L1 A {x=i1/0}"}, {}},
    {"three bytes of a UTF-8 mark are text",
     bytes({0xEF, 0xBB, 0xBF}),
     {},
     {expecting(1, kNoStatement)}},
    {"UTF-16 big-endian", bytes({0xFE, 0xFF, 0, 'A'}), {}, {kUnsupported}, false},
    {"UTF-16 little-endian", bytes({0xFF, 0xFE, 'A', 0}), {}, {kUnsupported}, false},
    {"UTF-32 big-endian", bytes({0, 0, 0xFE, 0xFF}), {}, {kUnsupported}, false},
    {"UTF-32 little-endian", bytes({0xFF, 0xFE, 0, 0}), {}, {kUnsupported}, false},
    {"a short buffer has no mark", bytes({0xFF, 0xFE, 'A'}), {}, {expecting(1, kNoStatement)}},
};

// Runs once for each row of kRows.
class GrammarTableTest : public testing::TestWithParam<tRow>
{
};

TEST_P(GrammarTableTest, TextGivesRulesAndMessages)
{
    const tRow& row = GetParam();
    MessageRecorder recorder;
    // A fresh parser and recorder for each row, since the cap on kept errors counts across all
    // parses of one parser.
    QX::QWL::StyleParser2 parser;
    const std::vector<char> buffer(row.text.begin(), row.text.end());
    // The encoding is detected before parsing; the rows with UTF-16 or UTF-32 marks expect
    // kUnsupported and a false result.
    parser.detectEncoding(buffer);
    // The name t.txt does not show in the expected messages, which err builds with an empty name.
    EXPECT_EQ(parser.parseBuffer(buffer, "t.txt"), row.result);
    EXPECT_EQ(dumpRules(parser.getRules()), row.rules);
    EXPECT_EQ(recorder.messages(), row.messages);
}

// gtest test names may hold only letters, digits and underscores, so every other character becomes
// an underscore; the row index in front keeps names apart, so row 0 is named 0_empty_text.
std::string rowName(const testing::TestParamInfo<tRow>& info)
{
    std::string name;
    for (const char* c = info.param.what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return std::to_string(info.index) + "_" + name;
}

// One test for each row, named by rowName.
INSTANTIATE_TEST_SUITE_P(Rows, GrammarTableTest, testing::ValuesIn(kRows), rowName);

// Sheets of many errors, one a line: the parser keeps and sends on the first kMaxKeptErrors as
// they come, counts the rest, and tells their number in one message when the parse ends; the
// rules come out all the same.
struct tManyErrorsRow
{
    const char* what;
    // Repeated to build the sheet, so each error falls on its own line.
    std::string line;    // one line of the sheet, with its line end
    std::string message; // the error each line gives
    // Rules each line still yields: 1 where a failed declaration or value leaves its rule in
    // place, 0 where the whole line is dropped.
    std::size_t rulesPerLine;
};

// Each row takes a different error path, so the cap is shown to hold for every kind of error
// listed, not for one.
const std::vector<tManyErrorsRow> kManyErrorsRows = {
    {"stray braces", "}\n", "Expecting " + kNoStatement, 0},
    {"declarations without colon", "A{x}\n", "Expecting :", 1},
    {"declarations without value", "A{x:}\n", "Expecting sequence", 1},
    {"rules without closing brace", "A{x:1 2}\n", "Expecting " + kNoClose, 0},
    {"attribute tests without name", "A[=x]{x:1}\n", "Expecting attribute declaration", 1},
    {"undefined constants", "A{x:$u}\n", "use of undefined constant u", 1},
    {"colours of two numbers", "A{c:rgb(1,2)}\n", "invalid color declaration", 1},
};

std::string summary(std::size_t leftOut)
{
    return "Stylesheet error: :0 - further errors not shown: " + std::to_string(leftOut);
}

class ManyErrorsTest : public testing::TestWithParam<tManyErrorsRow>
{
};

TEST_P(ManyErrorsTest, TheFirstErrorsAreKeptAndTheRestCounted)
{
    constexpr std::size_t kKept = QX::QWL::StyleParser2::kMaxKeptErrors;
    const tManyErrorsRow& row = GetParam();
    // Just under, at and just over the cap, and far beyond it: with kKept + 1 lines the expected
    // list is kKept messages and then summary(1); with 3 * kKept + 7 it ends in summary(2 * kKept
    // + 7).
    for (const std::size_t lines : {kKept - 1, kKept, kKept + 1, 3 * kKept + 7})
    {
        SCOPED_TRACE(lines);
        std::string text;
        for (std::size_t i = 0; i < lines; ++i)
            text += row.line;
        // A good rule after the errors shows that parsing goes on past them; it stands on line
        // lines + 1.
        text += "Z{z:1}";
        std::vector<std::string> expected;
        for (std::size_t i = 1; i <= std::min(lines, kKept); ++i)
            expected.push_back(err(static_cast<int>(i), row.message));
        if (lines > kKept)
            expected.push_back(summary(lines - kKept));

        MessageRecorder recorder;
        QX::QWL::StyleParser2 parser;
        // The result stays true however many errors there are.
        EXPECT_TRUE(parser.parseBuffer({text.begin(), text.end()}, "many.txt"));
        EXPECT_EQ(recorder.messages(), expected);
        // One entry in the error map, and its list is as long as the messages sent, summary
        // included.
        ASSERT_EQ(parser.getErrors().size(), 1u);
        EXPECT_EQ(parser.getErrors().begin()->second.size(), expected.size());
        // The cap does not touch the rules: lines times rulesPerLine, plus Z.
        ASSERT_EQ(parser.getRules().size(), lines * row.rulesPerLine + 1);
        EXPECT_EQ(dumpRule(parser.getRules().back()),
                  "L" + std::to_string(lines + 1) + " Z {z=i1/0}");
    }
}

// Named by label alone; the labels differ, so no index is needed.
INSTANTIATE_TEST_SUITE_P(Rows, ManyErrorsTest, testing::ValuesIn(kManyErrorsRows),
                         [](const testing::TestParamInfo<tManyErrorsRow>& info)
                         {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// The cap belongs to the parser, not to one parse: once a first parse has kept exactly kKept
// errors, every later error is only counted.
TEST(ManyErrorsTest, AParserThatKeptItsErrorsCountsThoseOfItsNextParse)
{
    constexpr std::size_t kKept = QX::QWL::StyleParser2::kMaxKeptErrors;
    QX::QWL::StyleParser2 parser;
    std::string text;
    for (std::size_t i = 0; i < kKept; ++i)
        text += "}\n";
    EXPECT_TRUE(parser.parseBuffer({text.begin(), text.end()}, "first.txt"));

    MessageRecorder recorder;
    // Two errors: a stray brace, then a declaration without a colon.
    const std::string next = "}\nA{x}\n";
    EXPECT_TRUE(parser.parseBuffer({next.begin(), next.end()}, "next.txt"));
    // Neither error is sent on its own; the end of this parse reports summary(2).
    EXPECT_EQ(recorder.messages(), (std::vector<std::string>{summary(2)}));
    // The kKept errors kept earlier plus one entry for this parse's summary.
    EXPECT_EQ(parser.getErrors().begin()->second.size(), kKept + 1);
    // processString counts against the same cap: its single error gives summary(1).
    EXPECT_TRUE(parser.processString("A{x}"));
    EXPECT_EQ(recorder.messages(), (std::vector<std::string>{summary(2), summary(1)}));
}

TEST(GrammarSourceTest, SelectorsCarryTheBufferNameAndRuleLine)
{
    QX::QWL::StyleParser2 parser;
    const std::string text = "\nA, B{x:1}";
    ASSERT_TRUE(parser.parseBuffer({text.begin(), text.end()}, "DefaultStyles.txt"));
    ASSERT_EQ(parser.getRules().size(), 1u);
    for (const auto& selector : parser.getRules()[0].selectors)
    {
        EXPECT_EQ(selector.sourceFile.get(), "DefaultStyles.txt");
        EXPECT_EQ(selector.line, 2u);
    }
}

TEST(GrammarSourceTest, TheBuiltInTextIsNamedAfterProcessStringAndErrorsHaveNoPath)
{
    MessageRecorder recorder;
    QX::QWL::StyleParser2 parser;
    // processString parses text given in memory; the second rule lacks a colon.
    ASSERT_TRUE(parser.processString("A{x:1}\nB{y}"));
    ASSERT_EQ(parser.getRules().size(), 2u);
    // Its rules name a fixed source for the text.
    EXPECT_EQ(parser.getRules()[0].selectors[0].sourceFile.get(), "(StyleParser2::processString)");
    EXPECT_EQ(recorder.messages(), (std::vector<std::string>{expecting(2, ":")}));
    ASSERT_EQ(parser.getErrors().size(), 1u);
    // Its errors are filed under an empty name.
    EXPECT_TRUE(parser.getErrors().begin()->first.empty());
}
} // namespace
