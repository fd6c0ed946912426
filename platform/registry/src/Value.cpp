/*
 * Builds registry values from strings, numbers, bytes and string lists, and reads them back,
 * storing all text as little-endian UTF-16 units in a byte vector. The from functions encode the
 * data and append terminating nulls. The to functions check the type, rebuild units with unitsOf
 * and stop at the terminators. They give nothing for a value of another type.
 */
#include "registry/Value.h"

namespace QX::Registry
{
namespace
{

void appendUnit(std::vector<std::uint8_t>& bytes, char16_t unit)
{
    // Low byte first: the unit 0x0041 becomes 41 00.
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
}

std::vector<std::uint8_t> terminatedText(std::u16string_view text)
{
    std::vector<std::uint8_t> bytes;
    // One extra unit holds the terminating null: "AB" becomes 41 00 42 00 00 00.
    bytes.reserve((text.size() + 1) * 2);
    for (char16_t unit : text)
    {
        appendUnit(bytes, unit);
    }
    appendUnit(bytes, 0);
    return bytes;
}

// The whole code units of the data; a last odd byte is no part of any unit.
std::u16string unitsOf(const std::vector<std::uint8_t>& bytes)
{
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    {
        units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    return units;
}

} // namespace

Value Value::fromString(std::u16string_view text)
{
    return Value(ValueType::String, terminatedText(text));
}

Value Value::fromExpandString(std::u16string_view text)
{
    return Value(ValueType::ExpandString, terminatedText(text));
}

Value Value::fromDword(std::uint32_t number)
{
    // Little-endian: 0x12345678 is stored as 78 56 34 12.
    return Value(ValueType::Dword, {static_cast<std::uint8_t>(number & 0xFF),
                                    static_cast<std::uint8_t>((number >> 8) & 0xFF),
                                    static_cast<std::uint8_t>((number >> 16) & 0xFF),
                                    static_cast<std::uint8_t>((number >> 24) & 0xFF)});
}

Value Value::fromBinary(std::span<const std::uint8_t> bytes)
{
    return Value(ValueType::Binary, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

Value Value::fromMultiString(const std::vector<std::u16string>& items)
{
    std::vector<std::uint8_t> bytes;
    // {"A","B"} gives A, a null, B, a null and then the closing null.
    for (const std::u16string& item : items)
    {
        for (char16_t unit : item)
        {
            appendUnit(bytes, unit);
        }
        appendUnit(bytes, 0);
    }
    // The empty list is a single terminator; any other list ends with an empty item.
    appendUnit(bytes, 0);
    return Value(ValueType::MultiString, std::move(bytes));
}

std::optional<std::u16string> Value::toString() const
{
    if (m_type != ValueType::String && m_type != ValueType::ExpandString)
    {
        return std::nullopt;
    }
    std::u16string units = unitsOf(m_data);
    // The text ends at the first null unit, and data without one is returned whole.
    const std::size_t end = units.find(u'\0');
    if (end != std::u16string::npos)
    {
        units.resize(end);
    }
    return units;
}

std::optional<std::uint32_t> Value::toDword() const
{
    // Data of any length other than four bytes gives nothing, even when the type is Dword.
    if (m_type != ValueType::Dword || m_data.size() != 4)
    {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(m_data[0]) | (static_cast<std::uint32_t>(m_data[1]) << 8) |
           (static_cast<std::uint32_t>(m_data[2]) << 16) |
           (static_cast<std::uint32_t>(m_data[3]) << 24);
}

std::optional<std::vector<std::u16string>> Value::toMultiString() const
{
    if (m_type != ValueType::MultiString)
    {
        return std::nullopt;
    }
    const std::u16string units = unitsOf(m_data);
    std::vector<std::u16string> items;
    std::size_t start = 0;
    while (start < units.size())
    {
        std::size_t end = units.find(u'\0', start);
        if (end == std::u16string::npos)
        {
            end = units.size();
        }
        // An empty item ends the list, so the closing null stops the loop and any items after an
        // empty one are not read. A last item without its null is still taken.
        if (end == start)
        {
            break;
        }
        items.emplace_back(units.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

} // namespace QX::Registry
