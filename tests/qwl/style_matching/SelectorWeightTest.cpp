// Specificity of selectors and the order of styles that set one property: highest specificity
// first, and among equals the one written first (imported rules standing at their @import).
#include "StyleDump.h"
#include "TestWidget.h"

#include "qx/qwl/Init.h"
#include "qx/qwl/ManagerContainer.h"
#include "qx/qwl/StyleSheet.h"

#include "win/Resources.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
// This parses the same way as the matching tests but keeps only the selector; an empty rule list
// gives a default selector, so the row still reports.
QX::QWL::Selector parseSelector(const std::string& selector)
{
    QX::QWL::StyleParser2 parser;
    EXPECT_TRUE(parser.processString((selector + "{x:1}").c_str()));
    EXPECT_EQ(parser.getRules().size(), 1u) << selector;
    return parser.getRules().empty() ? QX::QWL::Selector() : parser.getRules()[0].selectors[0];
}

struct tWeightRow
{
    const char* selector;
    QX::GP::u32 specificity;
};

// Weights read from the rows: an id adds 0x1000000, a class 0x10000, a state 0x100 (negated ones
// too), each distinct attribute name 0x10 (three tests on two names give 0x21) and a named type 1,
// while * adds nothing. Ancestors add all but their states: "P.q#p[r=s] *#w" gives 1 + 0x10000 +
// 0x1000000 + 0x10 for P plus 0x1000000 for #w, which is 0x2010011, while "A:over B" gives only 2.
TEST(SelectorWeightTest, EachPartOfTheSelectorWeighs)
{
    const tWeightRow rows[] = {
        {"*", 0},
        {"Button", 1},
        {"Button.c:over", 0x10101},
        {"*#x", 0x1000000},
        {"A B.c", 0x10002},
        {"A::B::C", 3},
        {"A[a=x][a^=y][b=z]", 0x21},
        {"*:!enabled:down:dormant", 0x300},
        {"A:over B", 2},
        {"Vector<Button>.c#w", 0x1010001},
        {"P.q#p[r=s] *#w", 0x2010011},
    };
    for (const tWeightRow& row : rows)
    {
        EXPECT_EQ(parseSelector(row.selector).specificity(), row.specificity) << row.selector;
    }
}

// Copies, assignments and moves of the selector written as text each hold a part of their own
// (attribute tests, the ancestor chain): the same as the original's at first, and what `add`
// puts in a copy (one more of what `count` counts) is not seen by the original.
template <typename Add, typename Count>
void expectCopiesOwnTheirPart(const char* text, std::size_t parts, Add add, Count count)
{
    QX::QWL::StyleParser2 parser;
    ASSERT_TRUE(parser.processString((std::string(text) + "{x:1}").c_str())) << text;
    ASSERT_EQ(parser.getRules().size(), 1u) << text;
    // This is a reference into the parser's rules, valid while the parser lives; its text form is
    // the baseline for every check below.
    const QX::QWL::Selector& original = parser.getRules()[0].selectors[0];
    const std::string written = QXTest::dumpSelector(original);
    ASSERT_EQ(count(original), parts) << text;

    QX::QWL::Selector copied(original);
    QX::QWL::Selector assigned;
    assigned = original;
    // Copy construction and copy assignment are checked alike: same text and weight first, then
    // one added part that must show in the copy.
    for (QX::QWL::Selector* copy : {&copied, &assigned})
    {
        EXPECT_EQ(QXTest::dumpSelector(*copy), written) << text;
        EXPECT_EQ(copy->specificity(), original.specificity()) << text;
        add(*copy, written);
        EXPECT_EQ(count(*copy), parts + 1) << text;
    }
    // The original keeps its text and count, so the additions did not reach storage shared with
    // it.
    EXPECT_EQ(QXTest::dumpSelector(original), written) << text;
    EXPECT_EQ(count(original), parts) << text;

    // Moving carries the copy's added part along.
    QX::QWL::Selector moved(std::move(copied));
    EXPECT_EQ(count(moved), parts + 1) << text;
    assigned = original; // the copy's part gives way to the original's
    EXPECT_EQ(QXTest::dumpSelector(assigned), written) << text;
    EXPECT_EQ(count(assigned), parts) << text;
}

