// Per-port workers on the simulated bench: several ports at once, the engine's codes read
// back into the result word, buttons, counters, fail mask and the daily result log.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "app/app_startup.h"
#include "app/page_globals.h"
#include "app/port_image_patch.h"
#include "app/port_worker.h"
#include "app/result_logs.h"
#include "app/run_state.h"
#include "app/run_timers.h"
#include "app/switch_block.h"
#include "app/unproduced_drives.h"
#include "config/css_image.h"
#include "config/image_patch.h"
#include "config/parameter_page.h"
#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/drive_letters.h"
#include "device/drive_probe.h"
#include "device/sector_io.h"
#include "engine/engine_steps.h"
#include "engine/port_log.h"
#include "engine/result_codes.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "support/bench_fixture.h"
#include "support/engine_harness.h"
#include "support/stage_images.h"

namespace {

int Pass(TYXTest*) { return 1; }
int FirmwareMode(TYXTest*) { return 1; }
int DeviceInfo(TYXTest* e) {
    e->deviceInfoMode = 2;
    return 1;
}
// Port 3 fails its pretest check with pretest code 13h; port 12 fails its ISP download.
int CheckPretestStep(TYXTest* e) {
    if (e->setting.port != 3) return 1;
    e->subCode = 4;
    e->pretestCode = 0x13;
    return 0;
}
int DownloadIspStep(TYXTest* e) {
    if (e->setting.port != 12) return 1;
    e->subCode = 7;
    return 0;
}
void NoText(TYXTest*) {}
int PassDll(TYXTest*, int) { return 1; }
int NoInfo(TYXTest*, uint8_t*, int* errorClass) {
    *errorClass = 3;
    return 0;
}

const EngineSteps kScripted = {
    Pass,
    Pass,
    Pass,
    Pass,
    DownloadIspStep,
    Pass,
    FirmwareMode,
    Pass,
    CheckPretestStep,
    Pass,
    Pass,
    Pass,
    DeviceInfo,
    Pass,
    Pass,
    Pass,
    Pass,
    Pass,
    Pass,
    Pass,
    Pass,
    Pass,
    Pass,
    NoText,
    Pass,
    Pass,
    Pass,
    PassDll,
    NoText,
    NoInfo,
    Pass,
};

class PortWorkerBenchTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        ResetSwitchBlock();
        for (int i = 0; i < 10; ++i) g_ListColumnIndex[i] = i;
        g_RunCounters = RunCounters{};
        g_PlcLinkOpen = 0;
        ASSERT_TRUE(mp::MakeFolders(Home() + "/Log file"));
        for (auto& code : g_PortErrorCode) code = 0;
        ClearUnproducedDrives();
        auto image = std::make_shared<const std::vector<uint8_t>>(4096, 0x5A);
        page_.image = [image](int) { return RunImage{image, 4096}; };
        page_.portList = &list_;
        page_.timers = &timers_;
        page_.logs = &logs_;
        run_.page = &page_;
        run_.timers = &timers_;
        page_.statusBar = [this](int part, const std::string& text) {
            std::lock_guard<std::mutex> hold(statusLock_);
            status_[part] = text;
        };
    }
    void TearDown() override {
        // The silent-drive test's engine let go still closes its port's drive.
        EndLetGoEngines();
        for (int p = 1; p <= kMaxPorts; ++p) {
            HubConnect[p] = 0;
            g_PortDriveId[p] = 0;
        }
        BenchTest::TearDown();
    }
    // A bench of n direct drives; drive k is physical drive k and sits at port k.
    void Bench(int n) {
        std::string ini;
        for (int k = 1; k <= n; ++k) ini += "[DRIVE" + std::to_string(k) + "]\r\nATTACH=DIRECT\r\n";
        LoadBench(ini);
        for (int p = 1; p <= n; ++p) {
            HubConnect[p] = 1;
            g_PortDriveId[p] = static_cast<uint8_t>(p);
        }
    }
    // Starts the given ports and waits (in real time, bounded) until every job is done.
    void Run(const std::vector<int>& ports) {
        for (int p : ports) {
            g_PortJob[p].Reset(p, nullptr);
            snprintf(g_PortJob[p].serial, sizeof(g_PortJob[p].serial), "SN%04d", p);
            StartPortWorker(&g_PortJob[p], &page_);
        }
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int p : ports) {
            while (g_PortJob[p].state != JOB_DONE) {
                ASSERT_LT(std::chrono::steady_clock::now(), limit) << "port " << p;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    }

    // Port 1 alone on the scripted steps, its first step replaced.
    void RunWithFirstStep(int (*first)(TYXTest*)) {
        Bench(1);
        steps_ = kScripted;
        steps_.compareFlashId = first;
        page_.steps = &steps_;
        Run({1});
    }

public:
    void FireRunTimeout() { run_.OnTimer(kTimerRunTimeout); }
    std::shared_ptr<sim::SimDrive> BenchDrive(int n) { return Drive(n); }

protected:
    WorkerPage page_;
    EngineSteps steps_{};
    mp::RecordingPortListSink list_{16, 10};
    RunTimers run_;
    mp::ManualTimerService timers_{[this](int id) { run_.OnTimer(id); }};
    ResultLogs logs_;
    std::mutex statusLock_;
    std::map<int, std::string> status_;
};

