// QX::QWL::StyleParser2: turns one style sheet (a text, a stream or a file) into the parsed rules a
// StyleSheet compiles. It checks the byte-order mark, runs the grammar over the bytes, keeps the
// constants and the imported sheets of one load, carries out imports and reports its errors (the
// first ones, and how many more there were) to the toolkit message channel.
#pragma once

#include "qx/gp/FilePath.h"
#include "qx/gp/Stream.h"
#include "qx/qwl/Property.h"
#include "qx/qwl/Selector.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace QX::QWL
{
class StyleSheet;

class StyleParser2
{
public:
    // One parsed value and how it was written (Property::eUnit).
    struct tPropertyValue
    {
        PropertyValue value = s32(0);
        u32 unit = Property::eUnit_None;
    };
    // One attribute test as written.
    struct tAttrSelector
    {
        std::string name;
        u32 rule = AttibuteSelector::eRule_Equals;
        std::string value;
    };
    // One state as written; negated when "!" stood before its name.
    struct tStateSelector
    {
        bool negated = false;
        std::string name;
    };
    struct tConstant
    {
        std::string name; // without "$"
        tPropertyValue value;
    };
    // One simple selector of a chain as written.
    struct tElement
    {
        std::string type; // "*" for any
        std::string templateArgument;
        std::string styleClass;
        std::string id;
        std::vector<tStateSelector> states;
        std::vector<tAttrSelector> attributes;
        // This element is a direct child of the one written before it.
        bool directChild = false;

        bool isEmpty() const
        {
            return type.empty() && styleClass.empty() && id.empty() && states.empty() &&
                   attributes.empty();
        }
    };
    // A rule's selectors or properties: a run of the array that holds those of every rule of
    // the sheet, so that a rule makes no allocation of its own. Where the run begins is kept
    // as an index while the array grows and becomes an address when the rules are finished.
    template <class T> class tRun
    {
    public:
        std::size_t size() const { return m_nCount; }
        bool empty() const { return m_nCount == 0; }
        const T* data() const { return m_pFirst; }
        const T* begin() const { return m_pFirst; }
        const T* end() const { return m_pFirst + m_nCount; }
        const T& operator[](std::size_t i) const { return m_pFirst[i]; }

    private:
        friend class StyleParser2;
        friend class StyleSheet;

        T* m_pFirst = nullptr;
        u32 m_nFirst = 0;
        u32 m_nCount = 0;
    };
    struct tRule
    {
        tRun<Selector> selectors;
        tRun<Property> properties;
        u32 line = 0;
    };
    // The rules of a sheet and the arrays their selectors and properties are runs of. Moved as
    // a whole, the runs stay where they are; a copy's runs would still point into the arrays it
    // was copied from, so there is none.
    struct tRules
    {
        std::vector<tRule> rules;
        std::vector<Selector> selectors;
        std::vector<Property> properties;

        tRules() = default;
        tRules(const tRules&) = delete;
        tRules& operator=(const tRules&) = delete;
        tRules(tRules&&) = default;
        tRules& operator=(tRules&&) = default;

        // Points each rule's runs into the arrays, where their indices say.
        void bind();
    };
    struct tError
    {
        u32 line = 0;
        QX::GP::String message;
    };

    enum eEncoding : int
    {
        eEncoding_None = 0,
        eEncoding_Utf8 = 1,
        eEncoding_Utf16BigEndian = 2,
        eEncoding_Utf16LittleEndian = 3,
        eEncoding_Utf32BigEndian = 4,
        eEncoding_Utf32LittleEndian = 5,
    };

    // Imports are looked up among the resources of the sheet's toolkit; without an owner they
    // are read as files beside the importing one.
    explicit StyleParser2(StyleSheet* owner = nullptr);
    ~StyleParser2();
    StyleParser2(const StyleParser2&) = delete;
    StyleParser2& operator=(const StyleParser2&) = delete;

    // The built-in text, without looking for a byte-order mark.
    bool processString(const char* text);
    // Reads the whole stream and parses it under that name.
    bool parseStream(QX::GP::Stream& stream, const std::string& name);
    bool parseFile(const QX::GP::FilePath& path);
    // Parses bytes in the encoding detectEncoding found (none until it is called).
    bool parseBuffer(const std::vector<char>& bytes, const std::string& name);
    void detectEncoding(const std::vector<char>& bytes);
    int getEncoding() const { return m_nEncoding; }

    // Called by the grammar.
    void defineConstant(u32 line, const tConstant& constant);
    tPropertyValue useConstant(const std::string& name, u32 line);
    void importStyleSheet(u32 line, const std::string& pathText);
    // Keeps the error and sends it to the toolkit message channel, unless the parser has kept
    // kMaxKeptErrors already: then it is only counted.
    void reportError(u32 line, const QX::GP::String& message);
    // True when an error reported now would only be counted: it is then counted, and the caller
    // need not make its message.
    bool leavesOutError();
    // The rule being parsed: its selectors and properties are added as they are parsed, and
    // it is then kept as a rule (when it holds both) or dropped.
    void addSelector(Selector&& selector) { m_rules.selectors.push_back(std::move(selector)); }
    template <class... Args> void addProperty(Args&&... args)
    {
        m_rules.properties.emplace_back(std::forward<Args>(args)...);
    }
    bool hasPendingSelectors() const { return m_rules.selectors.size() > m_nKeptSelectors; }
    void endRule(u32 line);
    void dropRule();

    // The rules parsed so far (the outermost parse binds them when it ends).
    const std::vector<tRule>& getRules() const { return m_rules.rules; }
    // Hands the rules and their arrays over, leaving the parser none.
    tRules takeRules();
    // The kept errors, by the path current at the time (empty for texts and streams): the first
    // kMaxKeptErrors of the parser and, after each parse that left some out, one that tells how
    // many (line 0, under the path of the sheet parsed).
    const std::map<QX::GP::String, std::vector<tError>>& getErrors() const { return m_errors; }

    // Interned names by their text as written, for one sheet: a name written many times is
    // converted and looked up among all interned names once.
    class NameCache
    {
    public:
        NameCache() = default;
        // It keeps where its last names stand in its own maps.
        NameCache(const NameCache&) = delete;
        NameCache& operator=(const NameCache&) = delete;

        const InternedString& name(const std::string& text);
        const InternedWString& wideName(const std::string& text);
        // A text widened once, however often it is written (attribute values).
        const QX::GP::String& wideText(const std::string& text);

    private:
        std::unordered_map<std::string, InternedString> m_names;
        std::unordered_map<std::string, InternedWString> m_wideNames;
        // The entries of the name and wide name asked for last: a name is often asked for
        // again at once (the type of every selector of a run of rules, a property declared
        // rule after rule). Another name costs a comparison of texts.
        const std::pair<const std::string, InternedString>* m_pLastName = nullptr;
        const std::pair<const std::string, InternedWString>* m_pLastWideName = nullptr;
        std::unordered_map<std::string, QX::GP::String> m_wideTexts;
        InternedString m_emptyName;
        InternedWString m_emptyWideName;
    };

    // The store's selector of a finished chain of count elements (the last one is the subject).
    static Selector buildSelector(const tElement* chain, std::size_t count,
                                  const InternedString& sourceFile, u32 line, NameCache& names);
    // Adds that selector to the rule being parsed, made in its place in the array: its names
    // are copied once, and not again as it would be moved there. A chain of no element adds
    // nothing.
    void addSelector(const tElement* chain, std::size_t count, const InternedString& sourceFile,
                     u32 line, NameCache& names);

    // The largest sheet read from a stream; larger ones are refused.
    static constexpr std::size_t kMaxSheetSize = 4u << 20;
    // The most imports nested below the sheet a load starts with; a deeper one is refused.
    static constexpr int kMaxImportDepth = 32;
    // The most bytes the sheets imported during one load may hold together; an import that
    // would read more is refused.
    static constexpr std::size_t kMaxImportedSize = 4 * kMaxSheetSize;
    // The most errors a parser keeps and sends on; a sheet can hold millions.
    static constexpr std::size_t kMaxKeptErrors = 100;

private:
    // Counts the parses in progress (an import's runs inside the sheet's); when the outermost
    // ends, the errors it left out are told in one message.
    class ParseScope
    {
    public:
        explicit ParseScope(StyleParser2& parser);
        ~ParseScope();
        ParseScope(const ParseScope&) = delete;
        ParseScope& operator=(const ParseScope&) = delete;

    private:
        StyleParser2& m_parser;
    };

    static ElementSelector convertElement(const tElement& element, NameCache& names);
    // The interned type name of an element ("*" is the empty name).
    static const InternedWString& typeName(const tElement& element, NameCache& names);
    // Gives a selector made with the subject's names the rest of the chain: the subject's
    // attribute tests and states, and its ancestors.
    static void completeSelector(Selector& selector, const tElement* chain, std::size_t count,
                                 NameCache& names);
    bool runGrammar(const char* begin, const char* end, const std::string& bufferName);
    void keepError(u32 line, const QX::GP::String& message);

    StyleSheet* m_pOwner;
    tRules m_rules;
    // The selectors and properties of the kept rules: those after them are the rule's being
    // parsed.
    std::size_t m_nKeptSelectors = 0;
    std::size_t m_nKeptProperties = 0;
    std::map<std::string, tPropertyValue> m_constants;
    std::map<QX::GP::String, std::vector<tError>> m_errors;
    std::size_t m_nKeptErrors = 0;    // errors kept, but for the counts of those left out
    std::size_t m_nLeftOutErrors = 0; // errors left out in the parse in progress
    int m_nParseDepth = 0;
    int m_nImportDepth = 0;           // imports being read, one inside the other
    std::size_t m_nImportedBytes = 0; // bytes of the sheets imported so far
    QX::GP::FilePath m_currentPath;
    int m_nEncoding = eEncoding_None;
    // The sheets imported, each by one text for the file or resource it is read from, however
    // the imports wrote its name.
    std::set<QX::GP::String> m_imported;
};
} // namespace QX::QWL
