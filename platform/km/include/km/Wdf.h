// The driver framework of the stand-in, with the platform's own names and shapes.
#pragma once

#include <km/Nt.h>
#include <km/wdf/Device.h>
#include <km/wdf/Driver.h>
#include <km/wdf/FileObject.h>
#include <km/wdf/IoTarget.h>
#include <km/wdf/Memory.h>
#include <km/wdf/Object.h>
#include <km/wdf/Queue.h>
#include <km/wdf/Request.h>
#include <km/wdf/Sync.h>
#include <km/wdf/Types.h>
