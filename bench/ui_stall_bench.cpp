// How long the production page's UI thread goes without handling its events while a line of 16
// drives is started and run, on the real clock (the tests' fast clock cannot see a wait). The
// station runs itself as an unattended run does ([OPTION] OpenScan, OpenMP, FinishClose) on a
// copy of the sample station with the 16-drive line bench; a 1 ms timer on the UI thread notes
// the largest gap between its ticks in each part of the run:
//   Start           the Start handler and the staggered start of the 16 workers
//   run             the workers at work
//   end of run      from the first finished port to the run's end and the window's close
//                   (the close: from the last tick to the end of the window's event loop and
//                   the page's teardown)
//   auto-test       the same line in the auto-test loop: from its automatic start, the ticks
//                   that start the 16 drives, to the last drive's end (the window's build and
//                   first paint, before the automatic start, are no part of it, as they are no
//                   part of the run's)
// Bound: 100 ms each.
//
// Each is measured twice on the same two cores (the first two this program may use): once with
// the cores to itself, once with a CPU load beside it, a spinning process per core pinned to
// the same cores, as on a station PC that also runs other programs or a build. One run says
// mostly what the machine did meanwhile, so each part is measured five times and given as the
// median and the largest of the five; beside the largest, what the UI thread did in that gap:
// its own CPU time, how often it waited (a lock, a join, a sleep, a file) and how often it was
// preempted, so a stall of the UI thread's own is told from one of the machine's. As a
// reference, a thread that only sleeps 1 ms at a time runs beside each station run on the same
// cores: its longest gap is the machine's, with nothing of the station's in it.
//
// --stacks MS: prints where the UI thread was whenever its timer was MS ms late (a watchdog
// thread signals it and it notes its own stack), to find what a stall waits for.
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/page_globals.h"
#include "app/port_job.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/ui/main_page.h"
#include "app/ui/mp_app.h"
#include "controls/ui_bridge_qt.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "sim/program_drives.h"

