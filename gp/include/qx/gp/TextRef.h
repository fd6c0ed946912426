// Non-owning references to text: wide (UTF-16 units) and narrow (bytes), each a pointer and a
// length, so text can be passed without copying.
#pragma once

#include <string>
#include <string_view>

namespace QX::GP
{
// Wide text reference: pointer to UTF-16 characters and the length in characters.
struct WideTextRef
{
    const char16_t* m_pText = nullptr;
    int m_nLength = 0;

    constexpr WideTextRef() = default;
    constexpr WideTextRef(const char16_t* text, int length) : m_pText(text), m_nLength(length) {}
    // A terminated text (null = empty).
    constexpr WideTextRef(const char16_t* text)
        : m_pText(text), m_nLength(text ? static_cast<int>(std::u16string_view(text).size()) : 0)
    {
    }
    WideTextRef(const std::u16string& text)
        : m_pText(text.c_str()), m_nLength(static_cast<int>(text.size()))
    {
    }
    constexpr WideTextRef(std::u16string_view text)
        : m_pText(text.data()), m_nLength(static_cast<int>(text.size()))
    {
    }

    constexpr std::u16string_view view() const
    {
        return m_pText ? std::u16string_view(m_pText, static_cast<size_t>(m_nLength))
                       : std::u16string_view();
    }
};

// Narrow text reference: pointer to bytes and the length in bytes.
struct NarrowTextRef
{
    const char* m_pText = nullptr;
    int m_nLength = 0;

    constexpr NarrowTextRef() = default;
    constexpr NarrowTextRef(const char* text, int length) : m_pText(text), m_nLength(length) {}
    // A terminated text (null = empty).
    constexpr NarrowTextRef(const char* text)
        : m_pText(text), m_nLength(text ? static_cast<int>(std::string_view(text).size()) : 0)
    {
    }
    NarrowTextRef(const std::string& text)
        : m_pText(text.c_str()), m_nLength(static_cast<int>(text.size()))
    {
    }
    constexpr NarrowTextRef(std::string_view text)
        : m_pText(text.data()), m_nLength(static_cast<int>(text.size()))
    {
    }

    constexpr std::string_view view() const
    {
        return m_pText ? std::string_view(m_pText, static_cast<size_t>(m_nLength))
                       : std::string_view();
    }
};
} // namespace QX::GP
