/*
 * Builds the per-module window class names and registers or unregisters all four classes as one
 * set. Each name is a format from kClassFormats filled with the module instance pointer, so every
 * module loading this code gets its own class names. g_bRegistered records whether the set is in
 * place, and the register and unregister calls return early when it already says so.
 */
#include "qx/uia/WindowClasses.h"

#include "qx/uia/AppModule.h"
#include "qx/uia/detail/WindowImplWin32.h"

#include "win/Cursors.h"
#include "win/Icons.h"
#include "win/WindowStyles.h"

#include <array>
#include <cstdio>

namespace QX::UIA
{
namespace
{
// The index into this table is the kind number that getWindowClassName takes and that
// registerWindowClasses loops over.
constexpr std::array<const char*, 4> kClassFormats = {"QXNormalWindow%p", "QXFramelessWindow%p",
                                                      "QXChildWindow%p", "QXVSTChildWindow%p"};
bool g_bRegistered = false;

HINSTANCE moduleInstance()
{
    AppModule* module = AppModule::getInstance();
    // Without an AppModule instance the handle is null, and class names are then formatted from a
    // null pointer.
    return module ? module->getInstanceHandle() : nullptr;
}
} // namespace

std::u16string getWindowClassName(int kind)
{
    // A kind outside the table yields an empty name rather than reading past the array.
    if (kind < 0 || kind >= static_cast<int>(kClassFormats.size()))
        return {};
    char text[64];
    std::snprintf(text, sizeof text, kClassFormats[kind], static_cast<void*>(moduleInstance()));
    // The narrow text is widened character by character into UTF-16.
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

bool registerWindowClasses()
{
    if (g_bRegistered)
        return true;
    const HINSTANCE instance = moduleInstance();
    for (int kind = 0; kind < static_cast<int>(kClassFormats.size()); ++kind)
    {
        const std::u16string name = getWindowClassName(kind);
        WNDCLASSW cls{};
        cls.style = CS_DBLCLKS;
        cls.lpfnWndProc = kind == WINDOW_CLASS_FRAMELESS ? &DETAIL::framelessWindowProcedure
                                                         : &DETAIL::windowProcedure;
        cls.hInstance = instance;
        cls.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
        cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        cls.lpszClassName = name.c_str();
        if (!RegisterClassW(&cls))
        {
            // On a failed registration the classes registered so far are removed again, so either
            // all four stay registered or none do.
            for (int earlier = 0; earlier < kind; ++earlier)
                UnregisterClassW(getWindowClassName(earlier).c_str(), instance);
            return false;
        }
    }
    g_bRegistered = true;
    return true;
}

void unregisterWindowClasses()
{
    if (!g_bRegistered)
        return;
    for (int kind = 0; kind < static_cast<int>(kClassFormats.size()); ++kind)
        UnregisterClassW(getWindowClassName(kind).c_str(), moduleInstance());
    g_bRegistered = false;
}

bool areWindowClassesRegistered()
{
    return g_bRegistered;
}
} // namespace QX::UIA
