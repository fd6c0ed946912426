// Which message may replace the one the info bar shows: while an error (level 1) or the
// no-streaming message (id 14) stands, only another error may take its place.
#pragma once

#include "qx/gp/Types.h"

inline constexpr QX::GP::s32 kNoStreamingMessageId = 14;

constexpr bool acceptsMessage(QX::GP::s32 currentLevel, QX::GP::s32 currentId, QX::GP::s32 newLevel)
{
    if (newLevel == 1)
        return true;
    return currentLevel != 1 && currentId != kNoStreamingMessageId;
}
