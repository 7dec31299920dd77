// The Self Test Result tab of the real frame over the simulated 16-drive bench: the tab switch
// shows the first port's result, the show's checks and messages, the rows, grid, verdict
// colours and sort, the retry view and the two saves.
#include "results/ui/self_test_result_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>

#include "app/page_globals.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/ui/main_frame_dlg.h"
#include "app/ui/main_page.h"
#include "app/ui/main_tab_ctrl.h"
#include "platform/file_io.h"
#include "results/ui/scanned_frame.h"
#include "support/bench_fixture.h"
#include "support/ui/find_widget.h"
#include "support/ui/pump.h"
#include "support/ui/screenshots.h"

namespace {

using mptest::Child;

constexpr int kTab = 3;

class SelfTestResultPageTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        ResetSwitchBlock();
        g_MpRunActive = 0;
        CopySampleStation();
        std::string bench = SampleBench("bench16.ini");
        // Port 1: passed with 3 ECC and 1 program fail; port 2: ISP without a result; port 3:
        // a failed test that ran with retry; port 4: retry, but firmware without the retry
        // command; port 5: ROM code; port 6: sectors per page unequal to planes x page size;
        // port 7: produced (its ISP runs), two planes of 16 KiB pages.
        AddDriveKey(&bench, 1,
                    "STAGE=ISP2\nRDT=PASS\nRDTSTART=32\n"
                    "RDTECC=16/1/0/45/0/0 64/2/0/40/1/2/0/5/3 64/3/6/21/1/2/1/2\n"
                    "RDTPROGRAM=80/4/1/0/7/3/0/4/0/2/255/600\nRDTSETTINGS=441:85");
        AddDriveKey(&bench, 2, "STAGE=ISP2\nRDT=NORESULT");
        AddDriveKey(&bench, 3,
                    "STAGE=ISP2\nRDT=FAIL\nRDTFLAGS=04\nRDTSETTINGS=441:255 483:32\n"
                    "RDTERASE=100/9/2/0/0/0\nRDTRETRY=2/1/0:300:5=2");
        AddDriveKey(&bench, 4, "STAGE=ISP2\nRDT=PASS\nRDTSETTINGS=483:32\nRDTRETRY=ECHO");
        AddDriveKey(&bench, 6, "STAGE=ISP2\nRDT=PASS\nRDTPAGEMISMATCH=1");
        AddDriveKey(&bench, 7, "STAGE=ISP");
        ASSERT_FALSE(HasFailure());
        LoadBench(bench);
        ASSERT_NO_FATAL_FAILURE(mptest::OpenScannedFrame(&frame_, 1250, 800));
        ASSERT_EQ("Self Test Result", frame_->Tabs()->tabText(kTab).toStdString());
        page_ = qobject_cast<CSelfTestResultPage*>(frame_->Tabs()->PageAt(kTab));
        ASSERT_NE(nullptr, page_);
        list_ = Child<QTableWidget>(*page_, "listBadBlock");
        combo_ = Child<QComboBox>(*page_, "comboPort");
    }
    void TearDown() override {
        g_MpRunActive = 0;
        page_ = nullptr;
        if (frame_) frame_->WaitVolumeCheck();
        frame_.reset();
        ResetSwitchBlock();
        BenchTest::TearDown();
    }
    void Wait() {
        ASSERT_TRUE(mptest::PumpUntil([this] { return !page_->Busy(); }, 20000))
            << "the page's action never ended";
    }
    // The operator's click on the tab.
    void SwitchToTab() {
        QTabBar* bar = frame_->Tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(kTab).center());
        Wait();
    }
    void Press(const char* button) {
        QTest::mouseClick(Child<QPushButton>(*page_, button), Qt::LeftButton);
        Wait();
    }
    void Choose(int port) {
        combo_->setCurrentIndex(combo_->findData(port));
        ASSERT_EQ(port, combo_->currentData().toInt());
    }
    QStringList Row(int row) const {
        QStringList cells;
        for (int c = 0; c < list_->columnCount(); ++c)
            cells << (list_->item(row, c) ? list_->item(row, c)->text() : QString());
        return cells;
    }
    QStringList Column(int column) const {
        QStringList cells;
        for (int r = 0; r < list_->rowCount(); ++r) cells << list_->item(r, column)->text();
        return cells;
    }
    QString Text(const char* name) const {
        if (auto* edit = page_->findChild<QLineEdit*>(name)) return edit->text();
        return Child<QLabel>(*page_, name)->text();
    }
    int GridSum() const {
        int sum = 0;
        for (int ch = 0; ch < 4; ++ch)
            for (int ce = 0; ce < 8; ++ce)
                sum += Text(("editGrid" + std::to_string(ch) + std::to_string(ce)).c_str()).toInt();
        return sum;
    }
    QColor ResultColour() const {
        auto* label = Child<QLabel>(*page_, "staticRdtResult");
        label->ensurePolished();
        return label->palette().color(QPalette::WindowText);
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& m : messages_.Entries()) t.push_back(m.caption + "|" + m.text);
        return t;
    }

    std::unique_ptr<CMainFrameDlg> frame_;
    CSelfTestResultPage* page_ = nullptr;
    QTableWidget* list_ = nullptr;
    QComboBox* combo_ = nullptr;
};