TEST(SelectorWeightTest, ACopiedSelectorHasItsOwnAttributeTests)
{
    // In "A[a=x][a^=y][b!=z]" three tests on two names count 2, and in "P[r=s] *#w" the test
    // belongs to the ancestor, so the subject counts 0.
    const struct
    {
        const char* text;
        std::size_t names; // attribute names the subject tests
    } rows[] = {{"A", 0}, {"A[a=x]", 1}, {"A[a=x][a^=y][b!=z]", 2}, {"P[r=s] *#w", 0}};
    for (const auto& row : rows)
    {
        expectCopiesOwnTheirPart(
            row.text, row.names,
            [&](QX::QWL::Selector& copy, const std::string&)
            {
                // A test on a new name is added, raising the name count by one.
                copy.subject.attributes.add("added",
                                            {QX::QWL::AttibuteSelector::eRule_Equals, u"v"});
                EXPECT_FALSE(copy.subject.attributes.empty()) << row.text;
            },
            [&](const QX::QWL::Selector& selector)
            {
                // The count also requires empty() to agree with a zero name count.
                EXPECT_EQ(selector.subject.attributes.empty(),
                          selector.subject.attributes.getNameCount() == 0)
                    << row.text;
                return std::size_t{selector.subject.attributes.getNameCount()};
            });
    }
}

TEST(SelectorWeightTest, ACopiedSelectorHasItsOwnAncestors)
{
    const struct
    {
        const char* text;
        std::size_t ancestors;
    } rows[] = {{"A", 0}, {"P A", 1}, {"P::Q R[r=s] A", 3}};
    for (const auto& row : rows)
    {
        expectCopiesOwnTheirPart(
            row.text, row.ancestors,
            [&](QX::QWL::Selector& copy, const std::string& written)
            {
                // A default element pushed at the back with the flag set shows at the front of the
                // text, joined by "::", so the last ancestor is the outermost.
                copy.ancestors.push_back({QX::QWL::ElementSelector(), true});
                EXPECT_EQ(QXTest::dumpSelector(copy), "* :: " + written) << row.text;
            },
            [&](const QX::QWL::Selector& selector)
            {
                EXPECT_EQ(selector.ancestors.empty(), selector.ancestors.size() == 0) << row.text;
                return selector.ancestors.size();
            });
    }
}

// Each test starts the toolkit, whose manager container the sheets use, and on tear-down stops it
// and removes every resource the test added.
class StyleOrderTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(QX::QWL::init(QX::QWL::kVersion, 0x000F0001)); }
    void TearDown() override
    {
        QX::QWL::exit();
        qxwin::removeResources(nullptr);
    }

    // Each style that sets the property is listed as selector text and property text, in the
    // sheet's order.
    static std::vector<std::string> valuesFor(const QX::QWL::StyleSheet& sheet, const char* name)
    {
        std::vector<std::string> out;
        for (const QX::QWL::Style& style : sheet.getStyles(QX::QWL::InternedString(name)))
            out.push_back(QXTest::dumpSelector(style.getSelector()) + " " +
                          QXTest::dumpProperty(style.getProperty()));
        return out;
    }
};

TEST_F(StyleOrderTest, EqualSpecificitiesKeepTheWrittenOrder)
{
    QX::QWL::StyleSheet sheet(QX::QWL::ManagerContainer::instance());
    // By weight, A.c:over (0x10101) comes first; the two A.c rules and B.d share 0x10001 and keep
    // their rule order 1, 3, 6; then B and A at 1 follow in order 2, 5, and * comes last.
    sheet.loadFromString("A.c{v:1}\nB{v:2}\nA.c{v:3}\n*{v:4}\nA{v:5}\nB.d{v:6}\nA.c:over{v:7}");
    EXPECT_EQ(valuesFor(sheet, "v"),
              (std::vector<std::string>{"A.c:over v=i7/0", "A.c v=i1/0", "A.c v=i3/0", "B.d v=i6/0",
                                        "B v=i2/0", "A v=i5/0", "* v=i4/0"}));

    QXTest::TestWidget widget(u"A");
    widget.style("c");
    // The over rule comes first but fails its state, so the first A.c rule's 1 is found.
    EXPECT_EQ(QXTest::dumpProperty(*sheet.findProperties(widget, QX::QWL::InternedString("v"))),
              "v=i1/0");
    widget.over = true;
    // Once over is set, the widget's list is forgotten and built anew, and the over rule now
    // applies.
    sheet.forgetWidget(&widget);
    EXPECT_EQ(QXTest::dumpProperty(*sheet.findProperties(widget, QX::QWL::InternedString("v"))),
              "v=i7/0");
}

