// The mouse's side of the input state, for the stand-in's input sink.
#pragma once

#include "win/Geometry.h"
#include "win/Types.h"

namespace qxwin::detail
{
// The window holding the mouse capture, or null.
HWND captureWindow();
// The display took the capture from the window: it holds it no more. False when it did not hold
// it (a report that came after the capture went elsewhere).
bool loseCapture(HWND window);
// The window whose leave tracking ends because the mouse is now over another (or over none when
// window is null); null when none ends.
HWND endLeaveTracking(HWND window);
// The window whose leave tracking ends because it, or the window it lies in, stops taking the
// mouse (it was disabled); null when the tracked window is neither.
HWND endLeaveTrackingWithin(HWND window);
void setCursorPosition(POINT position);
// Whether a press is the second of a double click (the same window, button and place within the
// double-click time, both in its client area or both on its caption); remembers it otherwise.
bool isDoubleClick(HWND window, unsigned button, POINT screen, DWORD time, bool onCaption);
// A press went elsewhere (another program's window took the activation with it): the next press
// is no second one of a double click.
void forgetLastPress();
} // namespace qxwin::detail