TEST_F(PortWorkerBenchTest, SixteenPortsWithTwoFailures) {
    Bench(16);
    g_SaveLogFile = 1;
    logs_.SelectLogFiles();
    page_.steps = &kScripted;
    std::vector<int> ports;
    for (int p = 1; p <= 16; ++p) ports.push_back(p);
    Run(ports);

    EXPECT_EQ(page_.failMask.load(), (1u << 2) | (1u << 11));
    EXPECT_EQ(page_.runningMask.load(), 0u);
    for (int p = 1; p <= 16; ++p) {
        const bool fails = p == 3 || p == 12;
        EXPECT_EQ(list_.ButtonAt(p).caption, fails ? "X" : "O") << p;
        EXPECT_EQ(g_PortResult[p].load(), fails ? 2 : 1) << p;
        EXPECT_EQ(g_PortJob[p].result.load(), fails ? 0 : 1) << p;
        if (!fails) {
            EXPECT_EQ(g_PortResultCode[p].load(), 0) << p;
        }
        // The drive is free again and the port's time-out timer was started.
        EXPECT_EQ(timers_.Period(PortTimeoutTimer(p)), kPortTimeoutMs) << p;
    }
    // Sub code 4 carries the pretest code in the low byte.
    EXPECT_EQ(g_PortResultCode[3].load(), (g_PortErrorCode[2].load() << 8) | 0x13);
    EXPECT_NE(g_PortErrorCode[2].load(), STEP_PASS);
    EXPECT_EQ(g_PortResultCode[12].load(), (g_PortErrorCode[11].load() << 8) | 7);
    EXPECT_EQ(g_RunCounters.pass, 14);
    EXPECT_EQ(g_RunCounters.fail, 2);
    EXPECT_EQ(g_RunCounters.test, 16);
    EXPECT_EQ(status_[0], "Test Count : 16");
    EXPECT_EQ(status_[1], "Pass : 14");
    EXPECT_EQ(status_[2], "Fail : 2");

    // Sixteen complete records, numbered 1 to 16, each port once.
    std::string log;
    ASSERT_EQ(mp::ReadFileText(logs_.LogFilePath, &log, 1 << 20), mp::ReadResult::kOk);
    std::vector<std::string> lines;
    for (size_t pos = 0, end; (end = log.find("\r\n", pos)) != std::string::npos; pos = end + 2)
        lines.push_back(log.substr(pos, end - pos));
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[0] + "\r\n", ResultLogs::FixedHeader());
    std::set<int> seenPorts;
    for (int i = 1; i <= 16; ++i) {
        EXPECT_EQ(atoi(lines[i].substr(0, 6).c_str()), i);
        seenPorts.insert(atoi(lines[i].substr(8, 6).c_str()));
    }
    EXPECT_EQ(seenPorts.size(), 16u);
}

TEST_F(PortWorkerBenchTest, ProductionStepsOnBlankDrivesFailAndAreRecorded) {
    // The real engine on drives it cannot program with these images: every port fails, and
    // the worker records what the engine said rather than a pass.
    Bench(4);
    Run({1, 2, 3, 4});
    for (int p = 1; p <= 4; ++p) {
        EXPECT_EQ(list_.ButtonAt(p).caption, "X") << p;
        EXPECT_NE(g_PortErrorCode[p - 1].load(), STEP_PASS) << p;
        EXPECT_NE(g_PortResultCode[p].load(), 0) << p;
    }
    EXPECT_EQ(page_.failMask.load(), 0xFu);
    EXPECT_EQ(g_RunCounters.fail, 4);
}

