/*
 * Keeps one process-wide table of registered clipboard format names, numbered from 0xC000 in order
 * of first registration. Names match without regard to ASCII case, so registering "Text" after
 * "text" gives back the same number. GetClipboardFormatNameA returns the spelling that was
 * registered first. Both lookups and registration hold the table's mutex.
 */
#include "win/Clipboard.h"

#include "win/Errors.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace
{
constexpr UINT kFirstRegisteredFormat = 0xC000;
constexpr UINT kLastRegisteredFormat = 0xFFFF;

// Only A to Z are folded; every other byte, including non-ASCII ones, is compared as it stands.
std::string asciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

struct tFormats
{
    std::mutex lock;
    std::map<std::string, UINT> byFoldedName;
    std::vector<std::string> names; // by number - kFirstRegisteredFormat, as first registered
};

tFormats& formats()
{
    static tFormats* instance = new tFormats; // lives until the process ends
    return *instance;
}

UINT registerName(const std::string& name)
{
    if (name.empty())
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    tFormats& table = formats();
    std::lock_guard guard(table.lock);
    const std::string folded = asciiLower(name);
    if (const auto it = table.byFoldedName.find(folded); it != table.byFoldedName.end())
        return it->second;
    // The number is 0xC000 plus the count of names so far, so the third new name gets 0xC002;
    // after 0x4000 names the next would pass 0xFFFF and fails.
    const UINT format = kFirstRegisteredFormat + static_cast<UINT>(table.names.size());
    if (format > kLastRegisteredFormat)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    table.names.push_back(name);
    table.byFoldedName.emplace(folded, format);
    return format;
}
} // namespace

UINT RegisterClipboardFormatA(LPCSTR name)
{
    // A null name becomes empty, which registerName rejects with ERROR_INVALID_PARAMETER.
    return registerName(name ? std::string(name) : std::string());
}

int GetClipboardFormatNameA(UINT format, LPSTR name, int capacity)
{
    if (!name || capacity <= 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    tFormats& table = formats();
    std::lock_guard guard(table.lock);
    // The lower bound is checked first so the unsigned subtraction cannot wrap; numbers never
    // handed out also fail.
    if (format < kFirstRegisteredFormat || format - kFirstRegisteredFormat >= table.names.size())
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string& text = table.names[format - kFirstRegisteredFormat];
    // One byte is kept for the terminator, so a 10-character name with capacity 4 copies 3
    // characters and returns 3.
    const int length = std::min(static_cast<int>(text.size()), capacity - 1);
    std::memcpy(name, text.data(), static_cast<std::size_t>(length));
    name[length] = '\0';
    return length;
}
