// The UNC walk of the Mark BAD Info page on a simulated drive: one F0 32 translation read
// (16 KB, 4,096 entries) through the older tunnel on a bare handle, and the whole walk of a
// 2^32-sector drive (16,384 reads). Commands per second are the items per second reported.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "app/page_globals.h"
#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/legacy_transport.h"
#include "device/storage_backend.h"
#include "platform/clock.h"
#include "platform/message_sink.h"
#include "results/mark_bad_info.h"
#include "sim/bench.h"
#include "sim/program_drives.h"

namespace {

// Two benchmarks share a fixture that writes a drive description to a temporary folder, loads and
// installs it as the simulated bench, and enters drive 1 in the port tables. One loops over single
// translation reads on an open handle, the other over complete walks of port 1. The port entries
// are global state, so the destructor clears them and uninstalls the bench before freeing it.
struct Fixture {
    Fixture() {
        // mkdtemp overwrites the X's in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/mp-unc-bench-XXXXXX";
        folder = mkdtemp(tmpl);
        const std::string file = folder + "/bench.ini";
        std::ofstream(file) << "[DRIVE1]\nATTACH=DIRECT\nSTAGE=ISP2\nPAGEKB=32\nPLANES=1\n"
                               "CAPACITY=4294967296\nUNCPAGES=10:80120034 3FFFFFF:8ABC00FF\n";
        std::string error;
        bench = sim::Bench::Load(file, &error);
        InstallBench(bench.get());
        HubConnect[1] = 1;
        g_PortDriveId[1] = 1;
        g_MpRunActive = 0;
    }
    ~Fixture() {
        HubConnect[1] = 0;
        g_PortDriveId[1] = 0;
        InstallBench(nullptr);
        bench.reset();
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    std::unique_ptr<sim::Bench> bench;
};

void BM_TranslateRead(benchmark::State& state) {
    mp::FastClock clock;
    mp::ScopedClock scoped(&clock);
    Fixture f;
    DriveHandle h = OpenDriveById(1);
    std::vector<uint8_t> reply(16384);
    uint8_t block[16];
    uint64_t lba = 0;
    for (auto _ : state) {
        BuildTranslateBlock(block, lba);
        if (!SCSICommandReadByHandle(0, nullptr, nullptr, 0, 0, 0, h, reply.data(), 16384,
                                     block)) {
            state.SkipWithError("F0 32 failed");
            break;
        }
        // Each read covers 64 * 4096 = 262,144 sectors; after 16,384 reads the sum reaches 2^32
        // and the mask takes it back to 0.
        lba = (lba + 64 * 4096) & 0xFFFFFFFFu;
        benchmark::DoNotOptimize(reply.data());
    }
    state.SetItemsProcessed(state.iterations());
    // The handle is closed here because the fixture's destructor, which frees the bench, runs
    // afterwards.
    CloseDriveHandle(h);
}

void BM_WholeWalk2To32Sectors(benchmark::State& state) {
    mp::FastClock clock;
    mp::ScopedClock scoped(&clock);
    mp::RecordingMessageSink sink;
    mp::ScopedMessageSink scopedSink(&sink);
    Fixture f;
    for (auto _ : state) {
        const UncWalk walk = WalkUncPages(1, AccessTrigger::kButton);
        // Two rows are expected because the fixture's UNCPAGES key lists two entries.
        if (!walk.completed || walk.rows.size() != 2) {
            state.SkipWithError("the walk did not complete");
            break;
        }
    }
    // The factor is 2^32 / 262,144 reads per walk, a constant that must follow CAPACITY.
    state.SetItemsProcessed(state.iterations() * 16384);
}

BENCHMARK(BM_TranslateRead);
BENCHMARK(BM_WholeWalk2To32Sectors)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