namespace {

constexpr long long kBoundMs = 100;

int g_repeats = 5;  // --repeats N: fewer while looking for a stall

// The longest gap of a part and what the UI thread did in it.
struct Gap {
    long long ms = 0, cpuMs = 0, waits = 0, preempted = 0;
};

struct Gaps {
    Gap start, run, end, autoTest;
    Gap machine;  // the reference thread's longest gap over the whole station run
};

// The UI thread's own CPU time and context switches so far.
struct ThreadUse {
    long long cpuUs = 0, waits = 0, preempted = 0;
};

ThreadUse UseNow() {
    rusage use{};
    getrusage(RUSAGE_THREAD, &use);
    return {use.ru_utime.tv_sec * 1000000LL + use.ru_utime.tv_usec +
                use.ru_stime.tv_sec * 1000000LL + use.ru_stime.tv_usec,
            use.ru_nvcsw, use.ru_nivcsw};
}

void Note(Gap* longest, long long ms, const ThreadUse& before, const ThreadUse& now) {
    if (ms <= longest->ms) return;
    *longest = {ms, (now.cpuUs - before.cpuUs) / 1000, now.waits - before.waits,
                now.preempted - before.preempted};
}

// --stacks: the watchdog's threshold, the UI thread and the stacks it noted.
long long g_stackMs = 0;
pthread_t g_uiThread;
std::atomic<long long> g_lastTick{-1};
std::atomic<int> g_part{0};  // the part of the run the UI thread's last tick was in
const char* const kPartNames[] = {"before the run", "Start",         "run",
                                  "end of run",     "after the run", "auto test"};
constexpr int kMaxStacks = 200, kDepth = 48;
void* g_stacks[kMaxStacks][kDepth];
int g_stackDepth[kMaxStacks], g_stackPart[kMaxStacks];
long long g_stackAt[kMaxStacks];  // ms since the run's clock started
std::atomic<int> g_stackCount{0};

void NoteStack(int) {
    const int i = g_stackCount.load();
    if (i >= kMaxStacks) return;
    g_stackDepth[i] = backtrace(g_stacks[i], kDepth);
    g_stackPart[i] = g_part.load();
    g_stackCount.store(i + 1);
}

// Signals the UI thread every 10 ms while its tick is late.
void Watch(const QElapsedTimer* clock, const std::atomic<bool>* stop) {
    while (!stop->load()) {
        usleep(10000);
        const long long last = g_lastTick.load();
        if (last < 0 || clock->elapsed() - last < g_stackMs) continue;
        g_stackAt[std::min(g_stackCount.load(), kMaxStacks - 1)] = clock->elapsed();
        pthread_kill(g_uiThread, SIGUSR2);
    }
}

void PrintStacks() {
    for (int i = 0; i < g_stackCount.load(); ++i) {
        printf("  stack %d (%s, at %lld ms):\n", i, kPartNames[g_stackPart[i]], g_stackAt[i]);
        for (int f = 2; f < g_stackDepth[i]; ++f) {
            Dl_info info{};
            if (dladdr(g_stacks[i][f], &info) && info.dli_sname)
                printf("    %s\n", info.dli_sname);
            else if (info.dli_fname)
                printf("    %s+%p\n", info.dli_fname,
                       reinterpret_cast<void*>(static_cast<char*>(g_stacks[i][f]) -
                                               static_cast<char*>(info.dli_fbase)));
        }
    }
}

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

// The production page, once the window has built it.
CMainPage* FindPage() {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* page = dynamic_cast<CMainPage*>(widget)) return page;
    return nullptr;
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
    ThreadUse lastUse;
    bool seenRun = false, sawAutoStart = false;
    CMainPage* page = nullptr;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const long long now = clock.elapsed();
        const ThreadUse use = UseNow();
        // The first tick comes after the window was built: that gap is no part of a run.
        const long long gap = last < 0 ? 0 : now - last;
        const ThreadUse before = lastUse;
        last = now;
        lastUse = use;
        g_lastTick.store(now);
        g_part.store(autoTest ? 5 : phase);
        if (autoTest) {
            // From the automatic start (its timer has fired): the start, the loop's ticks and
            // passes; the gap in which the start ran ends at the first tick after it.
            if (phase == kBefore) {
                if (!page) page = FindPage();
                const bool armed = page && page->IsPageTimerRunning(kTimerAutoStart);
                sawAutoStart = sawAutoStart || armed;
                if (!sawAutoStart || armed) return;
                phase = kStart;
            }
            if (phase == kDone) return;
            Note(&gaps->autoTest, gap, before, use);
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
                Note(&gaps->start, gap, before, use);
                // The last worker starts 15 x 500 ms after the first.
                if (now - startAt > 16 * 500) phase = kRun;
                break;
            case kRun:
                Note(&gaps->run, gap, before, use);
                if (JobsIn(JOB_DONE) > 0) phase = kEnd;
                break;
            case kEnd:
                Note(&gaps->end, gap, before, use);
                if (!active) phase = kDone;
                break;
            case kDone:
                break;
        }
    });
    tick.start(1);
    std::atomic<bool> stopWatch{false};
    std::thread watchdog;
    if (g_stackMs > 0) {
        g_uiThread = pthread_self();
        void* warm[1];
        backtrace(warm, 1);  // loads what backtrace needs before a signal handler calls it
        signal(SIGUSR2, NoteStack);
        watchdog = std::thread(Watch, &clock, &stopWatch);
    }
    std::atomic<bool> stopReference{false};
    std::thread reference([&] {
        long long lastAt = clock.elapsed();
        while (!stopReference.load()) {
            usleep(1000);
            const long long now = clock.elapsed();
            gaps->machine.ms = std::max(gaps->machine.ms, now - lastAt);
            lastAt = now;
        }
    });
    CMpApp station;
    station.InitInstance({});
    // The window's close after the run: the rest of its event loop and the page's teardown.
    if (!autoTest && phase >= kEnd && last >= 0)
        Note(&gaps->end, clock.elapsed() - last, lastUse, UseNow());
    tick.stop();
    stopWatch.store(true);
    if (watchdog.joinable()) watchdog.join();
    stopReference.store(true);
    reference.join();
    const int code = station.ExitInstance();
    if (!seenRun || (!autoTest && code != 0))
        fprintf(stderr, "%s: the run did not complete (exit code 0x%08X)\n",
                autoTest ? "auto test" : "run", static_cast<unsigned>(code));
    InstallBench(nullptr);
    mp::SetProgramFolderOverride("");
    std::filesystem::remove_all(folder);
}