TEST_F(StyleOrderTest, ARuleOfSeveralSelectorsAndPropertiesKeepsTheSheetsOrder)
{
    QX::QWL::StyleSheet sheet(QX::QWL::ManagerContainer::instance());
    // The first rule declares v twice, so B.c gets v=1 and v=2 before the second rule's v=3, and *
    // comes last with only the first rule's two.
    sheet.loadFromString("A, B.c, *{v:1; w:1; v:2}\nB.c, A{v:3}");
    // Specificity first, then rule, then property, then selector.
    EXPECT_EQ(valuesFor(sheet, "v"),
              (std::vector<std::string>{"B.c v=i1/0", "B.c v=i2/0", "B.c v=i3/0", "A v=i1/0",
                                        "A v=i2/0", "A v=i3/0", "* v=i1/0", "* v=i2/0"}));
    EXPECT_EQ(valuesFor(sheet, "w"),
              (std::vector<std::string>{"B.c w=i1/0", "A w=i1/0", "* w=i1/0"}));

    // A widget's candidates keep that order.
    const struct
    {
        const char16_t* type;
        const char* styleClass;
        std::vector<std::string> values;
    } rows[] = {
        {u"B", "c", {"v=i1/0", "v=i2/0", "v=i3/0", "v=i1/0", "v=i2/0"}},
        {u"A", "", {"v=i1/0", "v=i2/0", "v=i3/0", "v=i1/0", "v=i2/0"}},
        {u"B", "", {"v=i1/0", "v=i2/0"}},
    };
    const QX::QWL::InternedString v("v");
    // B with class c and plain A each gather their own three values followed by the two from *,
    // while B without the class gets only the ones from *.
    for (const auto& row : rows)
    {
        QXTest::TestWidget widget(row.type);
        widget.style(row.styleClass);
        QX::QWL::StyleSheet::tStyleList found;
        sheet.collectMatchingStyles(widget, v, found);
        std::vector<std::string> values;
        for (const QX::QWL::Style* style : found)
            values.push_back(QXTest::dumpProperty(style->getProperty()));
        EXPECT_EQ(values, row.values) << row.styleClass;
        ASSERT_NE(sheet.findProperties(widget, v), nullptr);
        // With no states or attributes in these rules, the property found is the first candidate's
        // own object.
        EXPECT_EQ(sheet.findProperties(widget, v), &found.front()->getProperty());
        // The next row's widget may sit at the same address, and a cached list stays tied to a
        // widget until it is forgotten.
        sheet.forgetWidget(&widget); // as a widget does when it goes
    }
}

TEST_F(StyleOrderTest, TheStylesOfARuleShareItsOneCopyOfSelectorsAndProperties)
{
    // This builds "T0.c, T1, T2, T3.c, ..." with thirty properties "p0: 0; p1: 1; ...", one rule
    // whose 40 × 30 styles are checked to point into it.
    const std::size_t selectors = 40, properties = 30;
    std::string text;
    for (std::size_t i = 0; i < selectors; ++i)
        text += (i ? ", T" : "T") + std::to_string(i) + (i % 3 == 0 ? ".c" : "");
    text += " {";
    for (std::size_t i = 0; i < properties; ++i)
        text += " p" + std::to_string(i) + ": " + std::to_string(i) + ";";
    text += " }";
    QX::QWL::StyleSheet sheet(QX::QWL::ManagerContainer::instance());
    sheet.loadFromString(text.c_str());
    ASSERT_EQ(sheet.getRules().size(), 1u);
    const QX::QWL::StyleSheet::tRule& rule = sheet.getRules()[0];
    ASSERT_EQ(rule.selectors.size(), selectors);
    ASSERT_EQ(rule.properties.size(), properties);
    for (std::size_t p = 0; p < properties; ++p)
    {
        const std::vector<QX::QWL::Style> styles =
            sheet.getStyles(QX::QWL::InternedString("p" + std::to_string(p)));
        ASSERT_EQ(styles.size(), selectors) << p;
        std::set<const QX::QWL::Selector*> seen;
        for (const QX::QWL::Style& style : styles)
        {
            // Each style points at the rule's own property and at a selector inside the rule's
            // array; 40 distinct addresses show each selector is used once.
            EXPECT_EQ(&style.getProperty(), &rule.properties[p]);
            const QX::QWL::Selector* selector = &style.getSelector();
            EXPECT_TRUE(selector >= rule.selectors.data() &&
                        selector < rule.selectors.data() + selectors);
            seen.insert(selector);
        }
        EXPECT_EQ(seen.size(), selectors) << p;
    }
}

