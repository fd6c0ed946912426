// A loaded image of its own that links the layer: its in-process format is its own.
#include "qx/uia/InternalClipBoardFormat.h"

extern "C" __attribute__((visibility("default"))) unsigned internalFormatOfImage()
{
    return QX::UIA::InternalClipBoardFormat().getFormatId();
}
