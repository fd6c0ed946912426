/*
 * Parses one command-line parameter: a non-flag is declined, every flag is accepted, and only a
 * flag starting with "tab=" stores the rest, e.g. "tab=diagnostics" gives "diagnostics".
 */
#include "cplapp/TabOption.h"

#include <string_view>

namespace ControlPanelCommandLine
{
bool parseParam(const char16_t* param, bool isFlag, bool isLast, QX::GP::String& tabName)
{
    (void)isLast;
    if (!isFlag)
        return false;
    constexpr std::u16string_view kPrefix = u"tab=";
    // A null parameter counts as empty text and leaves tabName unchanged.
    const std::u16string_view text = param ? std::u16string_view(param) : std::u16string_view();
    if (text.substr(0, kPrefix.size()) == kPrefix)
        tabName = QX::GP::String(std::u16string(text.substr(kPrefix.size())));
    return true;
}
} // namespace ControlPanelCommandLine
