// Which storage backend the device code talks to: the simulated bench when MPSTATION_BENCH
// names a bench file, else the machine's own disks. Tests install their own.
#pragma once

#include "platform/storage.h"
#include "platform/usb_tree.h"

namespace sim {
class Bench;
}

// The storage system of this process (created on first use).
mp::StorageSystem& DeviceStorage();
// Installs a storage system for the whole process (tests); nullptr restores the default.
// Not owned.
void SetDeviceStorage(mp::StorageSystem* storage);
// The simulated bench when one is in use (installed or named by MPSTATION_BENCH), else null.
sim::Bench* CurrentBench();

// The USB tree the port walk uses: the bench's own when a bench is in use, else sysfs.
// Tests install their own; nullptr restores the default. Not owned.
mp::UsbTree& DeviceUsbTree();
void SetDeviceUsbTree(mp::UsbTree* tree);
