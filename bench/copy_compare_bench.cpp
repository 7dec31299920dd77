// Copy-compare throughput on a simulated drive beside a plain memcmp of the same amount of data
// in transfers of the same size, in one run, and the ratio of the two (copy compare / memcmp).
// The copy-compare figure covers the whole step: the flash-information read, every write and
// read through the storage layer to the simulated drive, and the compare; the 1 s wait before
// each pass runs on the fast clock.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_steps.h"
#include "ratio_reporter.h"
#include "sim_bench_station.h"

namespace {

constexpr int kSectorsPerTransfer = 128;  // the largest transfer the settings offer
constexpr int kTenMBUnits = 1;            // 20480 sectors, 10 MiB
constexpr int64_t kSpanBytes = 20480LL * 512;

void BM_CopyCompare(benchmark::State& state) {
    BenchStation station("[DRIVE1]\r\nSTAGE=ISP\r\nCAPACITY=100000\r\n");
    if (station.drive == kInvalidDriveHandle) {
        state.SkipWithError("no simulated drive");
        return;
    }
    TYXTest engine;
    PortTestSetting s;
    s.drive = station.drive;
    s.ccSpanType = 1;
    s.ccTenMBUnits = kTenMBUnits;
    s.ccSectorsPerTransfer = kSectorsPerTransfer;
    s.ccRandom = static_cast<int>(state.range(0));
    s.ccSchedule = "1";
    s.ccPatternTable[1] = 0xA5;
    engine.SetTestSetting(s, 1);
    for (auto _ : state) {
        if (!CopyCompare(&engine)) {
            state.SkipWithError("copy compare failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kSpanBytes);
}
BENCHMARK(BM_CopyCompare)->ArgName("random")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same bytes compared with memcmp, one transfer's worth at a time.
void BM_Memcmp(benchmark::State& state) {
    const size_t chunk = kSectorsPerTransfer * 512;
    std::vector<uint8_t> a(kSpanBytes, 0xA5), b(kSpanBytes, 0xA5);
    for (auto _ : state) {
        int differ = 0;
        for (size_t at = 0; at < a.size(); at += chunk)
            differ |= memcmp(a.data() + at, b.data() + at, chunk);
        benchmark::DoNotOptimize(differ);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kSpanBytes);
}
BENCHMARK(BM_Memcmp)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return RunAndPrintRatios(argc, argv, "BM_Memcmp", "BM_CopyCompare", {"random:0", "random:1"},
                             "Copy-compare throughput ratio (copy compare / memcmp)", "%.5f");
}
