/*
 * Gives each name a message number, the same one for names that differ only in the case of the
 * letters A to Z, counting up from the first registered number in order of first registration
 * under one lock.
 */
#include "win/Messages.h"

#include "win/Errors.h"

#include <map>
#include <mutex>
#include <string>

namespace
{
constexpr UINT kFirstRegisteredMessage = 0xC000;
constexpr UINT kLastRegisteredMessage = 0xFFFF;

struct tMessages
{
    std::mutex lock;
    std::map<std::u16string, UINT> byFoldedName;
};

tMessages& messages()
{
    static tMessages* instance = new tMessages; // lives until the process ends
    return *instance;
}
} // namespace

UINT RegisterWindowMessageW(LPCWSTR name)
{
    std::u16string folded = name ? std::u16string(name) : std::u16string();
    if (folded.empty())
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (char16_t& c : folded)
    {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    tMessages& table = messages();
    std::lock_guard guard(table.lock);
    if (const auto it = table.byFoldedName.find(folded); it != table.byFoldedName.end())
        return it->second;
    // Names are never removed, so the table's size gives the next free number; the third new name
    // gets 0xC000 + 2.
    const UINT message = kFirstRegisteredMessage + static_cast<UINT>(table.byFoldedName.size());
    if (message > kLastRegisteredMessage)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    table.byFoldedName.emplace(std::move(folded), message);
    return message;
}
