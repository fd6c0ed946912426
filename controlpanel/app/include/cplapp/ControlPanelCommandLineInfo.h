// The program's command-line receiver: its one option, "tab=" after a '-' or '/', names the tab
// the window opens on ("settings" or "diagnostics", in any letter case; the views lower-case
// it). Nothing else of the command line is kept.
#pragma once

#include "qx/uia/CommandLineInfo.h"

class ControlPanelCommandLineInfo final : public QX::UIA::CommandLineInfo
{
public:
    // A plain parameter answers false and is ignored. A flag whose first four characters are
    // "tab=" (case-sensitive) stores the rest as the requested tab; every flag answers true. The
    // base receiver's fields are not filled.
    bool parseParam(const char16_t* param, bool isFlag, bool isLast) override;

    // Empty until a tab flag is seen; the last one counts.
    QX::GP::String requestedTab;
};
