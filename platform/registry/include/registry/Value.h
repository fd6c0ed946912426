#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace QX::Registry
{

// The type tag stored with a value. The named ones are those the system uses; any other number
// is kept and written back unchanged, so a value of a type the store does not know survives.
enum class ValueType : std::uint32_t
{
    None = 0,
    String = 1,       // UTF-16 text with a terminating zero
    ExpandString = 2, // like String; %NAME% references are left for the reader to expand
    Binary = 3,
    Dword = 4, // 32-bit number, little-endian
    MultiString = 7,
};

// A typed value: its type tag and its bytes exactly as written. Texts are UTF-16LE code units,
// numbers little-endian, as a Windows registry value holds them; the typed builders and readers
// below do that encoding.
class Value
{
public:
    Value() = default;
    Value(ValueType type, std::vector<std::uint8_t> data) : m_type(type), m_data(std::move(data)) {}

    // The text and one terminating zero.
    static Value fromString(std::u16string_view text);
    static Value fromExpandString(std::u16string_view text);
    static Value fromDword(std::uint32_t number);
    static Value fromBinary(std::span<const std::uint8_t> bytes);
    // Each item with its terminator, then one more terminator. An empty item would end the list
    // for every reader, so items should not be empty.
    static Value fromMultiString(const std::vector<std::u16string>& items);

    ValueType type() const { return m_type; }
    const std::vector<std::uint8_t>& data() const { return m_data; }

    // String or ExpandString: the code units up to the first terminator (or all of them when
    // there is none; a last odd byte is dropped). Other types: nothing.
    std::optional<std::u16string> toString() const;
    // Dword with exactly four bytes; other types or sizes: nothing.
    std::optional<std::uint32_t> toDword() const;
    // MultiString: the items up to the empty item that ends the list (or the end of the data).
    std::optional<std::vector<std::u16string>> toMultiString() const;

    bool operator==(const Value&) const = default;

private:
    ValueType m_type = ValueType::None;
    std::vector<std::uint8_t> m_data;
};

// A value together with its name; the empty name is the key's default (unnamed) value.
struct NamedValue
{
    std::u16string name;
    Value value;

    bool operator==(const NamedValue&) const = default;
};

} // namespace QX::Registry
