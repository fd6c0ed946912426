// What compiling a rule adds: "font" from the font declarations, "picture" and
// "dye-mask-picture" from image and dye-mask, and the two displacements.
#include "StyleDump.h"
#include "TestWidget.h"

#include "qx/qwl/Init.h"
#include "qx/qwl/ManagerContainer.h"
#include "qx/qwl/StyleSheet.h"
#include "qx/qwl/StyleValue.h"

#include "win/Resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QX::QWL::FontRef;
using QX::QWL::tFontDescriptor;
using QXTest::TestWidget;

namespace
{
// Each test starts the toolkit in SetUp, makes a sheet with the container that init sets up, and
// gives a "Button" widget that sheet as its pane. Each load replaces the sheet's rules, so a test
// can load several texts in turn. TearDown drops the sheet before exit(), the reverse of SetUp's
// order.
class CompiledPropertiesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test runs without a toolkit.
        ASSERT_TRUE(QX::QWL::init(QX::QWL::kVersion, 0x000F0001));
        m_pContainer = QX::QWL::ManagerContainer::instance();
        m_sheet = std::make_unique<QX::QWL::StyleSheet>(m_pContainer);
        m_widget.pane(m_sheet.get());
    }
    void TearDown() override
    {
        m_sheet.reset();
        QX::QWL::exit();
        qxwin::removeResources(nullptr);
    }

    // forgetWidget runs before every lookup, so each call asks the sheet anew for this widget
    // after a load or a style-class change. Returns null when no matching rule has the name, as
    // for "picture" after image:none.
    const QX::QWL::Property* compiled(const char* name)
    {
        m_sheet->forgetWidget(&m_widget);
        return m_sheet->findProperties(m_widget, QX::QWL::InternedString(name));
    }

    // Null means no "font" property was compiled. A non-null property may still hold a null
    // FontRef, as with a font file that can't be loaded.
    FontRef fontOf(const char* text)
    {
        m_sheet->loadFromString(text);
        const QX::QWL::Property* font = compiled("font");
        if (!font)
            return nullptr;
        EXPECT_EQ(font->getUnit(), QX::QWL::Property::eUnit_Font);
        return *font->get<FontRef>();
    }

    QX::QWL::ManagerContainer* m_pContainer = nullptr;
    std::unique_ptr<QX::QWL::StyleSheet> m_sheet;
    TestWidget m_widget{u"Button"};
    // It is built with the fixture, before SetUp runs, so it also keeps the messages sent during
    // init and the loads.
    QXTest::MessageRecorder m_recorder;
};

// Size 14 compiles a font. Resid 1 alone, size 12 with normal style, and a float size compile
// none. The size-14 descriptor carries 1 where resid:2 puts 2, so resid 1 matches what is used
// without the declaration.
TEST_F(CompiledPropertiesTest, AFontIsCompiledOnlyWhenItDiffersFromTheDefault)
{
    const FontRef size14 = fontOf("Button{font-size:14px}");
    ASSERT_TRUE(size14);
    EXPECT_EQ(size14, m_pContainer->getFont({u"", 1, 14, 0, 0}));

    EXPECT_FALSE(fontOf("Button{font-resid:1}"));
    EXPECT_FALSE(fontOf("Button{font-size:12; font-style:normal}"));
    EXPECT_FALSE(fontOf("Button{font-size:12.5px}")); // a float is not taken

    const FontRef bold = fontOf("Button{font-style:bold; font-style:italic; font-resid:2}");
    EXPECT_EQ(bold, m_pContainer->getFont({u"", 2, 12, 3, 0}));
    // The recorder spans all five loads, so none of them sent a message.
    EXPECT_TRUE(m_recorder.messages().empty());
}

// Family then name gives the file name b.ttf, and name then family gives Sans; both carry the
// eStyle_Family bit. With a name given, the second descriptor field is 0 rather than the 1 seen
// without one.
TEST_F(CompiledPropertiesTest, TheLaterOfFamilyAndNameNamesTheFontAndFamilySetsItsBit)
{
    const FontRef named = fontOf("Button{font-family:Sans; font-name:url('b.ttf')}");
    ASSERT_TRUE(named);
    EXPECT_EQ(named, m_pContainer->getFont({u"b.ttf", 0, 12, tFontDescriptor::eStyle_Family, 0}));

    const FontRef family = fontOf("Button{font-name:url('b.ttf'); font-family:Sans; "
                                  "font-size:10}");
    EXPECT_EQ(family, m_pContainer->getFont({u"Sans", 0, 10, tFontDescriptor::eStyle_Family, 0}));
}

