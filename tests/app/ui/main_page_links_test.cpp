// The production page driven from outside: an auto-handler host on loopback and a PLC on a
// pty pair, against the simulated line bench and the real engine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <cctype>
#include <future>
#include <mutex>
#include <thread>

#include "app/app_startup.h"
#include "app/automation_dispatch.h"
#include "app/drive_scan.h"
#include "app/page_globals.h"
#include "app/plc_link.h"
#include "app/port_job.h"
#include "app/port_worker.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/tcp_link.h"
#include "app/ui/main_page.h"
#include "config/parameter_page.h"
#include "controls/color_list_ctrl.h"
#include "device/vendor_commands.h"
#include "engine/engine_steps.h"
#include "engine/mp_engine.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/profile.h"
#include "results/result_access.h"
#include "support/bench_fixture.h"
#include "support/engine_harness.h"
#include "support/link_peers.h"
#include "support/ui/pump.h"

namespace {

// The page's timer handler, callable by the test (the links' timers run for seconds).
class LinkPage : public CMainPage {
public:
    using CMainPage::OnTimer;
};

// Pumps the UI until done() or the limit passes.
bool PumpUntil(const std::function<bool()>& done, int limitMs = 60000) {
    return mptest::PumpUntil(done, limitMs);
}

// Reads the host's next reply, up to its "+", while the page runs; false when none came.
bool PumpReply(mptest::FakeHost* host, std::string* reply, int limitMs = 60000) {
    reply->clear();
    return PumpUntil(
        [&] {
            *reply += host->ReadUntil("+", 1);
            return reply->find('+') != std::string::npos;
        },
        limitMs);
}

class MainPageLinksTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        ResetSwitchBlock();
        g_MpRunActive = 0;
        g_Scanning = 0;
        for (auto& loaded : g_COMPORTStatus) loaded = 0;  // the reader never clears them
        CopySampleStation();
        std::string bench = SampleBench("bench16_256gb.ini");
        // Port 3's disk has unreadable sectors: its copy compare fails (70h/15h).
        AddDriveKey(&bench, 3, "FAULT1=readerror lba=0 sectors=8");
        ASSERT_FALSE(HasFailure());
        LoadBench(bench);
        setting_ = Home() + "/RAR_UD/Setting.set";
        layout_ = Home() + "/default.ini";
    }
    void TearDown() override {
        page_.reset();
        param_.reset();
        ResetSwitchBlock();
        BenchTest::TearDown();
    }
    // The host the page's Connect reaches: a loopback port of the test's.
    // The page's COM port 1 is the test's PLC, ticked at start-up.
    void PointAtPlc(const mptest::FakePlc& plc) {
        mp::WriteProfileString(layout_, "EXTRA", "ENABLECOMPORT", "1");
        mp::WriteProfileString(layout_, "EXTRA", "COMPORTIDX", "0");
        mp::WriteProfileString(layout_, "EXTRA", "COMDEVICE1", plc.SlavePath());
    }
    void PointAtHost(int port) {
        Put("TCPIP.def",
            "[TCPIP]\nHOST_IP_ADDR=127.0.0.1\nHOST_PORT=" + std::to_string(port) + "\n");
    }
    void OpenPage() {
        ReadModeOptions();
        ReadCustomerOptions();
        param_ = std::make_unique<CParameterPage>(true);
        page_ = std::make_unique<LinkPage>();
        ASSERT_TRUE(page_->OnInitDialog());
        page_->show();
        QApplication::processEvents();
    }
    QPushButton* Button(const char* name) { return page_->findChild<QPushButton*>(name); }

    std::string setting_, layout_;
    std::unique_ptr<CParameterPage> param_;
    std::unique_ptr<LinkPage> page_;
};

