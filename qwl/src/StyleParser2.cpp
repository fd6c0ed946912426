#include "qx/qwl/StyleParser2.h"

#include "ResourceNames.h"
#include "StyleGrammar.h"
#include "qx/gp/FileStream.h"
#include "qx/gp/FileSystem.h"
#include "qx/gp/ScopedCounter.h"
#include "qx/qwl/ManagerContainer.h"
#include "qx/qwl/Messages.h"
#include "qx/qwl/StyleSheet.h"

#include <algorithm>
#include <array>
#include <string>

namespace QX::QWL
{
namespace
{
constexpr const char* kProcessStringName = "(StyleParser2::processString)";

// The byte-order mark's length by encoding; filled on the first parse.
const std::array<std::size_t, 6>& markLengths()
{
    static const std::array<std::size_t, 6> s_lengths = {0, 3, 2, 2, 4, 4};
    return s_lengths;
}

QX::GP::String lineMessage(u32 line, const QX::GP::String& text)
{
    const std::string prefix = "PARSER ERROR at line " + std::to_string(line) + ": ";
    return QX::GP::String::fromAscii(prefix.c_str()) + text;
}

QX::GP::String toWide(const std::string& text)
{
    return QX::GP::String::fromUtf8(text.c_str());
}

// The file a path opens, whatever form the path has: resolved against the current folder when
// it has no drive, with the container item it names.
QX::GP::String fileKey(const QX::GP::FilePath& path)
{
    QX::GP::String text = path.getFullPath();
    QX::GP::FilePath current;
    if (path.getDrive().empty() && QX::GP::getCurrentDirectory(current))
        text = !text.empty() && (text[0] == u'\\' || text[0] == u'/')
                   ? current.getDrive() + text
                   : current.getFullPath() + text;
    return resolvedText(text) + path.getSubpath();
}

// Makes room in the arrays for all that text can add to them.
void reserveFor(StyleParser2::tRules& rules, const char* begin, const char* end)
{
    // A kept rule has a '{', its selectors but the first follow a ',' and its declarations but
    // the first a ';': counted, they bound what the text can add (one more selector and
    // declaration for the rule being parsed, which need not be kept). With room for that, the
    // arrays are never moved while the text is parsed; a text that counts many more than it
    // holds leaves its room at takeRules.
    std::array<std::size_t, 256> counts = {};
    for (const char* at = begin; at != end; ++at)
        ++counts[static_cast<unsigned char>(*at)];
    const std::size_t braces = counts['{'], commas = counts[','], semicolons = counts[';'];
    // An imported sheet's room is added to that of the sheet that imports it; growing at least
    // twofold, the arrays of a sheet of many imports are not moved for each.
    const auto makeRoom = [](auto& array, std::size_t more)
    {
        const std::size_t wanted = array.size() + more;
        if (wanted > array.capacity())
            array.reserve(std::max(wanted, 2 * array.capacity()));
    };
    makeRoom(rules.rules, braces);
    makeRoom(rules.selectors, braces + commas + 1);
    makeRoom(rules.properties, braces + semicolons + 1);
}
} // namespace

StyleParser2::StyleParser2(StyleSheet* owner) : m_pOwner(owner) {}

StyleParser2::~StyleParser2() = default;

bool StyleParser2::runGrammar(const char* begin, const char* end, const std::string& bufferName)
{
    reserveFor(m_rules, begin, end);
    const bool parsed = DETAIL::parseStyleText(*this, bufferName, begin, end);
    // A rule the text ended in is no rule.
    dropRule();
    return parsed;
}

StyleParser2::ParseScope::ParseScope(StyleParser2& parser) : m_parser(parser)
{
    ++m_parser.m_nParseDepth;
}

StyleParser2::ParseScope::~ParseScope()
{
    if (--m_parser.m_nParseDepth > 0)
        return;
    m_parser.m_rules.bind();
    if (m_parser.m_nLeftOutErrors == 0)
        return;
    const std::string count = std::to_string(m_parser.m_nLeftOutErrors);
    m_parser.m_nLeftOutErrors = 0;
    m_parser.keepError(0, u"further errors not shown: " + QX::GP::String::fromAscii(count.c_str()));
}

bool StyleParser2::processString(const char* text)
{
    const ParseScope scope(*this);
    const std::string_view view(text ? text : "");
    return runGrammar(view.data(), view.data() + view.size(), kProcessStringName);
}

bool StyleParser2::parseStream(QX::GP::Stream& stream, const std::string& name)
{
    const ParseScope scope(*this);
    // A size or position that cannot be had or a short read is a failed read: no byte that was
    // not read is ever parsed. A sheet beyond the limit is refused with a message.
    QX::GP::IStorage* storage = stream.getStorage();
    if (!storage || !storage->isGood())
        return false;
    storage->seek64(0, QX::GP::IStorage::eWhence_End);
    const QX::GP::s64 size = storage->getPosition64();
    if (!storage->isGood() || size < 0)
        return false;
    if (static_cast<QX::GP::u64>(size) > kMaxSheetSize)
    {
        const std::string limit = std::to_string(kMaxSheetSize);
        reportError(0, u"Stylesheet too large: " + toWide(name) + u" holds more than " +
                           QX::GP::String::fromAscii(limit.c_str()) + u" bytes");
        return false;
    }
    // What one load imports is bounded as a whole too: sheets that import each other under
    // many names, each below the limit, are not read without end.
    if (m_nImportDepth > 0)
    {
        if (static_cast<QX::GP::u64>(size) > kMaxImportedSize - m_nImportedBytes)
        {
            const std::string limit = std::to_string(kMaxImportedSize);
            reportError(0, u"Stylesheet imports too large: " + toWide(name) +
                               u" would take the sheets imported in one load over " +
                               QX::GP::String::fromAscii(limit.c_str()) + u" bytes");
            return false;
        }
        m_nImportedBytes += static_cast<std::size_t>(size);
    }
    storage->seek64(0, QX::GP::IStorage::eWhence_Start);
    if (!storage->isGood())
        return false;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    if (size > 0 && storage->read(buffer.data(), static_cast<int>(size)) != size)
        return false;
    detectEncoding(buffer);
    return parseBuffer(buffer, name);
}

bool StyleParser2::parseFile(const QX::GP::FilePath& path)
{
    const ParseScope scope(*this);
    QX::GP::FileStream stream;
    if (!stream.openFileOrItem(path, QX::GP::IStorage::eMode_Read, QX::GP::FileStorage::eLock_None))
        return false;
    m_currentPath = path;
    return parseStream(stream, path.getFileName(true).toAscii());
}

void StyleParser2::detectEncoding(const std::vector<char>& bytes)
{
    m_nEncoding = eEncoding_None;
    if (bytes.size() < 4)
        return;
    const auto b = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF)
        m_nEncoding = eEncoding_Utf8;
    else if (b(0) == 0xFE && b(1) == 0xFF)
        m_nEncoding = eEncoding_Utf16BigEndian;
    else if (b(0) == 0xFF && b(1) == 0xFE)
        m_nEncoding =
            b(2) == 0 && b(3) == 0 ? eEncoding_Utf32LittleEndian : eEncoding_Utf16LittleEndian;
    else if (b(0) == 0 && b(1) == 0 && b(2) == 0xFE && b(3) == 0xFF)
        m_nEncoding = eEncoding_Utf32BigEndian;
}

