/*
 * By default a style target reports that its horizontal attribute does not exist.
 */
#include "qx/qwl/StyleTarget.h"

namespace QX::QWL
{
StyleTarget::~StyleTarget() = default;

AttibuteSelector::tValue StyleTarget::getHorizontalAttribute() const
{
    return AttibuteSelector::tDoesntExist{};
}
} // namespace QX::QWL
