// The PE-test result classification: throughput of ParsingPEtestResult over a large synthetic
// stream (bytes per second) beside a plain pass summing the same bytes, and the peak memory of
// the result list for a stream in which every byte is listed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "results/pe_analysis.h"

namespace {

struct NullSink : mp::PeOutputSink {
    void AppendLine(const std::string&) override {}
    void WriteLog(int, const std::string&) override {}
};

mp::PeGeometry Geometry() {
    mp::PeGeometry g;
    g.channels = 4;
    g.ces = 4;
    g.planes = 2;
    g.pagesPerBlock = 256;
    g.blocks = 4096;
    g.sectorsPerPage = 32;  // 32 KB chunks
    return g;
}

// Mostly correctable bytes under the threshold, one in 1,000 listed.
std::vector<uint8_t> Stream(size_t bytes, bool allListed) {
    std::vector<uint8_t> data(bytes);
    std::mt19937 random(7);
    for (auto& b : data) {
        const uint32_t r = random();
        b = allListed ? uint8_t(0xC0 | (r & 0x3F)) : (r % 1000 == 0 ? 0xC5 : uint8_t(r % 8));
    }
    return data;
}

constexpr size_t kStreamBytes = 64u << 20;

void BM_ParsingPEtestResult(benchmark::State& state) {
    const mp::PeGeometry g = Geometry();
    const std::vector<uint8_t> data = Stream(kStreamBytes, false);
    NullSink sink;
    mp::PeAnalysisOptions opt;
    opt.threshold = 10;
    for (auto _ : state) {
        mp::PeAnalyzer a(g, opt, &sink, nullptr);
        a.BeginLoop(0);
        for (size_t at = 0; at < data.size(); at += g.ReadSize())
            a.ParsingPEtestResult(0, data.data() + at, g.ReadSize());
        benchmark::DoNotOptimize(a.Counters().listLength);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_ParsingPEtestResult)->Unit(benchmark::kMillisecond);

void BM_PlainPass(benchmark::State& state) {
    const std::vector<uint8_t> data = Stream(kStreamBytes, false);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint8_t b : data) sum += b & 0x3F;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond);

// 16 MB of uncorrectable bytes: 16 Mi nodes; the counter is the list's peak bytes.
void BM_ResultListPeakMemory(benchmark::State& state) {
    const mp::PeGeometry g = Geometry();
    const std::vector<uint8_t> data = Stream(16u << 20, true);
    NullSink sink;
    mp::PeAnalysisOptions opt;
    size_t peak = 0, nodes = 0;
    for (auto _ : state) {
        mp::PeAnalyzer a(g, opt, &sink, nullptr);
        a.BeginLoop(0);
        for (size_t at = 0; at < data.size(); at += g.ReadSize())
            a.ParsingPEtestResult(0, data.data() + at, g.ReadSize());
        peak = a.Nodes().capacity() * sizeof(mp::PeResultNode);
        nodes = a.Nodes().size();
    }
    state.counters["list_MB"] = double(peak) / (1 << 20);
    state.counters["nodes"] = double(nodes);
    state.counters["bytes_per_node"] = double(sizeof(mp::PeResultNode));
}
BENCHMARK(BM_ResultListPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
