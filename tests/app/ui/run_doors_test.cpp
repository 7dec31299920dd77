// One run at a time: every door of the production page asks the one run state. A start is held
// at a chosen point (in its checks, in its job fill) or its run is held in the engines' first
// step, another door's event comes meanwhile, and the station is judged once everything has
// ended: how many runs began, which serials the configuration gave, what the host heard and
// what the operator read. Against the real page, the simulated line bench and the real engine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "app/page_globals.h"
#include "app/plc_link.h"
#include "app/port_job.h"
#include "app/run_globals.h"
#include "app/run_start.h"
#include "app/run_state.h"
#include "app/switch_block.h"
#include "app/tcp_link.h"
#include "app/ui/main_frame_dlg.h"
#include "app/ui/main_page.h"
#include "config/parameter_page.h"
#include "controls/color_list_ctrl.h"
#include "controls/ui_bridge_qt.h"
#include "device/serial_rules.h"
#include "device/side_loops.h"
#include "engine/engine_steps.h"
#include "engine/mp_engine.h"
#include "platform/message_sink.h"
#include "platform/profile.h"
#include "support/bench_fixture.h"
#include "support/engine_harness.h"
#include "support/link_peers.h"
#include "support/ui/pump.h"
#include "support/ui/start_pump.h"

namespace {

constexpr int kLimitMs = 120000;

// Holds a start once at one of its points until the test lets it go on.
class StartHold {
public:
    explicit StartHold(StartPoint at) {
        SetStartPointHook([this, at](StartPoint point) {
            std::unique_lock<std::mutex> lock(m_);
            if (point != at || held_) return;
            held_ = true;
            cv_.wait_for(lock, std::chrono::milliseconds(kLimitMs), [this] { return release_; });
        });
    }
    ~StartHold() {
        Release();
        SetStartPointHook(nullptr);
    }
    bool Held() {
        std::lock_guard<std::mutex> lock(m_);
        return held_;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_);
        release_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false, release_ = false;
};

// The engines wait in their first step until the test lets them go on (a run held running).
std::atomic<bool> g_EnginesGoOn{true};
std::atomic<int> g_EnginesHeld{0};
int HeldForceToRom(TYXTest* e) {
    if (!g_EnginesGoOn) ++g_EnginesHeld;
    mptest::WaitReal([] { return g_EnginesGoOn.load(); }, kLimitMs);
    return DoForceToROMcode(e);
}

// The page's scan waits at its first probe until the test lets it go on (a scan held).
std::atomic<bool> g_ScanGoOn{true};
std::atomic<bool> g_ScanHeld{false};

class RunDoorsTest : public mptest::BenchTest {
public:
    void SetUp() override {
        BenchTest::SetUp();
        ResetSwitchBlock();
        g_MpRunActive = 0;
        g_Scanning = 0;
        g_EnginesGoOn = true;
        g_EnginesHeld = 0;
        g_ScanGoOn = true;
        g_ScanHeld = false;
        for (auto& loaded : g_COMPORTStatus) loaded = 0;
        CopySampleStation();
        // Four drives of the sample line bench.
        std::string bench = SampleBench("bench16_256gb.ini");
        bench = bench.substr(0, bench.find("[DRIVE5]"));
        LoadBench(bench);
        setting_ = Home() + "/RAR_UD/Setting.set";
        layout_ = Home() + "/default.ini";
        config_ = Home() + "/Config/SSD256_25inch.ini";
        mp::WriteProfileString(config_, "TEST", "SERIALBEGIN", "AA000000000000000101");
        mp::WriteProfileString(setting_, "FUNCTION", "ENABLENETCONNECT", "1");
        mp::WriteProfileString(layout_, "EXTRA", "ENABLECOMPORT", "1");
        mp::WriteProfileString(layout_, "EXTRA", "COMPORTIDX", "0");
        mp::WriteProfileString(layout_, "EXTRA", "COMDEVICE1", plc_.SlavePath());
        Put("TCPIP.def",
            "[TCPIP]\nHOST_IP_ADDR=127.0.0.1\nHOST_PORT=" + std::to_string(host_.Port()) + "\n");
    }
    void TearDown() override {
        g_EnginesGoOn = true;
        g_ScanGoOn = true;
        SetStartPointHook(nullptr);
        page_.reset();
        param_.reset();
        mp::SetStationClosing(false);
        ResetSwitchBlock();
        BenchTest::TearDown();
    }
    void OpenPage() {
        ReadModeOptions();
        ReadCustomerOptions();
        param_ = std::make_unique<CParameterPage>(true);
        page_ = std::make_unique<CMainPage>();
        ASSERT_TRUE(page_->OnInitDialog());
        page_->show();
        QApplication::processEvents();
        ScanDeviceOps ops = DefaultScanDeviceOps();
        ops.scanSingleUsbDevice = [probe = ops.scanSingleUsbDevice](int disk, uint8_t letter,
                                                                    int port, uint8_t* reply) {
            g_ScanHeld = true;
            mptest::WaitReal([] { return g_ScanGoOn.load(); }, kLimitMs);
            return probe(disk, letter, port, reply);
        };
        page_->SetScanDeviceOps(ops);
        steps_ = DefaultEngineSteps();
        steps_.forceToRom = HeldForceToRom;
        page_->SetEngineSteps(&steps_);
    }
    void ConnectHost() {
        QTest::mouseClick(Button("buttonConnect"), Qt::LeftButton);
        ASSERT_TRUE(host_.Accept());
        ASSERT_EQ("TEST COMMAND", host_.ReadUntil("TEST COMMAND"));
    }
    void Scan() {
        page_->OnButtonScanusb();
        page_->WaitScanFinished();
    }
    void Space() { QTest::keyClick(page_->PortList(), Qt::Key_Space); }
    QPushButton* Button(const char* name) { return page_->findChild<QPushButton*>(name); }
    std::string SerialBegin() { return mp::ProfileString(config_, "TEST", "SERIALBEGIN"); }
    // Every run and start has ended (and the station is idle again).
    bool PumpUntilIdle() {
        return mptest::PumpUntil(
            [this] {
                return !page_->RunControl().Starting() && StationRunState().Idle() &&
                       !AnyPortJobRunning();
            },
            kLimitMs);
    }
    // Reads what the host receives into hostSeen_ until it holds want; false when it never
    // came.
    bool WaitHost(const std::string& want) {
        return mptest::PumpUntil(
            [&] {
                hostSeen_ += host_.ReadUntil("+", 1);
                return hostSeen_.find(want) != std::string::npos;
            },
            kLimitMs);
    }
    bool WaitDebugLine(const std::string& want) {
        return mptest::PumpUntil(
            [&] {
                for (const std::string& line : debug_.Lines())
                    if (line.find(want) != std::string::npos) return true;
                return false;
            },
            kLimitMs);
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> out;
        for (const auto& e : messages_.Entries()) out.push_back(e.text);
        return out;
    }

