/*
 * Picks the requested tab out of the command-line flags.
 */
#include "cplapp/ControlPanelCommandLineInfo.h"

#include <string_view>

bool ControlPanelCommandLineInfo::parseParam(const char16_t* param, bool isFlag, bool isLast)
{
    (void)isLast;
    if (!isFlag)
        return false;
    constexpr std::u16string_view kPrefix = u"tab=";
    // A null param becomes empty text, which fails the prefix test and leaves requestedTab
    // unchanged.
    const std::u16string_view text = param ? std::u16string_view(param) : std::u16string_view();
    if (text.substr(0, kPrefix.size()) == kPrefix)
        requestedTab = QX::GP::String(std::u16string(text.substr(kPrefix.size())));
    return true;
}
