// How long the production page's UI thread goes without handling its events while a line of 16
// drives is started and run, on the real clock (the tests' fast clock cannot see a wait). The
// station runs itself as an unattended run does ([OPTION] OpenScan, OpenMP, FinishClose) on a
// copy of the sample station with the 16-drive line bench; a 1 ms timer on the UI thread notes
// the largest gap between its ticks in each part of the run:
//   Start           the Start handler and the staggered start of the 16 workers
//   run             the workers at work
//   end of run      from the first finished port to the run's end and the window's close
//   auto-test       the same line in the auto-test loop: its start, and the ticks that start
//                   the 16 drives, to the last drive's end
// Bound: 100 ms each.
//
// Each is measured twice on the same two cores (the first two this program may use): once with
// the cores to itself, once with a CPU load beside it, a spinning process per core pinned to
// the same cores, as on a station PC that also runs other programs or a build.
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/page_globals.h"
#include "app/port_job.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/ui/mp_app.h"
#include "controls/ui_bridge_qt.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "sim/program_drives.h"

namespace {

constexpr long long kBoundMs = 100;

struct Gaps {
    long long start = 0, run = 0, end = 0, autoTest = 0;
};

std::string CopyStation() {
    char tmpl[] = "/tmp/mp-uistall-XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    std::filesystem::copy(std::filesystem::path(MP_SOURCE_DIR) / "station", folder,
                          std::filesystem::copy_options::recursive);
    const std::string setting = folder + "/RAR_UD/Setting.set";
    for (const char* key : {"OpenScan", "OpenMP", "FinishClose"})
        mp::WriteProfileString(setting, "OPTION", key, "1");
    return folder;
}

int JobsIn(int state) {
    int n = 0;
    for (int p = 1; p <= 16; ++p) n += g_PortJob[p].state == state;
    return n;
}

// One unattended run of the station; autoTest: the auto-test loop instead of one run.
void RunStation(bool autoTest, Gaps* gaps) {
    const std::string folder = CopyStation();
    if (autoTest)
        mp::WriteProfileString(folder + "/RAR_UD/Setting.set", "OPTION", "ENABLEAUTOTEST", "1");
    mp::SetProgramFolderOverride(folder);
    setenv("MPSTATION_BENCH", (folder + "/bench/bench16_256gb.ini").c_str(), 1);
    if (!InstallProgramDrives()) {
        fprintf(stderr, "the line bench did not load\n");
        exit(1);
    }
    ResetSwitchBlock();
    for (int p = 0; p <= 16; ++p) g_PortJob[p].Reset(p, nullptr);
    g_RunCounters = RunCounters();

    enum Phase { kBefore, kStart, kRun, kEnd, kDone } phase = kBefore;
    QElapsedTimer clock;
    clock.start();
    long long last = -1, startAt = 0;
    bool seenRun = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const long long now = clock.elapsed();
        // The first tick comes after the window was built: that gap is no part of a run.
        const long long gap = last < 0 ? 0 : now - last;
        last = now;
        if (autoTest) {
            // From the window's first tick: the automatic start, the loop's ticks and passes.
            if (phase == kDone) return;
            gaps->autoTest = std::max(gaps->autoTest, gap);
            seenRun = seenRun || JobsIn(JOB_RUNNING) > 0;
            if (seenRun && JobsIn(JOB_DONE) == 16 && g_RunCounters.test == 16) {
                phase = kDone;
                QApplication::closeAllWindows();  // the loop never ends by itself
            }
            return;
        }
        const bool active = g_MpRunActive.load() != 0 || JobsIn(JOB_RUNNING) > 0;
        // A gap belongs to the part of the run in which it ended.
        switch (phase) {
            case kBefore:
                if (!active) break;
                phase = kStart;
                startAt = now;
                seenRun = true;
                [[fallthrough]];
            case kStart:
                gaps->start = std::max(gaps->start, gap);
                // The last worker starts 15 x 500 ms after the first.
                if (now - startAt > 16 * 500) phase = kRun;
                break;
            case kRun:
                gaps->run = std::max(gaps->run, gap);
                if (JobsIn(JOB_DONE) > 0) phase = kEnd;
                break;
            case kEnd:
                gaps->end = std::max(gaps->end, gap);
                if (!active) phase = kDone;
                break;
            case kDone:
                break;
        }
    });
    tick.start(1);
    CMpApp station;
    station.InitInstance({});
    tick.stop();
    const int code = station.ExitInstance();
    if (!seenRun || (!autoTest && code != 0))
        fprintf(stderr, "%s: the run did not complete (exit code 0x%08X)\n",
                autoTest ? "auto test" : "run", static_cast<unsigned>(code));
    InstallBench(nullptr);
    mp::SetProgramFolderOverride("");
    std::filesystem::remove_all(folder);
}

