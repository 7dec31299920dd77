// The flash inspection and block tools in the real window: the spare dump on its thread while
// the window goes on handling events, another device button refused meanwhile, the window
// closed in the middle of a dump, "Check2", and Save EC through the window's file chooser.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "app/drive_scan.h"
#include "controls/file_chooser.h"
#include "device/device_tables.h"
#include "device/drive_letters.h"
#include "device/drive_probe.h"
#include "engineering/ui/hex_edit.h"
#include "engineering/ui/view_cid_dlg.h"
#include "support/bench_fixture.h"
#include "support/cell_page.h"
#include "support/ui/find_widget.h"
#include "support/ui/pump.h"

namespace {

class FlashToolsDlgTest : public mptest::BenchTest {
protected:
    void Open(const std::string& keys) {
        LoadBench("[DRIVE1]\nATTACH=BOARD\nPORT=3\nLETTER=D\nSTAGE=ISP\n" + keys);
        RebuildDriveLetterTables();
        for (int d = 0; d < kMaxDisks; ++d) ScanSingleUsbDevice(d, 0, 1, nullptr);
        ASSERT_EQ(HubConnect[3], 1);
        Put("RAR_UD/Arg.set", "[ARG]\r\nPORTIDX=3\r\n");
        w_ = std::make_unique<CViewCIDDlg>();
        w_->SetFileChooser(&chooser_);
        w_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w_.get()));
        ASSERT_TRUE(mptest::PumpUntil([&] { return w_->m_bFirstPaint == 0; }, 5000))
            << "no first paint";
        Drive(1)->ClearCommands();
        messages_.Clear();
    }
    void TearDown() override {
        w_.reset();
        BenchTest::TearDown();
    }
    QPushButton* Button(const char* name) { return mptest::Child<QPushButton>(*w_, name); }
    void Type(const char* name, const char* text) {
        mptest::Child<QLineEdit>(*w_, name)->setText(QString::fromLatin1(text));
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> t;
        for (const auto& e : messages_.Entries()) t.push_back(e.text);
        return t;
    }
    uint64_t SpareReads() { return Drive(1)->Executed(0xF0, 0x33); }

    ScriptedFileChooser chooser_;
    std::unique_ptr<CViewCIDDlg> w_;
};

// A block dump long enough to be caught running: 20,000 blocks.
constexpr const char* kManyBlocks = "FLASHBLOCKS=20000\n";

TEST_F(FlashToolsDlgTest, BlockDumpRunsOnItsThreadWhileTheWindowWorks) {
    Open(kManyBlocks);
    QPushButton* dbs = Button("buttonDBS");
    ASSERT_NE(dbs, nullptr);
    int ticks = 0, ticksWhileRunning = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (w_->DeviceOpRunning()) ++ticksWhileRunning;
    });
    timer.start(0);
    dbs->click();
    // The handler has returned; the dump holds the device until its end is handled here.
    EXPECT_TRUE(w_->DeviceOpRunning());
    EXPECT_FALSE(dbs->isEnabled());
    Button("buttonReadFlashID")->click();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Another device operation is still running."});
    ASSERT_TRUE(mptest::PumpUntil([&] { return !w_->DeviceOpRunning(); }, 60000))
        << "the dump did not end";
    timer.stop();
    EXPECT_GT(ticksWhileRunning, 0) << "no event was handled during the dump";
    EXPECT_TRUE(dbs->isEnabled());
    EXPECT_EQ(w_->HexView()->GetLength(), 20000 * 16);
    EXPECT_EQ(mptest::Child<QProgressBar>(*w_, "progress")->value(), 99);
    EXPECT_EQ(Drive(1)->lockCalls, Drive(1)->unlockCalls);
    EXPECT_EQ(Texts().size(), 1u);
    // The next device button runs again.
    Button("buttonReadFlashID")->click();
    EXPECT_EQ(w_->HexView()->GetLength(), 1024);
}

