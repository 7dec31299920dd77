// A production run of the sample station on the 16-drive line bench with the drives' latency
// model switched on: 1, 4, 8 and 16 ports, each scanned and then started through the real start
// of a run (configuration, firmware images, serial numbers, half-second stagger), the per-port
// workers, the production engine's own steps and the daily result log, on the real clock.
//
// The ideal of a run: every port takes its own time (what one port alone takes: its drive's
// device time under the latency model plus the waits the production steps prescribe), started
// at its place in the 500 ms stagger and logging after its port x 100 ms log stagger; the
// ideal is the latest such end. The one-port run gives the host part of a port's own time.
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/drive_scan.h"
#include "app/page_globals.h"
#include "app/port_worker.h"
#include "app/result_logs.h"
#include "app/run_globals.h"
#include "app/run_start.h"
#include "app/switch_block.h"
#include "bench/quiet_scan_page.h"
#include "config/config_globals.h"
#include "config/parameter_page.h"
#include "device/device_tables.h"
#include "device/storage_backend.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/ui_bridge.h"
#include "sim/bench.h"
#include "sim/program_drives.h"
#include "sim/sector_pool.h"

namespace {

constexpr int kLatencyUs = 1000;  // per command
constexpr int kLinkMBps = 600;    // SATA 6 Gb/s
constexpr double kStartStaggerS = 0.5;
constexpr double kLogStaggerS = 0.1;
constexpr const char* kConfig = "SSD256_25inch";

using SteadyClock = std::chrono::steady_clock;

double Seconds(SteadyClock::time_point a, SteadyClock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// What the start of a run asks of the production page: the sample configuration, no widgets.
class BenchRunPage : public RunStartPage {
public:
    std::string SelectedConfigName() override { return kConfig; }
    std::string ApplyConfigSelection() override {
        snprintf(g_ConfigName, sizeof g_ConfigName, "%s", kConfig);
        CParameterPage* param = g_ParameterPage;
        param->LoadFlashInfoFromConfig((std::string(kConfig) + ".ini").c_str());
        const std::string path = param->m_ConfigPath;
        param->BuildFilePaths();
        param->m_ConfigPath = path;
        param->LoadConfig();
        return path;
    }
    void StartTimer(int, unsigned) override {}
    void StopTimer(int) override {}
    void ShowSpendText(const std::string&) override {}
    void HideLogModified() override {}
    void FocusPorts() override {}
    std::string PortCellText(int, int) override { return {}; }
    void SetPortStatus(int, int, const std::string&) override {}
    void SetRunButtons(int) override {}
};

// The first `ports` drives of the line bench, each with the latency model.
std::string BenchText(int ports) {
    std::string text;
    if (mp::ReadFileText(std::string(MP_SOURCE_DIR) + "/station/bench/bench16_256gb.ini", &text,
                         1 << 20) != mp::ReadResult::kOk)
        return {};
    const std::string cut = "\n[DRIVE" + std::to_string(ports + 1) + "]";
    if (size_t at = text.find(cut); at != std::string::npos) text.resize(at + 1);
    const std::string model = "LATENCYUS=" + std::to_string(kLatencyUs) +
                              "\nLINKMBPS=" + std::to_string(kLinkMBps) + "\n";
    for (size_t at = text.find("\n[DRIVE"); at != std::string::npos;
         at = text.find("\n[DRIVE", at + 1))
        text.insert(text.find('\n', at + 1) + 1, model);
    return text;
}

// Figures of one run, measured in a process of its own so that its peak memory is its own.
struct RunFigures {
    int ok = 0;
    int passed = 0;
    double startS = 0;  // Start until the first port's worker
    double wallS = 0;   // first worker until the last port is done
    double cpuS = 0;
    double deviceS[17] = {};  // each port's device time in the run
    double driveMB = 0;       // what the simulated drives have been written (sectors x 512)
    double distinctMB = 0;    // the distinct sectors among them, which is what memory holds
    long peakKiB = 0;
};

bool RunPorts(const std::string& folder, int ports, RunFigures* f) {
    const std::string file = folder + "/line" + std::to_string(ports) + ".ini";
    const std::string text = BenchText(ports);
    if (text.empty() || !mp::WriteFileBytes(file, text.data(), text.size())) return false;
    std::string error;
    auto bench = sim::Bench::Load(file, &error);
    if (!bench) {
        fprintf(stderr, "bench: %s\n", error.c_str());
        return false;
    }
    InstallBench(bench.get());

    // The scan's own waits are not part of the run: they pass on a fast clock.
    {
        mp::FastClock fast;
        mp::ScopedClock scoped(&fast);
        QuietScanPage scanPage;
        ScanPageState scanState;
        g_Scanning = 0;
        RunDriveScan(&scanPage, &scanState, DefaultScanDeviceOps());
    }
    if (g_FoundDeviceCount != ports) {
        fprintf(stderr, "the scan found %d drives of %d\n", g_FoundDeviceCount, ports);
        InstallBench(nullptr);
        return false;
    }
    std::vector<uint64_t> deviceBefore(ports + 1);
    for (int p = 1; p <= ports; ++p) deviceBefore[p] = bench->Drive(p)->DeviceTimeUs();

    BenchRunPage page;
    RunStart run(&page);
    ResultLogs logs;
    logs.CreateLogFolders();  // as the production page does when it opens
    logs.SelectLogFiles();
    WorkerPage workers;
    mp::RecordingPortListSink list(16, 10);
    mp::ManualTimerService timers([](int) {});
    std::atomic<bool> filled{false};
    SteadyClock::time_point firstWorker{};
    SetPortWorkerStart([&](PortJob* job) {
        if (!filled.exchange(true)) {
            firstWorker = SteadyClock::now();
            workers.portList = &list;
            workers.timers = &timers;
            workers.parameterPage = g_ParameterPage;
            workers.logs = &logs;
            workers.image = [&run](int slot) {
                const ImageSlot s = run.Images().Slot(slot);
                return RunImage{s.buffer, s.size};
            };
            workers.settings = run.Blocks();
            workers.configPath = run.ConfigPath();
            workers.statusBar = [](int, const std::string&) {};
        }
        return StartPortWorker(job, &workers);
    });
    for (int p = 1; p <= 16; ++p) g_PortJob[p].state = JOB_IDLE;
    g_RunCounters = RunCounters{};

    const double cpu0 = CpuSeconds();
    const auto clicked = SteadyClock::now();
    run.OnButtonStart();
    bool started = g_MpRunActive != 0;
    for (int p = 1; started && p <= ports; ++p)
        while (g_PortJob[p].state != JOB_DONE)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto done = SteadyClock::now();
    f->cpuS = CpuSeconds() - cpu0;
    f->startS = Seconds(clicked, firstWorker);
    f->wallS = Seconds(firstWorker, done);
    f->passed = 0;
    for (int p = 1; p <= ports; ++p) {
        f->passed += g_PortResult[p].load() == 1;
        f->deviceS[p] = (bench->Drive(p)->DeviceTimeUs() - deviceBefore[p]) / 1e6;
        f->driveMB += bench->Drive(p)->WrittenSectors() * 512 / 1e6;
    }
    f->distinctMB = sim::InternedSectorCount() * 512 / 1e6;
    if (!started) fprintf(stderr, "the run did not start\n");
    SetPortWorkerStart(nullptr);
    g_MpRunActive = 0;
    run.Images().Free();
    InstallBench(nullptr);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    f->peakKiB = u.ru_maxrss;
    return started && f->passed == ports;
}

// Runs the ports in a child process and returns its figures.
RunFigures RunInChild(const std::string& folder, int ports) {
    RunFigures f;
    int fds[2];
    if (pipe(fds) != 0) return f;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        RunFigures mine;
        mine.ok = RunPorts(folder, ports, &mine) ? 1 : 0;
        const ssize_t n = write(fds[1], &mine, sizeof mine);
        _exit(n == static_cast<ssize_t>(sizeof mine) ? 0 : 1);
    }
    close(fds[1]);
    if (child > 0) {
        if (read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f = RunFigures{};
        int status = 0;
        waitpid(child, &status, 0);
    }
    close(fds[0]);
    return f;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/mp-runbench-XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    std::filesystem::copy(std::string(MP_SOURCE_DIR) + "/station", folder,
                          std::filesystem::copy_options::recursive);
    mp::SetProgramFolderOverride(folder);
    ResetSwitchBlock();
    ReadModeOptions();
    ReadCustomerOptions();
    g_SaveLogFile = 1;  // the "Enable Log" box as the station starts: the daily log is written
    for (int i = 0; i < 10; ++i) g_ListColumnIndex[i] = i;
    g_NumOfButton = 16;
    CParameterPage param(true);
    printf("configuration %s, line bench, latency %d us/command, link %d MB/s\n", kConfig,
           kLatencyUs, kLinkMBps);

    int ok = 1;
    double hostS = 0;  // a lone port's time beyond its device time
    for (int ports : {1, 4, 8, 16}) {
        const RunFigures f = RunInChild(folder, ports);
        ok &= f.ok;
        if (ports == 1) hostS = f.wallS - f.deviceS[1];
        double ideal = 0, slowestDevice = 0;
        for (int p = 1; p <= ports; ++p) {
            ideal =
                std::max(ideal, (p - 1) * (kStartStaggerS + kLogStaggerS) + hostS + f.deviceS[p]);
            slowestDevice = std::max(slowestDevice, f.deviceS[p]);
        }
        printf(
            "%2d ports  pass %2d  start %4.2f s  wall %6.2f s  ideal %6.2f s  (%+5.1f %%)  "
            "device %4.2f s  cpu/port %5.1f ms  peak RSS %6.1f MB (drives written %5.1f MB, "
            "%5.2f MB distinct)\n",
            ports, f.passed, f.startS, f.wallS, ideal, 100.0 * (f.wallS - ideal) / ideal,
            slowestDevice, 1000.0 * f.cpuS / ports, f.peakKiB / 1024.0, f.driveMB, f.distinctMB);
        fflush(stdout);
        if (!f.ok) break;
    }
    printf("a lone port's own time: its device time + %.2f s of prescribed waits and host work\n",
           hostS);
    mp::SetProgramFolderOverride("");
    std::filesystem::remove_all(folder);
    return ok ? 0 : 1;
}