TEST_F(MainPageLinksTest, AutoHandlerHostDrivesScanStartAndTheReply) {
    mptest::FakeHost host;
    ASSERT_GT(host.Port(), 0);
    mp::WriteProfileString(setting_, "FUNCTION", "ENABLENETCONNECT", "1");
    PointAtHost(host.Port());
    OpenPage();
    EXPECT_EQ(QStringLiteral("127.0.0.1"), page_->findChild<QLineEdit*>("tcpIp")->text());

    QTest::mouseClick(Button("buttonConnect"), Qt::LeftButton);
    ASSERT_TRUE(host.Accept());
    EXPECT_EQ("TEST COMMAND", host.ReadUntil("TEST COMMAND"));
    EXPECT_EQ(1, g_TcpConnected.load());
    EXPECT_EQ("Connecting", page_->StatusText(4));
    EXPECT_EQ(QStringLiteral("STOP"), Button("buttonConnect")->text());
    EXPECT_FALSE(Button("buttonStart")->isEnabled());

    // Ports 1, 3 and 4 asked for; port 2 holds a drive the host left out.
    host.Send("noise@START_TEST 1011+tail");
    std::string reply;
    ASSERT_TRUE(PumpReply(&host, &reply, 120000));
    EXPECT_EQ("@TEST_DONE 0000 FF00 7015 0000+", reply);
    EXPECT_TRUE(messages_.Entries().empty()) << messages_.Entries()[0].text;
    for (int p : {1, 3, 4}) EXPECT_EQ(JOB_DONE, g_PortJob[p].state.load()) << p;
    EXPECT_EQ(0, HubConnect[2].load());
    for (int p = 5; p <= 16; ++p) EXPECT_EQ(JOB_IDLE, g_PortJob[p].state.load()) << p;

    // The host gives up on the next cycle at once: every asked position reports FFFF.
    host.Send("@TIME_OUT+");
    ASSERT_TRUE(PumpReply(&host, &reply));
    EXPECT_EQ("@TEST_DONE FFFF FFFF FFFF FFFF+", reply);

    // STOP: the link closes and the controls come back.
    QTest::mouseClick(Button("buttonConnect"), Qt::LeftButton);
    EXPECT_EQ(0, g_TcpConnected.load());
    EXPECT_EQ("DisConnected", page_->StatusText(4));
    EXPECT_TRUE(Button("buttonStart")->isEnabled());
    EXPECT_EQ("[TCPIP]", Read("TCPIP.def").substr(0, 7));
}

// A drive leaves while the host's run still runs ([OPTION] AutoScan sees the device change):
// the run owns its ports until it has ended, so no scan rewrites their tables and the host
// gets each port's own result. The workers are held at their result logs (results recorded,
// the run not ended) while the drive leaves.
TEST_F(MainPageLinksTest, ADriveLeavingDuringTheHostsRunLeavesEveryPortItsOwnResult) {
    mptest::FakeHost host;
    ASSERT_GT(host.Port(), 0);
    mp::WriteProfileString(setting_, "FUNCTION", "ENABLENETCONNECT", "1");
    mp::WriteProfileString(setting_, "OPTION", "AutoScan", "1");
    PointAtHost(host.Port());
    OpenPage();
    ASSERT_EQ(1, g_AutoScan);
    QTest::mouseClick(Button("buttonConnect"), Qt::LeftButton);
    ASSERT_TRUE(host.Accept());
    EXPECT_EQ("TEST COMMAND", host.ReadUntil("TEST COMMAND"));

    std::unique_lock<std::mutex> logs(g_LogLock);
    host.Send("@START_TEST 1111+");
    const bool recorded = PumpUntil(
        [] {
            for (int p = 1; p <= 4; ++p)
                if (g_PortResult[p] == 0 || g_PortJob[p].state != JOB_RUNNING) return false;
            return true;
        },
        120000);
    if (recorded) {
        bench_->Unplug(4);
        page_->CheckDeviceChange();  // the device watch's tick
        page_->WaitScanFinished();
    }
    logs.unlock();
    ASSERT_TRUE(recorded) << "the workers never recorded their results";
    std::string reply;
    ASSERT_TRUE(PumpReply(&host, &reply, 120000));
    EXPECT_EQ("@TEST_DONE 0000 0000 7015 0000+", reply);
    EXPECT_TRUE(messages_.Entries().empty()) << messages_.Entries()[0].text;
    // The change is seen once the run has ended: the next host cycle finds port 4 empty.
    host.Send("@START_TEST 1111+");
    ASSERT_TRUE(PumpReply(&host, &reply, 120000));
    EXPECT_EQ("FFFF+", reply.substr(reply.size() - 5)) << reply;
}

