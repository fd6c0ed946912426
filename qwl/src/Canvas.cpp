#include "qx/qwl/Canvas.h"

namespace QX::QWL
{
Canvas::~Canvas() = default;
} // namespace QX::QWL