// A part's median and largest of its repeats, and what the UI thread did in the largest.
void Print(const char* part, std::vector<Gap> gaps, bool uiThread = true) {
    if (gaps.empty()) return;
    std::sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.ms < b.ms; });
    const Gap& median = gaps[gaps.size() / 2];
    const Gap& largest = gaps.back();
    printf("  %-12s median %4lld ms  largest %4lld ms  ", part, median.ms, largest.ms);
    if (uiThread)
        printf("%-4s (largest: on CPU %lld ms, waited %lld, preempted %lld)\n",
               largest.ms <= kBoundMs ? "ok" : "OVER", largest.cpuMs, largest.waits,
               largest.preempted);
    else
        printf("(a thread that only sleeps 1 ms at a time, whole run)\n");
    printf("  %-12s all:", "");
    for (const Gap& gap : gaps) printf(" %lld", gap.ms);
    printf(" ms\n");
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

// The repeats of a condition: the line's runs give Start, run and end; the loop's auto test.
struct Repeats {
    std::vector<Gap> start, run, end, autoTest, machine;
};

void PrintGaps(const Repeats& repeats) {
    Print("Start", repeats.start);
    Print("run", repeats.run);
    Print("end of run", repeats.end);
    Print("auto-test", repeats.autoTest);
    Print("reference", repeats.machine, false);
}

// One station run in a child process of its own (a station leaves process-wide state behind
// it: holds, tables, the bench), its stalls added to *repeats.
void RunInChild(int argc, char** argv, bool autoTest, Repeats* repeats) {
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
        if (g_stackMs > 0) {
            printf(" %s, stacks of the UI thread %lld ms late:\n", autoTest ? "auto test" : "run",
                   g_stackMs);
            PrintStacks();
        }
        fflush(stdout);
        const ssize_t written = write(out[1], &mine, sizeof mine);
        _exit(written == static_cast<ssize_t>(sizeof mine) ? 0 : 1);
    }
    close(out[1]);
    Gaps theirs;
    if (child > 0 && read(out[0], &theirs, sizeof theirs) == static_cast<ssize_t>(sizeof theirs)) {
        if (autoTest) {
            repeats->autoTest.push_back(theirs.autoTest);
        } else {
            repeats->start.push_back(theirs.start);
            repeats->run.push_back(theirs.run);
            repeats->end.push_back(theirs.end);
        }
        repeats->machine.push_back(theirs.machine);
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
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--stacks")
            g_stackMs = atoll(argv[i + 1]);
        else if (std::string(argv[i]) == "--repeats")
            g_repeats = std::max(1, atoi(argv[i + 1]));
    Repeats idle, loaded;
    for (int r = 0; r < g_repeats; ++r) {
        RunInChild(argc, argv, false, &idle);
        RunInChild(argc, argv, true, &idle);
    }
    const std::vector<pid_t> load = StartLoad(cores, count > 0 ? count : 2);
    for (int r = 0; r < g_repeats; ++r) {
        RunInChild(argc, argv, false, &loaded);
        RunInChild(argc, argv, true, &loaded);
    }
    StopLoad(load);
    printf(
        "UI thread of the production page, 16 drives, real clock, on %d core(s) (bound %lld ms), "
        "%d repeats:\n",
        count, kBoundMs, g_repeats);
    printf(" the cores to itself:\n");
    PrintGaps(idle);
    printf(" beside %zu spinning process(es) on the same cores:\n", load.size());
    PrintGaps(loaded);
    return 0;
}
