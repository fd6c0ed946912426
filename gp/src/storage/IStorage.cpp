#include "qx/gp/IStorage.h"

namespace QX::GP
{
IStorage::~IStorage() = default;
} // namespace QX::GP