// A drive pulled between the host's scan and its run (right after the scan's last probe) costs
// only its own port: the bench keeps the other disks' numbers, so every other port opens its
// own drive and passes, and the pulled one fails as a drive that cannot be opened.
TEST_F(MainPageLinksTest, ADrivePulledAfterTheHostsScanFailsOnlyItsPort) {
    LoadBench(SampleBench("bench16_256gb.ini"));
    mptest::FakeHost host;
    ASSERT_GT(host.Port(), 0);
    mp::WriteProfileString(setting_, "FUNCTION", "ENABLENETCONNECT", "1");
    PointAtHost(host.Port());
    OpenPage();
    ScanDeviceOps ops = DefaultScanDeviceOps();
    sim::Bench* bench = bench_.get();
    ops.openPortDrive = [open = ops.openPortDrive, bench](int port, DriveHandle* h, int lock) {
        const int opened = open(port, h, lock);
        if (port == 16) bench->Unplug(4);
        return opened;
    };
    page_->SetScanDeviceOps(ops);
    QTest::mouseClick(Button("buttonConnect"), Qt::LeftButton);
    ASSERT_TRUE(host.Accept());
    EXPECT_EQ("TEST COMMAND", host.ReadUntil("TEST COMMAND"));
    host.Send("@START_TEST 1111111111111111+");
    std::string reply;
    ASSERT_TRUE(PumpReply(&host, &reply, 240000));
    EXPECT_EQ(
        "@TEST_DONE 0000 0000 0000 FF50 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 "
        "0000+",
        reply);
}

// The same on the PLC's start: the drive pulled after the scan fails alone, with its record.
TEST_F(MainPageLinksTest, ADrivePulledBeforeThePlcsStartFailsOnlyItsPort) {
    LoadBench(SampleBench("bench16_256gb.ini"));
    mptest::FakePlc plc;
    ASSERT_TRUE(plc.Ok());
    PointAtPlc(plc);
    OpenPage();
    ASSERT_EQ(1, g_PlcLinkOpen.load());
    QTest::mouseClick(Button("buttonScan"), Qt::LeftButton);
    page_->WaitScanFinished();
    bench_->Unplug(4);
    plc.Write("START_TEST");
    ASSERT_TRUE(PumpUntil([] { return g_MpRunActive == 1; }));
    ASSERT_TRUE(PumpUntil([] { return g_MpRunActive == 0; }, 240000));
    for (int p = 1; p <= 16; ++p)
        EXPECT_EQ(p == 4 ? 0xFF50 : 0, g_PortResultCode[p].load()) << "port " << p;
    EXPECT_EQ(1 << 3, ExitCodeOf(1));
}

// The serial range runs out part-way through a host's start: the drives started are produced
// and the host still gets its answer, "not run" for the ports the start never reached.
TEST_F(MainPageLinksTest, SerialRangeUsedUpPartWayStillAnswersTheHost) {
    mptest::FakeHost host;
    ASSERT_GT(host.Port(), 0);
    mp::WriteProfileString(setting_, "FUNCTION", "ENABLENETCONNECT", "1");
    mp::WriteProfileString(Home() + "/Config/SSD256_25inch.ini", "TEST", "SERIALEND",
                           "AA000000000000000004");
    PointAtHost(host.Port());
    OpenPage();
    QTest::mouseClick(Button("buttonConnect"), Qt::LeftButton);
    ASSERT_TRUE(host.Accept());
    EXPECT_EQ("TEST COMMAND", host.ReadUntil("TEST COMMAND"));

    host.Send("@START_TEST 111111+");
    std::string reply;
    ASSERT_TRUE(PumpReply(&host, &reply, 120000));
    EXPECT_EQ("@TEST_DONE 0000 0000 7015 FF00 FF00 FF00+", reply);
    for (int p = 1; p <= 6; ++p) EXPECT_EQ(JOB_DONE, g_PortJob[p].state.load()) << p;
}

