#pragma once
// The start code's use of the image's exit-routine table (exit_routines.cpp); clients register
// with RuxenAtExit (driver_start.h).

#include "framework/driver_start.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

// Allocates an empty table of 16 entries; false when the pool is exhausted.
RUXEN_IMAGE_LOCAL bool RuxenCreateExitTable();
// Runs the registered routines from the last to the first, then frees the table.
RUXEN_IMAGE_LOCAL void RuxenRunExitRoutines();

RUXEN_END_NAMESPACE
