// The production page's unattended loops with real widgets on the simulated bench: the
// auto-test loop started and stopped by the Start button, and the AutoRun button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <mutex>

#include "app/page_globals.h"
#include "app/port_job.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/ui/main_page.h"
#include "config/parameter_page.h"
#include "controls/color_list_ctrl.h"
#include "controls/hover_button.h"
#include "platform/profile.h"
#include "support/bench_fixture.h"
#include "support/ui/pump.h"
#include "support/ui/start_pump.h"

namespace {

class MainPageAutoTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        ResetSwitchBlock();
        g_MpRunActive = 0;
        g_Scanning = 0;
        g_AutoRunActive = 0;
        CopySampleStation();
        LoadBench("[DRIVE1]\nLETTER=D\n[DRIVE2]\nLETTER=E\n");
        ReadModeOptions();
        ReadCustomerOptions();
    }
    void TearDown() override {
        page_.reset();
        param_.reset();
        g_AutoRunActive = 0;
        ResetSwitchBlock();
        BenchTest::TearDown();
    }
    void OpenPage() {
        page_.reset();
        param_.reset();
        param_ = std::make_unique<CParameterPage>(true);
        page_ = std::make_unique<CMainPage>();
        ASSERT_TRUE(page_->OnInitDialog());
        page_->show();
        QApplication::processEvents();
    }
    QPushButton* Button(const char* name) { return page_->findChild<QPushButton*>(name); }
    std::string Status(int port) {
        return page_->PortList()->GetItemText(port - 1, g_ListColumnIndex[COL_STATUS]);
    }
    // Pumps the page until the condition holds (worker threads and posted updates).
    bool PumpUntil(const std::function<bool()>& done) {
        mptest::PumpUntil(done, 120000);
        QApplication::processEvents();
        page_->PortList()->FlushPending();
        return done();
    }
    // One tick of the loop's one-second timer and the detection pass it starts.
    void Tick() {
        page_->AutoTest().OnTick();
        page_->AutoTest().WaitDetection();
        QApplication::processEvents();
        page_->PortList()->FlushPending();
    }

    std::unique_ptr<CParameterPage> param_;
    std::unique_ptr<CMainPage> page_;
};