TEST_F(SelfTestResultPageTest, TabSwitchShowsTheFirstPortsResult) {
    EXPECT_EQ(0, combo_->count());  // filled by the tab switch
    SwitchToTab();
    EXPECT_TRUE(messages_.Entries().empty()) << Texts()[0];
    EXPECT_EQ("Port 1 ( D: )", combo_->currentText().toStdString());
    EXPECT_EQ(12, list_->columnCount());
    ASSERT_EQ(4, list_->rowCount());
    EXPECT_EQ((QStringList{"ECC Fail 1", "SLC", "0x010 / 16", "0x001 / 1", "ECC Fail", "45", "0",
                           "0", "0", "0", "0", "1"}),
              Row(0));
    EXPECT_EQ((QStringList{"ECC Fail 2", "TLC", "0x040 / 64", "0x002 / 2", "ECC Fail", "40", "2",
                           "1", "3", "0", "0", "N/A"}),
              Row(1));
    EXPECT_EQ("SLC", Row(2)[1].toStdString());  // 21 bits, between the thresholds
    EXPECT_EQ("Early Read Disturb", Row(2)[4].toStdString());
    EXPECT_EQ((QStringList{"Program Fail 1", "TLC", "0x050 / 80", "0x004 / 4", "Program Fail", "0",
                           "3", "7", "0", "0", "60", "4"}),
              Row(3));
    EXPECT_EQ(120, list_->columnWidth(0));
    EXPECT_EQ(4, GridSum());
    EXPECT_EQ("2", Text("editGrid21").toStdString());
    EXPECT_EQ("1", Text("editGrid37").toStdString());
    EXPECT_EQ("RDT PASS !", Text("staticRdtResult").toStdString());
    EXPECT_FALSE(page_->FailMark());
    EXPECT_EQ(QColor(0, 0, 200), ResultColour());
    EXPECT_EQ("3612 Secs", Text("editRunTime").toStdString());
    EXPECT_EQ("3", Text("editEccFailCount").toStdString());
    EXPECT_EQ("61'C", Text("editHighestTemperature").toStdString());
    EXPECT_EQ("0x020 / 32", Text("editStartBlock").toStdString());
    EXPECT_EQ("TLC Start Block :", Text("staticStartBlock").toStdString());
    EXPECT_EQ("Temperature TH : 85'C", Text("staticTemperatureTh").toStdString());
    EXPECT_EQ("Erase Fail TH : 11 counts", Text("staticEraseFailTh").toStdString());
    EXPECT_EQ(0u, Child<QPlainTextEdit>(*page_, "editRdtSettings")
                      ->toPlainText()
                      .toStdString()
                      .find("TLC Loop Count : 0"));
    // Retry was off: its controls stay hidden.
    EXPECT_FALSE(Child<QPushButton>(*page_, "buttonShowRetryInfo")->isVisible());
    EXPECT_FALSE(Child<QRadioButton>(*page_, "radioSaveRdtRetry")->isVisible());
    mptest::SaveScreenshot(*frame_, "self_test_result_pass");

    // Sorting by Block keeps the kinds apart, numbering afresh; Lun reads N/A, modes digits.
    QHeaderView* header = list_->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(2) + 10, header->height() / 2));
    EXPECT_EQ((QStringList{"0x010 / 16", "0x040 / 64", "0x040 / 64", "0x050 / 80"}), Column(2));
    EXPECT_EQ((QStringList{"0x001 / 1", "0x002 / 2", "0x003 / 3", "0x004 / 4"}), Column(3));
    EXPECT_EQ((QStringList{"N/A", "N/A", "N/A", "N/A"}), Column(8));
    EXPECT_EQ((QStringList{"1", "13", "2", "3"}), Column(11));
    page_->OnColumnclickBadBlockList(5);  // Error Bits
    EXPECT_EQ((QStringList{"21", "40", "45", "0"}), Column(5));
    EXPECT_EQ((QStringList{"ECC Fail 1", "ECC Fail 2", "ECC Fail 3", "Program Fail 1"}), Column(0));
    page_->OnColumnclickBadBlockList(0);  // "Item" sorts nothing
    EXPECT_EQ((QStringList{"21", "40", "45", "0"}), Column(5));
}

