#include "qx/gp/TextConversion.h"

#include "win/TextConversion.h"

#include <string_view>
#include <vector>

namespace QX::GP
{
namespace
{
UINT codePageOf(int encoding)
{
    switch (encoding)
    {
    case 0:
    case 3:
        return 1252;
    case 1:
        return GetACP();
    case 2:
        return CP_MACCP;
    case 5:
        return CP_UTF7;
    default: // 4 and every value from 6 up
        return CP_UTF8;
    }
}

// One conversion of a terminated text; false when the code page refuses it.
bool convert(std::string& out, const std::u16string& terminated, UINT codePage, BOOL* usedDefault)
{
    const int needed =
        WideCharToMultiByte(codePage, 0, terminated.c_str(), -1, nullptr, 0, nullptr, usedDefault);
    if (needed <= 0)
        return false;
    std::vector<char> buffer(static_cast<size_t>(needed));
    if (WideCharToMultiByte(codePage, 0, terminated.c_str(), -1, buffer.data(), needed, nullptr,
                            usedDefault) <= 0)
        return false;
    out.append(buffer.data()); // up to the terminator
    return true;
}
} // namespace

void toMultiByte(std::string& out, WideTextRef text, int encoding, bool* usedDefaultChar)
{
    out.clear();
    if (usedDefaultChar)
        *usedDefaultChar = false;

    // The text up to its first zero character.
    std::u16string_view view = text.view();
    if (const size_t zero = view.find(u'\0'); zero != std::u16string_view::npos)
        view = view.substr(0, zero);

    const UINT codePage = codePageOf(encoding);
    if (codePage == CP_UTF7)
    {
        // '%' is a legal direct character of UTF-7: each run between percent signs is converted
        // on its own (every base64 run is closed) and the signs are written as themselves.
        size_t start = 0;
        while (true)
        {
            const size_t percent = view.find(u'%', start);
            const std::u16string run(view.substr(start, percent - start));
            if (!run.empty() && !convert(out, run, codePage, nullptr))
            {
                out.clear();
                return;
            }
            if (percent == std::u16string_view::npos)
                return;
            out.push_back('%');
            start = percent + 1;
        }
    }

    BOOL usedDefault = FALSE;
    const bool takesDefault = codePage != CP_UTF8 && usedDefaultChar;
    if (!convert(out, std::u16string(view), codePage, takesDefault ? &usedDefault : nullptr))
    {
        out.clear();
        return;
    }
    if (takesDefault)
        *usedDefaultChar = usedDefault != FALSE;
}

void toUtf8(std::string& out, WideTextRef text)
{
    toMultiByte(out, text, 6, nullptr);
}
} // namespace QX::GP
