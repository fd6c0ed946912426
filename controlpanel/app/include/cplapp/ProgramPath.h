// Where the running program's file is.
#pragma once

#include "qx/gp/FilePath.h"

// The full Win32 path of the process's program file; empty when it cannot be read.
QX::GP::String getProgramFilePath();
