// The event identifiers of the layer and the records they carry.
#pragma once

#include "qx/uia/Types.h"

#include <string>

namespace QX::UIA
{
struct ApplicationTimer;
class HMenu;

enum eEventId : int
{
    EVENT_TIMER = 2,
    EVENT_MOUSE_BUTTON = 1000,
    EVENT_MOUSE_DRAG = 1001,
    EVENT_MOUSE_MOVE = 1002,
    EVENT_MOUSE_WHEEL = 1003,
    EVENT_MOUSE_ENTER = 1004,
    EVENT_MOUSE_LEAVE = 1005,
    EVENT_KEY_DOWN = 1100,
    EVENT_KEY_UP = 1101,
    EVENT_CHAR = 1102,
    EVENT_MODIFIERS_CHANGED = 1103,
    EVENT_DEAD_CHAR = 1104,
    EVENT_COMMAND = 1200,
    EVENT_QUERY_MENU_ITEM = 1201,
    EVENT_MENU_POPUP = 1202,
    EVENT_DRAG_OVER = 1300,
    EVENT_DROP = 1301,
    EVENT_DRAG_LEAVE = 1303,
    EVENT_APP_ACTIVATED = 10000,
    EVENT_APP_DEACTIVATED = 10001,
    EVENT_QUERY_QUIT = 10002,
    EVENT_OPEN_FILE = 10003,
    EVENT_DISPLAY_CHANGED = 10005,
    EVENT_CREATED = 1000000,
    EVENT_DESTROYED = 1000001,
    EVENT_PAINT = 1000002,
    EVENT_RESIZED = 1000003,
    EVENT_RAISED = 1000004,
    EVENT_ACTIVATED = 1000005,
    EVENT_DEACTIVATED = 1000006,
    EVENT_CAPTURE_LOST = 1000007,
    EVENT_FOCUS_IN = 1000008,
    EVENT_FOCUS_OUT = 1000009,
    EVENT_QUERY_SIZE_LIMITS = 1000010,
    EVENT_QUERY_PREFERRED_SIZE = 1000011,
    EVENT_CLOSE_REQUEST = 1000012,
    EVENT_ABOUT_TO_SHOW = 1000013,
    EVENT_CANCEL_REQUEST = 1000014,
    // The notification area came, went, or answered for the program's icon ("TaskbarCreated"):
    // whether the icon shows may have changed.
    EVENT_TRAY_CHANGED = 1000015,
};

// Command ids the layer itself knows.
inline constexpr u32 CMD_EXIT = 30002;

// EVENT_TIMER.
struct tTimerEventData
{
    ApplicationTimer* timer;
    s32 period; // ms
};

// EVENT_MOUSE_BUTTON.
struct MouseEventData
{
    s32 x; // client pixels
    s32 y;
    u32 modifiers;
    u32 button; // 1 left, 2 right, 4 middle
    u32 action; // 1 down, 2 up, 3 double click

    static int getWheelDeltaPerNotch() { return 120; }
    bool isLeftDoubleClick() const { return button == 1 && action == 3; }
};

// EVENT_MOUSE_DRAG, EVENT_MOUSE_MOVE, EVENT_MOUSE_ENTER, EVENT_MOUSE_LEAVE.
struct tPointerEventData
{
    s32 x;
    s32 y;
    u32 modifiers;
};

// EVENT_MOUSE_WHEEL.
struct tWheelEventData
{
    s32 x; // client
    s32 y;
    u32 modifiers;
    s32 delta;     // 120 per notch, signed
    bool vertical; // false while Shift is held
};

// EVENT_KEY_DOWN.
struct tKeyDownEventData
{
    u32 keyCode; // with modifier bits
    u32 tableCode;
    bool firstPress; // not an auto-repeat
};

// EVENT_KEY_UP.
struct tKeyUpEventData
{
    u32 keyCode;
    u32 tableCode;
};

// EVENT_MODIFIERS_CHANGED.
struct tModifiersEventData
{
    u32 modifiers;
    u32 reserved; // 0
};

// EVENT_DEAD_CHAR.
struct tDeadCharEventData
{
    std::u16string deadChar;
    std::u16string empty;
};

// EVENT_MENU_POPUP.
struct tMenuPopupEventData
{
    s32 position; // -1
    HMenu* menu;
};

// EVENT_QUERY_SIZE_LIMITS, filled by the handler (client sizes).
struct tSizeLimitsEventData
{
    u32 flags; // 1 minimum given, 2 maximum given
    s32 minWidth;
    s32 minHeight;
    s32 maxWidth;
    s32 maxHeight;
};

// EVENT_QUERY_PREFERRED_SIZE, filled by the handler (client size).
struct tPreferredSizeEventData
{
    s32 width;
    s32 height;
};
} // namespace QX::UIA
