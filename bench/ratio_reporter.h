// A console reporter that also keeps the throughput of every run, so that a benchmark program
// can print the ratio of two of them after the run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end()) rates[r.benchmark_name()] = it->second.value;
        }
    }
    std::map<std::string, double> rates;  // bytes per second by benchmark name
};

// Runs the benchmarks and prints, for each argument text of the measured benchmark, the ratio of
// its throughput to the reference benchmark's: "<title>, <argument>: ratio (x vs y MB/s)".
inline int RunAndPrintRatios(int argc, char** argv, const std::string& reference,
                             const std::string& measured,
                             std::initializer_list<const char*> arguments, const char* title,
                             const char* ratioFormat) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto ref = reporter.rates.find(reference);
    if (ref == reporter.rates.end() || ref->second <= 0) return 0;
    for (const char* argument : arguments) {
        const auto m = reporter.rates.find(measured + "/" + argument);
        if (m == reporter.rates.end()) continue;
        printf("%s, %s: ", title, argument);
        printf(ratioFormat, m->second / ref->second);
        printf(" (%.1f vs %.0f MB/s)\n", m->second / 1e6, ref->second / 1e6);
    }
    return 0;
}