// A port whose drive cannot be opened ends before its engine, but is not lost: its record in
// the daily log (its code and the serial the run gave it), the counters and its exit bit. A
// drive changed since the scan (another disk in its place) says so.
TEST_F(PortWorkerBenchTest, DriveThatCannotBeOpenedHasItsRecordAndCount) {
    const struct {
        const char* name;
        bool changed;
        const char* text;
    } cases[] = {{"vanished", false, "Open handle fail !!"},
                 {"changed", true, "Drive changed, Rescan!"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadBench(
            "[DRIVE1]\r\nATTACH=DIRECT\r\n[DRIVE2]\r\nATTACH=DIRECT\r\n"
            "[DRIVE3]\r\nATTACH=DIRECT\r\nPRESENT=0\r\nPLACE=ata2\r\n");
        for (int p = 1; p <= 2; ++p) {
            HubConnect[p] = 1;
            g_PortDriveId[p] = static_cast<uint8_t>(p);
            DriveHandle h = OpenDriveById(static_cast<uint8_t>(p));
            ASSERT_NE(h, kInvalidDriveHandle);
            SetPortDiskIdentity(p, DescribedDiskIdentity(h));
            CloseDriveHandle(h);
        }
        // Between the scan and the start drive 2 leaves; in one case another drive takes its
        // socket.
        bench_->Unplug(2);
        if (c.changed) bench_->Plug(3);
        g_RunCounters = RunCounters{};
        page_.failMask = 0;
        ClearUnproducedDrives();
        g_SaveLogFile = 1;
        logs_.SelectLogFiles();
        mp::RemoveFile(logs_.LogFilePath);
        page_.steps = &kScripted;
        Run({1, 2});
        EXPECT_EQ(g_PortResultCode[2].load(), 0xFF50);
        EXPECT_EQ(list_.CellAt(1, COL_STATUS).text, c.text);
        EXPECT_EQ(list_.CellAt(1, COL_STATUS).fg, RED);
        EXPECT_EQ(list_.ButtonAt(2).caption, "X");
        EXPECT_EQ(page_.failMask.load(), 2u);
        EXPECT_EQ(g_RunCounters.test, 2);
        EXPECT_EQ(g_RunCounters.fail, 1);
        std::string log;
        mp::ReadFileText(logs_.LogFilePath, &log, 1 << 20);
        std::string line;
        for (size_t pos = 0, end; (end = log.find("\r\n", pos)) != std::string::npos; pos = end + 2)
            if (end - pos > 14 && atoi(log.substr(pos + 8, 6).c_str()) == 2)
                line = log.substr(pos, end - pos);
        EXPECT_NE(line.find("SN0002"), std::string::npos) << line;
        EXPECT_NE(line.find("FF/50"), std::string::npos) << line;
        // The unattended run's exit code does not take the port for passed.
        EXPECT_EQ(2, ExitCodeOf(1));
        ClearPortDeviceTables();
    }
}

// A full or unwritable log folder loses no log silently: the record or the port log that
// could not be written is reported, and the unattended run counts its port as failed.
// The fast clock's ticks with a date that stays: a worker that polls while its engine waits for
// a core moves the ticks on by hours, and past midnight the records would go to the next day's
// log, which nothing keeps from being written.
class OneDayClock : public mp::Clock {
public:
    uint64_t TickMs() override { return ticks_.TickMs(); }
    void SleepMs(uint32_t ms) override { ticks_.SleepMs(ms); }
    int64_t UnixSeconds() override { return unix_; }
    mp::LocalDateTime Local() override { return day_; }

private:
    mp::FastClock ticks_;
    const int64_t unix_ = ticks_.UnixSeconds();
    const mp::LocalDateTime day_ = ticks_.Local();
};

TEST_F(PortWorkerBenchTest, LogsThatCannotBeWrittenAreReportedAndFailThePort) {
    OneDayClock oneDay;
    mp::SetClock(&oneDay);
    struct Restore {
        mp::Clock* clock;
        ~Restore() { mp::SetClock(clock); }
    } restore{&clock_};
    Bench(2);
    g_SaveLogFile = 1;
    g_ENDEBUGLOG = 1;
    g_AppStartTime = mp::LocalNow();  // no day change: the records go to the day's log
    logs_.SelectLogFiles();
    // The ticks a loaded machine lets the polls run up while the engines wait, here at once.
    steps_ = kScripted;
    steps_.compareFlashId = [](TYXTest*) {
        mp::SleepMs(24u * 3600u * 1000u);
        return 1;
    };
    page_.steps = &steps_;
    const auto texts = [this] {
        std::string all;
        for (const auto& m : messages_.Entries()) all += m.caption + ": " + m.text + "\n";
        return all;
    };

    // The daily log cannot be appended to: both records are lost and both ports said so.
    ASSERT_TRUE(mp::RemoveFile(logs_.LogFilePath));
    ASSERT_TRUE(mp::MakeFolders(logs_.LogFilePath));
    Run({1, 2});
    EXPECT_EQ(list_.ButtonAt(1).caption, "O");
    EXPECT_EQ(3, ExitCodeOf(1));
    EXPECT_NE(std::string::npos,
              texts().find("ERROR: Result log cannot be written: " + logs_.LogFilePath))
        << texts();

    // A port log on a full disk: opened, but nothing reaches it.
    std::filesystem::remove(logs_.LogFilePath);
    ClearUnproducedDrives();
    messages_.Clear();
    const std::string portLog = PortLogPath(mp::ProgramFolder(), 2);
    std::filesystem::remove(portLog);
    std::filesystem::create_symlink("/dev/full", portLog);
    Run({1, 2});
    EXPECT_EQ(2, ExitCodeOf(1));
    EXPECT_EQ("ERROR: Port log cannot be written: " + portLog + "\n", texts());
    std::filesystem::remove(portLog);
    g_ENDEBUGLOG = 0;
}

// Holds the engine at its first step until the worker has passed the stop-all flag on, so
// the outcome does not depend on whether the engine thread outruns the worker's first poll.
static int WaitForStopRequest(TYXTest* e) {
    for (long i = 0; i < 50000000L && !e->stopRequest.load(); ++i) std::this_thread::yield();
    return 1;
}

TEST_F(PortWorkerBenchTest, StopAllEndsTheEngineWithItsStopCode) {
    page_.stopAll = 1;
    RunWithFirstStep(WaitForStopRequest);
    EXPECT_EQ(g_PortErrorCode[0].load(), STEP_TIMEOUT);
    EXPECT_EQ(list_.ButtonAt(1).caption, "X");
}

TEST_F(PortWorkerBenchTest, MissingImageEndsThePortBeforeTheEngine) {
    Bench(1);
    page_.steps = &kScripted;
    auto image = std::make_shared<const std::vector<uint8_t>>(4096, 0x5A);
    const struct {
        int emptySlot;
        const char* text;
        uint16_t code;  // the result word afterwards (0x1234: left as it was)
    } cases[] = {
        {IMAGE_SHIM, "Allocate Shim memory fail !!", 0x1234},
        {IMAGE_MP, "Allocate MPISP memory fail !!", 0x0058},
        {IMAGE_ISP, "Allocate ISP memory fail !!", 0x0058},
    };
    for (const auto& c : cases) {
        page_.image = [&](int slot) {
            return slot == c.emptySlot ? RunImage{} : RunImage{image, 4096};
        };
        g_PortResultCode[1] = 0x1234;
        Run({1});
        EXPECT_EQ(list_.CellAt(0, COL_STATUS).text, c.text);
        EXPECT_EQ(g_PortResultCode[1].load(), c.code) << c.text;
        EXPECT_EQ(page_.failMask.load(), 1u) << c.text;
        EXPECT_EQ(g_RunCounters.test, 0) << c.text;
        EXPECT_EQ(1, ExitCodeOf(1)) << c.text;
    }
    // The drive was closed each time: a normal run on it still works.
    page_.image = [&](int) { return RunImage{image, 4096}; };
    Run({1});
    EXPECT_EQ(list_.ButtonAt(1).caption, "O");
    // A QC run downloads nothing: without any image its port runs its QC and passes.
    g_QCTestOnly = 1;
    page_.image = [](int) { return RunImage{}; };
    Run({1});
    g_QCTestOnly = 0;
    EXPECT_EQ(list_.ButtonAt(1).caption, "O");
}

// Holds the engine in its first step until the run is asked to stop (bounded).
int HangUntilStopped(TYXTest* e) {
    mptest::HoldUntilStopped(e);
    return 1;
}

// A run the station's run state knows of, as a granted start leaves it.
void BeginRun() {
    StationRunState().BeginStart();
    StationRunState().StartBegan();
}

TEST_F(PortWorkerBenchTest, WholeRunEndsOnTheRunDonePollWithTheFailMask) {
    Bench(16);
    g_OpenMP = g_FinishClose = 1;
    page_.steps = &kScripted;
    int closed = 0;
    std::string label;
    run_.closePage = [&] { ++closed; };
    run_.showElapsed = [&](const std::string& text) { label = text; };
    BeginRun();
    run_.StartRun(0);
    EXPECT_FALSE(timers_.IsTimerRunning(kTimerRunTimeout));  // TIMEOUT 0: no overall limit
    std::vector<int> ports;
    for (int p = 1; p <= 16; ++p) ports.push_back(p);
    for (int n = 0; n < 3725; ++n) timers_.Fire(kTimerElapsed);
    Run(ports);
    EXPECT_TRUE(timers_.Fire(kTimerRunDonePoll));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(g_MpRunActive.load(), 0);
    EXPECT_FALSE(timers_.IsTimerRunning(kTimerRunDonePoll));
    EXPECT_FALSE(timers_.IsTimerRunning(kTimerElapsed));
    EXPECT_EQ(label, "01 hrs, 02 mins, 05 secs");
    EXPECT_EQ(GetPortFailMask(), (1 << 2) | (1 << 11));
}

// A run's time-out ends with its run: the first run's countdown, firing during a later run that
// has no time-out of its own, stops nothing, and every port of both runs passes.
TEST_F(PortWorkerBenchTest, RunTimeOutEndsWithItsRun) {
    Bench(2);
    page_.steps = &kScripted;
    for (int timeout : {30, 0}) {
        SCOPED_TRACE(timeout);
        BeginRun();
        page_.stopAll = 0;
        run_.StartRun(timeout);
        if (!timeout) timers_.Fire(kTimerRunTimeout);  // when the first run's would end
        Run({1, 2});
        EXPECT_TRUE(timers_.Fire(kTimerRunDonePoll));
        EXPECT_EQ(0, g_MpRunActive.load());
        EXPECT_FALSE(timers_.IsTimerRunning(kTimerRunTimeout));
        for (int p : {1, 2}) {
            EXPECT_EQ(list_.ButtonAt(p).caption, "O") << p;
            EXPECT_EQ(g_PortResultCode[p].load(), 0) << p;
        }
    }
}

// A lost record of the image written to the drive fails it in its ISP download: its Status
// cell says so in red, not the engine's pass line.
int LoseTheIspRecord(TYXTest* e) {
    e->lostRecordFile = "Log file/4810/ISP_Normal_Write.bin";
    return 1;
}

TEST_F(PortWorkerBenchTest, LostRecordStatusCellSaysWhyTheDriveFailed) {
    RunWithFirstStep(LoseTheIspRecord);
    EXPECT_EQ(g_PortResultCode[1].load(), 0x4000);
    ResultTextInput failed;
    failed.stepCode = STEP_DL_ISP;
    EXPECT_EQ(list_.CellAt(0, COL_STATUS).text, FormatTestResult(failed));
    EXPECT_EQ(list_.CellAt(0, COL_STATUS).fg, RED);
    EXPECT_EQ(list_.ButtonAt(1).caption, "X");
}

TEST_F(PortWorkerBenchTest, RunDonePollWaitsForEveryPortWithADrive) {
    Bench(2);
    g_OpenMP = g_FinishClose = 1;
    int closed = 0;
    run_.closePage = [&] { ++closed; };
    g_PortJob[1].Reset(1, &page_);
    g_PortJob[2].Reset(2, &page_);
    g_PortJob[1].state = JOB_DONE;
    run_.StartRun(0);
    timers_.Fire(kTimerRunDonePoll);
    EXPECT_EQ(closed, 0);
    g_PortJob[2].state = JOB_DONE;
    timers_.Fire(kTimerRunDonePoll);
    EXPECT_EQ(closed, 1);
}

TEST_F(PortWorkerBenchTest, PortTimeoutOnlyPowersOffAndTheRunTimeoutStops) {
    Bench(1);
    EngineSteps steps = kScripted;
    steps.forceToRom = HangUntilStopped;
    page_.steps = &steps;
    std::atomic<int> powerOffs{0};
    page_.sendPlc = [&](const char* command) { powerOffs += std::string(command) == "POWEROFF"; };
    g_PlcLinkOpen = 1;
    run_.StartRun(30);
    EXPECT_EQ(timers_.Period(kTimerRunTimeout), 32000u);
    g_PortJob[1].Reset(1, &page_);
    StartPortWorker(&g_PortJob[1], &page_);
    // Every wait is bounded and the test goes on after one fails, so that the held engine is
    // still stopped (or gives up) before the bench goes away. The waits before the stop end
    // well within the engine's hold.
    const int early = mptest::kHoldLimitMs / 2;
    EXPECT_TRUE(
        mptest::WaitReal([&] { return timers_.IsTimerRunning(PortTimeoutTimer(1)); }, early))
        << "port 1 started no time-out timer";
    timers_.Fire(PortTimeoutTimer(1));
    // The port's time-out powers the fixture off but does not stop the engine.
    EXPECT_TRUE(mptest::WaitReal([&] { return powerOffs != 0; }, early))
        << "port 1's time-out did not power its fixture off";
    EXPECT_EQ(g_PortJob[1].state.load(), JOB_RUNNING);
    EXPECT_FALSE(timers_.IsTimerRunning(PortTimeoutTimer(1)));
    timers_.Fire(kTimerRunTimeout);
    ASSERT_TRUE(
        mptest::WaitReal([] { return g_PortJob[1].state == JOB_DONE; }, 2 * mptest::kHoldLimitMs))
        << "port 1's engine did not end after the run time-out";
    EXPECT_EQ(g_PortErrorCode[0].load(), STEP_TIMEOUT) << "the run time-out did not stop port 1";
    bool logged = false;
    for (const auto& line : debug_.Lines()) logged |= line.find("InitCard Thread TimeOut") == 0;
    EXPECT_TRUE(logged);
    g_PlcLinkOpen = 0;
}

// A drive that stops answering in the middle of a download: the run's time-out comes while its
// engine waits for a chunk that the drive never takes (the download's 3000 s time-out).
PortWorkerBenchTest* g_silentBench = nullptr;
int DownloadToASilentDrive(TYXTest* e) {
    sim::Fault silent;
    silent.kind = sim::Fault::kTimeout;
    silent.count = 1000000;
    g_silentBench->BenchDrive(1)->AddFault(silent);
    g_silentBench->FireRunTimeout();
    std::vector<uint8_t> chunk(64 * 1024, 0x5A);
    TransportStatus st{};
    return WriteLBA(&st, e->setting.drive, 0x1000, 0, chunk.data(),
                    static_cast<uint32_t>(chunk.size()), 3000, e->transportType);
}

TEST_F(PortWorkerBenchTest, DriveSilentMidDownloadTimesOutAtTheRunTimeOut) {
    Bench(1);
    EngineSteps steps = kScripted;
    steps.dlShim = DownloadToASilentDrive;
    page_.steps = &steps;
    g_silentBench = this;
    SetEngineStopGraceMs(10000);
    run_.StartRun(30);
    g_PortJob[1].Reset(1, &page_);
    StartPortWorker(&g_PortJob[1], &page_);
    // The port ends as timed out and the run goes on to its end, while the engine is still
    // inside the drive's command.
    const bool ended =
        mptest::WaitReal([] { return g_PortJob[1].state == JOB_DONE; }, mptest::kHoldLimitMs);
    EXPECT_TRUE(ended) << "port 1 waited for its silent drive";
    EXPECT_EQ(0xF000, g_PortResultCode[1].load());
    EXPECT_EQ(list_.ButtonAt(1).caption, "X");
    EXPECT_EQ(1, UnproducedDriveMask() & 1);
    EXPECT_EQ(g_RunCounters.fail, 1);
    // The engine left to finish ends with the drive's command; until then the port is kept.
    EXPECT_TRUE(mptest::WaitReal([] { return LingeringEngineCount() == 0; }, 60000))
        << "the engine let go never ended";
    g_silentBench = nullptr;
}

using Bytes = std::vector<uint8_t>;

// An ISP image as a produced drive carries it: head, CID section with a 16-byte header (its
// 1024-byte CID page at 1040), ISP section with a 16-byte header (firmware from 2080, IDENTIFY
// block 128 KiB in) and a 992-byte tail; the sections' bytes are a pattern of `fill`.
// An ISP image whose sections have headers of headerLen bytes (the composer's layout record
// sits in their first 32 bytes, or as far as a shorter header goes).
Bytes IspImage(const char* serial, const char* model, uint8_t fill, uint32_t headerLen = 16) {
    const uint32_t cidBytes = 1024, ispBytes = kIdentifyIspOffset + 0x1000;
    const uint32_t cidAt = 1024, ispAt = cidAt + headerLen + cidBytes;
    Bytes img(ispAt + headerLen + ispBytes + 992, 0);
    CSSImage::InitHead(img.data());
    SectionLayout cid;
    cid.headerLen = headerLen;
    cid.imageSize = cidBytes;
    SectionLayout isp = cid;
    isp.imageSize = ispBytes;
    CSSImage::SetEntry(img.data(), 0, kCssCid, cidAt);
    CSSImage::SetEntry(img.data(), 1, kCssIsp, ispAt);
    for (size_t i = 1024; i < img.size() - 992; ++i) img[i] = static_cast<uint8_t>(i * 13 + fill);
    uint8_t record[kCssLayoutRecordSize];
    PutSectionLayout(cid, record);
    std::memcpy(img.data() + cidAt, record, std::min<size_t>(headerLen, sizeof record));
    PutSectionLayout(isp, record);
    std::memcpy(img.data() + ispAt, record, std::min<size_t>(headerLen, sizeof record));
    uint8_t* identify = img.data() + ispAt + headerLen + kIdentifyIspOffset;
    std::memset(identify, 0, kIdentifyBytes);
    PutAtaString(identify + 20, 20, serial);
    PutAtaString(identify + 54, 40, model);
    UpdateSectionDigests(img.data(), img.size());
    return img;
}

// What the engine of each port was given as its ISP copy, taken in the SN changer's step.
std::mutex g_CopyLock;
std::map<int, Bytes> g_IspCopies;
int CaptureIspCopy(TYXTest* e) {
    std::lock_guard<std::mutex> hold(g_CopyLock);
    g_IspCopies[e->setting.port].assign(e->setting.ispImage,
                                        e->setting.ispImage + e->setting.ispSize);
    return 1;
}

TEST_F(PortWorkerBenchTest, SnChangerTakesTheDrivesOwnIspAndPatchesTheJobsSerial) {
    Bench(2);
    ASSERT_TRUE(mp::MakeFolders(Home() + "/Log file/4810"));
    // Drive 1 is produced first with its own image (its model, its CID page); drive 2 stays
    // blank and has no ISP to give.
    const mptest::StageImages stage = mptest::MakeStageImages(0x2000, 500118192);
    const Bytes driveIsp = IspImage("OLD0001", "DRIVE OWN MODEL", 0x11);
    Drive(1)->MutableConfig().cidBlock.assign(driveIsp.begin() + 1040, driveIsp.begin() + 2064);
    Bytes runIsp = driveIsp;
    const auto serve = [&](int slot) {
        const Bytes& b = slot == IMAGE_SHIM ? stage.shim : slot == IMAGE_MP ? stage.mp : runIsp;
        return RunImage{std::make_shared<const std::vector<uint8_t>>(b),
                        static_cast<int>(b.size())};
    };
    page_.image = serve;
    const uint8_t benchFlash[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0xF2};
    std::memcpy(page_.settings.flashId, benchFlash, 6);
    RunSettings& run = page_.settings.run;
    run.adjustChannelCe = 1;
    run.pretest = run.checkRdt = run.qc = run.copyCompare = 0;
    Run({1});
    ASSERT_EQ(g_PortResultCode[1].load(), 0) << "the drive could not be produced";

    // The SN changer run, with another run image: port 1 takes the drive's ISP, port 2 keeps
    // the run's.
    runIsp = IspImage("RUN0001", "RUN IMAGE MODEL", 0x77);
    page_.image = serve;
    g_ENSNINDICATOR = 1;
    EngineSteps steps = kScripted;
    steps.updateIdTable = CaptureIspCopy;
    page_.steps = &steps;
    g_IspCopies.clear();
    Run({1, 2});
    ASSERT_EQ(g_IspCopies.size(), 2u);
    EXPECT_EQ(list_.ButtonAt(1).caption, "O");
    EXPECT_EQ(list_.ButtonAt(2).caption, "O");

    // Port 1: the drive's CID page and firmware, the run image's head and last 1024 bytes, the
    // job's serial, digests renewed.
    Bytes expect = runIsp;
    std::copy(driveIsp.begin() + 1040, driveIsp.begin() + 2064, expect.begin() + 1040);
    std::copy(driveIsp.begin() + 2080, driveIsp.end() - 1024, expect.begin() + 2080);
    CParameterPage::PatchSerialNumber(expect.data(), expect.size(), "SN0001");
    UpdateSectionDigests(expect.data(), expect.size());
    const Bytes& port1 = g_IspCopies[1];
    EXPECT_TRUE(port1 == expect);
    char text[41] = {};
    GetIdentifyModel(port1.data() + 2080 + kIdentifyIspOffset, text);
    EXPECT_EQ(std::string(text, 40), std::string("DRIVE OWN MODEL").append(25, ' '));
    GetIdentifySerial(port1.data() + 2080 + kIdentifyIspOffset, text);
    EXPECT_EQ(std::string(text, 20), std::string("SN0001").append(14, ' '));

    // Port 2: nothing readable on the drive, so no zeros in place of its identity: the run
    // image with the job's serial, and the failure on the debug output.
    Bytes runOnly = runIsp;
    CParameterPage::PatchSerialNumber(runOnly.data(), runOnly.size(), "SN0002");
    UpdateSectionDigests(runOnly.data(), runOnly.size());
    EXPECT_TRUE(g_IspCopies[2] == runOnly);
    bool logged = false;
    for (const auto& line : debug_.Lines())
        logged |= line.find("( 2 ) Read ISP from device fail") != std::string::npos;
    EXPECT_TRUE(logged);
    g_ENSNINDICATOR = 0;

    const DriveHandle h = OpenDriveById(static_cast<uint8_t>(bench_->NumberOfDrive(1)));
    ASSERT_NE(h, kInvalidDriveHandle);
    // The sample layout's 512-byte section headers: the drive's CID page and firmware land in
    // the section bodies the table names, and every header stays the run image's.
    {
        Bytes isp = IspImage("RUN0001", "RUN IMAGE MODEL", 0x77, 0x200);
        const Bytes run = isp;
        Bytes back(isp.size());
        ASSERT_EQ(1, TakeDriveIsp(h, isp.data(), back.data(), isp.size()));
        const size_t cidBody = 1024 + 0x200, ispHeader = cidBody + 1024,
                     ispBody = ispHeader + 0x200;
        Bytes expect = run;
        std::copy(driveIsp.begin() + 1040, driveIsp.begin() + 2064, expect.begin() + cidBody);
        std::copy(driveIsp.begin() + 2080, driveIsp.begin() + 2080 + (isp.size() - 1024 - ispBody),
                  expect.begin() + ispBody);
        // The drive holds the serial of its own run: the same serial in both makes them
        // comparable, and finds the IDENTIFY data through the table.
        for (Bytes* image : {&isp, &expect}) {
            CParameterPage::PatchSerialNumber(image->data(), image->size(), "SN0009");
            UpdateSectionDigests(image->data(), image->size());
        }
        EXPECT_TRUE(isp == expect);
        EXPECT_TRUE(
            std::equal(run.begin() + ispHeader, run.begin() + ispBody, isp.begin() + ispHeader));
    }
    // Images whose layout has no room for the drive's copy are refused and left as they were;
    // one that has room takes what fits, nothing past the copy or the read-back buffer (guard
    // bytes behind both stay).
    for (size_t size : {size_t(1500), size_t(3000), size_t(4096)}) {
        const bool fits = size == 4096;
        Bytes isp(size + 64, 0xC3), back(size + 64, 0xC3);
        // The head, the CID section and the ISP section's header, as far as the image goes.
        std::copy(driveIsp.begin(), driveIsp.begin() + std::min<size_t>(size, 2080), isp.begin());
        const Bytes before = isp;
        ASSERT_EQ(fits ? 1 : 0, TakeDriveIsp(h, isp.data(), back.data(), size)) << size;
        EXPECT_TRUE(std::all_of(isp.begin() + size, isp.end(), [](uint8_t b) { return b == 0xC3; }))
            << size;
        EXPECT_TRUE(std::all_of(back.begin() + size, back.end(), [](uint8_t b) {
            return b == 0xC3;
        })) << size;
        if (fits) {
            EXPECT_TRUE(
                std::equal(isp.begin() + 1040, isp.begin() + 2064, driveIsp.begin() + 1040));
            EXPECT_TRUE(
                std::equal(isp.begin() + 2080, isp.begin() + size - 1024, driveIsp.begin() + 2080));
        } else {
            EXPECT_TRUE(isp == before) << size;
        }
    }
    // A table without a CID section, or with an ISP section before it: refused.
    for (int broken : {0, 1}) {
        Bytes isp = IspImage("RUN0001", "RUN IMAGE MODEL", 0x77);
        if (broken == 0) CSSImage::SetEntry(isp.data(), 0, kCssRdt, 1024);
        if (broken == 1) CSSImage::SetEntry(isp.data(), 1, kCssIsp, 1024);
        const Bytes before = isp;
        Bytes back(isp.size());
        EXPECT_EQ(0, TakeDriveIsp(h, isp.data(), back.data(), isp.size())) << broken;
        EXPECT_TRUE(isp == before) << broken;
    }
    CloseDriveHandle(h);
}

}  // namespace
