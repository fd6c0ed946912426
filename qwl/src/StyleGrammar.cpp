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
#include <boost/spirit/include/qi_copy.hpp>

#include <functional>
#include <map>
#include <string>
#include <string_view>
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
const std::map<std::string, QX::GP::String, std::less<>>& expectationTexts()
{
    static const std::map<std::string, QX::GP::String, std::less<>> s_texts = {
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

// One or more blanks, "//" comments, "/* */" comments and line ends, scanned in one loop instead of
// trying a rule for each kind at each character. The counting kind tells its owner of every line
// end it passes, also those of a block comment that is never closed (the grammar's actions are
// not undone when it gives input back); the quiet kind counts nothing.
template <class Owner, bool Counting>
struct SpaceParser : qi::primitive_parser<SpaceParser<Owner, Counting>>
{
    explicit SpaceParser(Owner* owner) : m_pOwner(owner) {}

    template <typename Context, typename Iterator>
    struct attribute
    {
        using type = boost::spirit::unused_type;
    };

    template <typename Iterator, typename Context, typename Skipper, typename Attribute>
    bool parse(Iterator& first, const Iterator& last, Context&, const Skipper&, Attribute&) const
    {
        // Most places where white space may stand hold none: one look at the first character.
        if (first == last)
            return false;
        const char c = *first;
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '/')
            return false;
        return scan(first, last);
    }

    template <typename Context>
    boost::spirit::info what(Context&) const
    {
        return boost::spirit::info(Counting ? "WS" : "quietSpace");
    }

private:
    template <typename Iterator>
    bool scan(Iterator& first, const Iterator& last) const
    {
        Iterator at = first;
        bool matched = false;
        while (at != last)
        {
            const char c = *at;
            if (c == ' ' || c == '\t')
                ++at;
            else if (c == '\r' || c == '\n')
                at = lineEnd(at, last);
            else if (c == '/' && last - at >= 2 && at[1] == '/')
            {
                at += 2;
                while (at != last && *at != '\r' && *at != '\n')
                    ++at;
            }
            else if (c == '/' && last - at >= 2 && at[1] == '*')
            {
                Iterator end = at + 2;
                bool closed = false;
                while (end != last && !closed)
                {
                    if (*end == '*' && last - end >= 2 && end[1] == '/')
                    {
                        end += 2;
                        closed = true;
                    }
                    else if (*end == '\r' || *end == '\n')
                        end = lineEnd(end, last);
                    else
                        ++end;
                }
                if (!closed)
                    break;
                at = end;
            }
            else
                break;
            matched = true;
        }
        if (matched)
            first = at;
        return matched;
    }

    // Past one line end (CR LF, CR or LF) at at.
    template <typename Iterator>
    Iterator lineEnd(Iterator at, const Iterator& last) const
    {
        if (*at++ == '\r' && at != last && *at == '\n')
            ++at;
        if (Counting)
            m_pOwner->onNewLine();
        return at;
    }

    Owner* m_pOwner;
};

// Where the grammar sees one of the common errors itself (a character no statement begins
// with, a rule's missing brace), this item stands in the error's place: it reports the error and
// moves past it the way the handler that would have caught the failed expectation does, so the
// error costs no exception. It fails only where the failed expectation would have been no error
// (at the end of the text, for a statement).
template <class Owner>
struct RecoveryParser : qi::primitive_parser<RecoveryParser<Owner>>
{
    RecoveryParser(Owner* owner, int kind) : m_pOwner(owner), m_nKind(kind) {}

    template <typename Context, typename Iterator>
    struct attribute
    {
        using type = boost::spirit::unused_type;
    };

    template <typename Iterator, typename Context, typename Skipper, typename Attribute>
    bool parse(Iterator& first, const Iterator& last, Context&, const Skipper&, Attribute&) const
    {
        return m_pOwner->recoverInPlace(m_nKind, first, last);
    }

    template <typename Context>
    boost::spirit::info what(Context&) const
    {
        return boost::spirit::info("recovery");
    }

private:
    Owner* m_pOwner;
    int m_nKind;
};

// A declaration's ':', value and the white space around the value, parsed by its owner, which
// recovers from a missing colon or value in place. It never fails.
template <class Owner>
struct DeclarationValueParser : qi::primitive_parser<DeclarationValueParser<Owner>>
{
    explicit DeclarationValueParser(Owner* owner) : m_pOwner(owner) {}

    template <typename Context, typename Iterator>
    struct attribute
    {
        using type = boost::spirit::unused_type;
    };

    template <typename Iterator, typename Context, typename Skipper, typename Attribute>
    bool parse(Iterator& first, const Iterator& last, Context& context, const Skipper&,
               Attribute&) const
    {
        return m_pOwner->parseDeclarationValue(first, last, context);
    }

    template <typename Context>
    boost::spirit::info what(Context&) const
    {
        return boost::spirit::info("declaration value");
    }

private:
    Owner* m_pOwner;
};

class StyleGrammar : public qi::grammar<It>
{
public:
    StyleGrammar(StyleParser2& parser, const std::string& bufferName);

    // A line end was passed: counts it and, between rules, moves the rule line with it.
    void onNewLine();

    // The common errors recovered from where they stand (RecoveryParser).
    enum eInPlace
    {
        eInPlace_Statement,  // no statement, white space or end at the start of a statement
        eInPlace_Colon,      // no ':' after a declaration's name
        eInPlace_Value,      // no value after a declaration's ':'
        eInPlace_OpenBrace,  // no '{' after a rule's selectors
        eInPlace_CloseBrace, // no '}' (or ';') after a rule's declarations
    };
    // Reports the error of that kind at first and moves first where its handler would resume.
    // False, with nothing reported, only for a statement at the end of the text.
    bool recoverInPlace(int kind, It& first, It last);
    // ':', white space, the value and white space, as a declaration has them after its name.
    template <typename Context>
    bool parseDeclarationValue(It& first, It last, Context& context);

private:
    using Range = boost::iterator_range<It>;
    using Space = boost::proto::terminal<SpaceParser<StyleGrammar, true>>::type;
    using QuietSpace = boost::proto::terminal<SpaceParser<StyleGrammar, false>>::type;
    using Recovery = boost::proto::terminal<RecoveryParser<StyleGrammar>>::type;
    using DeclarationValue = boost::proto::terminal<DeclarationValueParser<StyleGrammar>>::type;

    enum eResume
    {
        eResume_AfterStop, // past the stop character
        eResume_OnStop,    // on the stop character
    };

    // The texts an action is given are where they stand in the sheet; they are copied once, into
    // the element or the declaration that keeps them.
    void setType(const Range& type) { element().type.assign(type.begin(), type.end()); }
    void setTemplateArgument(const std::string& argument) { element().templateArgument = argument; }
    void setStyleClass(const Range& styleClass)
    {
        element().styleClass.assign(styleClass.begin(), styleClass.end());
    }
    void setId(const Range& id) { element().id.assign(id.begin(), id.end()); }
    void setDirectChild(bool directChild) { element().directChild = directChild; }
    void onAttributeSelector(const tAttrSelector& attribute)
    {
        element().attributes.push_back(attribute);
    }
    void onStateSelector(const tStateSelector& state) { element().states.push_back(state); }
    void onSimpleSelector();
    void onSelector();
    void setPropertyName(const Range& name) { m_propertyName.assign(name.begin(), name.end()); }
    void setPropertyValue(tPropertyValue& value) { m_propertyValue = std::move(value); }
    void onDeclaration();
    void onStyle();
    QX::GP::u32 makeColor(const std::vector<unsigned>& components, bool hasAlpha);
    tPropertyValue lookupConstant(const std::string& name);
    void defineConstant(const tConstant& constant) { m_parser.defineConstant(m_nLine, constant); }
    void importStyleSheet(const std::string& path) { m_parser.importStyleSheet(m_nLine, path); }

    // The element being parsed: the one after the chain's.
    tElement& element() { return m_chain[m_nChain]; }
    // What a failed part collected is dropped, so it never joins what is parsed next.
    void discardElement() { clearElement(element()); }
    // Empties an element but keeps the room its texts and lists have taken.
    static void clearElement(tElement& element);
    void discardRule();
    // Reports "Expecting" and the text of the item (a failed item's description). Past the
    // errors a parser keeps, the error is only counted and no text is made.
    void reportExpected(std::string_view item);
    // From the error position past the next stop character (or onto it), skipping comments and
    // counting line feeds.
    It skipPast(It errorPos, It last, char stop, int resume);
    // Reports the failed item, drops what the failed part collected, then moves first from the
    // error position as skipPast does, and at least one character past where it was.
    void recover(It& first, It last, It errorPos, const boost::spirit::info& what, char stop,
                 int resume, int discard);

    StyleParser2& m_parser;
    InternedString m_bufferName;
    QX::GP::u32 m_nLine = 1;
    QX::GP::u32 m_nRuleLine = 1;
    // The chain's elements are the first m_nChain, the element being parsed stands after them,
    // and those after it are kept for their room.
    std::vector<tElement> m_chain = std::vector<tElement>(1);
    std::size_t m_nChain = 0;
    StyleParser2::NameCache m_names;
    // A rule failed and was recovered from in place: the rule action that follows is no
    // finished rule, and leaves the rule line as it is.
    bool m_bRuleRecovered = false;
    std::string m_propertyName;
    tPropertyValue m_propertyValue;

    qi::symbols<char, bool> m_relationOperators;
    qi::symbols<char, QX::GP::u32> m_attributeOperators;
    qi::symbols<char, QX::GP::u32> m_unitKeywords;

    // White space of one or more blanks, comments and line ends: counting its line ends, and
    // quiet for look-aheads.
    const Space m_space = {SpaceParser<StyleGrammar, true>(this)};
    const QuietSpace m_quietSpace = {SpaceParser<StyleGrammar, false>(this)};
    const Recovery m_strayStatement = {RecoveryParser<StyleGrammar>(this, eInPlace_Statement)};
    const DeclarationValue m_declarationValue = {DeclarationValueParser<StyleGrammar>(this)};
    const Recovery m_missingOpenBrace = {RecoveryParser<StyleGrammar>(this, eInPlace_OpenBrace)};
    const Recovery m_missingCloseBrace = {RecoveryParser<StyleGrammar>(this, eInPlace_CloseBrace)};

    qi::rule<It> WS, openParen, closeParen;
    qi::rule<It, std::string()> Identifier, ConstIdentifier, templateArgument, QuotedString, URL;
    qi::rule<It, std::string(char)> String;
    qi::rule<It, bool()> negation;
    qi::rule<It, QX::GP::u32()> attributeOperator, unit, rgbColor, rgbaColor, HexColor, Color;
    qi::rule<It, QX::GP::u32(bool)> colorComponents;
    qi::rule<It, tAttrSelector()> Attribute;
    qi::rule<It, tStateSelector()> stateName;
    qi::rule<It> AttributeSelector, SelectorRule;
    qi::rule<It, int()> wholeNumber;
    qi::rule<It, PropertyValue()> number;
    qi::rule<It, tPropertyValue()> NumericProperty, BoolProperty, StringProperty, URLProperty,
        ColorProperty, ConstantProperty, PropertyRule;
    qi::rule<It, tConstant()> constantBody;
    qi::rule<It> Constant, Import, ATDeclaration, Declaration, Style, Stylesheet;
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

    // Each part below is written once and copied into the rules that use it, so that only the
    // rules that catch errors, or that are named in what an error reports, are called as
    // rules. A part that can only begin with certain characters is tried after a look at the
    // first one: where that look fails, the part would have failed there without consuming or
    // counting anything.
    const auto& ws = m_space;
    const auto& quietSpace = m_quietSpace;
    const auto identStart = qi::copy(qi::char_("a-zA-Z_"));
    const auto identChar = qi::copy(qi::char_("a-zA-Z0-9_-"));
    const auto ident = qi::copy(qi::raw[identStart >> *identChar]);
    const auto identRest = qi::copy(qi::raw[*identChar]);
    const auto comma = qi::copy(lit(',') >> -ws);
    const auto semicolon = qi::copy(lit(';') >> -ws);
    const auto relationOperator = qi::copy(&lit(':') >> m_relationOperators);

    // Lexical rules.
    WS = ws;
    openParen = lit('(') >> -ws;
    closeParen = -ws >> lit(')');

    Identifier = ident;
    ConstIdentifier = lit('$') > Identifier;
    templateArgument = lit('<') > -ws > Identifier > -ws > lit('>');
    String = *(~qi::char_("\r\n") - qi::char_(_r1));
    QuotedString = (lit('"') > String(phx::val('"')) > lit('"')) |
                   (lit('\'') > String(phx::val('\'')) > lit('\''));

    // Selectors. A simple selector is type (mandatory; "*" for any), then class, then id, then
    // attribute tests, then states, with nothing between them.
    negation = lit('!')[_val = true] | qi::eps[_val = false];
    attributeOperator = m_attributeOperators[_val = _1];
    Attribute =
        (Identifier > attributeOperator > Identifier)[phx::bind(&makeAttribute, _val, _1, _2, _3)];
    // A missing name after ':' is reported as the unnamed rule that holds it.
    stateName = (negation >> Identifier)[phx::bind(&makeState, _val, _1, _2)];
    const auto typeSelector =
        qi::copy(qi::raw[lit('*') | ident][phx::bind(&G::setType, this, _1)] >>
                 -(&lit('<') >> templateArgument[phx::bind(&G::setTemplateArgument, this, _1)]));
    const auto styleSelector = qi::copy(lit('.') >> identRest[phx::bind(&G::setStyleClass, this, _1)]);
    const auto elementSelector = qi::copy(lit('#') >> identRest[phx::bind(&G::setId, this, _1)]);
    AttributeSelector =
        lit('[') > -ws > Attribute[phx::bind(&G::onAttributeSelector, this, _1)] > -ws > lit(']');
    const auto stateSelector = qi::copy(
        !relationOperator >> (lit(':') > stateName[phx::bind(&G::onStateSelector, this, _1)]));
    const auto simpleSelector = qi::copy(typeSelector >> -styleSelector >> -elementSelector >>
                                         *(&lit('[') >> AttributeSelector) >> *stateSelector);
    // "::" between two elements, white space allowed around it; or white space that is not
    // followed by a comma or an opening brace. Both begin with a blank, a comment, a line end
    // or ':'.
    const auto childRelation =
        qi::copy(&(-quietSpace >> relationOperator) >> -ws >> relationOperator >> -ws);
    const auto descendantRelation = qi::copy(!(quietSpace >> (lit(',') | lit('{'))) >> ws);
    const auto selectorRelations =
        qi::copy(&qi::char_(" \t\r\n/:") >>
                 (qi::omit[childRelation][phx::bind(&G::setDirectChild, this, true)] |
                  qi::omit[descendantRelation][phx::bind(&G::setDirectChild, this, false)]));
    // What a simple selector's parts give goes to their own actions; omitted here, it is not
    // gathered a second time for the action of the whole (a list of a thousand states would be
    // copied).
    SelectorRule =
        (qi::omit[simpleSelector][phx::bind(&G::onSimpleSelector, this)] % selectorRelations) >>
        -ws;
    const auto selectors = qi::copy(SelectorRule[phx::bind(&G::onSelector, this)] % comma);

    // Values.
    URL = qi::no_case[lit("url")] > -ws > openParen > QuotedString > closeParen;
    colorComponents = ((qi::uint_ >> -ws) % comma)[_val = phx::bind(&G::makeColor, this, _1, _r1)];
    rgbColor = qi::no_case[lit("rgb")] > -ws > openParen > colorComponents(false) > closeParen;
    rgbaColor = qi::no_case[lit("rgba")] > -ws > openParen > colorComponents(true) > closeParen;
    HexColor = lit('#') > qi::hex[_val = 0xFF000000u + (_1 & 0x00FFFFFFu)];
    Color = rgbaColor | rgbColor | HexColor;
    unit = m_unitKeywords[_val = _1] | qi::eps[_val = 0u];
    wholeNumber =
        &(qi::int_ >> -quietSpace >> unit >> -quietSpace >> (lit(';') | lit('}'))) >> qi::int_;
    number = wholeNumber[_val = _1] | qi::float_[_val = _1];
    NumericProperty = (number >> -ws >> unit)[phx::bind(&setNumber, _val, _1, _2)];
    BoolProperty = ((lit("true") >> qi::attr(true)) |
                    (lit("false") >> qi::attr(false)))[phx::bind(&setBoolean, _val, _1)];
    StringProperty =
        Identifier[phx::bind(&setText, _val, _1, QX::GP::u32(Property::eUnit_Identifier))];
    URLProperty = URL[phx::bind(&setText, _val, _1, QX::GP::u32(Property::eUnit_Url))];
    ColorProperty = Color[phx::bind(&setColor, _val, _1)];
    ConstantProperty = ConstIdentifier[_val = phx::bind(&G::lookupConstant, this, _1)];
    // A number begins with a sign, a digit, a point, or the n of "nan" or the i of "inf".
    PropertyRule = (&qi::char_("-+.0-9nNiI") >> NumericProperty) |
                   (&qi::char_("tf") >> BoolProperty) | (&qi::char_("uU") >> URLProperty) |
                   (&qi::char_("rR#") >> ColorProperty) | ConstantProperty | StringProperty;

    // Statements.
    constantBody = (ConstIdentifier > WS > PropertyRule)[phx::bind(&makeConstant, _val, _1, _2)];
    Constant = lit("@define") > WS > constantBody[phx::bind(&G::defineConstant, this, _1)];
    Import = lit("@import") > WS > URL[phx::bind(&G::importStyleSheet, this, _1)];
    ATDeclaration = (Import | Constant) > -ws > lit(';');
    // The common errors are recovered from where they stand (a missing colon, value or brace);
    // the rest throw and are caught by the handlers below.
    Declaration = ident[phx::bind(&G::setPropertyName, this, _1)] > -ws > m_declarationValue;
    const auto properties = qi::copy(Declaration[phx::bind(&G::onDeclaration, this)] % semicolon);
    // A rule begins as a type does, with a letter, '_' or '*'. A rule whose brace is missing is
    // recovered from in place and succeeds where its recovery left the text; it is tried again
    // from there, where the look fails unless another rule begins, and what follows it is tried
    // from there.
    Style = (&qi::char_("a-zA-Z_*") >> selectors) > -ws >
            ((lit('{') > -ws > -properties > -lit(';') > -quietSpace >
              (lit('}') | m_missingCloseBrace)) |
             m_missingOpenBrace);
    // "@import" and "@define" begin with '@'. Any other text where a statement would begin is
    // an error, recovered from at once.
    Stylesheet = *(Style[phx::bind(&G::onStyle, this)] | (&lit('@') >> ATDeclaration) | ws |
                   m_strayStatement) > qi::eoi;

    WS.name("WS");
    openParen.name("(");
    closeParen.name(")");
    Identifier.name("Identifier");
    ConstIdentifier.name("ConstIdentifier");
    String.name("String");
    QuotedString.name("QuotedString");
    Attribute.name("Attribute");
    AttributeSelector.name("AttributeSelector");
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
    ATDeclaration.name("ATDeclaration");
    Style.name("Style");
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
    if (!m_parser.hasPendingSelectors() && m_nChain == 0)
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
    if (element().isEmpty())
        return;
    // The element joins the chain where it stands; the next one starts empty.
    if (++m_nChain == m_chain.size())
        m_chain.emplace_back();
    else
        clearElement(element());
}

void StyleGrammar::onSelector()
{
    if (m_nChain == 0)
        return;
    m_parser.addSelector(m_chain.data(), m_nChain, m_bufferName, m_nRuleLine, m_names);
    // The element being parsed stays what it was, first of the next chain. It is all but
    // always empty (a relation given back can have left its direct-child flag): then the first
    // slot is only emptied.
    tElement& current = element();
    if (current.isEmpty() && !current.directChild)
        clearElement(m_chain[0]);
    else
        std::swap(m_chain[0], current);
    m_nChain = 0;
}

void StyleGrammar::onDeclaration()
{
    if (!m_propertyName.empty())
        m_parser.addProperty(std::move(m_propertyValue.value), m_names.name(m_propertyName),
                             m_propertyValue.unit);
    m_propertyName.clear();
    m_propertyValue = tPropertyValue();
}

void StyleGrammar::onStyle()
{
    if (m_bRuleRecovered)
    {
        m_bRuleRecovered = false;
        return;
    }
    // A rule without selectors or without properties is dropped.
    m_parser.endRule(m_nRuleLine);
    m_nRuleLine = 0;
}

QX::GP::u32 StyleGrammar::makeColor(const std::vector<unsigned>& components, bool hasAlpha)
{
    const std::size_t wanted = hasAlpha ? 4 : 3;
    if (components.size() != wanted)
    {
        if (!m_parser.leavesOutError())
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
    m_nChain = 0;
    clearElement(element());
    m_parser.dropRule();
    m_propertyName.clear();
    m_propertyValue = tPropertyValue();
}

void StyleGrammar::reportExpected(std::string_view item)
{
    if (m_parser.leavesOutError())
        return;
    const auto known = g_expectationTexts.find(item);
    const QX::GP::String text = known != g_expectationTexts.end()
                                    ? known->second
                                    : QX::GP::String::fromUtf8(std::string(item).c_str());
    m_parser.reportError(m_nLine, lineMessage(m_nLine, u"Expecting " + text));
}

It StyleGrammar::skipPast(It errorPos, It last, char stop, int resume)
{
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
    return at;
}

void StyleGrammar::recover(It& first, It last, It errorPos, const boost::spirit::info& what,
                           char stop, int resume, int discard)
{
    reportExpected(describe(what));
    if (discard == eDiscard_Element)
        discardElement();
    else if (discard == eDiscard_Rule)
        discardRule();

    It at = skipPast(errorPos, last, stop, resume);
    // Every recovery ends past the start of the failing rule, so a rule tried again never
    // fails at the same place for ever.
    if (at <= first)
        at = first != last ? first + 1 : last;
    first = at;
}

template <typename Context>
bool StyleGrammar::parseDeclarationValue(It& first, It last, Context& context)
{
    if (first == last || *first != ':')
        return recoverInPlace(eInPlace_Colon, first, last);
    ++first;
    const SpaceParser<StyleGrammar, true>& space = boost::proto::value(m_space);
    space.parse(first, last, context, boost::spirit::unused, boost::spirit::unused);
    // A value that fails gives nothing back; one whose own parts fail throws, for the
    // declaration's handler.
    tPropertyValue value;
    if (!PropertyRule.parse(first, last, context, boost::spirit::unused, value))
        return recoverInPlace(eInPlace_Value, first, last);
    setPropertyValue(value);
    space.parse(first, last, context, boost::spirit::unused, boost::spirit::unused);
    return true;
}

bool StyleGrammar::recoverInPlace(int kind, It& first, It last)
{
    // Each error, its text and its recovery as the handler of the rule that holds it has them.
    // The failing rule began before first (a declaration with its name, a rule with its
    // selectors), and a statement is never at the end of the text here, so the recovery always
    // ends past the rule's start without the handler's check.
    switch (kind)
    {
    case eInPlace_Statement:
        if (first == last)
            return false; // the end of the text: no error
        reportExpected("eoi");
        discardRule();
        first = skipPast(first, last, '\n', eResume_AfterStop);
        return true;
    case eInPlace_Colon:
        reportExpected(":");
        first = skipPast(first, last, '}', eResume_OnStop);
        return true;
    case eInPlace_Value:
        reportExpected("sequence");
        first = skipPast(first, last, '}', eResume_OnStop);
        return true;
    case eInPlace_OpenBrace:
    case eInPlace_CloseBrace:
        reportExpected(kind == eInPlace_OpenBrace ? "{" : "}");
        discardRule();
        first = skipPast(first, last, '}', eResume_AfterStop);
        m_bRuleRecovered = true;
        return true;
    }
    return false;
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
