// The older engine's copy-compare test on a simulated older-controller drive beside plain sector
// writes and reads of the same span through the same sector I/O, in one run, and the ratio of
// the two (copy compare / plain I/O). Both move the span once out and once back per iteration;
// the copy-compare figure also holds its flash-information read, the 1 s wait before its pass
// (on the fast clock), the pattern fill, the sector stamps of the random order and the compare.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "device/legacy_engine_record.h"
#include "legacy/legacy_copy_compare.h"
#include "ratio_reporter.h"
#include "sim_bench_station.h"

namespace {

constexpr int kChunkSectors = 128;
constexpr uint32_t kSpanSectors = 20480;  // 10 MiB, one ten-megabyte unit
constexpr int64_t kSpanBytes = int64_t{kSpanSectors} * 512;
const char kBench[] = "[DRIVE1]\r\nSIGNATURE=TY6395A1\r\nCAPACITY=1048576\r\n";

void BM_LegacyCopyCompare(benchmark::State& state) {
    BenchStation station(kBench);
    if (station.drive == kInvalidDriveHandle) {
        state.SkipWithError("no simulated drive");
        return;
    }
    TY6395Test engine;
    TY6395Job& j = engine.Job;
    j.DeviceHandle = station.drive;
    j.PortNumber = 1;
    j.CopyComparePatternOrder = "1";
    j.CopyCompareFill[1] = 0xA5;
    j.CopyCompareChunkSectors = kChunkSectors;
    j.CopyCompareSpanInMB = 1;
    j.CopyCompareSpan10MB = 1;
    j.CopyCompareRandomOrder = static_cast<int>(state.range(0));
    SetLegacyCopyCompareSeed(1);
    for (auto _ : state) {
        if (!engine.CopyCompare(0)) {
            state.SkipWithError("copy compare failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kSpanBytes);
}
BENCHMARK(BM_LegacyCopyCompare)->ArgName("random")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same span written and read back in chunks of the same size, nothing compared.
void BM_PlainSectorIo(benchmark::State& state) {
    BenchStation station(kBench);
    if (station.drive == kInvalidDriveHandle) {
        state.SkipWithError("no simulated drive");
        return;
    }
    TY6395Test engine;
    engine.Job.DeviceHandle = station.drive;
    std::vector<uint8_t> out(kChunkSectors * 512, 0xA5), in(out.size());
    for (auto _ : state) {
        for (uint32_t at = 0; at < kSpanSectors; at += kChunkSectors)
            if (!engine.WriteSectors(at, out.data(), out.size(), 0x2A)) {
                state.SkipWithError("write failed");
                return;
            }
        for (uint32_t at = 0; at < kSpanSectors; at += kChunkSectors)
            if (!engine.ReadSectors(at, in.data(), in.size(), 0x28)) {
                state.SkipWithError("read failed");
                return;
            }
        benchmark::DoNotOptimize(in.data());
    }
    state.SetBytesProcessed(state.iterations() * kSpanBytes);
}
BENCHMARK(BM_PlainSectorIo)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return RunAndPrintRatios(
        argc, argv, "BM_PlainSectorIo", "BM_LegacyCopyCompare", {"random:0", "random:1"},
        "Legacy copy-compare throughput ratio (copy compare / plain sector I/O)", "%.3f");
}
