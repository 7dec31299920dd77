#include "device/format_backend.h"

#include <atomic>

#include "device/storage_backend.h"

namespace {

std::atomic<mp::DiskFormatter*> g_InstalledFormatter{nullptr};

}  // namespace

mp::DiskFormatter& DeviceFormatter() {
    if (mp::DiskFormatter* f = g_InstalledFormatter.load()) return *f;
    // The disk a node names is told by the storage the station's disk numbers come from.
    static mp::SystemToolRunner runner([] { return &DeviceStorage(); });
    static mp::LinuxFormatter machine(&runner);
    return machine;
}

void SetDeviceFormatter(mp::DiskFormatter* formatter) { g_InstalledFormatter = formatter; }