    mptest::FakeHost host_;
    std::string hostSeen_;
    mptest::FakePlc plc_;
    std::string setting_, layout_, config_;
    EngineSteps steps_;
    std::unique_ptr<CParameterPage> param_;
    std::unique_ptr<CMainPage> page_;
};

enum class First { kHost, kSpace, kPlc, kScan };
enum class Hold { kChecks, kJobFill, kRunning, kScanning };

struct DoorRow {
    const char* name;
    First first;         // who starts the run the door meets
    Hold hold;           // where that start (or its run) is held while the door's event comes
    bool refusedConfig;  // the configuration is one every start refuses ([TEST] SNLEN -5)
    void (*door)(RunDoorsTest*);
    int runs;          // runs begun in all
    int serialsDrawn;  // serials the configuration gave
    const char* text;  // the messages the operator read, joined by '|'
    const char* host;  // all the host received after its greeting
};

class RunDoorTableTest : public RunDoorsTest, public ::testing::WithParamInterface<DoorRow> {};

std::string Join(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& t : texts) all += (all.empty() ? "" : "|") + t;
    return all;
}

TEST_P(RunDoorTableTest, OneRunAtATime) {
    const DoorRow& row = GetParam();
    if (row.refusedConfig) mp::WriteProfileString(config_, "TEST", "SNLEN", "-5");
    OpenPage();
    ASSERT_EQ(1, g_PlcLinkOpen.load());
    const bool host = row.first == First::kHost || row.first == First::kScan;
    if (host) ConnectHost();
    const std::string serialBefore = SerialBegin();
    const int runsBefore = page_->RunControl().StartsBegun();

    std::unique_ptr<StartHold> hold;
    if (row.hold == Hold::kChecks) hold = std::make_unique<StartHold>(StartPoint::kChecks);
    if (row.hold == Hold::kJobFill) hold = std::make_unique<StartHold>(StartPoint::kJobFill);
    if (row.hold == Hold::kRunning) g_EnginesGoOn = false;
    if (!host && row.first != First::kScan) Scan();
    if (row.hold == Hold::kScanning) g_ScanGoOn = false;
    switch (row.first) {
        case First::kScan:
            page_->OnButtonScanusb();
            break;
        case First::kHost:
            host_.Send("@START_TEST 1100+");
            break;
        case First::kSpace:
            Space();
            break;
        case First::kPlc:
            plc_.Write("START_TEST");
            break;
    }
    if (hold) {
        ASSERT_TRUE(mptest::PumpUntil([&] { return hold->Held(); }, kLimitMs))
            << "the start never reached the point it is held at";
        EXPECT_EQ(RunPhase::kStarting, StationRunState().Phase());
    } else if (row.hold == Hold::kScanning) {
        ASSERT_TRUE(mptest::PumpUntil([] { return g_ScanHeld.load(); }, kLimitMs));
        EXPECT_EQ(RunPhase::kScanning, StationRunState().Phase());
    } else {
        // Both drives the host asked for are in their engines.
        ASSERT_TRUE(mptest::PumpUntil([] { return g_EnginesHeld == 2; }, kLimitMs));
        EXPECT_EQ(RunPhase::kRunning, StationRunState().Phase());
    }
    messages_.Clear();
    row.door(this);  // returns once the door's event was handled; the start still waits
    if (hold) hold->Release();
    g_EnginesGoOn = true;
    g_ScanGoOn = true;
    page_->WaitScanFinished();
    ASSERT_TRUE(PumpUntilIdle()) << "the station never came back to idle";
    QTest::qWait(50);

    EXPECT_EQ(row.runs, page_->RunControl().StartsBegun() - runsBefore);
    char expected[21] = {};
    std::snprintf(expected, sizeof expected, "%s", serialBefore.c_str());
    for (int i = 0; i < row.serialsDrawn; ++i)
        IncrementSerialNumber(0, expected, "AA##################");
    EXPECT_EQ(std::string(expected), SerialBegin()) << "serials drawn and lost, or given twice";
    EXPECT_EQ(std::string(row.text), Join(Texts()));
    if (host) {
        EXPECT_EQ(std::string(row.host), hostSeen_ + host_.ReadUntil("\x01", 300));
    }
    EXPECT_EQ(0, g_MpRunActive.load());
}