TEST_F(MainPageAutoTest, StartRunsTheAutoTestLoopUntilStop) {
    OpenPage();
    QTest::mouseClick(page_->findChild<QCheckBox*>("checkAutoTest"), Qt::LeftButton);
    ASSERT_EQ(1, g_ENABLEAUTOTEST);

    QTest::mouseClick(Button("buttonStart"), Qt::LeftButton);
    ASSERT_TRUE(mptest::PumpUntilStartEnded(page_.get()));
    ASSERT_EQ(1, page_->RunControl().AutoTestRunning())
        << (messages_.Entries().empty() ? std::string() : messages_.Entries().back().text);
    EXPECT_EQ(1, g_MpRunActive.load());  // the loop is a run under way
    EXPECT_TRUE(page_->IsPageTimerRunning(kTimerAutoTestPoll));
    EXPECT_FALSE(page_->IsPageTimerRunning(kTimerRunTimeout));
    page_->AutoTest().WaitDetection();
    QApplication::processEvents();
    page_->PortList()->FlushPending();
    EXPECT_EQ(QStringLiteral("STOP"), Button("buttonStart")->text());
    EXPECT_TRUE(Button("buttonStart")->isEnabled());
    EXPECT_FALSE(Button("buttonScan")->isEnabled());
    EXPECT_EQ("Ready", Status(1));
    EXPECT_EQ("Ready", Status(2));
    EXPECT_EQ(QStringLiteral("244198 M"), page_->PortButton(1)->Caption().text);

    // The tick starts both drives; each runs the real worker to a recorded result.
    Tick();
    // The tick animates the Scan button; on a busy machine the page's own one-second poll may
    // have turned it a frame further meanwhile.
    const QString frame = Button("buttonScan")->text();
    EXPECT_TRUE(!frame.isEmpty() && QStringLiteral("Scanning !").startsWith(frame))
        << frame.toStdString();
    ASSERT_TRUE(
        PumpUntil([] { return g_PortJob[1].state == JOB_DONE && g_PortJob[2].state == JOB_DONE; }));
    const QString result = page_->PortButton(1)->Caption().text;
    EXPECT_TRUE(result == "O" || result == "X") << result.toStdString();

    // A finished drive still inserted is not run again; pulled, its port empties.
    Tick();
    EXPECT_EQ(JOB_DONE, g_PortJob[1].state.load());
    bench_->Unplug(2);
    Tick();
    EXPECT_EQ("", Status(2));
    EXPECT_EQ(QStringLiteral("N"), page_->PortButton(2)->Caption().text);
    EXPECT_EQ(JOB_IDLE, g_PortJob[2].state.load());
    EXPECT_EQ(result, page_->PortButton(1)->Caption().text);

    // Start again is the STOP path.
    QTest::mouseClick(Button("buttonStart"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(0, page_->RunControl().AutoTestRunning());
    EXPECT_FALSE(page_->IsPageTimerRunning(kTimerAutoTestPoll));
    EXPECT_EQ(QStringLiteral("Start\n\r(Space Key)"), Button("buttonStart")->text());
    EXPECT_EQ(QStringLiteral("Scan Drive"), Button("buttonScan")->text());
    EXPECT_TRUE(Button("buttonScan")->isEnabled());
}

// [OPTION] AutoScan during the loop: a drive leaves while the jobs run (held at their result
// logs, results recorded). The loop owns every port until it stops, so the device watch's scan
// neither rewrites the rows and tables nor gives the run controls back; each port keeps its
// own result, and the loop's own pass notices the pulled drive.
TEST_F(MainPageAutoTest, ADeviceChangeDuringTheLoopLeavesItsPortsAlone) {
    mp::WriteProfileString(Home() + "/RAR_UD/Setting.set", "OPTION", "AutoScan", "1");
    ReadModeOptions();
    ReadCustomerOptions();
    OpenPage();
    ASSERT_EQ(1, g_AutoScan);
    QTest::mouseClick(page_->findChild<QCheckBox*>("checkAutoTest"), Qt::LeftButton);
    QTest::mouseClick(Button("buttonStart"), Qt::LeftButton);
    ASSERT_TRUE(mptest::PumpUntilStartEnded(page_.get()));
    ASSERT_EQ(1, page_->RunControl().AutoTestRunning());
    page_->AutoTest().WaitDetection();

    std::unique_lock<std::mutex> logs(g_LogLock);
    Tick();
    const bool recorded = PumpUntil([] {
        return g_PortResult[1] != 0 && g_PortResult[2] != 0 && g_PortJob[1].state == JOB_RUNNING &&
               g_PortJob[2].state == JOB_RUNNING;
    });
    std::string status[3];
    if (recorded) {
        for (int p = 1; p <= 2; ++p) status[p] = Status(p);
        bench_->Unplug(2);
        page_->CheckDeviceChange();  // the device watch's tick
        page_->WaitScanFinished();
    }
    logs.unlock();
    ASSERT_TRUE(recorded) << "the jobs never recorded their results";
    ASSERT_TRUE(
        PumpUntil([] { return g_PortJob[1].state == JOB_DONE && g_PortJob[2].state == JOB_DONE; }));
    EXPECT_FALSE(Button("buttonScan")->isEnabled());
    EXPECT_NE(QStringLiteral("Scan Drive"), Button("buttonScan")->text());
    EXPECT_EQ(QStringLiteral("STOP"), Button("buttonStart")->text());
    for (int p = 1; p <= 2; ++p) {
        EXPECT_FALSE(status[p].empty()) << p;
        EXPECT_EQ(status[p], Status(p)) << p;
        const QString caption = page_->PortButton(p)->Caption().text;
        EXPECT_TRUE(caption == "O" || caption == "X") << p << " " << caption.toStdString();
    }
    EXPECT_EQ(1, HubConnect[1].load());

    // The loop's own pass empties the pulled drive's port.
    Tick();
    EXPECT_EQ("", Status(2));
    EXPECT_EQ(QStringLiteral("N"), page_->PortButton(2)->Caption().text);
    QTest::mouseClick(Button("buttonStart"), Qt::LeftButton);  // STOP
    EXPECT_TRUE(Button("buttonScan")->isEnabled());
}

TEST_F(MainPageAutoTest, AutoRunButtonRepeatsScanAndStart) {
    OpenPage();
    QPushButton* standby = Button("buttonStandby");
    EXPECT_FALSE(standby->isVisible());  // [FUNCTION] EnAutoRunTest 0

    mp::WriteProfileString(Home() + "/RAR_UD/Setting.set", "FUNCTION", "EnAutoRunTest", "3");
    OpenPage();
    ASSERT_EQ(3, g_EnAutoRunTest);
    standby = Button("buttonStandby");
    ASSERT_TRUE(standby->isVisible());
    EXPECT_EQ(QStringLiteral("AutoRun Test"), standby->text());

    // Start is scripted: a run that ends at once, after the scan found the drives.
    int starts = 0, pressAt = 0;
    QString textAfterPress;
    page_->SetStartHandler([&](CMainPage*) {
        ++starts;
        EXPECT_EQ(2, g_FoundDeviceCount);
        EXPECT_EQ(QStringLiteral("STOP"), standby->text());
        if (starts == pressAt) {
            standby->click();
            textAfterPress = standby->text();
        }
    });
    const auto runLoop = [&] {
        standby->click();
        EXPECT_TRUE(PumpUntil([&] { return !page_->AutoRun().Running(); }));
    };
    runLoop();
    EXPECT_EQ(3, starts);
    EXPECT_EQ(QStringLiteral("AutoRun Test"), standby->text());
    EXPECT_EQ(0, g_AutoRunActive.load());

    // Pressed during the first run: that run completes and no further pass starts.
    starts = 0;
    pressAt = 1;
    runLoop();
    EXPECT_EQ(1, starts);
    EXPECT_EQ(QStringLiteral("Wait to exit ..."), textAfterPress);
    EXPECT_EQ(QStringLiteral("AutoRun Test"), standby->text());

    // A scan without drives ends the loop before any start.
    starts = 0;
    pressAt = 0;
    bench_->Unplug(1);
    bench_->Unplug(2);
    runLoop();
    EXPECT_EQ(0, starts);
    EXPECT_EQ(QStringLiteral("AutoRun Test"), standby->text());
}

}  // namespace
