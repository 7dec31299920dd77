#include "device/storage_backend.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/message_sink.h"
#include "platform/storage_linux.h"
#include "sim/bench.h"

namespace {

std::atomic<mp::StorageSystem*> g_Installed{nullptr};
std::once_flag g_DefaultOnce;
mp::StorageSystem* g_Default = nullptr;
sim::Bench* g_DefaultBench = nullptr;

void CreateDefault() {
    const char* benchFile = std::getenv("MPSTATION_BENCH");
    if (benchFile && *benchFile) {
        std::string error;
        auto bench = sim::Bench::Load(benchFile, &error);
        if (bench) {
            g_DefaultBench = bench.release();
            g_Default = g_DefaultBench;
            return;
        }
        // A named bench that cannot be loaded must not fall through to the real disks.
        const std::string text = "Simulated bench not loaded: " + error + "\n";
        std::fputs(text.c_str(), stderr);
        mp::DebugOutput(text);
        g_Default =
            new mp::LinuxStorage("/nonexistent-bench", "/nonexistent-bench", "/nonexistent-bench");
        return;
    }
    g_Default = new mp::LinuxStorage();
}

}  // namespace

mp::StorageSystem& DeviceStorage() {
    if (mp::StorageSystem* s = g_Installed.load()) return *s;
    std::call_once(g_DefaultOnce, CreateDefault);
    return *g_Default;
}

void SetDeviceStorage(mp::StorageSystem* storage) { g_Installed = storage; }

sim::Bench* CurrentBench() {
    if (mp::StorageSystem* s = g_Installed.load()) return dynamic_cast<sim::Bench*>(s);
    DeviceStorage();
    return g_DefaultBench;
}

namespace {
std::atomic<mp::UsbTree*> g_InstalledTree{nullptr};
}

mp::UsbTree& DeviceUsbTree() {
    if (mp::UsbTree* t = g_InstalledTree.load()) return *t;
    if (sim::Bench* bench = CurrentBench()) return *bench;
    static mp::SysfsUsbTree sysfs;
    return sysfs;
}

void SetDeviceUsbTree(mp::UsbTree* tree) { g_InstalledTree = tree; }
