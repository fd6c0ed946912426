// A window class for the stand-in's own tests that records the messages of its windows.
#pragma once

#include "win/Messages.h"
#include "win/Paint.h"
#include "win/WindowStyles.h"

#include <functional>
#include <vector>

namespace wintest
{
// The parameters are stored exactly as recordingProcedure received them, before any override or
// default handling runs.
struct tSeen
{
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// A function-local static, so every test in the process shares one log of every recording window's
// messages, in arrival order. Tests clear it after setup so only the steps under test remain.
inline std::vector<tSeen>& seen()
{
    static std::vector<tSeen> messages;
    return messages;
}

// Answers a message instead of the default procedure when it returns true.
inline std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT&)>& override()
{
    static std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT&)> handler;
    return handler;
}

// The message is logged before the override is asked, so messages the override answers still
// appear in seen(). An override that returns false falls through to DefWindowProcW.
inline LRESULT recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    seen().push_back({window, message, wParam, lParam});
    LRESULT result = 0;
    if (override() && override()(window, message, wParam, lParam, result))
        return result;
    return DefWindowProcW(window, message, wParam, lParam);
}

inline const char16_t* recordingClass(UINT style = CS_DBLCLKS, HBRUSH background = nullptr)
{
    // Registration happens once per process, so the style and background of the first successful
    // call win and later arguments are ignored. If RegisterClassW fails, registered stays false
    // and the next call tries again.
    static bool registered = false;
    if (!registered)
    {
        WNDCLASSW cls{};
        cls.style = style;
        cls.lpfnWndProc = &recordingProcedure;
        cls.hbrBackground = background;
        cls.lpszClassName = u"StandInTestWindow";
        registered = RegisterClassW(&cls) != 0;
    }
    return u"StandInTestWindow";
}

inline std::vector<UINT> messagesOf(HWND window)
{
    std::vector<UINT> result;
    for (const tSeen& s : seen())
    {
        if (s.window == window)
            result.push_back(s.message);
    }
    return result;
}

// The loop runs until PeekMessageW finds the queue empty, so messages posted while earlier ones
// are dispatched are handled in the same call.
inline void pump()
{
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
} // namespace wintest