// A message sink that notes, at its first box, what the host had received by then.
class AnswerBeforeBox : public mp::MessageSink {
public:
    explicit AnswerBeforeBox(std::function<std::string()> received) : received_(received) {}
    int ShowMessage(const std::string& text, const std::string&, unsigned) override {
        texts.push_back(text);
        if (texts.size() == 1) atFirstBox = received_();
        return mp::IDOK;
    }
    std::vector<std::string> texts;
    std::string atFirstBox;

private:
    std::function<std::string()> received_;
};

// A start refused by a check of the configuration answers the host and the PLC at once: the
// answer is there before the operator's box comes up.
TEST_F(MainPageLinksTest, RefusedStartsAnswerTheHostAndThePlcAtOnce) {
    mptest::FakeHost host;
    ASSERT_GT(host.Port(), 0);
    mptest::FakePlc plc;
    ASSERT_TRUE(plc.Ok());
    mp::WriteProfileString(setting_, "FUNCTION", "ENABLENETCONNECT", "1");
    PointAtPlc(plc);
    mp::WriteProfileString(Home() + "/Config/SSD256_25inch.ini", "TEST", "SNLEN", "-5");
    PointAtHost(host.Port());
    OpenPage();
    ASSERT_EQ(1, g_PlcLinkOpen.load());
    const char* const kRefusal = "Please Check [TEST] SNLEN Value(Only support 0 ~ 10) !!";

    // The PLC's start, refused before any drive is touched.
    {
        AnswerBeforeBox boxes([&] { return plc.ReadUntil("+", 2000); });
        mp::ScopedMessageSink install(&boxes);
        plc.Write("START_TEST");
        PumpUntil([&] { return !boxes.texts.empty(); }, 10000);
        ASSERT_FALSE(boxes.texts.empty()) << "the refused start showed nothing";
        EXPECT_NE(std::string::npos, boxes.texts[0].find(kRefusal)) << boxes.texts[0];
        EXPECT_EQ("@START_TEST_RES", boxes.atFirstBox.substr(0, 15)) << boxes.atFirstBox;
    }
    mp::SetMessageSink(&messages_);
    EXPECT_EQ(0, g_MpRunActive.load());

    QTest::mouseClick(Button("buttonConnect"), Qt::LeftButton);
    ASSERT_TRUE(host.Accept());
    EXPECT_EQ("TEST COMMAND", host.ReadUntil("TEST COMMAND"));
    {
        AnswerBeforeBox boxes([&] { return host.ReadUntil("+", 2000); });
        mp::ScopedMessageSink install(&boxes);
        host.Send("@START_TEST 1011+");
        PumpUntil([&] { return !boxes.texts.empty(); }, 30000);
        ASSERT_FALSE(boxes.texts.empty()) << "the refused start showed nothing";
        EXPECT_NE(std::string::npos, boxes.texts[0].find(kRefusal)) << boxes.texts[0];
        EXPECT_EQ("@TEST_DONE FFFF FFFF FFFF FFFF+", boxes.atFirstBox);
    }
    mp::SetMessageSink(&messages_);
    for (int p = 1; p <= 16; ++p) EXPECT_NE(JOB_RUNNING, g_PortJob[p].state.load()) << p;
}

