/*
 * Lists the subkeys of HKEY_LOCAL_MACHINE\SOFTWARE\ASIO as driver entries. For each one it reads
 * the CLSID and Description text values through readText and parses the CLSID text. Registry text
 * arrives as UTF-16 and is stored as UTF-8 through toUtf8; fromUtf8 converts back. A missing ASIO
 * key is success with an empty list; any other failure to open it returns false with a message.
 * findDriver then picks an entry from that list by case-insensitive name, or takes the first when
 * no name is given.
 */
#include "DriverList.h"

#include "win/Errors.h"
#include "win/FileErrors.h"
#include "win/Registry.h"
#include "win/RegistryFiles.h"
#include "win/TextConversion.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace asiohost
{
namespace
{
// Name buffer length in UTF-16 units; a subkey name that does not fit makes RegEnumKeyExW fail for
// that index, and the loop skips it.
constexpr DWORD kMaxName = 256;

// A REG_SZ value of key as text; empty when it is missing or not text.
std::u16string readText(HKEY key, const char16_t* valueName)
{
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ || size == 0)
        return {};
    // One unit more than the stored size, so a value stored without its terminator still fits;
    // e.g. 10 bytes give 6 units, a capacity of 12 bytes.
    std::u16string text(size / sizeof(char16_t) + 1, u'\0');
    DWORD capacity = static_cast<DWORD>(text.size() * sizeof(char16_t));
    if (RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(text.data()),
                         &capacity) != ERROR_SUCCESS)
        return {};
    // The stored text may or may not carry its terminator.
    text.resize(std::min<std::size_t>(text.size(), capacity / sizeof(char16_t)));
    // The capacity now holds the bytes actually written; e.g. "abcd" with its terminator is 10
    // bytes, 5 units, and the trailing null is dropped to leave 4.
    while (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return text;
}

bool sameText(const std::string& a, const std::string& b)
{
    // The four-iterator std::equal is false when the lengths differ; folding works per byte, not
    // per UTF-8 character, and the unsigned char cast keeps std::tolower away from negative
    // values.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y)
                      {
                          return std::tolower(static_cast<unsigned char>(x)) ==
                                 std::tolower(static_cast<unsigned char>(y));
                      });
}
} // namespace

std::string toUtf8(const std::u16string& text)
{
    if (text.empty())
        return {};
    // A length of -1 makes the conversion stop at the first null and count the terminator in
    // length, so u"ab" gives 3 and a 2-byte result after the resize.
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow.data(), length, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(length - 1));
    return narrow;
}

// Mirrors toUtf8: same -1 length, same terminator trimmed, empty on empty or failed input.
std::u16string fromUtf8(const std::string& text)
{
    if (text.empty())
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0)
        return {};
    std::u16string wide(static_cast<std::size_t>(length), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

bool listDrivers(std::vector<tDriverEntry>& drivers, std::string& error)
{
    drivers.clear();
    HKEY asio = nullptr;
    const LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ASIO", 0, KEY_READ, &asio);
    // No ASIO key means no drivers are installed: success with the list left empty by the clear
    // above.
    if (opened == ERROR_FILE_NOT_FOUND)
        return true;
    if (opened != ERROR_SUCCESS)
    {
        const std::string problem = qxwin::takeRegistryFileProblem();
        error = "the registry cannot be read" + (problem.empty() ? "" : ": " + problem) +
                " (error " + std::to_string(opened) +
                " opening HKEY_LOCAL_MACHINE\\SOFTWARE\\ASIO)";
        return false;
    }
    for (DWORD index = 0;; ++index)
    {
        char16_t name[kMaxName];
        // Passed in as the capacity in units; comes back as the units written without the
        // terminator, which gives the entry's name its length.
        DWORD nameSize = kMaxName;
        const LSTATUS status =
            RegEnumKeyExW(asio, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS)
            continue;
        HKEY key = nullptr;
        if (RegOpenKeyExW(asio, name, 0, KEY_READ, &key) != ERROR_SUCCESS)
            continue;
        tDriverEntry entry;
        entry.name = toUtf8(std::u16string(name, nameSize));
        const std::u16string clsid = readText(key, u"CLSID");
        entry.clsidText = toUtf8(clsid);
        entry.description = toUtf8(readText(key, u"Description"));
        // Stays false when the CLSID value is missing, empty or unparsable; clsidText keeps the
        // raw text for messages.
        entry.clsidValid =
            !clsid.empty() && SUCCEEDED(CLSIDFromString(clsid.c_str(), &entry.clsid));
        RegCloseKey(key);
        drivers.push_back(std::move(entry));
    }
    RegCloseKey(asio);
    return true;
}

// The result points into drivers, so it stays valid only while that vector is not changed or
// destroyed.
const tDriverEntry* findDriver(const std::vector<tDriverEntry>& drivers, const std::string& name)
{
    if (name.empty())
        return drivers.empty() ? nullptr : &drivers.front();
    for (const tDriverEntry& entry : drivers)
    {
        if (sameText(entry.name, name))
            return &entry;
    }
    return nullptr;
}
} // namespace asiohost
