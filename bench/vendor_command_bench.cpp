// CPU cost of one vendor command through the whole stack (tunnel, sector I/O, storage layer)
// on a simulated drive: ReadFlashID on the sector path (guard reads, save, block write, data
// phase, restore check) and on the signed ATA-command path; and the modelled device time of a
// 64 KiB data-out command (MoveCode), whose whole span is kept before it for the case that the
// drive takes it as plain data.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/storage_backend.h"
#include "device/vendor_commands.h"
#include "platform/clock.h"
#include "sim/bench.h"
#include "sim/program_drives.h"

namespace {

struct Fixture {
    explicit Fixture(const std::string& extraKeys = "") {
        char tmpl[] = "/tmp/mp-vendor-bench-XXXXXX";
        folder = mkdtemp(tmpl);
        const std::string file = folder + "/bench.ini";
        std::ofstream(file) << "[DRIVE1]\nATTACH=DIRECT\nSTAGE=MPISP\nCAPACITY=1000215216\n"
                            << extraKeys;
        std::string error;
        bench = sim::Bench::Load(file, &error);
        InstallBench(bench.get());
        handle = OpenDriveById(1);
    }
    ~Fixture() {
        CloseDriveHandle(handle);
        InstallBench(nullptr);
        bench.reset();
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    std::unique_ptr<sim::Bench> bench;
    DriveHandle handle = kInvalidDriveHandle;
};

void Run(benchmark::State& state, int signedMode, uint8_t type) {
    mp::FastClock clock;
    mp::ScopedClock scoped(&clock);
    Fixture f;
    g_Fennix = signedMode;
    uint8_t reply[1024];
    TransportStatus st;
    for (auto _ : state) {
        if (!ReadFlashID(&st, f.handle, reply, sizeof(reply), type)) {
            state.SkipWithError("ReadFlashID failed");
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
    g_Fennix = 0;
}

void BM_ReadFlashID_SectorPath_Scsi(benchmark::State& s) { Run(s, 0, TRANSPORT_SCSI); }
void BM_ReadFlashID_SectorPath_Sat(benchmark::State& s) { Run(s, 0, TRANSPORT_SAT); }
void BM_ReadFlashID_SignedAtaPath(benchmark::State& s) { Run(s, 1, TRANSPORT_ATA); }

// Device time per command with 100 us per command and a 300 MB/s link (the latency model).
void BM_MoveCode64K_SectorPath(benchmark::State& state) {
    mp::FastClock clock;
    mp::ScopedClock scoped(&clock);
    Fixture f("LATENCYUS=100\nLINKMBPS=300\n");
    std::vector<uint8_t> code(65536, 0x5A);
    TransportStatus st;
    const uint64_t before = f.bench->Drive(1)->DeviceTimeUs();
    for (auto _ : state) {
        if (!MoveCodeChunk(&st, f.handle, 0, code.data(), 65536, TRANSPORT_SCSI)) {
            state.SkipWithError("MoveCode failed");
            break;
        }
    }
    state.counters["device_us_per_command"] =
        benchmark::Counter(static_cast<double>(f.bench->Drive(1)->DeviceTimeUs() - before) /
                           static_cast<double>(state.iterations() ? state.iterations() : 1));
}

BENCHMARK(BM_ReadFlashID_SectorPath_Scsi);
BENCHMARK(BM_ReadFlashID_SectorPath_Sat);
BENCHMARK(BM_ReadFlashID_SignedAtaPath);
BENCHMARK(BM_MoveCode64K_SectorPath);

}  // namespace

BENCHMARK_MAIN();
