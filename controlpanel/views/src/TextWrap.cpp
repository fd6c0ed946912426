// Greedy line breaking at blanks.
#include "cplviews/TextWrap.h"

using QX::GP::s32;
using QX::GP::String;

// Breaks greedily at blanks: words join the current line while it stays within widest. A single
// word wider than widest still gets a line of its own and is not cut.
String wrapToWidth(const QX::QWL::Label& label, const String& text, s32 widest)
{
    String out;
    String line;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t blank = text.find_first_of(u" \n", start);
        const std::size_t end = blank == String::npos ? text.size() : blank;
        const String word = text.substr(start, end - start);
        const String longer = line.empty() ? word : String(line + u" " + word);
        // The first word of a line is always taken, even if it is too wide by itself.
        if (!line.empty() && label.getTextWidth(longer) > widest)
        {
            out += line + u"\n";
            line = word;
        }
        else
        {
            line = longer;
        }
        if (blank == String::npos)
            break;
        // A newline in the text always ends the current line, whatever its width.
        if (text[blank] == u'\n')
        {
            out += line + u"\n";
            line.clear();
        }
        start = blank + 1;
    }
    // The last line is appended without a trailing newline.
    return out + line;
}