bool StyleParser2::parseBuffer(const std::vector<char>& bytes, const std::string& name)
{
    const ParseScope scope(*this);
    if (m_nEncoding != eEncoding_None && m_nEncoding != eEncoding_Utf8)
    {
        reportError(0, u"Unsupported buffer encoding");
        return false;
    }
    const std::size_t mark = std::min(markLengths()[m_nEncoding], bytes.size());
    return runGrammar(bytes.data() + mark, bytes.data() + bytes.size(), name);
}

void StyleParser2::defineConstant(u32 line, const tConstant& constant)
{
    if (!m_constants.emplace(constant.name, constant.value).second && !leavesOutError())
        reportError(line, lineMessage(line, u"constant already defined"));
}

StyleParser2::tPropertyValue StyleParser2::useConstant(const std::string& name, u32 line)
{
    const auto found = m_constants.find(name);
    if (found != m_constants.end())
        return found->second;
    if (!leavesOutError())
        reportError(line, lineMessage(line, u"use of undefined constant " + toWide(name)));
    return tPropertyValue();
}

void StyleParser2::importStyleSheet(u32 line, const std::string& pathText)
{
    const QX::GP::FilePath savedPath = m_currentPath;
    const int savedEncoding = m_nEncoding;
    const QX::GP::String wideText = toWide(pathText);
    m_currentPath = QX::GP::FilePath(wideText);

    // What the import reads, and its key: an import is told from the sheets imported before by
    // the file or resource it opens, not by how its name is written ("a.txt", "./a.txt" and
    // ".\.\a.txt" are one sheet).
    ManagerContainer* container = m_pOwner ? m_pOwner->getOwner() : nullptr;
    const bool fromResources = m_currentPath.isIncomplete() && container;
    const bool skinFolder = container && container->readsSkinFolder();
    // A full path (with a drive) would leave the skin folder: it is refused like any other name
    // the folder does not hold, and nothing is opened.
    const bool refused = !fromResources && skinFolder;
    QX::GP::FilePath file = m_currentPath;
    QX::GP::String key;
    if (fromResources)
    {
        key = skinFolder ? skinFileKey(wideText) : resourceKey(wideText);
    }
    else
    {
        if (m_currentPath.isIncomplete())
            file.setDirectory(savedPath.getDirectory(true), true);
        key = fileKey(file);
    }

    if (m_imported.count(key))
    {
        reportError(line, lineMessage(line, u"recursive import of stylesheet " + wideText));
    }
    else if (m_nImportDepth >= kMaxImportDepth)
    {
        reportError(line, lineMessage(line, u"too deeply nested import of stylesheet " + wideText));
    }
    else
    {
        m_imported.insert(key);
        bool read = false;
        {
            const QX::GP::ScopedCounter depth(&m_nImportDepth);
            if (fromResources)
            {
                const std::shared_ptr<QX::GP::Stream> stream =
                    container->getResourceStream(pathText, ManagerContainer::eKind_StyleSheet);
                read = stream && parseStream(*stream, pathText);
            }
            else if (!refused)
            {
                read = parseFile(file);
            }
        }
        if (!read)
        {
            reportError(line, lineMessage(line, u"Failed to import stylesheet " + wideText));
            m_imported.erase(key);
        }
    }
    m_currentPath = savedPath;
    m_nEncoding = savedEncoding;
}

