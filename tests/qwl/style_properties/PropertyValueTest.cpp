// Reading one property for a widget: Property::asBool and getStyleValue with its fallbacks.
#include "TestWidget.h"

#include "qx/qwl/StyleSheet.h"
#include "qx/qwl/StyleValue.h"

#include <gtest/gtest.h>

#include <optional>

using QX::QWL::Property;
using QXTest::TestWidget;

namespace
{
// expected is nullopt where asBool returns null, that is, where the value is not read as a
// boolean.
struct tBoolRow
{
    QX::QWL::PropertyValue value;
    QX::GP::u32 unit;
    std::optional<bool> expected;
};

TEST(PropertyValueTest, AsBoolTakesBooleansPlainNumbersAndFourWords)
{
    // Integers count only with no unit, and any non-zero one is true, -3 included. Pixel, percent
    // and colour units give null, as do floats, words other than lowercase yes, true, no and
    // false, and any word given as a url.
    const tBoolRow rows[] = {
        {true, Property::eUnit_Boolean, true},
        {false, Property::eUnit_Boolean, false},
        {QX::GP::s32(1), Property::eUnit_None, true},
        {QX::GP::s32(-3), Property::eUnit_None, true},
        {QX::GP::s32(0), Property::eUnit_None, false},
        {QX::GP::s32(1), Property::eUnit_Pixels, std::nullopt},
        {QX::GP::s32(1), Property::eUnit_Percent, std::nullopt},
        {QX::GP::u32(5), Property::eUnit_None, true},
        {QX::GP::u32(0), Property::eUnit_None, false},
        {QX::GP::u32(0xFF000000), Property::eUnit_Color, std::nullopt},
        {1.0f, Property::eUnit_None, std::nullopt},
        {std::string("yes"), Property::eUnit_Identifier, true},
        {std::string("true"), Property::eUnit_Identifier, true},
        {std::string("no"), Property::eUnit_Identifier, false},
        {std::string("false"), Property::eUnit_Identifier, false},
        {std::string("Yes"), Property::eUnit_Identifier, std::nullopt},
        {std::string("on"), Property::eUnit_Identifier, std::nullopt},
        {std::string("yes"), Property::eUnit_Url, std::nullopt},
    };
    for (const tBoolRow& row : rows)
    {
        const Property property(row.value, QX::QWL::InternedString("p"), row.unit);
        const bool* result = property.asBool();
        // Turning the pointer into an optional lets one check tell null apart from true and false.
        EXPECT_EQ(result ? std::optional<bool>(*result) : std::nullopt, row.expected)
            << "unit " << row.unit << " kind " << row.value.which();
    }
}

class StyleValueTest : public testing::Test
{
protected:
    // Inverting the flag before each call means a getStyleValue that did not write it leaves the
    // opposite of the last answer. That fails any check expecting the same answer twice in a row.
    template <class T> T read(const TestWidget& widget, const char* name, T fallback)
    {
        m_bGiven = !m_bGiven; // must be overwritten
        return QX::QWL::getStyleValue<T>(widget, name, fallback, &m_bGiven);
    }

    QX::QWL::StyleSheet m_sheet{nullptr};
    bool m_bGiven = false;
};

TEST_F(StyleValueTest, AWidgetWithoutAPaneHasNoStyle)
{
    m_sheet.loadFromString("*{width:5}");
    const TestWidget widget(u"Button");
    // The sheet is loaded but the widget has no pane, so the fallback 7 comes back.
    EXPECT_EQ(read<QX::GP::s32>(widget, "width", 7), 7);
    EXPECT_FALSE(m_bGiven);
}

TEST_F(StyleValueTest, TheFirstMatchingStyleDecides)
{
    m_sheet.loadFromString("*{width:5; height:6; color:#102030}\n"
                           "Button{height:url('x'); width:no; n:no}\n"
                           "Button:over{width:9}");
    TestWidget button(u"Button");
    button.pane(&m_sheet);
    // width:no in the Button rule reads as 0 and hides the "*" rule's 5.
    EXPECT_EQ(read<QX::GP::s32>(button, "width", 7), 0);
    EXPECT_TRUE(m_bGiven);
    // A value of another kind hides the lower styles.
    EXPECT_EQ(read<QX::GP::s32>(button, "height", 7), 7);
    EXPECT_FALSE(m_bGiven);
    // The colour #102030 reads as u32 0xFF102030, but asked for as s32 it is not given.
    EXPECT_EQ(read<QX::GP::u32>(button, "color", 1), 0xFF102030u);
    EXPECT_TRUE(m_bGiven);
    EXPECT_EQ(read<QX::GP::s32>(button, "color", 1), 1);
    EXPECT_FALSE(m_bGiven);
    EXPECT_EQ(read<QX::GP::s32>(button, "missing", 3), 3);
    EXPECT_FALSE(m_bGiven);
    // n:no is given both as a null picture and as a null font.
    EXPECT_EQ(read<QX::QWL::PictureRef>(button, "n", nullptr), nullptr);
    EXPECT_TRUE(m_bGiven);
    EXPECT_EQ(read<QX::QWL::FontRef>(button, "n", nullptr), nullptr);
    EXPECT_TRUE(m_bGiven);
    button.over = true;
    EXPECT_EQ(read<QX::GP::s32>(button, "width", 7), 9);
    EXPECT_TRUE(m_bGiven);

    TestWidget label(u"Label");
    label.pane(&m_sheet);
    EXPECT_EQ(read<QX::GP::s32>(label, "width", 7), 5);
    EXPECT_TRUE(m_bGiven);
    QX::QWL::getStyleValue<QX::GP::s32>(label, "width", 7); // given may be left out
}

TEST_F(StyleValueTest, BooleansThroughAsBool)
{
    m_sheet.loadFromString("A{d:yes} B{d:true} C{d:1} D{d:1px} E{d:no} F{d:false} G{d:0}");
    const struct
    {
        const char16_t* type;
        bool value;
        bool given;
    } rows[] = {{u"A", true, true},  {u"B", true, true},  {u"C", true, true},  {u"D", true, false},
                {u"E", false, true}, {u"F", false, true}, {u"G", false, true}, {u"H", true, false}};
    // Only D, whose 1px asBool does not take, and H, which has no rule, fall back to true with
    // given false.
    for (const auto& row : rows)
    {
        TestWidget widget(row.type);
        widget.pane(&m_sheet);
        EXPECT_EQ(read<bool>(widget, "d", true), row.value);
        EXPECT_EQ(m_bGiven, row.given);
        m_sheet.forgetWidget(&widget); // as a widget does when it goes
    }
}
} // namespace
