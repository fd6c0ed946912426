// The style-sheet grammar, kept in one translation unit (it is the heaviest template code of the
// toolkit): only this entry point is visible.
#pragma once

#include "qx/qwl/StyleParser2.h"

#include <string>

namespace QX::QWL::DETAIL
{
// Builds one grammar, named bufferName in the selectors it makes, and runs it over
// [begin, end). True when it succeeded and consumed every byte.
bool parseStyleText(StyleParser2& parser, const std::string& bufferName, const char* begin,
                    const char* end);
} // namespace QX::QWL::DETAIL
