// The engineering window's offline tools on the sizes an engineer meets: "DMUS Cmp" on a
// 64 KiB record file (4096 records, every pair compared) and "Load File" parsing a 1 MiB LBA
// step log into the replay list.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engineering/lba_step_list.h"
#include "engineering/view_cid_file_tools.h"

static void BM_DmusCompare64K(benchmark::State& state) {
    std::vector<uint8_t> data(64 * 1024);
    for (size_t r = 0; r < data.size() / 16; ++r) {  // distinct values: every pair is compared
        data[r * 16 + 3] = static_cast<uint8_t>(r * 37 >> 8);
        data[r * 16 + 4] = static_cast<uint8_t>(r * 37);
    }
    size_t lines = 0;
    for (auto _ : state) {
        std::string report = DmusCompare(data, nullptr);
        lines = report.size();
        benchmark::DoNotOptimize(report);
    }
    state.counters["report_bytes"] = static_cast<double>(lines);
}
BENCHMARK(BM_DmusCompare64K)->Unit(benchmark::kMillisecond);

static void BM_LoadLbaLog1M(benchmark::State& state) {
    std::string text;
    char line[64];
    for (int i = 1; text.size() < (1u << 20); ++i) {
        snprintf(line, sizeof line, "%d %s %d %d\r\n", i, i % 2 ? "Write" : "Read", i * 8, 8);
        text += line;
    }
    for (auto _ : state) {
        LbaStep* head = BuildStepList(text, nullptr);
        benchmark::DoNotOptimize(head);
        FreeStepList(head);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LoadLbaLog1M)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
