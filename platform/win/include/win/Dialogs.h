// Modal dialogs from templates in memory: DialogBoxIndirectParamW parses the template, makes the
// dialog in the system dialog class (its procedure calls the DLGPROC kept in DWLP_DLGPROC for
// every message), disables the owner and runs its own message loop until EndDialog.
#pragma once

#include "win/WindowLongs.h"
#include "win/WindowPosition.h"

#include <functional>

#pragma pack(push, 2)
struct DLGTEMPLATE
{
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    short x;
    short y;
    short cx;
    short cy;
};
#pragma pack(pop)
static_assert(sizeof(DLGTEMPLATE) == 18);
using LPCDLGTEMPLATEW = const DLGTEMPLATE*;

using DLGPROC = INT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#define WM_INITDIALOG 0x0110u
#define IDOK 1
#define IDCANCEL 2
#define DS_SETFONT 0x00000040u

// The template: DLGTEMPLATE, then the menu, the class and the title (each a WORD 0 for none,
// 0xFFFF and an ordinal, or a terminated UTF-16 text), then the font when DS_SETFONT is set; the
// dialog's items are not made here. Positions and sizes are dialog units (x / 4 and y / 8 of the
// base units); cx and cy give the client area. DS_CENTER centres the dialog on its owner (on the
// work area without one); otherwise x and y place the dialog's top-left counted from the owner's
// client area. The dialog shows after WM_INITDIALOG. Esc on the dialog sends it WM_COMMAND IDCANCEL
// with no control. Answers EndDialog's result, or -1 when the dialog could not be made.
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner,
                                DLGPROC procedure, LPARAM parameter);
// Ends the modal loop of the dialog with the result; the dialog is destroyed before
// DialogBoxIndirectParamW returns.
BOOL EndDialog(HWND dialog, INT_PTR result);
// Base units of dialogs: the width in the low word, the height in the high word.
LONG GetDialogBaseUnits();

namespace qxwin
{
// Test controls: the base units (8 x 16 at start), a failure of the next dialog's creation, and
// a script run on the dialog's thread once each dialog shows (none: nothing runs; the dialog
// waits for what was posted to it).
void setDialogBaseUnits(int width, int height);
void failNextDialog();
void setDialogScript(std::function<void(HWND dialog)> script);
} // namespace qxwin