// [FUNCTION] AUTOCONNECTNET: the first paint connects by itself, trying again while no host
// listens yet, and the status follows the link when the host goes away.
TEST_F(MainPageLinksTest, AutomaticConnectRetriesAndFollowsTheLink) {
    int silentPort = 0;
    {
        mptest::FakeHost gone;  // a port on which nobody listens any more
        silentPort = gone.Port();
    }
    mp::WriteProfileString(setting_, "FUNCTION", "ENABLENETCONNECT", "1");
    mp::WriteProfileString(setting_, "FUNCTION", "AUTOCONNECTNET", "1");
    PointAtHost(silentPort);
    OpenPage();
    ASSERT_TRUE(PumpUntil([&] { return page_->StatusText(4) == "Failed to Connect"; }, 10000))
        << page_->StatusText(4);
    EXPECT_TRUE(page_->IsPageTimerRunning(kTimerTcpAutoConnect));

    // The host comes up: the next try connects.
    mptest::FakeHost host;
    ASSERT_GT(host.Port(), 0);
    page_->findChild<QLineEdit*>("tcpPort")->setText(QString::number(host.Port()));
    page_->OnTimer(kTimerTcpAutoConnect);
    ASSERT_EQ(1, g_TcpConnected.load()) << page_->StatusText(4);
    ASSERT_TRUE(host.Accept());
    EXPECT_EQ("TEST COMMAND", host.ReadUntil("TEST COMMAND"));
    EXPECT_EQ("Connecting", page_->StatusText(4));
    EXPECT_FALSE(page_->IsPageTimerRunning(kTimerTcpAutoConnect));

    host.Disconnect();
    ASSERT_TRUE(PumpUntil([&] { return page_->StatusText(4) == "DisConnected"; }, 10000))
        << page_->StatusText(4);
    EXPECT_EQ(0, g_TcpConnected.load());
    EXPECT_EQ(QStringLiteral("Connect"), Button("buttonConnect")->text());
    EXPECT_TRUE(Button("buttonStart")->isEnabled());
    // Once connected, a lost link is not connected again by itself.
    EXPECT_FALSE(page_->IsPageTimerRunning(kTimerTcpAutoConnect));
}

// The automatic connect that meets the start-up scan in hand tries again after it, without a
// box nobody reads; the operator's press is still told.
TEST_F(MainPageLinksTest, AutomaticConnectDuringAScanTriesAgainAfterIt) {
    mptest::FakeHost host;
    ASSERT_GT(host.Port(), 0);
    mp::WriteProfileString(setting_, "FUNCTION", "ENABLENETCONNECT", "1");
    mp::WriteProfileString(setting_, "FUNCTION", "AUTOCONNECTNET", "1");
    PointAtHost(host.Port());
    g_Scanning = 1;
    OpenPage();
    page_->OnTimer(kTimerTcpAutoConnect);
    EXPECT_EQ(0, g_TcpConnected.load());
    EXPECT_TRUE(page_->IsPageTimerRunning(kTimerTcpAutoConnect));
    EXPECT_TRUE(messages_.Entries().empty());

    g_Scanning = 0;
    page_->OnTimer(kTimerTcpAutoConnect);
    ASSERT_EQ(1, g_TcpConnected.load()) << page_->StatusText(4);
    ASSERT_TRUE(host.Accept());
    EXPECT_EQ("TEST COMMAND", host.ReadUntil("TEST COMMAND"));
    EXPECT_TRUE(messages_.Entries().empty());
}

TEST_F(MainPageLinksTest, ConnectRefusalsAndFailures) {
    mptest::FakeHost host;
    mp::WriteProfileString(setting_, "FUNCTION", "ENABLENETCONNECT", "1");
    PointAtHost(host.Port());
    OpenPage();
    g_ENABLEBARCODE = 1;
    QTest::mouseClick(Button("buttonConnect"), Qt::LeftButton);
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("Can't use BarCode and AutoHandler in the same time.", messages_.Entries()[0].text);
    EXPECT_EQ("TCP Connect", messages_.Entries()[0].caption);
    EXPECT_FALSE(host.Pending(50));  // no socket was opened
    g_ENABLEBARCODE = 0;

    // A port nobody listens on, and an address that is not one.
    for (const char* ip : {"127.0.0.1", "300.1.2.3"}) {
        page_->findChild<QLineEdit*>("tcpIp")->setText(QString::fromLatin1(ip));
        page_->findChild<QLineEdit*>("tcpPort")->setText(QStringLiteral("1"));
        QTest::mouseClick(Button("buttonConnect"), Qt::LeftButton);
        EXPECT_EQ("Failed to Connect", page_->StatusText(4)) << ip;
        EXPECT_EQ(0, g_TcpConnected.load());
    }
}

