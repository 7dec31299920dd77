// The capacity a configuration gives its drives.
#pragma once

#include <cstdint>

// The sector count a capacity setting names: CAPACITYTYPE 0 the default list, 1 the IDEMA
// codes, 2 MANUALCAP sectors, 3 MANUALCAP gigabytes, 4 the QTE list (0 its 32 GB entry). The
// patch writes it and the QC expects it, so both take it from here. Returns 0 (and 0 sectors)
// when the type is none of these or DISKSIZE lies outside the type's list.
int CapacityTableSectors(int capacityType, int diskSize, const char* manualCap, uint64_t* sectors);
