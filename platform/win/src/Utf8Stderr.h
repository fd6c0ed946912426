// UTF-16 to UTF-8 for text that the stand-in writes to stderr.
#pragma once

#include <string>
#include <string_view>

namespace qxwin
{
std::string toUtf8ForStderr(std::u16string_view text);
}
