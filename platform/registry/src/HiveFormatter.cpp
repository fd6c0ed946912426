/*
 * Writes a hive's key tree as text: the header line, then one [path] section per key, each key's
 * section before those of its subkeys, with each section's values in their stored order. The root
 * gets a section only when it holds values; every other key gets one even when empty, so it comes
 * back when the text is read again. Quotable strings become quoted text, four-byte dwords become
 * dword:, and everything else becomes hex bytes wrapped near kLineWidth.
 */
#include "HiveText.h"

#include "QuotedText.h"
#include "Utf8.h"

namespace QX::Registry::Detail
{
namespace
{

constexpr char kHexDigits[] = "0123456789abcdef";
// Long hex data continues on the next line once a line would pass this many characters.
constexpr std::size_t kLineWidth = 80;

// String data that ends in exactly one place with a terminator can be written as quoted text and
// read back to the same bytes; anything else (odd size, no terminator) is written as hex.
bool isQuotableString(const Value& value)
{
    const std::vector<std::uint8_t>& data = value.data();
    return value.type() == ValueType::String && data.size() >= 2 && data.size() % 2 == 0 &&
           data[data.size() - 2] == 0 && data[data.size() - 1] == 0;
}

std::u16string unitsBeforeTerminator(const std::vector<std::uint8_t>& data)
{
    std::u16string units;
    // Stops short of the last two bytes, the terminator isQuotableString checks: six bytes 61 00
    // 62 00 00 00 give u"ab".
    for (std::size_t i = 0; i + 2 < data.size(); i += 2)
    {
        units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    return units;
}

void appendHexNumber(std::string& out, std::uint32_t number, int minDigits)
{
    std::string digits;
    do
    {
        digits.insert(digits.begin(), kHexDigits[number & 0xF]);
        number >>= 4;
    } while (number != 0);
    if (static_cast<int>(digits.size()) < minDigits)
    {
        // For example 0x1a with minDigits 8 becomes 0000001a; a number needing more digits than
        // minDigits is never cut.
        digits.insert(0, minDigits - digits.size(), '0');
    }
    out += digits;
}

void appendHexBytes(std::string& out, const std::vector<std::uint8_t>& data, std::size_t lineStart)
{
    for (std::size_t i = 0; i < data.size(); ++i)
    {
        const bool last = i + 1 == data.size();
        // Room for the byte, its comma and a continuation mark.
        if (i > 0 && out.size() - lineStart + 4 > kLineWidth)
        {
            out += "\\\n  ";
            // Points lineStart at the two-space indent so it counts toward the new line's width;
            // the break comes after the previous byte's comma, giving the ",\" line end the parser
            // looks for.
            lineStart = out.size() - 2;
        }
        out.push_back(kHexDigits[data[i] >> 4]);
        out.push_back(kHexDigits[data[i] & 0xF]);
        if (!last)
        {
            out.push_back(',');
        }
    }
}

void appendValueLine(std::string& out, const NamedValue& entry)
{
    // Taken before the name, so a long name leaves less room for hex on the first line.
    const std::size_t lineStart = out.size();
    if (entry.name.empty())
    {
        out.push_back('@');
    }
    else
    {
        appendQuoted(out, entry.name);
    }
    out.push_back('=');
    const Value& value = entry.value;
    if (isQuotableString(value))
    {
        appendQuoted(out, unitsBeforeTerminator(value.data()));
    }
    else if (value.type() == ValueType::Dword && value.data().size() == 4)
    {
        out += "dword:";
        appendHexNumber(out, *value.toDword(), 8);
    }
    else
    {
        if (value.type() == ValueType::Binary)
        {
            out += "hex:";
        }
        else
        {
            // Also covers ExpandString and any String that is not quotable, written as hex(2): or
            // hex(1):.
            out += "hex(";
            appendHexNumber(out, static_cast<std::uint32_t>(value.type()), 1);
            out += "):";
        }
        appendHexBytes(out, value.data(), lineStart);
    }
    out.push_back('\n');
}

void appendSection(std::string& out, const std::string& path, const KeyNode& key)
{
    out += "\n[";
    out += path;
    out += "]\n";
    for (const NamedValue& entry : key.values)
    {
        appendValueLine(out, entry);
    }
}

void appendTree(std::string& out, const std::string& parentPath, const KeyNode& key)
{
    const std::string path = parentPath + '\\' + toUtf8Lossy(key.name);
    appendSection(out, path, key);
    for (const auto& [foldedName, subkey] : key.subkeys)
    {
        appendTree(out, path, *subkey);
    }
}

} // namespace

std::string formatHive(Hive hive, const KeyNode& root)
{
    std::string out(kHiveHeader);
    out.push_back('\n');
    const std::string rootPath(hiveName(hive));
    if (!root.values.empty())
    {
        appendSection(out, rootPath, root);
    }
    for (const auto& [foldedName, subkey] : root.subkeys)
    {
        appendTree(out, rootPath, *subkey);
    }
    return out;
}

} // namespace QX::Registry::Detail
