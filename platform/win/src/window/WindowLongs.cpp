// The words kept with a window, and calling a procedure found there.
#include "WindowObject.h"

#include "win/Errors.h"
#include "win/WindowLongs.h"

using namespace qxwin::detail;

// The error reported for an index that the window has no cell for.
#define ERROR_INVALID_INDEX 1413L

namespace
{
// The cell of an index, or null for an index the window does not have. The extra words of a
// dialog exist on every window here.
LONG_PTR* wordOf(WindowObject& window, int index)
{
    // The user data and the identifier have fixed cells; every other non-negative index goes to
    // the extra words.
    switch (index)
    {
    case GWLP_USERDATA:
        return &window.userData;
    case GWLP_ID:
        return &window.id;
    default:
        break;
    }
    // Any multiple of 8 from 0 to DWLP_USER is accepted. The map's operator[] creates an unset
    // word on first access, so it reads as 0.
    if (index >= 0 && index % 8 == 0 && index <= DWLP_USER)
        return &window.extraWords[index];
    return nullptr;
}
} // namespace

LONG_PTR GetWindowLongPtrW(HWND window, int index)
{
    std::shared_ptr<WindowObject> object = findWindow(window);
    if (!object)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // These fields live outside wordOf, so they are read here. GWLP_HWNDPARENT reports the parent
    // of a child and the owner of anything else, as GetParent does.
    switch (index)
    {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(object->procedure);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(object->instance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(object->isChild() ? object->parent : object->owner);
    case GWL_STYLE:
        return static_cast<LONG_PTR>(object->style);
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(object->exStyle);
    default:
        break;
    }
    if (LONG_PTR* word = wordOf(*object, index))
        return *word;
    // The result is 0 here, the same as a stored 0, so only the last error tells the two apart.
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value)
{
    std::shared_ptr<WindowObject> object = findWindow(window);
    if (!object)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR previous = 0;
    switch (index)
    {
    case GWLP_WNDPROC:
        // A null procedure is refused because recalculateClientArea and other callers invoke
        // procedure without checking it.
        if (!value)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        previous = reinterpret_cast<LONG_PTR>(object->procedure);
        object->procedure = reinterpret_cast<WNDPROC>(value);
        return previous;
    case GWLP_HINSTANCE:
        previous = reinterpret_cast<LONG_PTR>(object->instance);
        object->instance = reinterpret_cast<HINSTANCE>(value);
        return previous;
    case GWL_STYLE:
        previous = static_cast<LONG_PTR>(object->style);
        // Only the stored style changes. The frame and client area are not recalculated here.
        object->style = static_cast<DWORD>(value);
        return previous;
    case GWL_EXSTYLE:
        previous = static_cast<LONG_PTR>(object->exStyle);
        object->exStyle = static_cast<DWORD>(value);
        return previous;
    default:
        break;
    }
    // GWLP_HWNDPARENT has no case in the setter and is negative, so it ends here with
    // ERROR_INVALID_INDEX.
    LONG_PTR* word = wordOf(*object, index);
    if (!word)
    {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    previous = *word;
    *word = value;
    return previous;
}

LONG GetWindowLongW(HWND window, int index)
{
    // The value is truncated to 32 bits, so a pointer stored through the Ptr form may not survive
    // being read back through this one.
    return static_cast<LONG>(GetWindowLongPtrW(window, index));
}

LONG SetWindowLongW(HWND window, int index, LONG value)
{
    // The previous value is truncated the same way.
    return static_cast<LONG>(SetWindowLongPtrW(window, index, value));
}

LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // With no procedure the call does nothing and returns 0.
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}
