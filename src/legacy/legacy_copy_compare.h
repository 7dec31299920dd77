// The older engine's copy-compare tests: a pattern is written over the first sectors of the
// drive's user area, read back and compared, once per character of the pattern schedule.
// CleanCopyCompare runs the same schedule writing zeros, so the tested span ends cleared.
// Both overwrite the user data of their span: that is what they are for.
//
// The chunks go in order or, with the random order, in a shuffled order with every sector
// stamped with its own number (bytes 508..511, big-endian), so a sector that lands at the
// wrong address is caught. The shuffle is driven by a 64-bit generator whose seed tests can
// set.
#pragma once

#include <cstdint>

#include "device/legacy_engine_record.h"

// Seeds the shuffle of the random order on every thread; 0 (the default) seeds from the system's
// entropy source at every test.
void SetLegacyCopyCompareSeed(uint64_t seed);

// The step table's entries.
int LegacyCopyCompareStep(TY6395Test* t, int unused);
int LegacyCleanCopyCompareStep(TY6395Test* t, int unused);