void StyleParser2::reportError(u32 line, const QX::GP::String& message)
{
    if (leavesOutError())
        return;
    ++m_nKeptErrors;
    keepError(line, message);
}

bool StyleParser2::leavesOutError()
{
    if (m_nKeptErrors < kMaxKeptErrors)
        return false;
    ++m_nLeftOutErrors;
    return true;
}

void StyleParser2::keepError(u32 line, const QX::GP::String& message)
{
    const QX::GP::String& path = m_currentPath.getFullPath();
    m_errors[path].push_back({line, message});
    const std::string lineText = std::to_string(line);
    reportMessage(u"Stylesheet error: " + path + u":" +
                  QX::GP::String::fromAscii(lineText.c_str()) + u" - " + message);
}

void StyleParser2::tRules::bind()
{
    for (tRule& rule : rules)
    {
        rule.selectors.m_pFirst = selectors.data() + rule.selectors.m_nFirst;
        rule.properties.m_pFirst = properties.data() + rule.properties.m_nFirst;
    }
}

void StyleParser2::endRule(u32 line)
{
    const std::size_t selectors = m_rules.selectors.size();
    const std::size_t properties = m_rules.properties.size();
    if (selectors == m_nKeptSelectors || properties == m_nKeptProperties)
    {
        dropRule();
        return;
    }
    tRule& rule = m_rules.rules.emplace_back();
    rule.selectors.m_nFirst = static_cast<u32>(m_nKeptSelectors);
    rule.selectors.m_nCount = static_cast<u32>(selectors - m_nKeptSelectors);
    rule.properties.m_nFirst = static_cast<u32>(m_nKeptProperties);
    rule.properties.m_nCount = static_cast<u32>(properties - m_nKeptProperties);
    rule.line = line;
    m_nKeptSelectors = selectors;
    m_nKeptProperties = properties;
}

void StyleParser2::dropRule()
{
    m_rules.selectors.erase(m_rules.selectors.begin() +
                                static_cast<std::ptrdiff_t>(m_nKeptSelectors),
                            m_rules.selectors.end());
    m_rules.properties.erase(m_rules.properties.begin() +
                                 static_cast<std::ptrdiff_t>(m_nKeptProperties),
                             m_rules.properties.end());
}

