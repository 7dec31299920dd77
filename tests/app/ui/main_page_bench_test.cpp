// The production page scanning and running the simulated 16-drive bench through the real
// device layer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "app/page_globals.h"
#include "app/port_job.h"
#include "app/run_globals.h"
#include "app/run_start.h"
#include "app/switch_block.h"
#include "app/ui/main_page.h"
#include "config/parameter_page.h"
#include "controls/color_label.h"
#include "controls/color_list_ctrl.h"
#include "controls/hover_button.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/profile.h"
#include "support/bench_fixture.h"
#include "support/ui/screenshots.h"
#include "support/ui/start_pump.h"

namespace {

class MainPageBenchTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        ResetSwitchBlock();
        g_MpRunActive = 0;
        g_Scanning = 0;
        CopySampleStation();
        const std::string bench = SampleBench("bench16.ini");
        ASSERT_FALSE(HasFailure());
        LoadBench(bench);
    }
    void TearDown() override {
        ResetSwitchBlock();
        BenchTest::TearDown();
    }
    // Initialises and shows the page (its first paint clears the port table) and scans with
    // the Scan button.
    static void OpenAndScan(CMainPage& page) {
        ASSERT_TRUE(page.OnInitDialog());
        page.show();
        QApplication::processEvents();
        QTest::mouseClick(page.findChild<QPushButton*>("buttonScan"), Qt::LeftButton);
        page.WaitScanFinished();
        ASSERT_EQ(1, g_ScanDone.load());
    }
    // The Start button, then events are pumped until the run-done poll (a page timer) ends
    // the run.
    void StartAndFinish(CMainPage& page) {
        QTest::mouseClick(page.findChild<QPushButton*>("buttonStart"), Qt::LeftButton);
        ASSERT_EQ(1, g_MpRunActive.load())
            << (messages_.Entries().empty() ? std::string() : messages_.Entries().back().text);
        QElapsedTimer guard;
        guard.start();
        while (g_MpRunActive && guard.elapsed() < 120000) QTest::qWait(20);
        ASSERT_EQ(0, g_MpRunActive.load());
    }
};

TEST_F(MainPageBenchTest, ScanDriveFillsEveryPortOfTheBench) {
    ReadModeOptions();
    ReadCustomerOptions();
    CMainPage page;
    ASSERT_TRUE(page.OnInitDialog());
    page.resize(page.minimumSize());
    page.show();
    QApplication::processEvents();

    QTest::mouseClick(page.findChild<QPushButton*>("buttonScan"), Qt::LeftButton);
    page.WaitScanFinished();
    ASSERT_EQ(1, g_ScanDone.load());
    const int status = g_ListColumnIndex[COL_STATUS];
    for (int p = 1; p <= 16; ++p) {
        EXPECT_EQ("Ready", page.PortList()->GetItemText(p - 1, status)) << p;
        EXPECT_EQ(QColor(Qt::blue), page.PortList()->GetCellTextColor(p - 1, status)) << p;
        EXPECT_EQ(kCaptionYellow, page.PortButton(p)->Caption().color) << p;
    }
    EXPECT_EQ("976762 MB", page.PortList()->GetItemText(12, g_ListColumnIndex[COL_CAPACITY]));
    EXPECT_EQ(QStringLiteral("976762 M"), page.PortButton(13)->Caption().text);
    EXPECT_EQ("TY24A0000015        ",
              page.PortList()->GetItemText(14, g_ListColumnIndex[COL_SERIAL]));
    mptest::SaveScreenshot(page, "main_page_bench16_scan");

    // Drives pulled after the scan: the device watch raises the device-change message, which
    // scans again only with [OPTION] AutoScan.
    bench_->Unplug(16);
    page.CheckDeviceChange();
    page.WaitScanFinished();
    EXPECT_EQ("Ready", page.PortList()->GetItemText(15, status));
    g_AutoScan = 1;
    bench_->Unplug(15);
    page.CheckDeviceChange();
    page.WaitScanFinished();
    EXPECT_EQ("", page.PortList()->GetItemText(15, status));
    EXPECT_EQ("", page.PortList()->GetItemText(14, status));
    EXPECT_EQ(QStringLiteral("N"), page.PortButton(16)->Caption().text);
    EXPECT_EQ("Ready", page.PortList()->GetItemText(13, status));
    page.CheckDeviceChange();  // nothing changed since: no scan
    EXPECT_FALSE(g_Scanning.load());
}

