// The NT kernel routines of the stand-in, with the platform's own names and shapes.
#pragma once

#include <km/nt/Dbg.h>
#include <km/nt/Ex.h>
#include <km/nt/Interlocked.h>
#include <km/nt/Io.h>
#include <km/nt/Ke.h>
#include <km/nt/Mdl.h>
#include <km/nt/Ob.h>
#include <km/nt/Rtl.h>
#include <km/nt/Status.h>
#include <km/nt/Types.h>