TEST_F(SelfTestResultPageTest, ShowChecksAndMessages) {
    SwitchToTab();
    // No result: red text, no box, bare thresholds.
    Choose(2);
    Press("buttonShowRdtResult");
    EXPECT_TRUE(messages_.Entries().empty()) << Texts()[0];
    EXPECT_EQ("RDT Info is not exist !", Text("staticRdtResult").toStdString());
    EXPECT_TRUE(page_->FailMark());
    EXPECT_EQ(QColor(200, 0, 0), ResultColour());
    EXPECT_EQ("Temperature TH : ", Text("staticTemperatureTh").toStdString());
    EXPECT_EQ(0, list_->rowCount());
    // A produced drive of two planes passes the page check the same way.
    Choose(7);
    Press("buttonShowRdtResult");
    EXPECT_TRUE(messages_.Entries().empty()) << Texts()[0];
    EXPECT_EQ("RDT Info is not exist !", Text("staticRdtResult").toStdString());

    const struct {
        int port;
        const char* message;
    } cases[] = {
        {5, "|It's not ISP mode !!"},
        {6, "|Sector per page count fail !!"},
    };
    for (const auto& c : cases) {
        messages_.Clear();
        Choose(c.port);
        Press("buttonShowRdtResult");
        EXPECT_EQ((std::vector<std::string>{c.message}), Texts()) << c.port;
        EXPECT_EQ("", Text("staticRdtResult").toStdString());
        EXPECT_EQ("", Text("editRunTime").toStdString());
    }

    // A failed test with retry: the retry controls appear; temperature without a threshold is
    // a warning, still red.
    messages_.Clear();
    Choose(3);
    Press("buttonShowRdtResult");
    EXPECT_EQ("RDT Warning:  Temperature over Threshold", Text("staticRdtResult").toStdString());
    EXPECT_EQ(QColor(200, 0, 0), ResultColour());
    EXPECT_EQ("NA", Row(0)[3].toStdString());
    EXPECT_TRUE(Child<QPushButton>(*page_, "buttonShowRetryInfo")->isVisible());
    EXPECT_TRUE(Child<QRadioButton>(*page_, "radioSaveRdtResult")->isChecked());
    mptest::SaveScreenshot(*frame_, "self_test_result_fail");

    // During a run the button says so and nothing is read; the tab switch is silent.
    messages_.Clear();
    g_MpRunActive = 1;
    Press("buttonShowRdtResult");
    EXPECT_EQ((std::vector<std::string>{"|Thread is running"}), Texts());
    messages_.Clear();
    page_->OnSelchangeComboPort();
    Wait();
    EXPECT_TRUE(messages_.Entries().empty());
}