// A whole run from the real Start button: every port with a drive ends with a recorded
// result and the run-done poll ends the run. The Start handler's own work (the
// configuration's checks, the firmware image build and load, the jobs' serials) reads and
// writes files for a while: the window goes on answering meanwhile and shows that the run is
// starting.
TEST_F(MainPageBenchTest, StartButtonRunsEveryDriveToARecordedResult) {
    ReadModeOptions();
    ReadCustomerOptions();
    CParameterPage param(true);
    CMainPage page;
    ASSERT_NO_FATAL_FAILURE(OpenAndScan(page));
    for (int p = 1; p <= 16; ++p) g_PortResultCode[p] = 0xFFFF;  // not recorded
    // The daily log chosen at start-up disappears before the run: the first record creates
    // it again (or the next day's file) and the page shows the red warning.
    const mp::LocalDateTime day = mp::LocalNow();
    char log[32];
    std::snprintf(log, sizeof log, "/Log file/%04d%02d%02d.txt", day.year, day.month, day.day);
    ASSERT_TRUE(mp::RemoveFile(Home() + log));
    auto* warning = page.findChild<CColorLabel*>("logModifiedLabel");
    ASSERT_FALSE(warning->isVisible());
    auto* start = page.findChild<QPushButton*>("buttonStart");
    const QString caption = start->text();
    bool answered = false, startLocked = false;
    int begunThen = -1;
    QString captionThen;
    QTimer::singleShot(0, &page, [&] {
        answered = true;
        begunThen = page.RunControl().StartsBegun();
        captionThen = start->text();
        startLocked = !start->isEnabled();
    });

    ASSERT_NO_FATAL_FAILURE(StartAndFinish(page));
    ASSERT_TRUE(answered);
    EXPECT_EQ(0, begunThen) << "the window answered only after the run had begun";
    EXPECT_EQ(QStringLiteral("Starting..."), captionThen);
    EXPECT_TRUE(startLocked);
    EXPECT_EQ(caption, start->text());
    EXPECT_TRUE(start->isEnabled());

    for (int p = 1; p <= 16; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(1, (int)HubConnect[p]);
        EXPECT_EQ(JOB_DONE, g_PortJob[p].state.load());
        // A worker ran: the port's result code is recorded (0 pass, or a fail code).
        EXPECT_NE(0xFFFF, g_PortResultCode[p].load());
    }
    EXPECT_FALSE(page.IsPageTimerRunning(kTimerRunDonePoll));
    QApplication::processEvents();
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(QStringLiteral("Log File is Modified"), warning->Text());
    EXPECT_EQ(QStringLiteral("Verdana"), warning->LabelFont().family());
}

// From the moment a Start is accepted, every port of the new run reads that it waits for its
// turn until its own worker starts (the last of 16 waits 7.5 s), never the last run's verdict.
TEST_F(MainPageBenchTest, PortsOfANewRunShowTheyWaitUntilTheirWorkerStarts) {
    ReadModeOptions();
    ReadCustomerOptions();
    CParameterPage param(true);
    CMainPage page;
    ASSERT_NO_FATAL_FAILURE(OpenAndScan(page));
    for (int p = 1; p <= 16; ++p) page.SetPortStatus(p, GREEN, "Pass!");  // the last run's
    // Each worker start notes what the ports after it read; the workers themselves do not run.
    std::mutex lock;
    std::vector<std::string> stale;
    int starts = 0;
    SetPortWorkerStart([&](PortJob* job) {
        std::lock_guard<std::mutex> hold(lock);
        ++starts;
        for (int q = job->port + 1; q <= 16; ++q) {
            const std::string text = page.PortCellText(q, COL_STATUS);
            if (text != kWaitingToStartText)
                stale.push_back("port " + std::to_string(q) + " read \"" + text + "\" when port " +
                                std::to_string(job->port) + " started");
        }
        return 0;
    });
    QTest::mouseClick(page.findChild<QPushButton*>("buttonStart"), Qt::LeftButton);
    page.RunControl().WaitForStarts();
    QElapsedTimer guard;
    guard.start();
    while (g_MpRunActive && guard.elapsed() < 60000) QTest::qWait(20);
    EXPECT_EQ(0, g_MpRunActive.load());
    EXPECT_EQ(16, starts);
    EXPECT_TRUE(stale.empty()) << stale.size() << " stale rows, first: " << stale.front();
}

