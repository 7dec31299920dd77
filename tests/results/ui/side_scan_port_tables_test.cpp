// Another page's scan rebuilds the port tables the production page starts from: the real
// frame over the simulated bench, with the production page's scan, the 8P RDT Result page's
// scan, Start and the Self Test Result page's save.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <memory>
#include <string>

#include "app/page_globals.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/ui/main_frame_dlg.h"
#include "app/ui/main_page.h"
#include "app/ui/main_tab_ctrl.h"
#include "device/device_tables.h"
#include "platform/file_io.h"
#include "results/ui/eight_port_rdt_page.h"
#include "results/ui/scanned_frame.h"
#include "results/ui/self_test_result_page.h"
#include "support/bench_fixture.h"
#include "support/ui/find_widget.h"
#include "support/ui/pump.h"
#include "support/ui/text_fit.h"

namespace {

using mptest::Child;

class SideScanPortTables : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        ResetSwitchBlock();
        g_MpRunActive = 0;
        g_Scanning = 0;
        g_PortTablesFromSideScan = 0;
        CopySampleStation();
    }
    void TearDown() override {
        g_MpRunActive = 0;
        g_PortTablesFromSideScan = 0;
        if (frame_) frame_->WaitVolumeCheck();
        frame_.reset();
        ResetSwitchBlock();
        BenchTest::TearDown();
    }
    // The sample bench with drives 1 to `drives` plugged in and extra keys for drive 1..,
    // then the frame, opened and scanned.
    void Open(int drives, const std::string& extra = "") {
        LoadBench(SampleBench("bench16.ini") + extra);
        ASSERT_FALSE(HasFailure());
        for (int d = drives + 1; d <= 16; ++d) bench_->Unplug(d);
        ASSERT_NO_FATAL_FAILURE(mptest::OpenScannedFrame(&frame_, 1250, 800));
        main_ = qobject_cast<CMainPage*>(frame_->Tabs()->PageAt(0));
    }
    template <class Page>
    Page* ShowTab() {
        CMainTabCtrl* tabs = frame_->Tabs();
        for (int i = 0; i < tabs->count(); ++i) {
            auto* page = qobject_cast<Page*>(tabs->PageAt(i));
            if (!page) continue;
            QTabBar* bar = tabs->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
            return page;
        }
        ADD_FAILURE() << "no such tab";
        return nullptr;
    }
    void ScanOnTestTab() {
        ShowTab<CMainPage>();
        QTest::mouseClick(Child<QPushButton>(*main_, "buttonScan"), Qt::LeftButton);
        main_->WaitScanFinished();
    }
    void ScanOn8PortTab() {
        C8PortRdtResultPage* page = ShowTab<C8PortRdtResultPage>();
        ASSERT_NE(nullptr, page);
        QTest::mouseClick(Child<QPushButton>(*page, "buttonScanDrive"), Qt::LeftButton);
        ASSERT_TRUE(mptest::PumpUntil([&] { return !page->Busy() && !g_Scanning; }, 20000))
            << "the 8P RDT scan never ended";
        QApplication::processEvents();
    }
    QPushButton* StartButton() { return Child<QPushButton>(*main_, "buttonStart"); }

    std::unique_ptr<CMainFrameDlg> frame_;
    CMainPage* main_ = nullptr;
};

// Port 2 unticked on the Test tab, then a scan of the 8P RDT Result tab, which registers
// every drive it finds: Start waits for the Test tab's own scan (the button says so), and the
// run that follows leaves drive 2 alone.
TEST_F(SideScanPortTables, AnUntickedPortStaysOutOfTheRunAfterAnotherPagesScan) {
    ASSERT_NO_FATAL_FAILURE(Open(3));
    Child<QCheckBox>(*main_, "portCheck2")->setChecked(false);
    ScanOnTestTab();
    EXPECT_EQ(0, HubConnect[2].load());
    EXPECT_EQ(QStringLiteral("Start\n\r(Space Key)"), StartButton()->text());

    ASSERT_NO_FATAL_FAILURE(ScanOn8PortTab());
    EXPECT_EQ(1, HubConnect[2].load());
    ShowTab<CMainPage>();
    QApplication::processEvents();
    EXPECT_EQ(QStringLiteral("Start\n\r(Rescan)"), StartButton()->text());
    mptest::ExpectTextsFit(*main_);
    messages_.Clear();
    QTest::mouseClick(StartButton(), Qt::LeftButton);
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("The drives were scanned on another page. Please press Scan Drive here before Start.",
              messages_.Entries()[0].text);
    EXPECT_EQ(0, g_MpRunActive.load());

    ScanOnTestTab();
    EXPECT_EQ(QStringLiteral("Start\n\r(Space Key)"), StartButton()->text());
    EXPECT_EQ(0, HubConnect[2].load());
    const int stage2 = Drive(2)->Stage();
    QTest::mouseClick(StartButton(), Qt::LeftButton);
    ASSERT_EQ(1, g_MpRunActive.load())
        << (messages_.Entries().empty() ? std::string() : messages_.Entries().back().text);
    ASSERT_TRUE(mptest::PumpUntil([] { return g_MpRunActive == 0; }, 120000))
        << "the run did not end";
    EXPECT_EQ(stage2, Drive(2)->Stage());
    EXPECT_NE(stage2, Drive(1)->Stage());
}

