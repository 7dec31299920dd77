// Which storage backend the device code talks to: the one the program installed at its start
// (the simulated bench, see sim/program_drives.h), else the machine's own disks. Tests install
// their own.
#pragma once

#include "platform/storage.h"
#include "platform/usb_tree.h"

// The storage system of this process: the installed one, else the machine's disks (created on
// first use).
mp::StorageSystem& DeviceStorage();
// Installs a storage system for the whole process; nullptr restores the machine's disks.
// Not owned.
void SetDeviceStorage(mp::StorageSystem* storage);

// The USB tree the port walk uses: the installed one (a bench's own), else sysfs.
// nullptr restores sysfs. Not owned.
mp::UsbTree& DeviceUsbTree();
void SetDeviceUsbTree(mp::UsbTree* tree);
