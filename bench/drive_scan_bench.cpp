// CPU cost of the drive scan per scanned drive: the sixteen-drive sample bench (boards,
// bridges, direct drives, a foreign USB disk) scanned through the real device layer, the scan's
// own waits on the fast clock. Reported per scan and, as a counter, per drive.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/drive_scan.h"
#include "app/page_globals.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "bench/quiet_scan_page.h"
#include "device/device_tables.h"
#include "device/storage_backend.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "sim/bench.h"
#include "sim/program_drives.h"

namespace {

void BM_ScanSixteenDriveBench(benchmark::State& state) {
    char tmpl[] = "/tmp/mp-scanbench-XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    mp::SetProgramFolderOverride(folder);
    mp::FastClock clock;
    mp::ScopedClock scoped(&clock);
    const std::string file = folder + "/bench16.ini";
    std::filesystem::copy_file(std::string(MP_SOURCE_DIR) + "/station/bench/bench16.ini", file);
    ResetSwitchBlock();
    for (int i = 0; i < 10; ++i) g_ListColumnIndex[i] = i;
    g_NumOfButton = 16;
    g_MpRunActive = 0;
    g_TcpConnected = 0;
    std::string error;
    auto bench = sim::Bench::Load(file, &error);
    if (!bench) {
        state.SkipWithError(error.c_str());
        return;
    }
    InstallBench(bench.get());
    QuietScanPage page;
    const ScanDeviceOps ops = DefaultScanDeviceOps();
    for (auto _ : state) {
        ScanPageState scanState;
        g_Scanning = 0;
        RunDriveScan(&page, &scanState, ops);
        if (g_FoundDeviceCount != 16) {
            state.SkipWithError("the scan did not find the sixteen drives");
            break;
        }
    }
    state.counters["drives"] = 16;
    state.counters["per_drive"] =
        benchmark::Counter(16.0 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    InstallBench(nullptr);
    bench.reset();
    mp::SetProgramFolderOverride("");
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ScanSixteenDriveBench)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
