/*
 * Turns UTF-16 text into UTF-8 bytes for stderr; empty input gives an empty string without calling
 * the converter.
 */
#include "Utf8Stderr.h"

#include "win/TextConversion.h"

namespace qxwin
{
std::string toUtf8ForStderr(std::u16string_view text)
{
    if (text.empty())
        return std::string();
    const int length = static_cast<int>(text.size());
    // The first call, with no buffer, only measures the UTF-8 byte count; the second fills a
    // string of exactly that size.
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, bytes.data(), needed, nullptr, nullptr);
    return bytes;
}
} // namespace qxwin