StyleParser2::tRules StyleParser2::takeRules()
{
    dropRule();
    // Room the text counted but did not use (as in a comment full of commas) is given back.
    const auto fit = [](auto& array)
    {
        if (array.capacity() / 2 > array.size())
            array.shrink_to_fit();
    };
    fit(m_rules.rules);
    fit(m_rules.selectors);
    fit(m_rules.properties);
    m_rules.bind();
    tRules taken = std::move(m_rules);
    m_rules = tRules();
    m_nKeptSelectors = 0;
    m_nKeptProperties = 0;
    return taken;
}

const InternedString& StyleParser2::NameCache::name(const std::string& text)
{
    // Most elements have no class and no id: the empty name is kept at hand.
    if (text.empty())
        return m_emptyName;
    if (m_pLastName && m_pLastName->first == text)
        return m_pLastName->second;
    // The name is interned only when it is not yet here.
    m_pLastName = &*m_names.try_emplace(text, text).first;
    return m_pLastName->second;
}

const InternedWString& StyleParser2::NameCache::wideName(const std::string& text)
{
    if (text.empty())
        return m_emptyWideName;
    if (m_pLastWideName && m_pLastWideName->first == text)
        return m_pLastWideName->second;
    auto found = m_wideNames.find(text);
    if (found == m_wideNames.end())
        found = m_wideNames.emplace(text, InternedWString(toWide(text))).first;
    m_pLastWideName = &*found;
    return m_pLastWideName->second;
}

const QX::GP::String& StyleParser2::NameCache::wideText(const std::string& text)
{
    const auto found = m_wideTexts.find(text);
    if (found != m_wideTexts.end())
        return found->second;
    return m_wideTexts.emplace(text, toWide(text)).first->second;
}

const InternedWString& StyleParser2::typeName(const tElement& element, NameCache& names)
{
    // "*" stands for any type, whatever its template argument.
    static const std::string s_anyType;
    return element.type == "*" ? names.wideName(s_anyType)
           : element.templateArgument.empty()
               ? names.wideName(element.type)
               : names.wideName(element.type + "<" + element.templateArgument + ">");
}

// One element of a chain in the store's form, but for its states.
ElementSelector StyleParser2::convertElement(const tElement& element, NameCache& names)
{
    ElementSelector converted(typeName(element, names), names.name(element.styleClass),
                              names.wideName(element.id));
    for (const tAttrSelector& attribute : element.attributes)
        converted.attributes.add(attribute.name, {attribute.rule, names.wideText(attribute.value)});
    return converted;
}

void StyleParser2::completeSelector(Selector& selector, const tElement* chain, std::size_t count,
                                    NameCache& names)
{
    const tElement& last = chain[count - 1];
    for (const tAttrSelector& attribute : last.attributes)
        selector.subject.attributes.add(attribute.name,
                                        {attribute.rule, names.wideText(attribute.value)});
    for (const tStateSelector& state : last.states)
    {
        const int index = StateSelector::findState(state.name.c_str());
        if (index >= 0)
            selector.states.set(index, state.negated ? StateSelector::eTriState_No
                                                     : StateSelector::eTriState_Yes);
    }
    selector.ancestors.reserve(count - 1);
    for (std::size_t i = count - 1; i-- > 0;)
        selector.ancestors.push_back({convertElement(chain[i], names), chain[i + 1].directChild});
}

Selector StyleParser2::buildSelector(const tElement* chain, std::size_t count,
                                     const InternedString& sourceFile, u32 line, NameCache& names)
{
    if (count == 0)
        return Selector();
    const tElement& last = chain[count - 1];
    Selector selector(typeName(last, names), names.name(last.styleClass), names.wideName(last.id),
                      sourceFile, line);
    completeSelector(selector, chain, count, names);
    return selector;
}

void StyleParser2::addSelector(const tElement* chain, std::size_t count,
                               const InternedString& sourceFile, u32 line, NameCache& names)
{
    if (count == 0)
        return;
    const tElement& last = chain[count - 1];
    Selector& selector =
        m_rules.selectors.emplace_back(typeName(last, names), names.name(last.styleClass),
                                       names.wideName(last.id), sourceFile, line);
    completeSelector(selector, chain, count, names);
}
} // namespace QX::QWL