// Holds each engine in its first step until the run is asked to stop (bounded), and then until
// the station's clock has passed the worker's grace for a stopping engine (10 s): an engine that
// got no core for a while on a busy machine looks so on the fast clock. Its worker still waits
// for it: a worker that let it go would leave it running after the test, through its steps.
int HangUntilStopped(TYXTest* e) {
    if (mptest::HoldUntilStopped(e)) {
        const uint64_t askedAt = mp::TickMs();
        mptest::WaitReal([askedAt] { return mp::TickMs() - askedAt > 11000; },
                         mptest::kHoldLimitMs);
    }
    return 0;
}
int HangReadingFlash(TYXTest* e, uint8_t*, int*) { return HangUntilStopped(e); }

TEST_F(MainPageLinksTest, PlcOnAPtyStartsTheRunAndHearsPowerOffPerPortTimeOut) {
    mptest::FakePlc plc;
    ASSERT_TRUE(plc.Ok());
    mp::WriteProfileString(layout_, "EXTRA", "ENABLEPLCSHOW", "1");
    PointAtPlc(plc);
    OpenPage();
    ASSERT_EQ(1, g_PlcLinkOpen.load());
    EXPECT_EQ("Connecting", page_->StatusText(4));
    EngineSteps steps = DefaultEngineSteps();
    steps.forceToRom = HangUntilStopped;
    steps.readFlashInfo = HangReadingFlash;
    page_->SetEngineSteps(&steps);

    // Drives loaded on port 1, then the start: no scan has found them yet, so the start
    // waits for the loaded port or the fallback.
    plc.Write("#START%");
    ASSERT_TRUE(PumpUntil([] { return g_COMPORTStatus[1] == 1; }));
    plc.Write("START_TEST");
    ASSERT_TRUE(PumpUntil([&] { return page_->IsPageTimerRunning(kTimerComStartFallback); }));
    EXPECT_TRUE(page_->IsPageTimerRunning(kTimerComStartWait));
    EXPECT_EQ(0, g_MpRunActive.load());
    page_->OnTimer(kTimerComStartWait);  // port 1 not ready: keeps waiting
    EXPECT_TRUE(page_->IsPageTimerRunning(kTimerComStartWait));
    page_->OnTimer(kTimerComStartFallback);  // scan, then start
    EXPECT_FALSE(page_->IsPageTimerRunning(kTimerComStartWait));
    ASSERT_EQ(1, g_MpRunActive.load())
        << (messages_.Entries().empty() ? std::string() : messages_.Entries().back().text);

    // A second "START_TEST" during the run starts nothing and resets no job.
    plc.Write("START_TEST");
    QTest::qWait(50);
    EXPECT_FALSE(page_->IsPageTimerRunning(kTimerComStartFallback));

    // Port 1's own time-out powers the fixture off, again and again until its engine ends.
    ASSERT_TRUE(PumpUntil([&] { return page_->IsPageTimerRunning(PortTimeoutTimer(1)); }));
    page_->OnTimer(PortTimeoutTimer(1));
    EXPECT_EQ("POWEROFFPOWEROFF", plc.ReadUntil("POWEROFFPOWEROFF").substr(0, 16));
    EXPECT_EQ(JOB_RUNNING, g_PortJob[1].state.load());

    // The overall run time-out stops every engine and the run ends.
    page_->OnTimer(kTimerRunTimeout);
    ASSERT_TRUE(PumpUntil([] { return g_MpRunActive == 0; }));
    for (int p = 1; p <= 16; ++p) EXPECT_EQ(JOB_DONE, g_PortJob[p].state.load()) << p;

    // Clearing the box closes the link.
    page_->findChild<QCheckBox*>("checkEnableComPort")->click();
    EXPECT_EQ(0, g_PlcLinkOpen.load());
    EXPECT_FALSE(g_PlcLink.IsOpen());
    EXPECT_EQ(0, mp::ProfileInt(layout_, "EXTRA", "ENABLECOMPORT", 1));
    for (const std::string& line : debug_.Lines())
        EXPECT_EQ(std::string::npos, line.find("the engine did not stop")) << line;
}