TEST_F(CompiledPropertiesTest, AFontFileThatIsMissingGivesNoFontAndIsLookedForAgain)
{
    EXPECT_FALSE(fontOf("Button{font-name:url(\"DejaVuSans.ttf\")}"));
    ASSERT_NE(compiled("font"), nullptr); // the property is there, without a font
    EXPECT_FALSE(m_pContainer->getFont({u"DejaVuSans.ttf", 0, 12, 0, 0}));
    const std::string missing = "QWL::ManagerContainer::getResourceStream - can't load linked "
                                "resource DejaVuSans.ttf";
    // The same message is expected twice by the end of the direct getFont call, so a file that
    // failed to load is tried again on a later request.
    EXPECT_EQ(m_recorder.messages(), (std::vector<std::string>{missing, missing}));
}

// Both rules match the widget and Button's image:no wins. The picture property exists but holds a
// null PictureRef, and getStyleValue reports it as given, so the "*" rule's a.png never shows
// through.
TEST_F(CompiledPropertiesTest, ImageNoRequestsAPictureWithoutNameThatHidesLowerOnes)
{
    m_sheet->loadFromString("*{image:url('a.png')}\nButton{image:no}");
    const QX::QWL::Property* picture = compiled("picture");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->getUnit(), QX::QWL::Property::eUnit_Picture);
    EXPECT_FALSE(*picture->get<QX::QWL::PictureRef>());
    bool given = false;
    EXPECT_FALSE(QX::QWL::getStyleValue<QX::QWL::PictureRef>(m_widget, "picture", nullptr, &given));
    EXPECT_TRUE(given);
    // The named picture was asked for once, for the "*" rule.
    EXPECT_EQ(m_recorder.messages(),
              (std::vector<std::string>{"QWL::ManagerContainer::getResourceStream - can't load "
                                        "linked resource a.png"}));
    // A word other than "no" requests nothing.
    m_sheet->loadFromString("Button{image:none; dye-mask:url('m.png')}");
    // image:none compiles no picture at all, while dye-mask in the same rule still compiles its
    // own property.
    EXPECT_EQ(compiled("picture"), nullptr);
    ASSERT_NE(compiled("dye-mask-picture"), nullptr);
}

// A font compiling loads can send a message, and a listener can look styles up then: it finds
// none of the styles being replaced, whose rules are gone, and the new ones once the load ends.
TEST_F(CompiledPropertiesTest, ALookupWhileTheSheetCompilesFindsNoReplacedStyle)
{
    const QX::QWL::InternedString v("v");
    m_sheet->loadFromString("Button{v:1}");
    ASSERT_NE(m_sheet->findProperties(m_widget, v), nullptr);

    std::vector<const QX::QWL::Property*> found;
    // The listener records one lookup per message. The single null entry expected shows that the
    // load sent exactly one message, for missing.ttf, and that v was in neither the old nor the
    // new rules at that moment.
    const int listener = QX::QWL::addMessageListener(
        [&](const QX::GP::String&) { found.push_back(m_sheet->findProperties(m_widget, v)); });
    m_sheet->loadFromString("Button{v:2; font-name:url('missing.ttf')}");
    QX::QWL::removeMessageListener(listener);
    EXPECT_EQ(found, (std::vector<const QX::QWL::Property*>{nullptr}));
    ASSERT_NE(m_sheet->findProperties(m_widget, v), nullptr);
    EXPECT_EQ(*m_sheet->findProperties(m_widget, v)->get<QX::GP::s32>(), 2);
}

