#include "device/format_backend.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "device/storage_backend.h"
#include "sim/bench.h"
#include "sim/sim_formatter.h"

namespace {

std::atomic<mp::DiskFormatter*> g_InstalledFormatter{nullptr};

}  // namespace

mp::DiskFormatter& DeviceFormatter() {
    if (mp::DiskFormatter* f = g_InstalledFormatter.load()) return *f;
    if (sim::Bench* bench = CurrentBench()) {
        // One for each bench the process has used; a bench lives as long as the process uses it.
        static std::mutex lock;
        static std::vector<std::unique_ptr<sim::SimFormatter>> formatters;
        static std::vector<sim::Bench*> benches;
        std::lock_guard<std::mutex> hold(lock);
        for (size_t i = 0; i < benches.size(); ++i)
            if (benches[i] == bench) return *formatters[i];
        benches.push_back(bench);
        formatters.push_back(std::make_unique<sim::SimFormatter>(bench));
        return *formatters.back();
    }
    static mp::SystemToolRunner runner;
    static mp::LinuxFormatter machine(&runner);
    return machine;
}

void SetDeviceFormatter(mp::DiskFormatter* formatter) { g_InstalledFormatter = formatter; }
