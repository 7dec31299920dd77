// The run-control globals are declared with the device tables, below every library that
// touches them.
#pragma once

#include "device/run_globals.h"
