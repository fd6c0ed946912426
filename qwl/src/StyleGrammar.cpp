// The style-sheet grammar: rules in boost spirit qi with phoenix actions, no skipper (white space
// and comments are part of the grammar), and per-rule error handlers that report a failed
// expectation and resume further on.
#include "StyleGrammar.h"

#include "qx/gp/String.h"

#include <boost/phoenix/bind/bind_function.hpp>
#include <boost/phoenix/bind/bind_member_function.hpp>
#include <boost/phoenix/core.hpp>
#include <boost/phoenix/operator.hpp>
#include <boost/spirit/include/qi.hpp>

#include <map>
#include <string>
#include <vector>

namespace QX::QWL::DETAIL
{
namespace
{
namespace qi = boost::spirit::qi;
namespace phx = boost::phoenix;

using It = const char*;
using tPropertyValue = StyleParser2::tPropertyValue;
using tAttrSelector = StyleParser2::tAttrSelector;
using tStateSelector = StyleParser2::tStateSelector;
using tConstant = StyleParser2::tConstant;
using tElement = StyleParser2::tElement;

// The texts shown for failed items in "Expecting ..." messages; other items show their own
// description.
const std::map<std::string, QX::GP::String>& expectationTexts()
{
    static const std::map<std::string, QX::GP::String> s_texts = {
        {"eoi", u"statement, whitespace or eoi"},
        {"{", u"selector relation operator or {"},
        {"}", u"} or ;"},
        {"symbols", u"keyword"},
        {"ConstIdentifier", u"const identifier"},
        {"Value", u"value declaration"},
        {"Attribute", u"attribute declaration"},
        {"QuotedString", u"string"},
    };
    return s_texts;
}
// Built at program start, as the messages need it from the first parse on.
const auto& g_expectationTexts = expectationTexts();

// What a failed item is called: a character or literal text is itself, anything else its tag
// (a rule's name, "eoi", "sequence", "unsigned-integer", ...).
std::string describe(const boost::spirit::info& what)
{
    if (what.tag == "literal-char" || what.tag == "literal-string")
    {
        if (const auto* text = boost::get<boost::spirit::utf8_string>(&what.value))
            return *text;
    }
    return what.tag;
}

QX::GP::String lineMessage(QX::GP::u32 line, const QX::GP::String& text)
{
    const std::string prefix = "PARSER ERROR at line " + std::to_string(line) + ": ";
    return QX::GP::String::fromAscii(prefix.c_str()) + text;
}

void makeAttribute(tAttrSelector& out, const std::string& name, QX::GP::u32 rule,
                   const std::string& value)
{
    out.name = name;
    out.rule = rule;
    out.value = value;
}

void makeState(tStateSelector& out, bool negated, const std::string& name)
{
    out.negated = negated;
    out.name = name;
}

void makeConstant(tConstant& out, const std::string& name, const tPropertyValue& value)
{
    out.name = name;
    out.value = value;
}

void setNumber(tPropertyValue& out, const PropertyValue& number, QX::GP::u32 unit)
{
    out.value = number;
    out.unit = unit;
}

void setBoolean(tPropertyValue& out, bool value)
{
    out.value = value;
    out.unit = Property::eUnit_Boolean;
}

void setText(tPropertyValue& out, const std::string& text, QX::GP::u32 unit)
{
    out.value = text;
    out.unit = unit;
}

void setColor(tPropertyValue& out, QX::GP::u32 color)
{
    out.value = color;
    out.unit = Property::eUnit_Color;
}

class StyleGrammar : public qi::grammar<It>
{
public:
    StyleGrammar(StyleParser2& parser, const std::string& bufferName);

private:
    enum eResume
    {
        eResume_AfterStop, // past the stop character
        eResume_OnStop,    // on the stop character
    };