// The production page's scan (the one the device watch runs by itself with AutoScan) while the
// window dumps the drive: the scan passes the drive over instead of sending its probe's
// flash-ID commands into the dump, and finds it again once the dump has ended.
TEST_F(FlashToolsDlgTest, ScanBesideABlockDumpLeavesTheDriveAlone) {
    Open(kManyBlocks);
    Button("buttonDBS")->click();
    ASSERT_TRUE(w_->DeviceOpRunning());
    const uint64_t flashIdsBefore = Drive(1)->Executed(0xF0, 0x20);
    mptest::CellPage page;
    ScanPageState state;
    RunDriveScan(&page, &state, DefaultScanDeviceOps());
    EXPECT_TRUE(w_->DeviceOpRunning()) << "the dump ended before the scan: too short to tell";
    EXPECT_EQ(Drive(1)->Executed(0xF0, 0x20), flashIdsBefore) << "the scan probed the drive";
    ASSERT_TRUE(mptest::PumpUntil([&] { return !w_->DeviceOpRunning(); }, 60000))
        << "the dump did not end";
    EXPECT_EQ(w_->HexView()->GetLength(), 20000 * 16);
    for (const auto& line : Drive(1)->ControllerLog())
        EXPECT_EQ(line.find("rejected"), std::string::npos) << line;
    EXPECT_TRUE(Texts().empty()) << Texts().front();
    RunDriveScan(&page, &state, DefaultScanDeviceOps());
    EXPECT_EQ(HubConnect[3], 1) << "the scan after the dump finds the drive";
}

TEST_F(FlashToolsDlgTest, ClosingMidDumpStopsItAndClosesTheDrive) {
    Open(kManyBlocks);
    Button("buttonDBS")->click();
    ASSERT_TRUE(w_->DeviceOpRunning());
    w_->reject();
    EXPECT_TRUE(w_->isVisible()) << "the close waits for the dump";
    ASSERT_TRUE(mptest::PumpUntil([&] { return !w_->isVisible(); }, 60000))
        << "the window did not close";
    EXPECT_FALSE(w_->DeviceOpRunning());
    EXPECT_LT(SpareReads(), 20000u) << "the dump was not stopped";
    EXPECT_EQ(Drive(1)->lockCalls, Drive(1)->unlockCalls);
    // Destroying the window right after a dump started waits for its thread too.
    w_.reset();
    Open(kManyBlocks);
    Button("buttonDPS")->click();
    w_.reset();
    EXPECT_EQ(Drive(1)->lockCalls, Drive(1)->unlockCalls)
        << "the handle the dump had open is closed by the window's end";
}

TEST_F(FlashToolsDlgTest, Check2AndSaveEcThroughTheChooser) {
    Open("FLASHBLOCKS=12\nERASEPARAM=10/12/0/0\nERASETABLE=A:0203\n");
    auto* check2 = mptest::Child<QCheckBox>(*w_, "checkCheck2");
    ASSERT_NE(check2, nullptr);
    EXPECT_FALSE(check2->isVisible());
    check2->click();
    EXPECT_EQ(w_->HexView()->Model().m_nBytesPerLine, 17);
    check2->click();
    EXPECT_EQ(w_->HexView()->Model().m_nBytesPerLine, 16);
    // "Save EC" stays disabled in the window; its handler runs all the same.
    EXPECT_FALSE(Button("buttonSaveEC")->isEnabled());
    EXPECT_FALSE(Button("buttonEraseCnt")->isEnabled());
    std::filesystem::create_directories(Home() + "/out");
    chooser_.Choose(Home() + "/out/ec.log");
    w_->OnButtonSaveEC();
    EXPECT_TRUE(std::filesystem::exists(Home() + "/out/ec.txt"));
    EXPECT_EQ(std::filesystem::file_size(Home() + "/out/ec.txt"), 131072u);
    EXPECT_TRUE(Texts().empty());
}

}  // namespace
