// The class of the Kelvane Audio 2 ASIO driver object, the interface identifier hosts ask it
// for, and the names its registration writes.
#pragma once

#include "win/ComInterfaces.h"

// {BBEB4F2D-7D75-413D-BF43-FC3C815CE3C4}
constexpr CLSID CLSID_QorxAsioDriver = {
    0xBBEB4F2D, 0x7D75, 0x413D, {0xBF, 0x43, 0xFC, 0x3C, 0x81, 0x5C, 0xE3, 0xC4}};

// The product name: the driver's key name under "SOFTWARE\ASIO" and its description.
constexpr const char16_t* kAsioProductName = u"Kelvane Audio 2";
