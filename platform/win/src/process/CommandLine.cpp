/*
 * Provides the process command line as one text and splits such a text into arguments. Unless
 * setCommandLine has set a text, GetCommandLineW builds it on first use from /proc/self/cmdline:
 * it decodes each argument from UTF-8 and quotes it as the splitting rules expect. The text lives
 * in a singleton guarded by a mutex. CommandLineToArgvW returns its pointers and texts in one
 * malloc block, which LocalFree releases with free.
 */
#include "win/CommandLine.h"
#include "win/Errors.h"
#include "win/Libraries.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

namespace
{
struct tCommandLine
{
    std::mutex lock;
    // Stays false until the text is set or built. The text alone cannot tell an empty command line
    // from one not yet built.
    bool made = false;
    std::u16string text;
};

tCommandLine& commandLine()
{
    // The object is never deleted, so the text stays readable for as long as the process runs.
    static tCommandLine* instance = new tCommandLine;
    return *instance;
}

// Decodes by the lead byte: 0xF0 and above starts four bytes, 0xE0 three, 0xC0 two, anything else
// one. For example, F0 9F 98 80 gives code 0x1F600. That code becomes the surrogate pair D83D
// DE00.
std::u16string widen(const std::string& utf8)
{
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();)
    {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t code = c;
        int extra = 0;
        if (c >= 0xF0)
        {
            code = c & 0x07;
            extra = 3;
        }
        else if (c >= 0xE0)
        {
            code = c & 0x0F;
            extra = 2;
        }
        else if (c >= 0xC0)
        {
            code = c & 0x1F;
            extra = 1;
        }
        ++i;
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        if (code >= 0x10000)
        {
            code -= 0x10000;
            out += char16_t(0xD800 + (code >> 10));
            out += char16_t(0xDC00 + (code & 0x3FF));
        }
        else
            out += char16_t(code);
    }
    return out;
}