// Port 3's drive stops answering: its engine waits in its first step (whatever the stop
// request) until the test lets it end.
std::atomic<bool> g_SilentDriveAnswers{false};
std::atomic<int> g_SilentPortEngines{0};
bool WaitOnSilentPort(TYXTest* e) {
    if (e->setting.port != 3) return false;
    ++g_SilentPortEngines;
    mptest::WaitReal([] { return g_SilentDriveAnswers.load(); }, 120000);
    return true;
}
int ForceToRomOnPorts(TYXTest* e) { return WaitOnSilentPort(e) ? 0 : DoForceToROMcode(e); }
int ReadFlashInfoOnPorts(TYXTest* e, uint8_t* reply, int* errorClass) {
    return WaitOnSilentPort(e) ? 0 : ReadFlashInfoReply(e, reply, errorClass);
}

const std::string kStillRunning = "Last run's engine still running!";

struct ThenRow {
    const char* name;
    bool tcp;   // the next start comes from the auto-handler host
    bool scan;  // the operator scans before (the host's start always scans)
};
class LetGoEngineTest : public MainPageLinksTest, public ::testing::WithParamInterface<ThenRow> {
protected:
    void TearDown() override {
        // The engine let go ends before the page and the bench go away.
        g_SilentDriveAnswers = true;
        EXPECT_TRUE(mptest::WaitReal([] { return LingeringEngineCount() == 0; }, 60000));
        g_SilentDriveAnswers = false;
        g_SilentPortEngines = 0;
        MainPageLinksTest::TearDown();
    }
    std::string Status(int port) {
        return page_->PortList()->GetItemText(port - 1, g_ListColumnIndex[COL_STATUS]);
    }
    std::string DailyLog() {
        std::string all;
        std::vector<mp::FolderEntry> files;
        mp::ListFolder(Home() + "/Log file", &files);
        for (const mp::FolderEntry& f : files)
            if (!f.isFolder && !f.name.empty() && isdigit(static_cast<unsigned char>(f.name[0])))
                all += Read("Log file/" + f.name);
        return all;
    }
};

// An engine let go at the run's time-out keeps its drive until it has ended: the next scan
// passes it over and says why, the next start (button or host) runs the other ports and not
// this one, the daily log holds its time-out record and the exit code keeps its bit.
TEST_P(LetGoEngineTest, PortIsNotScannedNorStartedAgainUntilItsEngineHasEnded) {
    const ThenRow& row = GetParam();
    mptest::FakeHost host;
    mp::WriteProfileString(layout_, "TEST", "NUMOFBUTTON", "4");
    mp::WriteProfileString(setting_, "FUNCTION", "ENABLENETCONNECT", "1");
    PointAtHost(host.Port());
    OpenPage();
    EngineSteps steps = DefaultEngineSteps();
    steps.forceToRom = ForceToRomOnPorts;
    steps.readFlashInfo = ReadFlashInfoOnPorts;
    page_->SetEngineSteps(&steps);
    SetEngineStopGraceMs(10000);

    QTest::mouseClick(Button("buttonScan"), Qt::LeftButton);
    page_->WaitScanFinished();
    QTest::mouseClick(Button("buttonStart"), Qt::LeftButton);
    ASSERT_EQ(1, g_MpRunActive.load());
    ASSERT_TRUE(PumpUntil([] {
        return g_PortJob[1].state == JOB_DONE && g_PortJob[2].state == JOB_DONE &&
               g_PortJob[4].state == JOB_DONE && g_SilentPortEngines == 1;
    }));
    page_->OnTimer(kTimerRunTimeout);
    ASSERT_TRUE(PumpUntil([] { return g_MpRunActive == 0; })) << "the run did not end";
    ASSERT_EQ(1, LingeringEngineCount()) << "port 3's engine was not let go";
    EXPECT_NE(std::string::npos, DailyLog().find("  F0/00\r\n")) << DailyLog();

    if (row.scan) {
        QTest::mouseClick(Button("buttonScan"), Qt::LeftButton);
        page_->WaitScanFinished();
        EXPECT_EQ(kStillRunning, Status(3));
        for (int p : {1, 2, 4}) EXPECT_EQ("Ready", Status(p)) << p;
    }
    if (row.tcp) {
        QTest::mouseClick(Button("buttonConnect"), Qt::LeftButton);
        ASSERT_TRUE(host.Accept());
        host.ReadUntil("TEST COMMAND");
        host.Send("@START_TEST 1111+");
        std::string reply;
        ASSERT_TRUE(PumpReply(&host, &reply, 120000));
        EXPECT_EQ("@TEST_DONE 0000 0000 F000 0000+", reply);
    } else {
        QTest::mouseClick(Button("buttonStart"), Qt::LeftButton);
        ASSERT_EQ(1, g_MpRunActive.load())
            << (messages_.Entries().empty() ? std::string() : messages_.Entries().back().text);
        ASSERT_TRUE(PumpUntil([] { return g_MpRunActive == 0; })) << "the second run did not end";
        for (int p : {1, 2, 4}) EXPECT_EQ(0, g_PortResultCode[p].load()) << p;
    }
    EXPECT_EQ(1, g_SilentPortEngines.load()) << "port 3 got a second engine";
    EXPECT_EQ(kStillRunning, Status(3));
    // Unattended, the station closed now reports the port.
    EXPECT_EQ(1 << 2, ExitCodeOf(1) & 0xF);

    // Once its engine has ended, the port's drive is scanned again.
    g_SilentDriveAnswers = true;
    ASSERT_TRUE(mptest::WaitReal([] { return LingeringEngineCount() == 0; }, 60000));
    if (row.tcp) return;
    QTest::mouseClick(Button("buttonScan"), Qt::LeftButton);
    page_->WaitScanFinished();
    EXPECT_EQ("Ready", Status(3));
}

