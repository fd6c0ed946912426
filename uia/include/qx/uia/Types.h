// The foundation's fixed-width integer names, for the layer's own declarations.
#pragma once

#include "qx/gp/Types.h"

namespace QX::UIA
{
using QX::GP::s16;
using QX::GP::s32;
using QX::GP::s64;
using QX::GP::s8;
using QX::GP::u16;
using QX::GP::u32;
using QX::GP::u64;
using QX::GP::u8;
} // namespace QX::UIA
