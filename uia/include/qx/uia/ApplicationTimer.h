// One running timer of the application's ordered timer list (Application::tTimer).
#pragma once

#include "qx/uia/Types.h"

namespace QX::UIA
{
class EventTarget;

struct ApplicationTimer
{
    ApplicationTimer* previous = nullptr;
    ApplicationTimer* next = nullptr;
    s32 period = 0;    // ms
    s32 remaining = 0; // ms
    s32 priority = 0;
    EventTarget* target = nullptr;
    // Non-zero while its event is being delivered; the timer is then only marked for removal.
    s32 busyCount = 0;
    bool removePending = false;
};
} // namespace QX::UIA
