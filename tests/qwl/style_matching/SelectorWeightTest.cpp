// Specificity of selectors and the order of styles that set one property: highest specificity
// first, and among equals the one written first (imported rules standing at their @import).
#include "StyleDump.h"
#include "TestWidget.h"

#include "qx/qwl/Init.h"
#include "qx/qwl/ManagerContainer.h"
#include "qx/qwl/StyleSheet.h"

#include "win/Resources.h"

#include <gtest/gtest.h>

namespace
{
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

class StyleOrderTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(QX::QWL::init(QX::QWL::kVersion, 0x000F0001)); }
    void TearDown() override
    {
        QX::QWL::exit();
        qxwin::removeResources(nullptr);
    }

    static std::vector<std::string> valuesFor(const QX::QWL::StyleSheet& sheet, const char* name)
    {
        std::vector<std::string> out;
        const auto found = sheet.getStyles().find(QX::QWL::InternedString(name));
        if (found != sheet.getStyles().end())
        {
            for (const QX::QWL::Style& style : found->second)
                out.push_back(QXTest::dumpSelector(style.getSelector()) + " " +
                              QXTest::dumpProperty(style.getProperty()));
        }
        return out;
    }
};

TEST_F(StyleOrderTest, EqualSpecificitiesKeepTheWrittenOrder)
{
    QX::QWL::StyleSheet sheet(QX::QWL::ManagerContainer::instance());
    sheet.loadFromString("A.c{v:1}\nB{v:2}\nA.c{v:3}\n*{v:4}\nA{v:5}\nB.d{v:6}\nA.c:over{v:7}");
    EXPECT_EQ(valuesFor(sheet, "v"),
              (std::vector<std::string>{"A.c:over v=i7/0", "A.c v=i1/0", "A.c v=i3/0", "B.d v=i6/0",
                                        "B v=i2/0", "A v=i5/0", "* v=i4/0"}));

    QXTest::TestWidget widget(u"A");
    widget.style("c");
    EXPECT_EQ(QXTest::dumpProperty(*sheet.findProperties(widget, QX::QWL::InternedString("v"))),
              "v=i1/0");
    widget.over = true;
    sheet.forgetWidget(&widget);
    EXPECT_EQ(QXTest::dumpProperty(*sheet.findProperties(widget, QX::QWL::InternedString("v"))),
              "v=i7/0");
}

TEST_F(StyleOrderTest, ImportedRulesStandAtTheirImport)
{
    const std::string imported = "A{v:2}";
    qxwin::addResource(nullptr, "STYLESHEET", "mid.txt", imported.data(), imported.size());
    const std::string main = "A{v:1}\n@import url(\"mid.txt\");\nA{v:3}";
    qxwin::addResource(nullptr, "STYLESHEET", "main.txt", main.data(), main.size());
    QX::QWL::StyleSheet sheet(QX::QWL::ManagerContainer::instance());
    sheet.loadFromResource("main.txt");
    EXPECT_EQ(valuesFor(sheet, "v"),
              (std::vector<std::string>{"A v=i1/0", "A v=i2/0", "A v=i3/0"}));
}
} // namespace
