/*
 * Lists the server's classes: one row, the ASIO driver, made by ASIODriver::create.
 */
#include "ClassFactory.h"

#include "../driver/ASIODriver.h"

#include "qxasio/DriverClassId.h"

const tFactoryTemplate g_factoryTemplates[] = {
    {"QXASIO", &CLSID_QorxAsioDriver, &ASIODriver::create},
};
const int g_factoryTemplateCount = static_cast<int>(std::size(g_factoryTemplates));