// Doors sent while a start or a run is held.
void HostStart(RunDoorsTest* t) {
    t->host_.Send("@START_TEST 0011+");
    ASSERT_TRUE(t->WaitHost("@TEST_DONE FFFF FFFF FFFF FFFF+")) << "the second start unanswered";
}
void HostTimeOut(RunDoorsTest* t) {
    t->host_.Send("@TIME_OUT+");
    ASSERT_TRUE(t->WaitHost("@TEST_DONE FFFF FFFF FFFF FFFF+")) << "the time-out unanswered";
}
void PlcStart(RunDoorsTest* t) {
    t->plc_.Write("START_TEST");
    ASSERT_TRUE(t->WaitDebugLine("START_TEST ignored")) << "the second START_TEST never came";
}
void SpaceKey(RunDoorsTest* t) { t->Space(); }
void Connect(RunDoorsTest* t) { t->page_->OnButtonConnect(); }
void ScanAndSettings(RunDoorsTest* t) {
    t->page_->OnButtonScanusb();
    // What a run reads stays as it was: the configuration list and the port boxes are shut.
    EXPECT_FALSE(t->page_->findChild<QComboBox*>("configList")->isEnabled());
    EXPECT_FALSE(t->page_->findChild<QCheckBox*>("checkAutoTest")->isEnabled());
    EXPECT_FALSE(t->Button("buttonScan")->isEnabled());
    EXPECT_FALSE(t->Button("buttonDebug")->isEnabled());
}
void Close(RunDoorsTest*) { mp::SetStationClosing(true); }  // what every close asks first
// The host gives up on its run, then starts again while the run's workers still stop.
void HostTimeOutThenStart(RunDoorsTest* t) {
    HostTimeOut(t);
    ASSERT_EQ(RunPhase::kEnding, StationRunState().Phase());
    HostStart(t);
}