    void onNewLine();
    void setType(const std::string& type) { m_element.type = type; }
    void setTemplateArgument(const std::string& argument) { m_element.templateArgument = argument; }
    void setStyleClass(const std::string& styleClass) { m_element.styleClass = styleClass; }
    void setId(const std::string& id) { m_element.id = id; }
    void setDirectChild(bool directChild) { m_element.directChild = directChild; }
    void onAttributeSelector(const tAttrSelector& attribute)
    {
        m_element.attributes.push_back(attribute);
    }
    void onStateSelector(const tStateSelector& state) { m_element.states.push_back(state); }
    void onSimpleSelector();
    void onSelector();
    void setPropertyName(const std::string& name) { m_propertyName = name; }
    void setPropertyValue(const tPropertyValue& value) { m_propertyValue = value; }
    void onDeclaration();
    void onStyle();
    QX::GP::u32 makeColor(const std::vector<unsigned>& components, bool hasAlpha);
    tPropertyValue lookupConstant(const std::string& name);
    void defineConstant(const tConstant& constant) { m_parser.defineConstant(m_nLine, constant); }
    void importStyleSheet(const std::string& path) { m_parser.importStyleSheet(m_nLine, path); }

    // What a failed part collected is dropped, so it never joins what is parsed next.
    void discardElement() { clearElement(m_element); }
    // Empties an element but keeps the room its texts and lists have taken.
    static void clearElement(tElement& element);
    void discardRule();
    // Reports the failed item, then moves from the error position past the next stop
    // character, skipping comments and counting line feeds.
    void recover(It& first, It last, It errorPos, const boost::spirit::info& what, char stop,
                 int resume, int discard);

    StyleParser2& m_parser;
    InternedString m_bufferName;
    QX::GP::u32 m_nLine = 1;
    QX::GP::u32 m_nRuleLine = 1;
    tElement m_element;
    // The chain's elements are the first m_nChain; those after them are kept for their room.
    std::vector<tElement> m_chain;
    std::size_t m_nChain = 0;
    StyleParser2::NameCache m_names;
    std::string m_propertyName;
    tPropertyValue m_propertyValue;
    std::vector<Selector> m_selectors;
    std::vector<Property> m_properties;

    qi::symbols<char, bool> m_relationOperators;
    qi::symbols<char, QX::GP::u32> m_attributeOperators;
    qi::symbols<char, QX::GP::u32> m_unitKeywords;

