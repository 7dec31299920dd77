// The side pages' port loops ("QC Start" of the QC Test and QC Tool pages, "Compare All" of the
// assembly page) under the drive-use rule, with the real production page beside them: a
// production Start pumped while a loop runs is refused, and a port a run holds is not read.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "app/switch_block.h"
#include "app/ui/main_page.h"
#include "controls/color_list_ctrl.h"
#include "controls/file_chooser.h"
#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/drive_use.h"
#include "device/run_globals.h"
#include "support/side_page_bench.h"
#include "support/ui/find_widget.h"
#include "support/ui/start_pump.h"
#include "tools/ui/assembly_verification_page.h"
#include "tools/ui/qc_test_page_widget.h"
#include "tools/ui/qc_tool_page_widget.h"

namespace {

using mptest::Child;

constexpr const char* kBench =
    "[DRIVE1]\nSTAGE=ISP\nMODEL=QC MODEL\nSERIAL=AA000000000000000001\nCAPACITY=250069680\n"
    "[DRIVE2]\nSTAGE=ISP\nMODEL=QC MODEL\nSERIAL=AA000000000000000002\nCAPACITY=250069680\n"
    "[DRIVE3]\nSTAGE=ISP\nMODEL=QC MODEL\nSERIAL=AA000000000000000003\nCAPACITY=250069680\n";

constexpr const char* kQcSetting = "[QCCHECK]\r\nITEM1=1\r\n[QCCONFIG]\r\nMODELNAME=QC MODEL\r\n";

// What the loop's pump does: the test's action at each pass between two ports.
std::function<void()> g_onPump;
void TestPump() {
    if (g_onPump) g_onPump();
}

// One side page with its loop: how it is made, started and read.
struct SideLoop {
    const char* name;
    std::function<std::unique_ptr<QWidget>(FileChooser*)> make;
    const char* startButton;
    std::function<std::string(QWidget&, int)> portState;
};

std::string ListState(CColorListCtrl* list, int port) { return list->GetItemText(port, 1); }

const SideLoop kLoops[] = {
    {"QC Test",
     [](FileChooser* chooser) -> std::unique_ptr<QWidget> {
         return std::make_unique<QCTestPageWidget>(nullptr, chooser);
     },
     "idc1936",
     [](QWidget& page, int port) {
         return ListState(static_cast<QCTestPageWidget&>(page).List(), port);
     }},
    {"QC Tool",
     [](FileChooser* chooser) -> std::unique_ptr<QWidget> {
         return std::make_unique<QCToolPageWidget>(nullptr, chooser);
     },
     "idc1811",
     [](QWidget& page, int port) {
         return ListState(static_cast<QCToolPageWidget&>(page).List(), port);
     }},
    {"Compare All",
     [](FileChooser*) -> std::unique_ptr<QWidget> {
         auto page = std::make_unique<AssemblyVerificationPageWidget>(nullptr, [] { return 1; });
         page->SetDeviceOps(DefaultSideScanOps(), DefaultAssemblyReadOps());
         // As after a bar-code entry; the drives are those the production page registered.
         Child<QPushButton>(*page, "idc1797")->setEnabled(true);
         return page;
     },
     "idc1797",
     [](QWidget& page, int port) {
         return static_cast<AssemblyVerificationPageWidget&>(page).Holder().StateText(port);
     }},
};

class SideLoopStartTest : public mptest::SidePageBenchTest,
                          public ::testing::WithParamInterface<SideLoop> {
protected:
    void SetUp() override {
        SidePageBenchTest::SetUp();
        ResetSwitchBlock();
        Put("Config/Line A.ini",
            "[TEST]\nFLASHNAME=BiCS4 TLC\nTIMEOUT=600\nSERIALBEGIN=AA00000001\n[CID]\nWWN16=0\n");
        Put("default.ini", "[TEST]\nNUMOFBUTTON=16\n");
        Put("QC/line.ini", kQcSetting);
        Put("QOR/SSD.ini", "[VERIFICATION]\r\nCAPACITY=250069680\r\n");
        LoadBench(kBench);
        ReadModeOptions();
        ReadCustomerOptions();
        main_ = std::make_unique<CMainPage>();
        ASSERT_TRUE(main_->OnInitDialog());
        main_->show();
        QApplication::processEvents();
        // The drives as the production page's scan registered them.
        for (int p = 1; p <= 3; ++p) {
            HubConnect[p] = 1;
            g_PortDriveId[p] = static_cast<uint8_t>(p);
        }
        page_ = GetParam().make(&chooser_);
        page_->resize(1200, 640);
        page_->show();
        QApplication::processEvents();
        SetMessagePump(&TestPump);
    }
    void TearDown() override {
        SetMessagePump(nullptr);
        g_onPump = nullptr;
        page_.reset();
        main_.reset();
        ResetSwitchBlock();
        SidePageBenchTest::TearDown();
    }
    void ClickLoopStart() {
        QTest::mouseClick(Child<QPushButton>(*page_, GetParam().startButton), Qt::LeftButton);
    }
    std::string State(int port) { return GetParam().portState(*page_, port); }

    ScriptedFileChooser chooser_;
    std::unique_ptr<CMainPage> main_;
    std::unique_ptr<QWidget> page_;
};

TEST_P(SideLoopStartTest, ProductionStartPumpedDuringTheLoopIsRefused) {
    int pumps = 0;
    bool clicked = false;
    g_onPump = [&] {
        // Between the first and the second port: no drive is being read at this moment.
        if (++pumps != 2) return;
        clicked = true;
        messages_.Clear();
        QTest::mouseClick(main_->findChild<QPushButton*>("buttonStart"), Qt::LeftButton);
    };
    ClickLoopStart();
    ASSERT_TRUE(clicked) << "the loop never pumped between two ports";
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ(kDeviceBusyText, messages_.Entries()[0].text);
    EXPECT_EQ(0, g_MpRunActive.load());
    EXPECT_FALSE(main_->IsPageTimerRunning(kTimerElapsed));
    EXPECT_FALSE(AnyDriveRunHeld());
    // The loop read every drive.
    for (int p = 1; p <= 3; ++p) EXPECT_NE("Thread is running", State(p)) << p;
    EXPECT_FALSE(AnyDriveActionHeld()) << "the loop let its hold go";

    // Once the loop has ended, Start goes on to its next check.
    g_onPump = nullptr;
    messages_.Clear();
    QTest::mouseClick(main_->findChild<QPushButton*>("buttonStart"), Qt::LeftButton);
    ASSERT_TRUE(mptest::PumpUntilStartEnded(main_.get()));
    ASSERT_FALSE(messages_.Entries().empty());
    EXPECT_EQ("Build FW Bin Fail", messages_.Entries().back().text);
}

TEST_P(SideLoopStartTest, APortARunHoldsIsNotRead) {
    DriveRunHold run;
    ASSERT_TRUE(run.TryHold({2}, "the TCP run"));
    ClickLoopStart();
    EXPECT_EQ("Thread is running", State(2));
    EXPECT_NE("Thread is running", State(1));
    EXPECT_NE("Thread is running", State(3));
    EXPECT_NE("", State(3));
}

INSTANTIATE_TEST_SUITE_P(Loops, SideLoopStartTest, ::testing::ValuesIn(kLoops),
                         [](const ::testing::TestParamInfo<SideLoop>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

}  // namespace
