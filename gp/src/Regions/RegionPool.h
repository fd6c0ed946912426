// Node allocation of regions from the region pool, under the pool's lock.
#pragma once

#include "qx/gp/Region.h"

namespace QX::GP::DETAIL
{
// Throws std::bad_alloc when the pool is not set up or cannot grow.
Region::tNode* allocateRegionNode();
void freeRegionNode(Region::tNode* node);
} // namespace QX::GP::DETAIL