// MarwickLog: the page's end appends the run summary to the bad-block log, with what the last
// Start read from its configuration and the counts of the run.
TEST_F(MainPageBenchTest, MarwickLogGetsTheRunSummaryWhenThePageEnds) {
    mp::WriteProfileString(Home() + "/RAR_UD/Setting.set", "OPTION", "MarwickLog", "1");
    ReadModeOptions();
    ReadCustomerOptions();
    {
        CParameterPage param(true);
        CMainPage page;
        ASSERT_NO_FATAL_FAILURE(OpenAndScan(page));
        ASSERT_NO_FATAL_FAILURE(StartAndFinish(page));
    }
    // The fast clock may pass midnight during the run: the records and the summary then go on
    // in the next day's file. Exactly one bad-block log ends with the summary.
    std::vector<mp::FolderEntry> files;
    ASSERT_TRUE(mp::ListFolder(Home() + "/Log file", &files));
    std::string log;
    size_t summary = std::string::npos;
    for (const mp::FolderEntry& f : files) {
        if (f.isFolder || f.name.find(".txt") == std::string::npos) continue;
        const std::string text = Read("Log file/" + f.name);
        EXPECT_EQ(0u, text.find("ID\t\t        BadBlock")) << f.name;
        const size_t at = text.find("\r\n\r\n\r\nMac Addr:");
        if (at == std::string::npos) continue;
        EXPECT_EQ(std::string::npos, summary) << "a second summary in " << f.name;
        log = text;
        summary = at;
    }
    ASSERT_NE(std::string::npos, summary);
    const std::string tail = log.substr(summary);
    EXPECT_NE(std::string::npos, tail.find("Model Name:             SATA SSD 256GB\r\n"));
    EXPECT_NE(std::string::npos, tail.find("Pretest Type:           pretest0\r\n"));
    EXPECT_NE(std::string::npos, tail.find("Total Products:         16\r\n"));
    EXPECT_EQ(tail.size() - 1, tail.rfind('\n'));  // the summary ends the file
}

// [OPTION] OpenScan and OpenMP: the start-up scan runs on its own thread while the page paints
// for the first time, and the automatic start comes while it may still run. Held in the middle
// of the bench, that scan keeps the drives it registered before and the automatic start runs
// every one of them.
TEST_F(MainPageBenchTest, StartUpScanInFlightKeepsItsDrivesForTheAutomaticStart) {
    const std::string setting = Home() + "/RAR_UD/Setting.set";
    mp::WriteProfileString(setting, "OPTION", "OpenScan", "1");
    mp::WriteProfileString(setting, "OPTION", "OpenMP", "1");
    ReadModeOptions();
    ReadCustomerOptions();
    struct Page : CMainPage {
        using CMainPage::OnTimer;
    };
    std::atomic<bool> release{false};
    std::atomic<int> held{0};
    ScanDeviceOps ops = DefaultScanDeviceOps();
    const auto probe = ops.scanSingleUsbDevice;
    ops.scanSingleUsbDevice = [&](int disk, uint8_t letter, int proposed, uint8_t* reply) {
        const int port = probe(disk, letter, proposed, reply);
        if (port == 7 && !release) {
            ++held;
            while (!release) std::this_thread::yield();
        }
        return port;
    };
    CParameterPage param(true);
    Page page;
    page.SetScanDeviceOps(ops);
    ASSERT_TRUE(page.OnInitDialog());
    QElapsedTimer guard;
    guard.start();
    while (!held && guard.elapsed() < 30000) std::this_thread::yield();
    ASSERT_EQ(1, held.load()) << "the start-up scan never reached port 7";
    page.show();
    QApplication::processEvents();  // the first paint, with the scan in flight
    release = true;
    page.OnTimer(kTimerAutoStart);  // waits for the scan, then starts
    ASSERT_TRUE(mptest::PumpUntilStartEnded(&page));
    ASSERT_EQ(1, g_MpRunActive.load())
        << (messages_.Entries().empty() ? std::string() : messages_.Entries().back().text);
    for (int p = 1; p <= 16; ++p) {
        EXPECT_EQ(1, (int)HubConnect[p]) << p;
        EXPECT_NE(JOB_IDLE, g_PortJob[p].state.load()) << p;
    }
    while (g_MpRunActive && guard.elapsed() < 120000) QTest::qWait(20);
    ASSERT_EQ(0, g_MpRunActive.load());
}

}  // namespace
