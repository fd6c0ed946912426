// Selector matching against widgets: types with template arguments, classes and ids, attribute
// tests and the built-in getters (on the toolkit's own bars and sliders), states, and the ancestor
// chain with its retry from higher up.
#include "TestWidget.h"

#include "qx/qwl/Bar.h"
#include "qx/qwl/Label.h"
#include "qx/qwl/Slider.h"
#include "qx/qwl/Style.h"
#include "qx/qwl/StyleParser2.h"
#include "qx/qwl/StyleSheet.h"

#include <gtest/gtest.h>

using QXTest::TestWidget;

namespace
{
// The first selector of a one-rule sheet with its property; a style refers to both.
struct tParsedStyle
{
    QX::QWL::Selector selector;
    QX::QWL::Property property;

    // The returned style points at this struct's selector and property, so it is only usable while
    // the struct lives; in matches() the temporary from parseStyle lasts to the end of the full
    // expression, which covers the call.
    QX::QWL::Style style() const { return QX::QWL::Style(selector, property); }
};

// A one-property body is appended so the selector text parses as a whole rule; when the text does
// not give exactly one rule, a failure is recorded and an empty pair is returned, so the calling
// row still runs and reports its own mismatch.
tParsedStyle parseStyle(const std::string& selector)
{
    QX::QWL::StyleParser2 parser;
    EXPECT_TRUE(parser.processString((selector + "{x:1}").c_str()));
    if (parser.getRules().size() != 1)
    {
        ADD_FAILURE() << "no rule for " << selector;
        return {};
    }
    const auto& rule = parser.getRules()[0];
    return {rule.selectors[0], rule.properties[0]};
}

// With withStates false, state tests such as :over and :enabled are skipped, as the last check of
// StatesMustHoldOrNotAsWritten shows.
bool matches(const std::string& selector, const QX::QWL::StyleTarget& widget,
             bool withStates = true)
{
    return parseStyle(selector).style().matches(widget, withStates);
}

struct tMatchRow
{
    const char* selector;
    bool expected;
};

void expectRows(const TestWidget& widget, std::initializer_list<tMatchRow> rows)
{
    for (const tMatchRow& row : rows)
        EXPECT_EQ(matches(row.selector, widget), row.expected) << row.selector;
}

// A type selector matches the whole type name or the part before its '<': "Vector" matches
// Vector<Button>, while the shorter "Vec", the longer "VectorX" and a different or cut template
// argument do not.
TEST(MatchingTest, TypesMatchWholeOrBeforeTheirTemplateArguments)
{
    const TestWidget vector(u"Vector<Button>");
    expectRows(vector, {{"*", true},
                        {"Vector", true},
                        {"Vector<Button>", true},
                        {"Vector<Label>", false},
                        {"Vec", false},
                        {"Vector<Butt>", false},
                        {"VectorX", false}});
    const TestWidget button(u"Button");
    expectRows(button, {{"Button", true}, {"Butto", false}, {"Buttons", false}, {"Vector", false}});
}

// Classes and ids compare as whole texts, so ".ControlPanel" misses ControlPanelButton, and a
// widget with neither set fails any selector that names one.
TEST(MatchingTest, ClassesAndIdsMustBeTheWidgets)
{
    TestWidget widget(u"Button");
    widget.style("ControlPanelButton").id(u"btnOk");
    expectRows(widget, {{"Button.ControlPanelButton", true},
                        {"*#btnOk", true},
                        {"Button.ControlPanelButton#btnOk", true},
                        {"Button.Other", false},
                        {"*#btnCancel", false},
                        {"Button.ControlPanel", false}});
    const TestWidget plain(u"Button");
    expectRows(plain, {{"Button.ControlPanelButton", false}, {"*#btnOk", false}, {"Button", true}});
}

// On the value "readOnlyValue": = is whole, ^= start, $= end, *= anywhere, != differs; comparison
// is case-sensitive ("only" misses), several tests must all hold, and a missing attribute fails
// every test, != included.
TEST(MatchingTest, AttributeTestsOnTexts)
{
    TestWidget widget(u"Label");
    widget.attribute("kind", u"readOnlyValue");
    expectRows(widget, {{"*[kind=readOnlyValue]", true},
                        {"*[kind=readOnly]", false},
                        {"*[kind^=readOnly]", true},
                        {"*[kind^=Value]", false},
                        {"*[kind$=Value]", true},
                        {"*[kind$=readOnly]", false},
                        {"*[kind*=Only]", true},
                        {"*[kind*=only]", false},
                        {"*[kind!=other]", true},
                        {"*[kind!=readOnlyValue]", false},
                        {"*[kind^=read][kind$=Value]", true},
                        {"*[kind^=read][kind$=Only]", false},
                        {"*[missing=x]", false},
                        {"*[missing!=x]", false}});
}

TEST(MatchingTest, TheBuiltInGettersAnswerWhenTheWidgetHasNoSuchAttribute)
{
    // Without an attribute of that name, getClass, getStyle and getId answer with the widget's
    // type, class and id, and prefix operators apply to them too; isHorizontal gives a test widget
    // no value to match, so both true and no fail.
    TestWidget widget(u"Button");
    widget.style("Big").id(u"btnOk");
    expectRows(widget, {{"*[getClass=Button]", true},
                        {"*[getStyle=Big]", true},
                        {"*[getId=btnOk]", true},
                        {"*[getId^=btn]", true},
                        {"*[getClass=Label]", false},
                        {"*[isHorizontal=true]", false},
                        {"*[isHorizontal=no]", false}});
    // An attribute of the widget shadows the getter of the same name.
    widget.attribute("getClass", u"Other");
    expectRows(widget, {{"*[getClass=Other]", true}, {"*[getClass=Button]", false}});
}

TEST(MatchingTest, IsHorizontalMatchesTheToolkitsBarsAndSlidersByTheirOrientation)
{
    const auto bar = [](QX::GP::u32 orientation)
    {
        auto widget = std::make_shared<QX::QWL::Bar>();
        widget->setOrientation(orientation, "");
        return std::shared_ptr<QX::QWL::Widget>(widget);
    };
    const auto slider = [](bool horizontal)
    {
        auto widget = std::make_shared<QX::QWL::Slider>();
        widget->init(horizontal, 10, 2, "");
        return std::shared_ptr<QX::QWL::Widget>(widget);
    };
    auto label = std::make_shared<QX::QWL::Label>();
    label->init(u"text", "");
    using QX::QWL::Bar;
    // Each row holds the widget and its expected answers for horizontal and for vertical; a label
    // is neither, so even != true fails on it.
    const std::pair<std::shared_ptr<QX::QWL::Widget>, std::pair<bool, bool>> rows[] = {
        {bar(Bar::eOrientation_LeftToRight), {true, false}},
        {bar(Bar::eOrientation_RightToLeft), {true, false}},
        {bar(Bar::eOrientation_TopToBottom), {false, true}},
        {bar(Bar::eOrientation_BottomToTop), {false, true}},
        {slider(true), {true, false}},
        {slider(false), {false, true}},
        {label, {false, false}},
    };
    for (const auto& [widget, expected] : rows)
    {
        // The typed selectors use the widget's own class name, so a typed and a universal subject
        // are both tried; yes counts like true.
        const std::string type = widget->getClassName().toAscii();
        SCOPED_TRACE(type);
        EXPECT_EQ(matches(type + "[isHorizontal=true]", *widget), expected.first);
        EXPECT_EQ(matches("*[isHorizontal=yes]", *widget), expected.first);
        EXPECT_EQ(matches(type + "[isHorizontal=no]", *widget), expected.second);
        EXPECT_EQ(matches("*[isHorizontal!=true]", *widget), expected.second);
    }
}

TEST(MatchingTest, StatesMustHoldOrNotAsWritten)
{
    TestWidget parent(u"Bar");
    TestWidget widget(u"Button", &parent);
    expectRows(widget, {{"Button:enabled", true},
                        {"Button:!enabled", false},
                        {"Button:over", false},
                        {"Button:!over", true}});
    widget.over = true;
    widget.down = true;
    widget.selected = true;
    widget.focus = true;
    widget.input = true;
    widget.dormant = true;
    expectRows(widget, {{"Button:over:down", true},
                        {"Button:selected:focus:input:dormant", true},
                        {"Button:!dormant", false}});
    // Disabled through an ancestor.
    parent.enabled = false;
    expectRows(widget, {{"Button:!enabled", true}, {"Button:enabled", false}});
    EXPECT_TRUE(matches("Button:enabled", widget, false)); // states not looked at
}

// The chain is c under x under b under a. A space lets any number of widgets lie between, "::"
// requires the direct parent, and the order must follow the real order upward, so "B A C" fails;
// "A :: X C" fails because X's parent is B.
TEST(MatchingTest, AncestorsMatchAnywhereAboveUnlessMarkedDirect)
{
    TestWidget a(u"A");
    TestWidget b(u"B", &a);
    TestWidget x(u"X", &b);
    TestWidget c(u"C", &x);
    expectRows(c, {{"A C", true},
                   {"B C", true},
                   {"A B C", true},
                   {"B A C", false},
                   {"X :: C", true},
                   {"B :: C", false},
                   {"A :: B C", true},
                   {"A :: X C", false},
                   {"D C", false},
                   {"A B X C", true},
                   {"A B :: X :: C", true}});
}

TEST(MatchingTest, AFailedChainIsTriedAgainFromHigherUp)
{
    // C lies inside a nearer B whose parent is no A, and a farther B that is a direct child of
    // an A.
    TestWidget a(u"A");
    TestWidget farB(u"B", &a);
    TestWidget z(u"Z", &farB);
    TestWidget nearB(u"B", &z);
    TestWidget c(u"C", &nearB);
    // The nearest B fails the "A ::" step because its parent is Z, so the search goes on upward
    // and succeeds with farB, whose parent is A.
    EXPECT_TRUE(matches("A :: B C", c));
    // Here B must be C's direct parent, so only nearB can stand for it, and its parent is not A.
    EXPECT_FALSE(matches("A :: B :: C", c));

    // The first chain element marked direct is not searched for higher up.
    TestWidget other(u"Z", &a);
    TestWidget inner(u"C", &other);
    // The parent of inner is Z, so the direct step fails and is not retried higher, while the
    // space form finds A two levels up.
    EXPECT_FALSE(matches("A :: C", inner));
    EXPECT_TRUE(matches("A C", inner));
}

TEST(MatchingTest, AncestorAttributeTestsCount)
{
    TestWidget panel(u"Button");
    panel.id(u"AboutPanel").attribute("isSmall", u"false");
    TestWidget bar(u"Bar", &panel);
    bar.id(u"AboutBar");
    EXPECT_TRUE(matches("Button#AboutPanel[isSmall=false] Bar#AboutBar", bar));
    panel.attribute("isSmall", u"true");
    EXPECT_FALSE(matches("Button#AboutPanel[isSmall=false] Bar#AboutBar", bar));
    // Without attribute tests the chain still matches.
    EXPECT_TRUE(parseStyle("Button#AboutPanel[isSmall=false] Bar#AboutBar")
                    .selector.matchesElements(bar, false));
}

TEST(MatchingTest, CandidateListsAreCachedUntilTheSheetIsLoadedAgain)
{
    QX::QWL::StyleSheet sheet(nullptr);
    sheet.loadFromString("Button{v:1}\nLabel{v:2}");
    const QX::QWL::InternedString v("v");
    TestWidget widget(u"Button");
    ASSERT_EQ(sheet.getStylesForType(widget, v).size(), 1u);
    EXPECT_EQ(*sheet.findProperties(widget, v)->get<QX::GP::s32>(), 1);

    // The list depends on the type: a changed widget keeps its old list until forgotten, and
    // the full test then finds nothing in it.
    const auto firstValue = [&](const TestWidget& w)
    {
        const auto& list = sheet.getStylesForType(w, v);
        // 0 stands for an empty list, since no value in these sheets is 0.
        return list.empty() ? 0 : *list.front()->getProperty().get<QX::GP::s32>();
    };
    TestWidget& same = widget;
    // Assigning through the reference keeps the widget's address, so the list cached for it as a
    // Button (v=1) is returned; findProperties tests the Label against that list and finds
    // nothing.
    same = TestWidget(u"Label");
    EXPECT_EQ(firstValue(same), 1);
    EXPECT_EQ(sheet.findProperties(same, v), nullptr);
    sheet.forgetWidget(&same);
    EXPECT_EQ(firstValue(same), 2);
    EXPECT_EQ(*sheet.findProperties(same, v)->get<QX::GP::s32>(), 2);

    // Every load empties the lists, one that finds no sheet too.
    same = TestWidget(u"Button");
    EXPECT_EQ(firstValue(same), 2);
    // Even this load empties the cached lists, so the Button gets its own list again, built from
    // the rules loaded before.
    sheet.loadFromResource("missing.txt"); // no toolkit: nothing is parsed
    EXPECT_EQ(firstValue(same), 1);
    sheet.loadFromString("Label{v:5}");
    // The only rule is now for Label, so the Button's rebuilt list is empty.
    EXPECT_EQ(firstValue(same), 0);
}

TEST(MatchingTest, CollectingIgnoresStatesButNotAttributes)
{
    QX::QWL::StyleSheet sheet(nullptr);
    sheet.loadFromString("*:over{v:1}\n*[k=a]{v:2}\n*[k=b]{v:3}\n*{v:4}");
    TestWidget widget(u"Button");
    widget.attribute("k", u"a");
    QX::QWL::StyleSheet::tStyleList found;
    sheet.collectMatchingStyles(widget, QX::QWL::InternedString("v"), found);
    // Collecting skips state tests, so *:over is kept though the widget is not over, while *[k=b]
    // is dropped by its attribute; the order follows the weights 0x100, 0x10, 0.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(*found[0]->getProperty().get<QX::GP::s32>(), 1);
    EXPECT_EQ(*found[1]->getProperty().get<QX::GP::s32>(), 2);
    EXPECT_EQ(*found[2]->getProperty().get<QX::GP::s32>(), 4);
    // findProperties does test states, so *:over drops out and the attribute rule's 2 wins.
    EXPECT_EQ(*sheet.findProperties(widget, QX::QWL::InternedString("v"))->get<QX::GP::s32>(), 2);
}
} // namespace