// One argument as the splitting rules read it back: quoted when it is empty or holds a space,
// tab or quote; a quote is escaped, and so are the backslashes before a quote or the end.
std::u16string quoted(const std::u16string& argument)
{
    // Plain arguments pass through unchanged. An empty argument is quoted, or it would vanish
    // between separators.
    if (!argument.empty() && argument.find_first_of(u" \t\"") == std::u16string::npos)
        return argument;
    std::u16string out = u"\"";
    std::size_t backslashes = 0;
    for (char16_t c : argument)
    {
        if (c == u'\\')
        {
            ++backslashes;
            continue;
        }
        // One backslash before a quote is written as three backslashes and the quote: the first
        // one doubled, plus one that escapes the quote.
        if (c == u'"')
            out.append(backslashes * 2 + 1, u'\\');
        else
            out.append(backslashes, u'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, u'\\');
    out += u'"';
    return out;
}

std::u16string fromProcessArguments()
{
    // /proc/self/cmdline holds each argument followed by a zero byte.
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::u16string text;
    std::size_t start = 0;
    while (start < all.size())
    {
        // min covers a last argument with no zero after it, for which find gives npos.
        const std::size_t end = std::min(all.find('\0', start), all.size());
        if (!text.empty())
            text += u' ';
        text += quoted(widen(all.substr(start, end - start)));
        start = end + 1;
    }
    return text;
}

// Splits a command line. The first argument follows the program-name rule, and the rest follow the
// backslash and quote rules. The result always holds the program entry, which may be empty.
std::vector<std::u16string> split(std::u16string_view line)
{
    std::vector<std::u16string> arguments;
    std::size_t i = 0;
    // The program name ends at the next space, or at the closing quote; no escapes in it.
    std::u16string program;
    if (i < line.size() && line[i] == u'"')
    {
        ++i;
        while (i < line.size() && line[i] != u'"')
            program += line[i++];
        // Without a closing quote, the name runs to the end of the line.
        if (i < line.size())
            ++i;
    }
    else
    {
        while (i < line.size() && line[i] != u' ' && line[i] != u'\t')
            program += line[i++];
    }
    arguments.push_back(program);
    for (;;)
    {
        // Runs of spaces and tabs separate arguments; trailing blanks add no argument.
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
            ++i;
        if (i >= line.size())
            break;
        std::u16string argument;
        bool inQuotes = false;
        while (i < line.size() && (inQuotes || (line[i] != u' ' && line[i] != u'\t')))
        {
            if (line[i] == u'\\')
            {
                std::size_t count = 0;
                while (i < line.size() && line[i] == u'\\')
                {
                    ++count;
                    ++i;
                }
                // Backslashes act as escapes only before a quote. 2n backslashes and a quote give
                // n backslashes, and the quote is then handled below. 2n+1 give n backslashes and
                // a literal quote. For example, a\\\"b gives a\"b, while a\\b keeps both
                // backslashes.
                if (i < line.size() && line[i] == u'"')
                {
                    argument.append(count / 2, u'\\');
                    if (count % 2)
                    {
                        argument += u'"';
                        ++i;
                    }
                }
                else
                    argument.append(count, u'\\');
                continue;
            }
            if (line[i] == u'"')
            {
                // Two quotes inside quotes stand for one.
                if (inQuotes && i + 1 < line.size() && line[i + 1] == u'"')
                {
                    argument += u'"';
                    i += 2;
                    continue;
                }
                // A quote that is not doubled toggles quoting. Spaces between quotes stay in the
                // argument, and the quotes themselves are dropped.
                inQuotes = !inQuotes;
                ++i;
                continue;
            }
            argument += line[i++];
        }
        arguments.push_back(argument);
    }
    return arguments;
}
} // namespace

namespace qxwin
{
// Marks the text as made, so GetCommandLineW no longer reads the process arguments.
void setCommandLine(const std::u16string& text)
{
    tCommandLine& c = commandLine();
    std::lock_guard guard(c.lock);
    c.text = text;
    c.made = true;
}
} // namespace qxwin

LPWSTR GetCommandLineW()
{
    tCommandLine& c = commandLine();
    std::lock_guard guard(c.lock);
    // The text is built under the lock, so concurrent first calls read /proc only once.
    if (!c.made)
    {
        c.text = fromProcessArguments();
        c.made = true;
    }
    // The text stays where it is until the command line is set again.
    return c.text.data();
}

LPWSTR* CommandLineToArgvW(LPCWSTR line, int* count)
{
    // count is required; a null count fails before anything is allocated.
    if (!count)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::u16string> arguments;
    if (!line || *line == 0)
    {
        // An empty line stands for the program alone: the path of its executable file.
        char16_t path[4096] = {};
        const DWORD length = GetModuleFileNameW(nullptr, path, 4096);
        // A failed lookup, or a path too long for the buffer (length 4096), leaves an empty
        // program entry.
        arguments.emplace_back(path, length < 4096 ? length : 0);
    }
    else
        arguments = split(line);
    // One block: the pointers, then the texts with their zeros.
    std::size_t characters = 0;
    for (const std::u16string& a : arguments)
        characters += a.size() + 1;
    // The extra pointer is for the terminating null. For example, "a" and "bc" take 3 pointers,
    // followed by 5 characters: a, 0, b, c, 0.
    const std::size_t pointers = (arguments.size() + 1) * sizeof(LPWSTR);
    auto* block =
        static_cast<unsigned char*>(std::malloc(pointers + characters * sizeof(char16_t)));
    if (!block)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto** list = reinterpret_cast<LPWSTR*>(block);
    // The texts start right after the pointer array.
    auto* text = reinterpret_cast<char16_t*>(block + pointers);
    for (std::size_t n = 0; n < arguments.size(); ++n)
    {
        list[n] = text;
        std::memcpy(text, arguments[n].data(), arguments[n].size() * sizeof(char16_t));
        text += arguments[n].size();
        *text++ = 0;
    }
    list[arguments.size()] = nullptr;
    *count = static_cast<int>(arguments.size());
    // The caller releases the pointers and texts together with a single LocalFree.
    return list;
}

// Frees with std::free to match CommandLineToArgvW's malloc, and returns null.
HLOCAL LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}
