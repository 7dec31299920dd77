#include "device/format_backend.h"

#include <atomic>

namespace {

std::atomic<mp::DiskFormatter*> g_InstalledFormatter{nullptr};

}  // namespace

mp::DiskFormatter& DeviceFormatter() {
    if (mp::DiskFormatter* f = g_InstalledFormatter.load()) return *f;
    static mp::SystemToolRunner runner;
    static mp::LinuxFormatter machine(&runner);
    return machine;
}

void SetDeviceFormatter(mp::DiskFormatter* formatter) { g_InstalledFormatter = formatter; }
