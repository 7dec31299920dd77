// CPU cost of the drive scan per scanned drive: the sixteen-drive sample bench (boards,
// bridges, direct drives, a foreign USB disk) scanned through the real device layer, the scan's
// own waits on the fast clock. Reported per scan and, as a counter, per drive.
// The scan's time with one drive that never answers beside its time without: the production
// line bench on the real clock, where the silent drive's command time-out really passes.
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

// A station folder of its own with the bench file `text` installed as the process's drives, and
// the switches the production page's scan reads; everything goes again when it ends.
class ScanBench {
public:
    explicit ScanBench(const std::string& text) {
        char tmpl[] = "/tmp/mp-scanbench-XXXXXX";
        folder_ = mkdtemp(tmpl);
        mp::SetProgramFolderOverride(folder_);
        const std::string file = folder_ + "/bench.ini";
        mp::WriteFileBytes(file, text.data(), text.size());
        ResetSwitchBlock();
        for (int i = 0; i < 10; ++i) g_ListColumnIndex[i] = i;
        g_NumOfButton = 16;
        g_MpRunActive = 0;
        g_TcpConnected = 0;
        bench_ = sim::Bench::Load(file, &error_);
        if (bench_) InstallBench(bench_.get());
    }
    ~ScanBench() {
        InstallBench(nullptr);
        bench_.reset();
        mp::SetProgramFolderOverride("");
        std::filesystem::remove_all(folder_);
    }
    // False, with the benchmark skipped, when the bench did not load.
    bool Loaded(benchmark::State& state) {
        if (!bench_) state.SkipWithError(error_.c_str());
        return bench_ != nullptr;
    }
    void Scan() {
        ScanPageState scanState;
        g_Scanning = 0;
        RunDriveScan(&page_, &scanState, ops_);
    }

private:
    std::string folder_, error_;
    std::unique_ptr<sim::Bench> bench_;
    QuietScanPage page_;
    const ScanDeviceOps ops_ = DefaultScanDeviceOps();
};

std::string SampleBench(const char* name) {
    std::string text;
    mp::ReadFileText(std::string(MP_SOURCE_DIR) + "/station/bench/" + name, &text, 1 << 20);
    return text;
}

void BM_ScanSixteenDriveBench(benchmark::State& state) {
    mp::FastClock clock;
    mp::ScopedClock scoped(&clock);
    ScanBench bench(SampleBench("bench16.ini"));
    if (!bench.Loaded(state)) return;
    for (auto _ : state) {
        bench.Scan();
        if (g_FoundDeviceCount != 16) {
            state.SkipWithError("the scan did not find the sixteen drives");
            break;
        }
    }
    state.counters["drives"] = 16;
    state.counters["per_drive"] =
        benchmark::Counter(16.0 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScanSixteenDriveBench)->Unit(benchmark::kMillisecond);

// Argument 0: the sixteen drives of the production line; 1: the same with its last SATA drive
// silent (every command runs into its time-out). Real time, one scan per iteration.
void BM_ScanWithASilentDrive(benchmark::State& state) {
    const bool silent = state.range(0) != 0;
    std::string text = SampleBench("bench16_256gb.ini");
    if (silent) {
        const size_t at = text.find("[DRIVE16]");
        const size_t eol = at == std::string::npos ? at : text.find('\n', at);
        if (eol == std::string::npos) {
            state.SkipWithError("the line bench has no drive 16");
            return;
        }
        text.insert(eol + 1, "FAULT1=timeout count=1000000\n");
    }
    ScanBench bench(text);
    if (!bench.Loaded(state)) return;
    for (auto _ : state) {
        bench.Scan();
        int usable = 0;
        for (int p = 1; p <= 16; ++p) usable += HubConnect[p] == 1;
        if (usable != (silent ? 15 : 16)) {
            state.SkipWithError("the scan did not find the line's usable drives");
            break;
        }
    }
}
BENCHMARK(BM_ScanWithASilentDrive)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
