// An eight-port Clear SMART run on the simulated bench with the drives' latency model switched
// on, on the real clock: scan, Load Bin, then Run with every option (microcode download, clear
// SMART, reset, set MID, security lock and the read-back), until the last worker has written
// its log line.
//
// The ideal of a run: every worker makes the pauses its drives need (10 ms after each of the 13
// microcode pieces, 3000 ms after the download, 100 ms before and 2000 ms after the reset,
// 100 ms after set MID) and then waits port x 100 ms before its log line; the ideal is the
// slowest port's pauses plus its own stagger. Beside it: the same with the 1000 ms the vendor
// tunnel itself waits after a reset CPU command, and with the device time of the commands.
// Memory: the page's own heap (nine work records with their image copies and the image) and
// the process's peak resident size, against the figure of about 9 MB for the page.
#include "../tests/support/clear_smart_bench.h"

#include <malloc.h>
#include <stdio.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/device_tables.h"
#include "device/storage_backend.h"
#include "device/switch_block.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/ui_bridge.h"
#include "sim/bench.h"
#include "sim/program_drives.h"
#include "tools/clear_smart.h"

namespace {

constexpr int kLatencyUs = 1000;  // per command
constexpr int kLinkMBps = 600;    // SATA 6 Gb/s
constexpr double kPausesS = (13 * 10 + 3000 + 100 + 2000 + 100) / 1000.0;
// The vendor tunnel's own wait after a reset CPU command.
constexpr double kTunnelResetWaitS = 1.0;

using SteadyClock = std::chrono::steady_clock;

long PeakRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Heap in use, with the large blocks the allocator maps on their own.
size_t HeapBytes() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

}  // namespace

int main() {
    const std::string home =
        (std::filesystem::temp_directory_path() / ("clear_smart_bench_" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(home);
    mp::SetProgramFolderOverride(home);

    std::vector<std::string> keys(
        8, "LATENCYUS=" + std::to_string(kLatencyUs) + "\nLINKMBPS=" + std::to_string(kLinkMBps));
    const std::string benchPath = home + "/bench.ini";
    const std::string text = mptest::ClearSmartBenchText(keys);
    mp::WriteFileBytes(benchPath, text.data(), text.size());
    std::string error;
    std::unique_ptr<sim::Bench> bench = sim::Bench::Load(benchPath, &error);
    if (!bench) {
        fprintf(stderr, "bench: %s\n", error.c_str());
        return 1;
    }
    InstallBench(bench.get());
    g_SystemDiskNumber = 255;
    g_ProgramDiskNumber = 255;
    g_ShowSecurityLock = g_ShowDownloadMicrocode = g_ShowSetMID = 1;

    std::string image(kMicrocodeSize, '\x5A');
    const std::string binPath = home + "/isp.bin";
    mp::WriteFileBytes(binPath, image.data(), image.size());

    mp::RecordingPortListSink texts(kClearSmartPorts, 2);
    const long rssBefore = PeakRssKiB();
    const size_t heapBefore = HeapBytes();
    auto page = std::make_unique<CClearSmartToolPage>(&texts, ClearSmartControls{});
    const size_t pageHeap = HeapBytes() - heapBefore;
    page->Initialize();
    if (!page->OnButtonScanDrive(DefaultSideScanOps()) || !page->LoadBin(true, binPath)) {
        fprintf(stderr, "scan or Load Bin failed\n");
        return 1;
    }
    page->Options().Set(mptest::ClearSmartEveryOption());

    std::vector<uint64_t> deviceBefore;
    for (int d = 1; d <= kClearSmartPorts; ++d)
        deviceBefore.push_back(bench->Drive(d)->DeviceTimeUs());
    const auto start = SteadyClock::now();
    if (!page->OnButtonRun()) {
        fprintf(stderr, "Run refused\n");
        return 1;
    }
    while (page->LiveWorkers() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
    page->JoinWorkers();

    int passed = 0;
    double slowestIdeal = 0, slowestDevice = 0;
    for (int port = 1; port <= kClearSmartPorts; ++port) {
        if (page->Work(port).result.Result == kStepPass) ++passed;
        const double device = (bench->Drive(port)->DeviceTimeUs() - deviceBefore[port - 1]) / 1e6;
        const double ideal = kPausesS + port * 0.1;
        if (ideal > slowestIdeal) slowestIdeal = ideal;
        if (device > slowestDevice) slowestDevice = device;
    }
    printf("Clear SMART, 8 ports, every option, latency %d us + %d MB/s\n", kLatencyUs, kLinkMBps);
    printf("  ports passed                 %d of 8\n", passed);
    printf("  wall time                    %.3f s\n", wall);
    printf("  ideal (pauses + stagger)     %.3f s\n", slowestIdeal);
    printf("  slowest port's device time   %.3f s\n", slowestDevice);
    printf("  + the tunnel's reset wait    %.3f s\n", slowestIdeal + kTunnelResetWaitS);
    printf("  + device time                %.3f s\n",
           slowestIdeal + kTunnelResetWaitS + slowestDevice);
    printf("  wall / ideal                 %.3f\n", wall / slowestIdeal);
    printf("  page heap (records + image)  %.2f MB (%zu bytes)\n", pageHeap / 1e6, pageHeap);
    printf("  peak RSS                     %.2f MB (%.2f MB before the page)\n",
           PeakRssKiB() / 1024.0, rssBefore / 1024.0);

    page.reset();
    InstallBench(nullptr);
    bench.reset();
    mp::SetProgramFolderOverride("");
    std::filesystem::remove_all(home);
    return passed == kClearSmartPorts ? 0 : 1;
}
