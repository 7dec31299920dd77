// SHA-256 throughput of the station's own implementation beside OpenSSL's, in one run, and the
// ratio of the two (ours / OpenSSL) for each buffer size. Images are 0.1 to 2 MiB, section
// digests cover the same, so the large sizes are the ones that count.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "config/sha256.h"
#include "ratio_reporter.h"

namespace {

std::vector<uint8_t> Data(size_t n) {
    std::vector<uint8_t> d(n);
    uint32_t x = 1;
    for (auto& b : d) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
    return d;
}

void HashOurs(const uint8_t* d, size_t n, uint8_t* out) {
    SHA256Digest(d, static_cast<uint32_t>(n), out);
}
// The digest is fetched once, so each call measures hashing rather than the provider look-up.
void HashOpenSSL(const uint8_t* d, size_t n, uint8_t* out) {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_Digest(d, n, out, nullptr, md, nullptr);
}
void HashPortable(const uint8_t* d, size_t n, uint8_t* out) {
    mp::Sha256DigestWith(mp::Sha256Engine::kPortable, d, static_cast<uint32_t>(n), out);
}

template <void (*kHash)(const uint8_t*, size_t, uint8_t*)>
void BM_Hash(benchmark::State& state) {
    const auto data = Data(static_cast<size_t>(state.range(0)));
    uint8_t digest[32];
    for (auto _ : state) {
        kHash(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Interleaves the two so that both see the same machine state.
BENCHMARK_TEMPLATE(BM_Hash, HashOurs)
    ->Name("BM_Ours")
    ->Arg(1024)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->MinTime(0.5);
BENCHMARK_TEMPLATE(BM_Hash, HashOpenSSL)
    ->Name("BM_OpenSSL")
    ->Arg(1024)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->MinTime(0.5);
BENCHMARK_TEMPLATE(BM_Hash, HashPortable)->Name("BM_OursPortable")->Arg(1 << 20)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    printf("SHA extensions in use: %s\n", mp::Sha256HardwareAvailable() ? "yes" : "no");
    int worst = 0;
    double worstRatio = 1e9;
    for (int size : {1024, 64 << 10, 1 << 20}) {
        const std::string n = "/" + std::to_string(size) + "/min_time:0.500";
        auto ours = reporter.rates.find("BM_Ours" + n);
        auto ref = reporter.rates.find("BM_OpenSSL" + n);
        if (ours == reporter.rates.end() || ref == reporter.rates.end() || ref->second <= 0)
            continue;
        const double ratio = ours->second / ref->second;
        printf("SHA-256 throughput ratio (ours / OpenSSL), %d bytes: %.3f (%.0f vs %.0f MB/s)\n",
               size, ratio, ours->second / 1e6, ref->second / 1e6);
        if (ratio < worstRatio) worstRatio = ratio, worst = size;
    }
    if (worst)
        printf("Lowest ratio: %.3f at %d bytes (required: at least 0.8)\n", worstRatio, worst);
    return 0;
}