void Print(const char* part, long long ms) {
    printf("  %-16s longest UI stall %4lld ms  %s\n", part, ms, ms <= kBoundMs ? "ok" : "OVER");
}

// The first two cores this program may use; the program and its load run there.
cpu_set_t TwoCores(int* count) {
    cpu_set_t allowed, two;
    CPU_ZERO(&two);
    *count = 0;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return two;
    for (int cpu = 0; cpu < CPU_SETSIZE && *count < 2; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        CPU_SET(cpu, &two);
        ++*count;
    }
    return two;
}

// One spinning child process per core, pinned to the cores; ended by StopLoad.
std::vector<pid_t> StartLoad(const cpu_set_t& cores, int count) {
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t child = fork();
        if (child == 0) {
            sched_setaffinity(0, sizeof cores, &cores);
            volatile unsigned long spin = 0;
            for (;;) spin = spin + 1;
        }
        if (child > 0) children.push_back(child);
    }
    return children;
}

void StopLoad(const std::vector<pid_t>& children) {
    for (pid_t child : children) kill(child, SIGKILL);
    for (pid_t child : children) waitpid(child, nullptr, 0);
}

void PrintGaps(const Gaps& gaps) {
    Print("Start", gaps.start);
    Print("run", gaps.run);
    Print("end of run", gaps.end);
    Print("auto-test", gaps.autoTest);
}

// One station run in a child process of its own (a station leaves process-wide state behind
// it: holds, tables, the bench), its stalls merged into *gaps.
void RunInChild(int argc, char** argv, bool autoTest, Gaps* gaps) {
    fflush(stdout);
    int out[2];
    if (pipe(out) != 0) return;
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        QApplication app(argc, argv);
        ScopedQtUiDispatcher dispatcher;
        mp::RecordingMessageSink boxes;  // a box would wait for nobody
        mp::ScopedMessageSink installBoxes(&boxes);
        Gaps mine;
        RunStation(autoTest, &mine);
        for (const auto& box : boxes.Entries()) printf("  message: %s\n", box.text.c_str());
        fflush(stdout);
        const ssize_t written = write(out[1], &mine, sizeof mine);
        _exit(written == static_cast<ssize_t>(sizeof mine) ? 0 : 1);
    }
    close(out[1]);
    Gaps theirs;
    if (child > 0 && read(out[0], &theirs, sizeof theirs) == static_cast<ssize_t>(sizeof theirs)) {
        gaps->start = std::max(gaps->start, theirs.start);
        gaps->run = std::max(gaps->run, theirs.run);
        gaps->end = std::max(gaps->end, theirs.end);
        gaps->autoTest = std::max(gaps->autoTest, theirs.autoTest);
    } else {
        fprintf(stderr, "a measured run ended without its figures\n");
    }
    close(out[0]);
    if (child > 0) waitpid(child, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int count = 0;
    const cpu_set_t cores = TwoCores(&count);
    if (count == 0 || sched_setaffinity(0, sizeof cores, &cores) != 0)
        fprintf(stderr, "could not pin to two cores: measured unpinned\n");
    Gaps idle, loaded;
    RunInChild(argc, argv, false, &idle);
    RunInChild(argc, argv, true, &idle);
    const std::vector<pid_t> load = StartLoad(cores, count > 0 ? count : 2);
    RunInChild(argc, argv, false, &loaded);
    RunInChild(argc, argv, true, &loaded);
    StopLoad(load);
    printf(
        "UI thread of the production page, 16 drives, real clock, on %d core(s) (bound %lld ms):\n",
        count, kBoundMs);
    printf(" the cores to itself:\n");
    PrintGaps(idle);
    printf(" beside %zu spinning process(es) on the same cores:\n", load.size());
    PrintGaps(loaded);
    return 0;
}
