// The library's one module object, the window-system layer's singleton from the library's load.
#include "../module/MainModule.h"

namespace
{
MainModule g_mainModule;
} // namespace
