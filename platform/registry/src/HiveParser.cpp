/*
 * Reads hive text back into a key tree, one line at a time. After the header line, which may open
 * with a UTF-8 byte order mark, each line is blank, a ; comment, a [path] section that picks the
 * current key, or a value line added to that key; hex data may run on over following lines.
 * Section paths create every key they pass through. The first malformed line ends the parse with
 * DamagedFile naming the file and its 1-based line, and no tree is returned.
 */
#include "HiveText.h"

#include "QuotedText.h"
#include "Utf8.h"
#include "registry/CaseFolding.h"

#include <set>
#include <vector>

namespace QX::Registry::Detail
{
namespace
{

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::size_t skipBlanks(std::string_view text, std::size_t pos)
{
    while (pos < text.size() && isBlank(text[pos]))
    {
        ++pos;
    }
    return pos;
}

bool onlyBlanksFrom(std::string_view text, std::size_t pos)
{
    return skipBlanks(text, pos) == text.size();
}

bool isValidUtf8(std::string_view text)
{
    std::size_t pos = 0;
    char32_t codePoint = 0;
    while (pos < text.size())
    {
        // Relies on decodeCodePoint moving pos past each code point it accepts; a line that passes
        // lets parseSection decode without checking.
        if (!decodeCodePoint(text, pos, codePoint))
        {
            return false;
        }
    }
    return true;
}

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // Running until start passes the size keeps a last line with no line break and turns empty
    // text into one empty line, so the result is never empty.
    while (start <= text.size())
    {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
        {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
        {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        start = end + 1;
    }
    // A final line break does not start another line.
    if (lines.size() > 1 && lines.back().empty() && !text.empty() && text.back() == '\n')
    {
        // For "a\nb\n" the loop yields a, b and an empty third line; only that last one goes.
        lines.pop_back();
    }
    return lines;
}

class HiveParser
{
public:
    HiveParser(Hive hive, std::string_view text, const std::string& fileName)
        : m_hive(hive), m_lines(splitLines(text)), m_fileName(fileName)
    {
    }

    Result<KeyNode> run()
    {
        // front() is always there, since splitLines never returns an empty list.
        std::string_view header = m_lines.front();
        if (header.substr(0, 3) == "\xEF\xBB\xBF")
        {
            header.remove_prefix(3);
        }
        if (header != kHiveHeader)
        {
            return fail(0, "not a registry hive file: the first line must be \"" +
                               std::string(kHiveHeader) + "\"");
        }
        // m_index is a member because parseHexBytes moves it over continuation lines; the loop's
        // increment then steps past the last line they used.
        for (m_index = 1; m_index < m_lines.size(); ++m_index)
        {
            Status status = parseLine();
            if (!status.ok())
            {
                return status;
            }
        }
        return std::move(m_root);
    }

private:
    Status fail(std::size_t index, const std::string& what) const
    {
        return Status(ErrorCode::DamagedFile,
                      m_fileName + ":" + std::to_string(index + 1) + ": " + what);
    }

    Status parseLine()
    {
        const std::string_view line = m_lines[m_index];
        if (!isValidUtf8(line))
        {
            return fail(m_index, "invalid UTF-8");
        }
        const std::size_t pos = skipBlanks(line, 0);
        if (pos == line.size() || line[pos] == ';')
        {
            return Status();
        }
        if (line[pos] == '[')
        {
            return parseSection(line.substr(pos));
        }
        if (line[pos] == '"' || line[pos] == '@')
        {
            return parseValue(line.substr(pos));
        }
        return fail(m_index, "expected a [key] section, a value or a ; comment");
    }

    Status parseSection(std::string_view line)
    {
        // The last ']' closes the path, so a ']' inside a key name is kept.
        const std::size_t close = line.rfind(']');
        if (close == std::string_view::npos || !onlyBlanksFrom(line, close + 1))
        {
            return fail(m_index, "a section line must end with ']'");
        }
        std::u16string path;
        std::size_t pos = 1;
        const std::string_view inner = line.substr(0, close);
        char32_t codePoint = 0;
        while (pos < inner.size())
        {
            decodeCodePoint(inner, pos, codePoint); // the line is known to be valid UTF-8
            appendCodePoint(path, codePoint);
        }
        const std::u16string rootName = widenAscii(hiveName(m_hive));
        // With no '\' the whole path must be the hive name and the section is the root's own; the
        // hive name matches in any case, so [hkey_current_user] is accepted in the current-user
        // file.
        const std::size_t split = path.find(u'\\');
        if (!namesEqual(path.substr(0, split), rootName))
        {
            return fail(m_index, "section is not a key of " + std::string(hiveName(m_hive)));
        }
        KeyNode* key = &m_root;
        if (split != std::u16string::npos)
        {
            // Any rejection by splitKeyPath becomes a DamagedFile error on this line carrying its
            // message.
            Result<KeyPath> names = splitKeyPath(std::u16string_view(path).substr(split + 1));
            if (!names.ok())
            {
                return fail(m_index, names.status().message());
            }
            for (const std::u16string& name : names.value())
            {
                bool created = false;
                // Keys missing on the way are created, so a subkey's section alone brings its
                // parents into the tree.
                key = &key->obtainSubkey(name, created);
            }
        }
        // Sections are told apart by the node they reach, so a second section line for the same
        // node fails; a key created only as a parent on the way is not recorded and may still get
        // its own section later.
        if (!m_declared.insert(key).second)
        {
            return fail(m_index, "key [" + toUtf8Lossy(path) + "] has a second section");
        }
        m_current = key;
        return Status();
    }

    Status parseValue(std::string_view line)
    {
        if (m_current == nullptr)
        {
            return fail(m_index, "value before the first [key] section");
        }
        std::u16string name;
        std::size_t pos = 0;
        if (line[0] == '@')
        {
            // '@' names the default value, whose name stays empty.
            pos = 1;
        }
        else
        {
            std::string error;
            if (!parseQuoted(line, pos, name, error))
            {
                return fail(m_index, "value name: " + error);
            }
        }
        pos = skipBlanks(line, pos);
        if (pos == line.size() || line[pos] != '=')
        {
            return fail(m_index, "expected '=' after the value name");
        }
        pos = skipBlanks(line, pos + 1);
        // Kept because parseData may advance m_index over continuation lines; a duplicate is
        // reported at the line where the value began.
        const std::size_t firstLine = m_index;
        Result<Value> value = parseData(line, pos);
        if (!value.ok())
        {
            return value.status();
        }
        // Checked after the data, so bad data on a duplicate line is reported instead of the
        // duplicate.
        if (m_current->findValue(name) != nullptr)
        {
            return fail(firstLine, "value " + describeName(name) + " appears twice in its key");
        }
        m_current->values.push_back(NamedValue{std::move(name), std::move(value).value()});
        return Status();
    }

    static std::string describeName(const std::u16string& name)
    {
        return name.empty() ? std::string("@") : "\"" + toUtf8Lossy(name) + "\"";
    }

    Result<Value> parseData(std::string_view line, std::size_t pos)
    {
        const std::string_view data = line.substr(pos);
        if (data.starts_with('"'))
        {
            std::u16string text;
            std::string error;
            if (!parseQuoted(line, pos, text, error))
            {
                return fail(m_index, "string data: " + error);
            }
            if (!onlyBlanksFrom(line, pos))
            {
                return fail(m_index, "unexpected text after the closing quote");
            }
            // fromString adds back the terminator the formatter left out of the quoted text.
            return Value::fromString(text);
        }
        if (data.starts_with("dword:"))
        {
            pos += 6;
            std::uint32_t number = 0;
            // Exactly eight digits: dword:0000001a gives 26, while dword:1a fails here and a ninth
            // digit fails the check below.
            for (int i = 0; i < 8; ++i)
            {
                const int digit = pos < line.size() ? hexValue(line[pos]) : -1;
                if (digit < 0)
                {
                    return fail(m_index, "dword: needs eight hex digits");
                }
                number = (number << 4) | static_cast<std::uint32_t>(digit);
                ++pos;
            }
            if (!onlyBlanksFrom(line, pos))
            {
                return fail(m_index, "dword: needs eight hex digits");
            }
            return Value::fromDword(number);
        }
        if (data.starts_with("hex:"))
        {
            return parseHexBytes(ValueType::Binary, line, pos + 4);
        }
        if (data.starts_with("hex("))
        {
            pos += 4;
            std::uint32_t type = 0;
            int digits = 0;
            for (; pos < line.size() && hexValue(line[pos]) >= 0; ++pos, ++digits)
            {
                type = (type << 4) | static_cast<std::uint32_t>(hexValue(line[pos]));
            }
            // More than eight digits would shift bits out of the 32-bit type, so they are refused;
            // hex(7): gives type 7 and hex(0): gives None.
            if (digits == 0 || digits > 8 || line.substr(pos, 2) != "):")
            {
                return fail(m_index, "hex( needs a type of one to eight hex digits and \"):\"");
            }
            // A type number with no ValueType name is kept as it is.
            return parseHexBytes(static_cast<ValueType>(type), line, pos + 2);
        }
        return fail(m_index, "value data must be a quoted string, dword:, hex: or hex(type):");
    }

    // Two-digit bytes separated by commas; a line that ends in ",\" goes on with the next line.
    Result<Value> parseHexBytes(ValueType type, std::string_view line, std::size_t pos)
    {
        std::vector<std::uint8_t> bytes;
        pos = skipBlanks(line, pos);
        if (pos == line.size())
        {
            // "hex:" with nothing after it gives a value with no bytes.
            return Value(type, std::move(bytes));
        }
        while (true)
        {
            const int high = pos < line.size() ? hexValue(line[pos]) : -1;
            const int low = pos + 1 < line.size() ? hexValue(line[pos + 1]) : -1;
            if (high < 0 || low < 0)
            {
                return fail(m_index, "expected a byte of two hex digits");
            }
            bytes.push_back(static_cast<std::uint8_t>((high << 4) | low));
            pos = skipBlanks(line, pos + 2);
            if (pos == line.size())
            {
                return Value(type, std::move(bytes));
            }
            if (line[pos] != ',')
            {
                return fail(m_index, "expected ',' between bytes");
            }
            pos = skipBlanks(line, pos + 1);
            // A '\' with only blanks after it, following a comma, continues the value on the next
            // line; a comma ending a line with no '\' leaves no byte to read and fails on the next
            // pass.
            if (pos < line.size() && line[pos] == '\\' && onlyBlanksFrom(line, pos + 1))
            {
                if (m_index + 1 >= m_lines.size())
                {
                    return fail(m_index, "hex data goes on past the end of the file");
                }
                ++m_index;
                line = m_lines[m_index];
                // Lines taken here are never seen by parseLine, so their UTF-8 is checked here
                // instead.
                if (!isValidUtf8(line))
                {
                    return fail(m_index, "invalid UTF-8");
                }
                // Leading blanks of the continuation line, such as the formatter's two-space
                // indent, are skipped.
                pos = skipBlanks(line, 0);
            }
        }
    }

    Hive m_hive;
    std::vector<std::string_view> m_lines;
    // A reference: the file name given to parseHive outlives the parser.
    const std::string& m_fileName;
    std::size_t m_index = 0;
    KeyNode m_root;
    // Null until the first section line; parseValue fails while it is.
    KeyNode* m_current = nullptr;
    std::set<const KeyNode*> m_declared;
};

} // namespace

Result<KeyNode> parseHive(Hive hive, std::string_view text, const std::string& fileName)
{
    return HiveParser(hive, text, fileName).run();
}

} // namespace QX::Registry::Detail
