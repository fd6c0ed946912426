// Framework file objects: one per open handle of a device.
#pragma once

#include <km/wdf/Types.h>

// The name that followed the device's path at create; Length 0 when there was none.
PUNICODE_STRING WdfFileObjectGetFileName(WDFFILEOBJECT fileObject);
WDFDEVICE WdfFileObjectGetDevice(WDFFILEOBJECT fileObject);
