#include "qx/gp/Init.h"

// This copy of the libraries belongs to the ASIO driver.
QX::GP::u16 QX::GP::deliverableBuildCode()
{
    return 2;
}