TEST_F(SelfTestResultPageTest, RetryViewAndBackToTheRdtLayout) {
    SwitchToTab();
    Choose(3);
    Press("buttonShowRdtResult");
    Press("buttonShowRetryInfo");
    EXPECT_TRUE(messages_.Entries().empty()) << Texts()[0];
    EXPECT_TRUE(page_->RetryLayout());
    ASSERT_EQ(6, list_->columnCount());
    EXPECT_EQ("Total Retry Count", list_->horizontalHeaderItem(0)->text().toStdString());
    // Four channels, two CEs, two planes: 16 count rows and the one graded block.
    EXPECT_EQ(17, list_->rowCount());
    const QStringList counts = Column(0);
    EXPECT_TRUE(counts.contains("CH2/CE1/Plane0 = 300(0x012C)"));
    const int at = static_cast<int>(counts.indexOf("CH2/CE1/Plane0 = 300(0x012C)"));
    EXPECT_EQ((QStringList{"", "0x005 / 5", "2", "1", "0", "2"}), Row(at + 1));
    // A header click on the retry layout sorts nothing.
    page_->OnColumnclickBadBlockList(1);
    EXPECT_EQ(counts, Column(0));
    mptest::SaveScreenshot(*frame_, "self_test_result_retry");

    // Save the retry list.
    QTest::mouseClick(Child<QRadioButton>(*page_, "radioSaveRdtRetry"), Qt::LeftButton);
    EXPECT_FALSE(Child<QRadioButton>(*page_, "radioSaveRdtResult")->isChecked());
    Press("buttonSaveFile");
    EXPECT_EQ("MPStation|Save RDT Retry Information File completely!!\n", Texts().back());
    EXPECT_TRUE(mp::FileExists(Home() + "/RDT File/BLANK0003_RDTRetryInformation.txt"));

    // Show RDT Result brings the twelve columns back.
    Press("buttonShowRdtResult");
    EXPECT_FALSE(page_->RetryLayout());
    EXPECT_EQ(12, list_->columnCount());
    EXPECT_EQ("Item", list_->horizontalHeaderItem(0)->text().toStdString());

    // Firmware without the retry command: its message, then the RDT result again.
    messages_.Clear();
    Choose(4);
    Press("buttonShowRdtResult");
    Press("buttonShowRetryInfo");
    Wait();
    ASSERT_EQ(1u, messages_.Entries().size()) << Texts().back();
    EXPECT_EQ("Fail", messages_.Entries()[0].caption);
    EXPECT_EQ(12, list_->columnCount());
    EXPECT_EQ("RDT PASS !", Text("staticRdtResult").toStdString());

    // A save after a failed open writes nothing.
    messages_.Clear();
    const std::string list = Home() + "/RDT File/BLANK0007_RDTRetryInformation.txt";
    g_PortDriveId[7] = 0x7F;  // no such drive
    Choose(7);
    page_->OnRadioSaveRdtRetry();
    Press("buttonSaveFile");
    EXPECT_EQ((std::vector<std::string>{"|Open Drive Fail !!"}), Texts());
    EXPECT_FALSE(mp::FileExists(list));

    // An empty selector names no drive for either save.
    combo_->clear();
    for (const char* radio : {"radioSaveRdtRetry", "radioSaveRdtResult"}) {
        messages_.Clear();
        QTest::mouseClick(Child<QRadioButton>(*page_, radio), Qt::LeftButton);
        Press("buttonSaveFile");
        EXPECT_EQ((std::vector<std::string>{"|NO Drive on Port!!"}), Texts()) << radio;
    }
}

TEST_F(SelfTestResultPageTest, SaveRdtResultWritesEveryListedPortUpToTheFirstFailure) {
    SwitchToTab();
    messages_.Clear();
    Press("buttonSaveFile");
    // Ports 1, 3 and 4 saved, port 2 without a result goes on, port 5 (ROM) ends the save.
    EXPECT_EQ((std::vector<std::string>{"|Port-2: No RDT Info so it will not save file!! ",
                                        "|Port-5: It's not ISP mode !! "}),
              Texts());
    for (const char* serial : {"BLANK0001", "BLANK0003", "BLANK0004"}) {
        const std::string base = Home() + "/RDT File/" + serial;
        EXPECT_TRUE(mp::FileExists(base + ".txt")) << serial;
        EXPECT_TRUE(mp::FileExists(base + "_RDT.bin")) << serial;
        EXPECT_TRUE(mp::FileExists(base + "_RDT_EraseCount.bin")) << serial;
    }
    EXPECT_FALSE(mp::FileExists(Home() + "/RDT File/BLANK0002.txt"));
    EXPECT_FALSE(mp::FileExists(Home() + "/RDT File/BLANK0006.txt"));
}

}  // namespace