const char* const kRunOf1100 = "@TEST_DONE 0000 0000 FF00 FF00+";
const DoorRow kRows[] = {
    // A second host start is answered at once with its own ports and changes nothing of the
    // first: one run, and its answer names the ports it ran.
    {"HostStartInChecks", First::kHost, Hold::kChecks, false, HostStart, 1, 2, "",
     "@TEST_DONE FFFF FFFF FFFF FFFF+@TEST_DONE 0000 0000 FF00 FF00+"},
    {"HostStartInJobFill", First::kHost, Hold::kJobFill, false, HostStart, 1, 2, "",
     "@TEST_DONE FFFF FFFF FFFF FFFF+@TEST_DONE 0000 0000 FF00 FF00+"},
    {"HostStartRunning", First::kHost, Hold::kRunning, false, HostStart, 1, 2, "",
     "@TEST_DONE FFFF FFFF FFFF FFFF+@TEST_DONE 0000 0000 FF00 FF00+"},
    // The host gives up during the start: answered once, no worker starts, no serial is lost.
    {"HostTimeOutInChecks", First::kHost, Hold::kChecks, false, HostTimeOut, 0, 0, "",
     "@TEST_DONE FFFF FFFF FFFF FFFF+"},
    {"HostTimeOutInJobFill", First::kHost, Hold::kJobFill, false, HostTimeOut, 0, 0, "",
     "@TEST_DONE FFFF FFFF FFFF FFFF+"},
    // Two refused host starts close together: both answered, the refusal read once each.
    {"RefusedHostStartsTogether", First::kHost, Hold::kChecks, true, HostStart, 0, 0,
     "Please Check [TEST] SNLEN Value(Only support 0 ~ 10) !!\n",
     "@TEST_DONE FFFF FFFF FFFF FFFF+@TEST_DONE FFFF FFFF FFFF FFFF+"},
    // Space during the host's start or run: refused, no second run over it.
    {"SpaceInHostJobFill", First::kHost, Hold::kJobFill, false, SpaceKey, 1, 2, "Thread is running",
     kRunOf1100},
    {"SpaceInHostRun", First::kHost, Hold::kRunning, false, SpaceKey, 1, 2, "Thread is running",
     kRunOf1100},
    // The PLC's second START_TEST close after its first: ignored, one run, nothing hangs.
    {"PlcStartInChecks", First::kPlc, Hold::kChecks, false, PlcStart, 1, 4, "", ""},
    {"PlcStartInJobFill", First::kPlc, Hold::kJobFill, false, PlcStart, 1, 4, "", ""},
    // Connect during a start of the page: the button run stays one, no host is reached.
    {"ConnectInChecks", First::kSpace, Hold::kChecks, false, Connect, 1, 4,
     "Thread is running, please wait!", ""},
    {"ScanInChecks", First::kSpace, Hold::kChecks, false, ScanAndSettings, 1, 4,
     "Thread is running", ""},
    // A host start during the operator's scan, or while the host's own run still stops.
    {"HostStartWhileScanning", First::kScan, Hold::kScanning, false, HostStart, 0, 0, "",
     "@TEST_DONE FFFF FFFF FFFF FFFF+"},
    {"HostStartWhileEnding", First::kHost, Hold::kRunning, false, HostTimeOutThenStart, 1, 2, "",
     "@TEST_DONE FFFF FFFF FFFF FFFF+@TEST_DONE FFFF FFFF FFFF FFFF+"},
    // A close during the start: no worker starts, every drive keeps its serial.
    {"CloseInJobFill", First::kSpace, Hold::kJobFill, false, Close, 0, 0, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Doors, RunDoorTableTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<DoorRow>& info) {
                             return std::string(info.param.name);
                         });