// A production scan read port 1's serial; the drive is swapped and the 8P RDT Result tab
// scans: the Self Test Result save names its files after the drives in the ports now, as it
// reads them from the drives, and nothing after the drive that left.
TEST_F(SideScanPortTables, SelfTestResultSaveAfterADriveSwapNamesNoFileAfterTheDriveThatLeft) {
    const std::string swapped =
        "\n[DRIVE19]\nATTACH=BOARD\nUSBPATH=HUB1.1\nPORT=1\nLETTER=S\nPRESENT=0\n"
        "FLASHNAME=KIOXIA BiCS4 TLC 256Gb\nFLASHID=98 3C 98 B3 76 F2\nCHANNELS=4\nCES=2\n"
        "PLANES=2\nPAGEKB=16\nPAGESPERBLOCK=256\nCELL=TLC\nCAPACITY=500118192\n"
        "MODEL=TYX SSD 256GB\nSERIAL=SWAP0019\nSTAGE=ISP2\nRDT=FAIL\n";
    std::string bench = SampleBench("bench16.ini");
    AddDriveKey(&bench, 1, "STAGE=ISP2\nRDT=PASS");
    AddDriveKey(&bench, 2, "STAGE=ISP2\nRDT=PASS");
    ASSERT_FALSE(HasFailure());
    LoadBench(bench + swapped);
    for (int d = 3; d <= 16; ++d) bench_->Unplug(d);
    ASSERT_NO_FATAL_FAILURE(mptest::OpenScannedFrame(&frame_, 1250, 800));
    main_ = qobject_cast<CMainPage*>(frame_->Tabs()->PageAt(0));
    EXPECT_STREQ("BLANK0001           ", g_PortSerial[1]);

    bench_->Unplug(1);
    bench_->Plug(19);
    ASSERT_NO_FATAL_FAILURE(ScanOn8PortTab());
    CSelfTestResultPage* page = ShowTab<CSelfTestResultPage>();
    ASSERT_NE(nullptr, page);
    ASSERT_TRUE(mptest::PumpUntil([&] { return !page->Busy(); }, 20000));
    messages_.Clear();
    QTest::mouseClick(Child<QPushButton>(*page, "buttonSaveFile"), Qt::LeftButton);
    ASSERT_TRUE(mptest::PumpUntil([&] { return !page->Busy(); }, 20000));
    const std::string folder = Home() + "/RDT File/";
    EXPECT_FALSE(mp::FileExists(folder + "BLANK0001.txt"));
    EXPECT_TRUE(mp::FileExists(folder + "SWAP0019.txt"));
    EXPECT_TRUE(mp::FileExists(folder + "BLANK0002.txt"));
    EXPECT_FALSE(mp::FileExists(folder + "SerialNumber__Port01.txt"));
}

// The RDT line: each round a drive on port 1 finishes its self test, the 8P RDT Result tab
// scans and the Self Test Result tab saves. Both rounds' reports stay, each under its drive's
// serial, the first drive's PASS beside the second's Fail.
TEST_F(SideScanPortTables, TwoRdtLineRoundsKeepBothDrivesReportsUnderTheirSerials) {
    const std::string second =
        "\n[DRIVE19]\nATTACH=BOARD\nUSBPATH=HUB1.1\nPORT=1\nLETTER=S\nPRESENT=0\n"
        "FLASHNAME=KIOXIA BiCS4 TLC 256Gb\nFLASHID=98 3C 98 B3 76 F2\nCHANNELS=4\nCES=2\n"
        "PLANES=2\nPAGEKB=16\nPAGESPERBLOCK=256\nCELL=TLC\nCAPACITY=500118192\n"
        "MODEL=TYX SSD 256GB\nSERIAL=ROUND0002\nSTAGE=ISP2\nRDT=FAIL\n";
    std::string bench = SampleBench("bench16.ini");
    AddDriveKey(&bench, 1, "STAGE=ISP2\nRDT=PASS");
    ASSERT_FALSE(HasFailure());
    LoadBench(bench + second);
    for (int d = 2; d <= 16; ++d) bench_->Unplug(d);
    ASSERT_NO_FATAL_FAILURE(mptest::OpenScannedFrame(&frame_, 1250, 800));
    main_ = qobject_cast<CMainPage*>(frame_->Tabs()->PageAt(0));
    const std::string folder = Home() + "/RDT File/";
    const auto round = [&] {
        ASSERT_NO_FATAL_FAILURE(ScanOn8PortTab());
        CSelfTestResultPage* page = ShowTab<CSelfTestResultPage>();
        ASSERT_NE(nullptr, page);
        ASSERT_TRUE(mptest::PumpUntil([&] { return !page->Busy(); }, 20000));
        messages_.Clear();
        QTest::mouseClick(Child<QPushButton>(*page, "buttonSaveFile"), Qt::LeftButton);
        ASSERT_TRUE(mptest::PumpUntil([&] { return !page->Busy(); }, 20000));
        ASSERT_EQ(1u, messages_.Entries().size());
        EXPECT_EQ("Save RDT file completely!!\n", messages_.Entries()[0].text);
    };
    const auto verdict = [&](const std::string& serial) {
        std::string text;
        mp::ReadFileText(folder + serial + ".txt", &text, 1 << 20);
        return text.substr(0, text.find('\r'));
    };
    ASSERT_NO_FATAL_FAILURE(round());
    EXPECT_EQ("RDT Result ==> PASS!", verdict("BLANK0001"));

    bench_->Unplug(1);
    bench_->Plug(19);
    ASSERT_NO_FATAL_FAILURE(round());
    EXPECT_EQ("RDT Result ==> Fail!", verdict("ROUND0002"));
    EXPECT_EQ("RDT Result ==> PASS!", verdict("BLANK0001"));
    EXPECT_FALSE(mp::FileExists(folder + "SerialNumber__Port01.txt"));
}

}  // namespace
