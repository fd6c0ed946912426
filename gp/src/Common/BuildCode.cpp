#include "qx/gp/Init.h"

namespace QX::GP
{
// The control-panel program's code; the ASIO driver links a definition of its own, which takes
// the place of this weak one.
__attribute__((weak)) u16 deliverableBuildCode()
{
    return 1;
}
} // namespace QX::GP
