/*
 * Resolves the storage and USB backends, loading each atomic pointer once so that the null test
 * and the returned reference agree.
 */
#include "device/storage_backend.h"

#include <atomic>

#include "platform/storage_linux.h"

namespace {

std::atomic<mp::StorageSystem*> g_Installed{nullptr};
std::atomic<mp::UsbTree*> g_InstalledTree{nullptr};

}  // namespace

mp::StorageSystem& DeviceStorage() {
    if (mp::StorageSystem* s = g_Installed.load()) return *s;
    static mp::LinuxStorage machine;
    return machine;
}

// The object must outlive its installation and the references already handed out.
void SetDeviceStorage(mp::StorageSystem* storage) { g_Installed = storage; }

mp::UsbTree& DeviceUsbTree() {
    if (mp::UsbTree* t = g_InstalledTree.load()) return *t;
    static mp::SysfsUsbTree sysfs;
    return sysfs;
}

void SetDeviceUsbTree(mp::UsbTree* tree) { g_InstalledTree = tree; }
