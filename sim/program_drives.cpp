#include "sim/program_drives.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "device/format_backend.h"
#include "device/storage_backend.h"
#include "platform/message_sink.h"
#include "platform/storage_linux.h"
#include "sim/bench.h"
#include "sim/sim_formatter.h"

namespace {

std::atomic<sim::Bench*> g_Bench{nullptr};

}  // namespace

void InstallBench(sim::Bench* bench) {
    // One formatter at a time, over the bench now installed: the format step reaches the
    // simulated drives through the bench's own disk tools, never the machine's.
    static std::unique_ptr<sim::SimFormatter> formatter;
    SetDeviceFormatter(nullptr);
    SetDeviceUsbTree(bench);
    SetDeviceStorage(bench);
    formatter = bench ? std::make_unique<sim::SimFormatter>(bench) : nullptr;
    SetDeviceFormatter(formatter.get());
    g_Bench = bench;
}

bool InstallProgramDrives() {
    const char* benchFile = std::getenv("MPSTATION_BENCH");
    if (!benchFile || !*benchFile) return true;
    std::string error;
    std::unique_ptr<sim::Bench> bench = sim::Bench::Load(benchFile, &error);
    if (bench) {
        // The bench lives as long as the process: workers may still hold its drives at exit.
        static sim::Bench* loaded = nullptr;
        InstallBench(bench.get());
        delete loaded;
        loaded = bench.release();
        return true;
    }
    // A named bench that cannot be loaded must not fall through to the real disks.
    const std::string text = "Simulated bench not loaded: " + error + "\n";
    std::fputs(text.c_str(), stderr);
    mp::DebugOutput(text);
    static mp::LinuxStorage none("/nonexistent-bench", "/nonexistent-bench", "/nonexistent-bench");
    InstallBench(nullptr);
    SetDeviceStorage(&none);
    return false;
}

sim::Bench* CurrentBench() { return g_Bench.load(); }

bool SaveCurrentBench() {
    sim::Bench* bench = CurrentBench();
    return !bench || bench->SaveAll();
}