// Type and property names written again at once, after others, or as a longer or shorter
// text of the same beginning each stand for their own text, and each name's styles are its
// declarations alone.
TEST_F(StyleOrderTest, NamesWrittenAgainStandForTheirOwnTexts)
{
    const struct
    {
        const char* sheet;
        const char* name;
        std::vector<std::string> styles;
    } rows[] = {
        {"A{v:1}\nA{v:2}\nB{w:3}\nA{v:4; v:5}\nB{v:6}\nA.c{w:7}\nA{w:8}",
         "v",
         {"A v=i1/0", "A v=i2/0", "A v=i4/0", "A v=i5/0", "B v=i6/0"}},
        {"A{v:1}\nA{v:2}\nB{w:3}\nA{v:4; v:5}\nB{v:6}\nA.c{w:7}\nA{w:8}",
         "w",
         {"A.c w=i7/0", "B w=i3/0", "A w=i8/0"}},
        {"ab{x:1}\na{x:2}\nab{xy:3; x:4}\na, ab{xy:5}",
         "x",
         {"ab x=i1/0", "a x=i2/0", "ab x=i4/0"}},
        {"ab{x:1}\na{x:2}\nab{xy:3; x:4}\na, ab{xy:5}",
         "xy",
         {"ab xy=i3/0", "a xy=i5/0", "ab xy=i5/0"}},
        {"a{x:1}\nab{x:2}\na{x:3}", "x", {"a x=i1/0", "ab x=i2/0", "a x=i3/0"}},
    };
    // Styles of equal weight keep rule order, then selector order: in the fourth row "a, ab{xy:5}"
    // puts a before ab, and x never collects the declarations of xy. For w, the class weight of
    // A.c puts it first.
    for (const auto& row : rows)
    {
        QX::QWL::StyleSheet sheet(QX::QWL::ManagerContainer::instance());
        sheet.loadFromString(row.sheet);
        EXPECT_EQ(valuesFor(sheet, row.name), row.styles) << row.sheet << " " << row.name;
    }
}

// The names a sheet declares are listed once each, in name order, however they were written.
TEST_F(StyleOrderTest, PropertyNamesAreListedOnceInNameOrder)
{
    // zz, written twice in one rule and again in D, and b, written in two rules, each appear once.
    QX::QWL::StyleSheet sheet(QX::QWL::ManagerContainer::instance());
    sheet.loadFromString("A{zz:1; b:1; zz:2}\nB{a:1}\nC{b:2; z:1}\nD{zz:3}");
    std::vector<std::string> names;
    for (const QX::QWL::InternedString& name : sheet.getPropertyNames())
        names.push_back(name.get());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "z", "zz"}));
}

// A sheet loaded again holds the rules of the new text alone, in their order, whatever it held
// before.
TEST_F(StyleOrderTest, ASheetLoadedAgainHoldsOnlyTheNewRules)
{
    const struct
    {
        const char* before;
        const char* after;
    } rows[] = {
        {"A, B.c, *{v:1; w:1}\nB.c, A{v:3}", "B{v:4}\nA.c, *#i, B{v:5}"},
        {"B{v:4}", "A, B.c, *{v:1; w:1; v:2}\nB.c, A{v:3}\n*#i{v:6}"},
        {"A#i, B, C, D{v:1}\nE{v:2}", "E, F.c{v:7}\nG{w:8}\nH#i{v:9}"},
    };
    for (const auto& row : rows)
    {
        // A sheet loaded only with the new text is the reference; the reloaded one must match its
        // rule count, names and order for each property.
        QX::QWL::StyleSheet fresh(QX::QWL::ManagerContainer::instance());
        fresh.loadFromString(row.after);
        QX::QWL::StyleSheet reloaded(QX::QWL::ManagerContainer::instance());
        reloaded.loadFromString(row.before);
        reloaded.loadFromString(row.after);
        EXPECT_EQ(reloaded.getRules().size(), fresh.getRules().size()) << row.after;
        EXPECT_EQ(reloaded.getPropertyNames(), fresh.getPropertyNames()) << row.after;
        for (const char* name : {"v", "w"})
        {
            EXPECT_EQ(valuesFor(reloaded, name), valuesFor(fresh, name))
                << row.after << " " << name;
            // Each style's stored specificity must still equal its selector's recomputed one after
            // the second load.
            for (const QX::QWL::Style& style : reloaded.getStyles(QX::QWL::InternedString(name)))
                EXPECT_EQ(style.specificity(), style.getSelector().specificity()) << row.after;
        }
    }
}

TEST_F(StyleOrderTest, ImportedRulesStandAtTheirImport)
{
    const std::string imported = "A{v:2}";
    // Resources are added under the null module and removed in TearDown; the @import in main.txt
    // finds mid.txt among them.
    qxwin::addResource(nullptr, "STYLESHEET", "mid.txt", imported.data(), imported.size());
    const std::string main = "A{v:1}\n@import url(\"mid.txt\");\nA{v:3}";
    qxwin::addResource(nullptr, "STYLESHEET", "main.txt", main.data(), main.size());
    QX::QWL::StyleSheet sheet(QX::QWL::ManagerContainer::instance());
    sheet.loadFromResource("main.txt");
    // All three rules weigh 1, and the imported one sits between the two rules it was written
    // between.
    EXPECT_EQ(valuesFor(sheet, "v"),
              (std::vector<std::string>{"A v=i1/0", "A v=i2/0", "A v=i3/0"}));
}
} // namespace
