// Which formatter the format step uses: the one the program installed at its start (a
// simulated bench's disk tools, see sim/program_drives.h), else the machine's own (sfdisk,
// mkfs, blkid). Tests install their own.
#pragma once

#include "platform/disk_formatter.h"

mp::DiskFormatter& DeviceFormatter();
// Installs a formatter for the whole process; nullptr restores the machine's own. Not owned.
void SetDeviceFormatter(mp::DiskFormatter* formatter);