// A device change met during a side page's loop ([OPTION] AutoScan): no box nobody asked for;
// the scan is kept and runs once the loop has ended, so the pulled drive is gone before the
// next Start.
TEST_F(RunDoorsTest, AnAutomaticScanKeptDuringASideLoopRunsAfterIt) {
    mp::WriteProfileString(setting_, "OPTION", "AutoScan", "1");
    OpenPage();
    ASSERT_EQ(1, g_AutoScan);
    Scan();
    ASSERT_EQ(1, HubConnect[2].load());
    messages_.Clear();
    {
        SideLoopMark loop("the QC Test page's QC Start");
        bench_->Unplug(2);
        page_->CheckDeviceChange();  // the device watch's tick
        page_->WaitScanFinished();
        EXPECT_TRUE(messages_.Entries().empty()) << messages_.Entries()[0].text;
        EXPECT_EQ(1, HubConnect[2].load()) << "a scan ran during the loop";
    }
    page_->CheckDeviceChange();  // the next tick, after the loop
    ASSERT_TRUE(mptest::PumpUntil([] { return HubConnect[2] == 0 && g_ScanDone == 1; }, kLimitMs))
        << "the kept scan never ran";
    page_->WaitScanFinished();
    EXPECT_EQ(1, HubConnect[1].load());
    EXPECT_TRUE(messages_.Entries().empty());
}

// A stop signal while a start-up box is up, before the window is there (a PLC COM port that
// cannot be opened): the station ends on that one signal, without waiting for another.
TEST_F(RunDoorsTest, AStopSignalDuringAStartUpBoxEndsTheStation) {
    mp::WriteProfileString(layout_, "EXTRA", "COMDEVICE1", Home() + "/no-such-port");
    class SignalAtBox : public mp::MessageSink {
    public:
        int ShowMessage(const std::string& text, const std::string&, unsigned style) override {
            texts.push_back(text);
            if (text.rfind("Open Com", 0) == 0) CMainFrameDlg::CloseStationOnSignal();
            return mp::UnansweredReply(style);
        }
        std::vector<std::string> texts;
    } boxes;
    mp::SetMessageSink(&boxes);
    bool guardFired = false;
    {
        CMainFrameDlg frame;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            guardFired = true;
            frame.reject();
        });
        guard.start(10000);
        frame.RunModal();
    }
    mp::SetMessageSink(&messages_);
    ASSERT_FALSE(boxes.texts.empty());
    EXPECT_EQ(0u, boxes.texts[0].rfind("Open Com 1 Error", 0)) << boxes.texts[0];
    EXPECT_FALSE(guardFired) << "the station waited for a second signal";
}

}  // namespace