    qi::rule<It> EOL, quietEol, blank, commentChar, lineComment, blockComment, quietBlockComment,
        quietSpace, WS, comma, semicolon, openParen, closeParen;
    qi::rule<It, std::string()> identRest, Identifier, ConstIdentifier, templateArgument, typeName,
        QuotedString, URL;
    qi::rule<It, std::string(char)> String;
    qi::rule<It, bool()> negation;
    qi::rule<It, QX::GP::u32()> attributeOperator, unit, rgbColor, rgbaColor, HexColor, Color;
    qi::rule<It, QX::GP::u32(bool)> colorComponents;
    qi::rule<It, tAttrSelector()> Attribute;
    qi::rule<It, tStateSelector()> stateName;
    qi::rule<It> TypeSelector, StyleSelector, ElementSelector, AttributeSelector, StateSelector,
        SimpleSelector, childRelation, descendantRelation, SelectorRelations, SelectorRule,
        Selectors;
    qi::rule<It, int()> wholeNumber;
    qi::rule<It, PropertyValue()> number;
    qi::rule<It, tPropertyValue()> NumericProperty, BoolProperty, StringProperty, URLProperty,
        ColorProperty, ConstantProperty, PropertyRule;
    qi::rule<It, tConstant()> constantBody;
    qi::rule<It> Constant, Import, ATDeclaration, Declaration, Properties, Style, Statement,
        Stylesheet;
};

enum eDiscard
{
    eDiscard_Nothing,
    eDiscard_Element,
    eDiscard_Rule,
};

StyleGrammar::StyleGrammar(StyleParser2& parser, const std::string& bufferName)
    : StyleGrammar::base_type(Stylesheet, "StyleGrammar"), m_parser(parser),
      m_bufferName(bufferName)
{
    using qi::_1;
    using qi::_2;
    using qi::_3;
    using qi::_4;
    using qi::_r1;
    using qi::_val;
    using qi::lit;
    using G = StyleGrammar;

    m_relationOperators.add("::", true);
    m_attributeOperators.add("=", 2u)("^=", 3u)("$=", 4u)("*=", 5u)("!=", 6u);
    m_unitKeywords.add("px", 1u)("%", 2u);

    // Lexical rules.
    quietEol = lit("\r\n") | lit('\r') | lit('\n');
    EOL = quietEol[phx::bind(&G::onNewLine, this)];
    blank = lit(' ') | lit('\t');
    commentChar = ~qi::char_("\r\n");
    lineComment = lit("//") >> *commentChar;
    blockComment = lit("/*") >> *((commentChar - lit("*/")) | EOL) >> lit("*/");
    quietBlockComment = lit("/*") >> *((commentChar - lit("*/")) | quietEol) >> lit("*/");
    quietSpace = +(blank | lineComment | quietBlockComment | quietEol);
    WS = +(blank | lineComment | blockComment | EOL);
    comma = lit(',') >> -WS;
    semicolon = lit(';') >> -WS;
    openParen = lit('(') >> -WS;
    closeParen = -WS >> lit(')');

    identRest = *qi::char_("a-zA-Z0-9_-");
    Identifier = qi::char_("a-zA-Z_") >> *qi::char_("a-zA-Z0-9_-");
    ConstIdentifier = lit('$') > Identifier;
    templateArgument = lit('<') > -WS > Identifier > -WS > lit('>');
    typeName = qi::string("*") | Identifier;
    String = *(~qi::char_("\r\n") - qi::char_(_r1));
    QuotedString = (lit('"') > String(phx::val('"')) > lit('"')) |
                   (lit('\'') > String(phx::val('\'')) > lit('\''));

    // Selectors.
    negation = lit('!')[_val = true] | qi::eps[_val = false];
    attributeOperator = m_attributeOperators[_val = _1];
    Attribute =
        (Identifier > attributeOperator > Identifier)[phx::bind(&makeAttribute, _val, _1, _2, _3)];
    // A missing name after ':' is reported as the unnamed rule that holds it.
    stateName = (negation >> Identifier)[phx::bind(&makeState, _val, _1, _2)];
    TypeSelector = typeName[phx::bind(&G::setType, this, _1)] >>
                   -(templateArgument[phx::bind(&G::setTemplateArgument, this, _1)]);
    StyleSelector = lit('.') > identRest[phx::bind(&G::setStyleClass, this, _1)];
    ElementSelector = lit('#') > identRest[phx::bind(&G::setId, this, _1)];
    AttributeSelector =
        lit('[') > -WS > Attribute[phx::bind(&G::onAttributeSelector, this, _1)] > -WS > lit(']');
    StateSelector =
        !m_relationOperators >> (lit(':') > stateName[phx::bind(&G::onStateSelector, this, _1)]);
    SimpleSelector =
        TypeSelector >> -StyleSelector >> -ElementSelector >> *AttributeSelector >> *StateSelector;
    childRelation = &(-quietSpace >> m_relationOperators) >> -WS >> m_relationOperators >> -WS;
    descendantRelation = !(quietSpace >> (lit(',') | lit('{'))) >> WS;
    SelectorRelations = childRelation[phx::bind(&G::setDirectChild, this, true)] |
                        descendantRelation[phx::bind(&G::setDirectChild, this, false)];
    SelectorRule =
        (SimpleSelector[phx::bind(&G::onSimpleSelector, this)] % SelectorRelations) >> -WS;
    Selectors = SelectorRule[phx::bind(&G::onSelector, this)] % comma;

    // Values.
    URL = qi::no_case[lit("url")] > -WS > openParen > QuotedString > closeParen;
    colorComponents = ((qi::uint_ >> -WS) % comma)[_val = phx::bind(&G::makeColor, this, _1, _r1)];
    rgbColor = qi::no_case[lit("rgb")] > -WS > openParen > colorComponents(false) > closeParen;
    rgbaColor = qi::no_case[lit("rgba")] > -WS > openParen > colorComponents(true) > closeParen;
    HexColor = lit('#') > qi::hex[_val = 0xFF000000u + (_1 & 0x00FFFFFFu)];
    Color = rgbaColor | rgbColor | HexColor;
    unit = m_unitKeywords[_val = _1] | qi::eps[_val = 0u];
    wholeNumber =
        &(qi::int_ >> -quietSpace >> unit >> -quietSpace >> (lit(';') | lit('}'))) >> qi::int_;
    number = wholeNumber[_val = _1] | qi::float_[_val = _1];
    NumericProperty = (number >> -WS >> unit)[phx::bind(&setNumber, _val, _1, _2)];
    BoolProperty = ((lit("true") >> qi::attr(true)) |
                    (lit("false") >> qi::attr(false)))[phx::bind(&setBoolean, _val, _1)];
    StringProperty =
        Identifier[phx::bind(&setText, _val, _1, QX::GP::u32(Property::eUnit_Identifier))];
    URLProperty = URL[phx::bind(&setText, _val, _1, QX::GP::u32(Property::eUnit_Url))];
    ColorProperty = Color[phx::bind(&setColor, _val, _1)];
    ConstantProperty = ConstIdentifier[_val = phx::bind(&G::lookupConstant, this, _1)];
    PropertyRule = NumericProperty | BoolProperty | URLProperty | ColorProperty | ConstantProperty |
                   StringProperty;

    // Statements.
    constantBody = (ConstIdentifier > WS > PropertyRule)[phx::bind(&makeConstant, _val, _1, _2)];
    Constant = lit("@define") > WS > constantBody[phx::bind(&G::defineConstant, this, _1)];
    Import = lit("@import") > WS > URL[phx::bind(&G::importStyleSheet, this, _1)];
    ATDeclaration = (Import | Constant) > -WS > lit(';');
    Declaration = Identifier[phx::bind(&G::setPropertyName, this, _1)] > -WS > lit(':') > -WS >
                  (PropertyRule[phx::bind(&G::setPropertyValue, this, _1)] >> -WS);
    Properties = Declaration[phx::bind(&G::onDeclaration, this)] % semicolon;
    Style = Selectors > -WS > lit('{') > -WS > -Properties > -lit(';') > -quietSpace > lit('}');
    Statement = Style[phx::bind(&G::onStyle, this)] | ATDeclaration;
    Stylesheet = *(Statement | WS) > qi::eoi;

    EOL.name("EOL");
    WS.name("WS");
    semicolon.name(";");
    openParen.name("(");
    closeParen.name(")");
    Identifier.name("Identifier");
    ConstIdentifier.name("ConstIdentifier");
    String.name("String");
    QuotedString.name("QuotedString");
    Attribute.name("Attribute");
    TypeSelector.name("TypeSelector");
    StyleSelector.name("StyleSelector");
    ElementSelector.name("ElementSelector");
    AttributeSelector.name("AttributeSelector");
    StateSelector.name("StateSelector");
    SimpleSelector.name("SimpleSelector");
    SelectorRelations.name("SelectorRelations");
    URL.name("URL");
    HexColor.name("HexColor");
    Color.name("Color");
    NumericProperty.name("NumericProperty");
    BoolProperty.name("BoolProperty");
    URLProperty.name("URLProperty");
    ColorProperty.name("ColorProperty");
    ConstantProperty.name("ConstantProperty");
    StringProperty.name("StringProperty");
    PropertyRule.name("Property");
    Constant.name("Constant");
    Import.name("Import");
    SelectorRule.name("Selector");
    Declaration.name("Declaration");
    Selectors.name("Selectors");
    Properties.name("Properties");
    ATDeclaration.name("ATDeclaration");
    Style.name("Style");
    Statement.name("Statement");
    Stylesheet.name("Stylesheet");

    qi::on_error<qi::accept>(AttributeSelector,
                             phx::bind(&G::recover, this, _1, _2, _3, _4, ']',
                                       int(eResume_AfterStop), int(eDiscard_Nothing)));
    qi::on_error<qi::accept>(SelectorRule,
                             phx::bind(&G::recover, this, _1, _2, _3, _4, '\n',
                                       int(eResume_AfterStop), int(eDiscard_Element)));
    qi::on_error<qi::accept>(Declaration, phx::bind(&G::recover, this, _1, _2, _3, _4, '}',
                                                    int(eResume_OnStop), int(eDiscard_Nothing)));
    qi::on_error<qi::retry>(Style, phx::bind(&G::recover, this, _1, _2, _3, _4, '}',
                                             int(eResume_AfterStop), int(eDiscard_Rule)));
    qi::on_error<qi::retry>(Stylesheet, phx::bind(&G::recover, this, _1, _2, _3, _4, '\n',
                                                  int(eResume_AfterStop), int(eDiscard_Rule)));
}

void StyleGrammar::onNewLine()
{
    ++m_nLine;
    if (m_selectors.empty() && m_nChain == 0)
        m_nRuleLine = m_nLine;
}

void StyleGrammar::clearElement(tElement& element)
{
    element.type.clear();
    element.templateArgument.clear();
    element.styleClass.clear();
    element.id.clear();
    element.states.clear();
    element.attributes.clear();
    element.directChild = false;
}

void StyleGrammar::onSimpleSelector()
{
    if (m_element.isEmpty())
        return;
    if (m_nChain == m_chain.size())
        m_chain.emplace_back();
    std::swap(m_chain[m_nChain++], m_element);
    clearElement(m_element);
}

void StyleGrammar::onSelector()
{
    if (m_nChain == 0)
        return;
    m_selectors.push_back(
        StyleParser2::buildSelector(m_chain.data(), m_nChain, m_bufferName, m_nRuleLine, m_names));
    m_nChain = 0;
}

void StyleGrammar::onDeclaration()
{
    if (!m_propertyName.empty())
        m_properties.emplace_back(m_propertyValue.value, m_names.name(m_propertyName),
                                  m_propertyValue.unit);
    m_propertyName.clear();
    m_propertyValue = tPropertyValue();
}

void StyleGrammar::onStyle()
{
    if (!m_selectors.empty() && !m_properties.empty())
        m_parser.addRule(std::move(m_selectors), std::move(m_properties), m_nRuleLine);
    m_selectors.clear();
    m_properties.clear();
    m_nRuleLine = 0;
}

QX::GP::u32 StyleGrammar::makeColor(const std::vector<unsigned>& components, bool hasAlpha)
{
    const std::size_t wanted = hasAlpha ? 4 : 3;
    if (components.size() != wanted)
    {
        m_parser.reportError(m_nLine, lineMessage(m_nLine, u"invalid color declaration"));
        return 0;
    }
    const QX::GP::u32 alpha = hasAlpha ? QX::GP::u32(components[3]) << 24 : 0xFF000000u;
    return alpha + ((components[0] & 0xFFu) << 16) + ((components[1] & 0xFFu) << 8) +
           (components[2] & 0xFFu);
}

tPropertyValue StyleGrammar::lookupConstant(const std::string& name)
{
    return m_parser.useConstant(name, m_nLine);
}

void StyleGrammar::discardRule()
{
    clearElement(m_element);
    m_nChain = 0;
    m_selectors.clear();
    m_properties.clear();
    m_propertyName.clear();
    m_propertyValue = tPropertyValue();
}

void StyleGrammar::recover(It& first, It last, It errorPos, const boost::spirit::info& what,
                           char stop, int resume, int discard)
{
    const std::string item = describe(what);
    const auto known = g_expectationTexts.find(item);
    const QX::GP::String text =
        known != g_expectationTexts.end() ? known->second : QX::GP::String::fromUtf8(item.c_str());
    m_parser.reportError(m_nLine, lineMessage(m_nLine, u"Expecting " + text));

    if (discard == eDiscard_Element)
        discardElement();
    else if (discard == eDiscard_Rule)
        discardRule();

    It at = errorPos;
    bool found = false;
    while (at != last && !found)
    {
        if (*at == '/' && last - at >= 2 && at[1] == '/')
        {
            at += 2;
            while (at != last && *at != '\n' && *at != '\r')
                ++at;
            continue;
        }
        if (*at == '/' && last - at >= 2 && at[1] == '*')
        {
            at += 2;
            while (at != last && !(*at == '*' && last - at >= 2 && at[1] == '/'))
            {
                if (*at == '\n')
                    onNewLine();
                ++at;
            }
            at = at == last ? last : at + 2;
            continue;
        }
        if (*at == '\n')
            onNewLine();
        found = *at == stop;
        ++at;
    }
    if (resume == eResume_OnStop && at != errorPos)
        --at; // on the stop character, or on the last character when the text ended first
    // Every recovery ends past the start of the failing rule, so a rule tried again never
    // fails at the same place for ever.
    if (at <= first)
        at = first != last ? first + 1 : last;
    first = at;
}
} // namespace

bool parseStyleText(StyleParser2& parser, const std::string& bufferName, const char* begin,
                    const char* end)
{
    StyleGrammar grammar(parser, bufferName);
    It at = begin;
    const bool parsed = qi::parse(at, end, grammar);
    return parsed && at == end;
}
} // namespace QX::QWL::DETAIL
