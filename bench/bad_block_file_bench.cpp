// The bad-block information file generator at its largest: 16 banks and 16,000 bad blocks (1000
// of the 1024 blocks of every bank), AGAND entries with four plane fields. Drawing fills each
// bank nearly full, so the draws for the last free blocks dominate; the file is written in one
// replace of about 16,000 keys.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "platform/file_io.h"
#include "tools/bad_block_info_file.h"

namespace {

const BadBlockFields kFull = {true, "16", "4", "16000"};

BadBlockGenerator Prepared() {
    BadBlockGenerator gen;
    std::string error;
    if (!gen.CheckFields(kFull, &error)) abort();
    gen.NoSource();
    if (!gen.CheckFits(&error)) abort();
    return gen;
}

std::string Destination() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/bad_block_bench.XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    return folder + "/full.bad";
}

// Drawing the 16,000 blocks and building the writes, in memory.
void BM_DrawAndBuild(benchmark::State& state) {
    for (auto _ : state) {
        BadBlockGenerator gen = Prepared();
        gen.Draw(nullptr);
        benchmark::DoNotOptimize(gen.Writes(nullptr).size());
    }
}

// The one write of the finished key set.
void BM_WriteFile(benchmark::State& state) {
    BadBlockGenerator gen = Prepared();
    gen.Draw(nullptr);
    const auto writes = gen.Writes(nullptr);
    std::string error;
    for (auto _ : state)
        if (!WriteBadBlockFile(Destination(), writes, &error)) state.SkipWithError(error.c_str());
    state.counters["bytes"] = static_cast<double>(mp::FileSize(Destination()));
}

// What the operator waits for after choosing the destination.
void BM_GenerateAndWrite(benchmark::State& state) {
    std::string error;
    for (auto _ : state) {
        BadBlockGenerator gen = Prepared();
        gen.Draw(nullptr);
        if (!WriteBadBlockFile(Destination(), gen.Writes(nullptr), &error))
            state.SkipWithError(error.c_str());
    }
}

BENCHMARK(BM_DrawAndBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateAndWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