TEST_F(CompiledPropertiesTest, DisplacementsArePoints)
{
    // relative-left:3 gives picture-displacement (3,0) and foreground-relative-top:2px gives
    // text-displacement (0,2), so px is taken here. relative-top:1.5 is a float and leaves the
    // picture's y at 0.
    m_sheet->loadFromString("Button{relative-left:3; foreground-relative-top:2px; "
                            "relative-top:1.5}");
    const QX::QWL::Property* picture = compiled("picture-displacement");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->getUnit(), QX::QWL::Property::eUnit_Point);
    EXPECT_EQ(*picture->get<QX::QWL::tPoint>(), (QX::QWL::tPoint{3, 0}));
    const QX::QWL::Property* text = compiled("text-displacement");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text->get<QX::QWL::tPoint>(), (QX::QWL::tPoint{0, 2}));
    // The declarations stay as written too.
    ASSERT_NE(compiled("relative-top"), nullptr);
    EXPECT_EQ(*compiled("relative-top")->get<float>(), 1.5f);
}

TEST_F(CompiledPropertiesTest, CompiledPropertiesFollowTheRulesSelectors)
{
    // Without the class, only the Button rule matches, giving size 16. Once the widget has class
    // c, the earlier "Button.c" selector of the grouped rule matches, and its 20 wins over the
    // later Button rule.
    m_sheet->loadFromString("Label, Button.c{font-size:20}\nButton{font-size:16}");
    EXPECT_EQ(*compiled("font")->get<FontRef>(), m_pContainer->getFont({u"", 1, 16, 0, 0}));
    m_widget.style("c");
    EXPECT_EQ(*compiled("font")->get<FontRef>(), m_pContainer->getFont({u"", 1, 20, 0, 0}));
}
// A rule compiles to the same properties, in the same order, wherever it stands in a sheet: the
// ones made for it follow its declarations, and those of the rules around it, whether these made
// any or not, stay as written.
TEST_F(CompiledPropertiesTest, EachRuleOfASheetCompilesAsItDoesAlone)
{
    // dumpProperty writes "?" for point values, so the points a rule compiled are appended as x,y
    // to tell displacements apart.
    const auto describe = [](const QX::QWL::StyleSheet::tRule& rule)
    {
        std::string out = QXTest::dumpRule(rule);
        for (const QX::QWL::Property& property : rule.properties)
        {
            if (const auto* point = property.get<QX::QWL::tPoint>())
                out += " " + std::to_string(point->x) + "," + std::to_string(point->y);
        }
        return out;
    };
    // Displacement declarations sit in the first, middle, last and several rules of a row, and the
    // last row has none. This checks compiled properties next to rules that compile some or
    // nothing.
    const std::vector<std::string> rows[] = {
        {"A{relative-left:1; w:first}", "B{w:second; v:two}", "C{w:third}"},
        {"A{w:first}", "B{w:second; foreground-relative-top:2}", "C{w:third; v:three}"},
        {"A{w:first; v:one}", "B{w:second}", "C{relative-top:3; w:third}"},
        {"A{relative-left:1; w:first}", "B{foreground-relative-left:2; w:second}", "C{w:third}",
         "D{relative-top:4; foreground-relative-top:5; w:fourth}"},
        {"A{w:first}", "B{w:second}", "C{w:third}"},
    };
    for (const std::vector<std::string>& rules : rows)
    {
        std::string text;
        std::vector<std::string> alone;
        for (const std::string& rule : rules)
        {
            // Alone on the line it has in the sheet.
            const std::string lines(alone.size(), '\n');
            // With one newline per earlier rule, each rule loads at the line it has in text, so
            // the L<line> parts of both dumps agree. For example, C in a row of three gets two
            // newlines.
            m_sheet->loadFromString((lines + rule).c_str());
            EXPECT_EQ(m_sheet->getRules().size(), 1u) << rule;
            // An empty string keeps the later comparison in step when a load yields no rule.
            alone.push_back(m_sheet->getRules().empty() ? "" : describe(m_sheet->getRules()[0]));
            text += rule + "\n";
        }
        m_sheet->loadFromString(text.c_str());
        std::vector<std::string> inSheet;
        for (const QX::QWL::StyleSheet::tRule& rule : m_sheet->getRules())
            inSheet.push_back(describe(rule));
        EXPECT_EQ(inSheet, alone) << text;
    }
}
} // namespace
