// A production run on the simulated bench with the drives' latency model switched on: 1, 4, 8
// and 16 ports, each through the per-port workers and engines on the real clock. Each port's
// download step sends vendor commands to its drive; the drives cost per-command latency plus
// their data at SATA link speed. Prints the wall time against the ideal (the slowest port's own
// device time plus the 500 ms start stagger), CPU time per port and the peak memory.
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/page_globals.h"
#include "app/port_worker.h"
#include "app/run_timers.h"
#include "app/switch_block.h"
#include "device/device_tables.h"
#include "device/storage_backend.h"
#include "device/vendor_commands.h"
#include "engine/engine_steps.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/ui_bridge.h"
#include "sim/bench.h"

namespace {

constexpr int kLatencyUs = 1000;       // per command
constexpr int kLinkMBps = 600;         // SATA 6 Gb/s
constexpr int kCommandsPerPort = 600;  // vendor commands of the download step
constexpr int kStaggerMs = 500;

int Pass(TYXTest*) { return 1; }
int FirmwareMode(TYXTest*) { return 1; }
int DeviceInfo(TYXTest* e) {
    e->deviceInfoMode = 2;
    return 1;
}
// The download: flash-ID reads through the vendor tunnel stand in for the image transfer.
int Download(TYXTest* e) {
    uint8_t reply[1024];
    TransportStatus st;
    for (int i = 0; i < kCommandsPerPort; ++i) {
        if (!ReadFlashID(&st, e->setting.drive, reply, sizeof(reply), e->transportType)) {
            e->subCode = 7;
            return 0;
        }
    }
    return 1;
}
void NoText(TYXTest*) {}
int PassDll(TYXTest*, int) { return 1; }
int NoInfo(TYXTest*, uint8_t*, int* errorClass) {
    *errorClass = 3;
    return 0;
}

const EngineSteps kSteps = {
    Pass, Pass, Pass,       Pass,   Download, Pass, FirmwareMode, Pass,    Pass,   Pass,
    Pass, Pass, DeviceInfo, Pass,   Pass,     Pass, Pass,         Pass,    Pass,   Pass,
    Pass, Pass, Pass,       NoText, Pass,     Pass, Pass,         PassDll, NoText, NoInfo,
};

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool RunPorts(const std::string& folder, int ports) {
    std::string ini;
    for (int k = 1; k <= ports; ++k) {
        ini += "[DRIVE" + std::to_string(k) +
               "]\r\nATTACH=DIRECT\r\nSTAGE=MPISP\r\nLATENCYUS=" + std::to_string(kLatencyUs) +
               "\r\nLINKMBPS=" + std::to_string(kLinkMBps) + "\r\n";
    }
    const std::string file = folder + "/bench" + std::to_string(ports) + ".ini";
    mp::WriteFileBytes(file, ini.data(), ini.size());
    std::string error;
    auto bench = sim::Bench::Load(file, &error);
    if (!bench) {
        fprintf(stderr, "bench: %s\n", error.c_str());
        return false;
    }
    SetDeviceStorage(bench.get());
    for (int p = 1; p <= ports; ++p) {
        HubConnect[p] = 1;
        g_PortDriveId[p] = static_cast<uint8_t>(p);
    }
    g_RunCounters = RunCounters{};
    WorkerPage page;
    mp::RecordingPortListSink list(16, 10);
    RunTimers run;
    mp::ManualTimerService timers([&run](int id) { run.OnTimer(id); });
    auto image = std::make_shared<const std::vector<uint8_t>>(4096, 0x5A);
    page.image = [image](int) { return RunImage{image, 4096}; };
    page.portList = &list;
    page.timers = &timers;
    page.steps = &kSteps;
    page.statusBar = [](int, const std::string&) {};
    run.page = &page;
    run.timers = &timers;

    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (int p = 1; p <= ports; ++p) {
        // Port starts are spread over the start stagger.
        if (p > 1) mp::SleepMs(kStaggerMs / (ports - 1));
        g_PortJob[p].Reset(p, nullptr);
        snprintf(g_PortJob[p].serial, sizeof(g_PortJob[p].serial), "SN%04d", p);
        StartPortWorker(&g_PortJob[p], &page);
    }
    for (int p = 1; p <= ports; ++p)
        while (g_PortJob[p].state != JOB_DONE)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0;
    uint64_t slowestUs = 0;
    int passed = 0;
    for (int p = 1; p <= ports; ++p) {
        slowestUs = std::max(slowestUs, bench->Drive(p)->DeviceTimeUs());
        passed += g_PortResult[p].load() == 1;
    }
    const double ideal = slowestUs / 1e6 + (ports > 1 ? kStaggerMs / 1000.0 : 0);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    printf(
        "%2d ports  pass %2d  wall %6.2f s  ideal %6.2f s  (%+5.1f %%)  cpu/port %6.1f ms  "
        "peak RSS %ld KiB\n",
        ports, passed, wall, ideal, 100.0 * (wall - ideal) / ideal, 1000.0 * cpu / ports,
        u.ru_maxrss);
    for (int p = 1; p <= ports; ++p) {
        HubConnect[p] = 0;
        g_PortDriveId[p] = 0;
    }
    SetDeviceStorage(nullptr);
    return passed == ports;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/mp-runbench-XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    mp::SetProgramFolderOverride(folder);
    mp::MakeFolders(folder + "/Log file");
    ResetSwitchBlock();
    for (int i = 0; i < 10; ++i) g_ListColumnIndex[i] = i;
    printf("latency %d us/command, link %d MB/s, %d vendor commands per port\n", kLatencyUs,
           kLinkMBps, kCommandsPerPort);
    int ok = 1;
    for (int ports : {1, 4, 8, 16}) ok &= RunPorts(folder, ports) ? 1 : 0;
    mp::SetProgramFolderOverride("");
    std::filesystem::remove_all(folder);
    return ok ? 0 : 1;
}
