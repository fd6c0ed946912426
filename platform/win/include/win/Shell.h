// Opening documents and addresses through the shell. The display (ui/DisplayBackend.h) carries
// the request: the headless display records it and answers a scripted result; a display for
// people hands it to the desktop's opener.
#pragma once

#include "win/Window.h"

#define SE_ERR_FNF 2
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_ASSOCINCOMPLETE 27
#define SE_ERR_NOASSOC 31

// A value above 32 (as a handle) on success, else one of the SE_ERR_* codes.
HINSTANCE ShellExecuteW(HWND window, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                        LPCWSTR directory, int show);
// The same with text in the ANSI code page.
HINSTANCE ShellExecuteA(HWND window, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                        LPCSTR directory, int show);
