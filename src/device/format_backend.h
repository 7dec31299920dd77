// Which formatter the format step uses: the simulated bench's disk tools when a bench is in use,
// else the machine's own (sfdisk, mkfs, blkid). Tests install their own.
#pragma once

#include "platform/disk_formatter.h"

mp::DiskFormatter& DeviceFormatter();
// Installs a formatter for the whole process (tests); nullptr restores the default. Not owned.
void SetDeviceFormatter(mp::DiskFormatter* formatter);