INSTANTIATE_TEST_SUITE_P(Then, LetGoEngineTest,
                         ::testing::Values(ThenRow{"Scan", false, true},
                                           ThenRow{"Start", false, false},
                                           ThenRow{"TcpStart", true, false}),
                         [](const ::testing::TestParamInfo<ThenRow>& info) {
                             return info.param.name;
                         });

// "START_TEST" while a result page's action holds a drive: no run starts, the operator reads
// the one refusal and the PLC gets the refused start's answer; the action ends undisturbed.
TEST_F(MainPageLinksTest, PlcStartWhileAPageActionRunsIsRefused) {
    mptest::FakePlc plc;
    ASSERT_TRUE(plc.Ok());
    PointAtPlc(plc);
    OpenPage();
    ASSERT_EQ(1, g_PlcLinkOpen.load());
    page_->OnButtonScanusb();
    page_->WaitScanFinished();
    ASSERT_EQ(1, HubConnect[2].load());
    messages_.Clear();

    std::promise<void> inside, goOn;
    std::shared_future<void> resume = goOn.get_future().share();
    uint8_t table[512] = {};
    int readOk = 0;
    std::thread action([&] {
        WithPortDrive(2, AccessTrigger::kButton, [&](const ResultDrive& d) {
            inside.set_value();
            resume.wait();
            TransportStatus status{};
            readOk = ReadIDTable(&status, d.handle, table, d.transport);
        });
    });
    const bool caught =
        inside.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (caught) {
        plc.Write("START_TEST");
        PumpUntil([&] { return !messages_.Entries().empty(); }, 10000);
    }
    const std::string answer = caught ? plc.ReadUntil("+") : std::string();
    goOn.set_value();
    action.join();
    ASSERT_TRUE(caught) << "the page action never reached its reads";
    ASSERT_EQ(messages_.Entries().size(), 1u);
    EXPECT_EQ(messages_.Entries()[0].text, "Device is busy");
    EXPECT_EQ(answer.substr(0, 15), "@START_TEST_RES");
    EXPECT_NE(answer.find("0000000000000000"), std::string::npos) << answer;
    EXPECT_EQ(0, g_MpRunActive.load());
    EXPECT_FALSE(page_->IsPageTimerRunning(kTimerComStartWait));
    for (int p = 1; p <= 16; ++p) EXPECT_NE(JOB_RUNNING, g_PortJob[p].state.load()) << p;
    EXPECT_EQ(1, readOk) << "the page action's read after the refused start";
}

}  // namespace
