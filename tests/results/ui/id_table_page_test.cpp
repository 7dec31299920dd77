// The ID Table tab of the real frame over the simulated 16-drive bench: scan, switch to the
// tab, read the ID table and SMART, save the binary and the two text files.
#include "results/ui/id_table_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <filesystem>

#include "app/page_globals.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/ui/main_frame_dlg.h"
#include "app/ui/main_page.h"
#include "app/ui/main_tab_ctrl.h"
#include "controls/file_chooser.h"
#include "platform/file_io.h"
#include "results/golden_file.h"
#include "results/ui/scanned_frame.h"
#include "support/bench_fixture.h"
#include "support/ui/find_widget.h"
#include "support/ui/pump.h"
#include "support/ui/screenshots.h"

namespace {

using mptest::Child;

class IdTablePageTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        ResetSwitchBlock();
        g_MpRunActive = 0;
        CopySampleStation();
        std::string bench = SampleBench("bench16.ini");
        // Drive 1 (port 1) reports four attributes, raw values wider than 32 bits; drive 2
        // (port 2) refuses both reads.
        AddDriveKey(&bench, 1,
                    "SMART=1:100:100:0 5:100:99:BEEF00000007 9:98:97:ABCD12345678 "
                    "194:45:30:0000002D");
        AddDriveKey(&bench, 2, "REJECT=3F 3E");
        ASSERT_FALSE(HasFailure());
        LoadBench(bench);
        ASSERT_NO_FATAL_FAILURE(mptest::OpenScannedFrame(&frame_, 1100, 760));
        // The operator's click on the "ID Table" tab.
        ASSERT_EQ("ID Table", frame_->Tabs()->tabText(2).toStdString());
        QTabBar* bar = frame_->Tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
        page_ = qobject_cast<CIdTablePage*>(frame_->Tabs()->PageAt(2));
        ASSERT_NE(nullptr, page_);
        page_->SetFileChooser(&chooser_);
        list_ = Child<QTableWidget>(*page_, "listIdTable");
        combo_ = Child<QComboBox>(*page_, "comboPort");
    }
    void TearDown() override {
        page_ = nullptr;
        if (frame_) frame_->WaitVolumeCheck();
        frame_.reset();
        ResetSwitchBlock();
        BenchTest::TearDown();
    }
    // Presses a button of the page and waits until its action has ended.
    void Press(const char* button) {
        QTest::mouseClick(Child<QPushButton>(*page_, button), Qt::LeftButton);
        ASSERT_TRUE(mptest::PumpUntil([this] { return !page_->Busy(); }, 20000))
            << button << " never ended";
    }
    QStringList Row(int row) const {
        QStringList cells;
        for (int c = 0; c < list_->columnCount(); ++c)
            cells << (list_->item(row, c) ? list_->item(row, c)->text() : QString());
        return cells;
    }
    QStringList Headers() const {
        QStringList h;
        for (int c = 0; c < list_->columnCount(); ++c) h << list_->horizontalHeaderItem(c)->text();
        return h;
    }
    QString Heading() { return Child<QLabel>(*page_, "staticHeading")->text(); }
    std::vector<std::string> Texts() {
        std::vector<std::string> t;
        for (const auto& m : messages_.Entries()) t.push_back(m.caption + ": " + m.text);
        return t;
    }

    std::unique_ptr<CMainFrameDlg> frame_;
    CIdTablePage* page_ = nullptr;
    QTableWidget* list_ = nullptr;
    QComboBox* combo_ = nullptr;
    ScriptedFileChooser chooser_;
};

TEST_F(IdTablePageTest, ReadsShowsAndSavesTheTables) {
    ASSERT_GT(combo_->count(), 2);
    EXPECT_EQ("Port 1", combo_->itemText(0).toStdString());
    EXPECT_EQ(0, combo_->currentIndex());
    EXPECT_EQ((QStringList{"Item", "Description"}), Headers());
    EXPECT_EQ(0, list_->rowCount());  // nothing is read before a button is pressed

    Press("buttonReadIdTable");
    EXPECT_TRUE(messages_.Entries().empty()) << Texts()[0];
    EXPECT_EQ((QStringList{"Word 0: General configuration", "0x0000"}), Row(0));
    EXPECT_EQ(400, list_->columnWidth(0));
    EXPECT_EQ("ID Table", Heading().toStdString());
    mptest::SaveScreenshot(*frame_, "id_table_page_id_table");

    Press("buttonReadSmart");
    EXPECT_EQ("SMART Data", Heading().toStdString());
    EXPECT_EQ((QStringList{"ID", "Current", "Worst", "Data"}), Headers());
    ASSERT_EQ(4, list_->rowCount());
    EXPECT_EQ((QStringList{"01", "0x64 (100)", "0x64 (100)", "0x00000000 (0)"}), Row(0));
    EXPECT_EQ((QStringList{"05", "0x64 (100)", "0x63 (99)", "0x00000007 (7)"}), Row(1));
    EXPECT_EQ((QStringList{"09", "0x62 (98)", "0x61 (97)", "0x12345678 (305419896)"}), Row(2));
    EXPECT_EQ((QStringList{"C2", "0x2D (45)", "0x1E (30)", "0x0000002D (45)"}), Row(3));
    EXPECT_GE(list_->columnWidth(3), 175);  // the last column takes the rest of the width
    mptest::SaveScreenshot(*frame_, "id_table_page_smart");

    // Back to the ID table: two columns again, the heading stays.
    Press("buttonReadIdTable");
    EXPECT_EQ((QStringList{"Item", "Description"}), Headers());
    EXPECT_EQ("SMART Data", Heading().toStdString());

    // The binary always goes into the QC folder, named up to the first ".".
    chooser_.Choose(Home() + "/elsewhere/a.b.c");
    Press("buttonSaveIdBinary");
    ASSERT_EQ(1u, chooser_.Requests().size());
    const FileChooserRequest bin = chooser_.Requests()[0].request;
    EXPECT_EQ("bin Files (*.bin)|*.bin|All Files(*.*)|*.*||", bin.filter);
    EXPECT_EQ(Home() + "/QC", bin.folder);
    EXPECT_EQ("", bin.defaultName);
    EXPECT_TRUE(bin.askCreate);
    std::vector<uint8_t> table;
    ASSERT_EQ(mp::ReadResult::kOk, mp::ReadFileBytes(Home() + "/QC/a.bin", &table, 4096));
    EXPECT_EQ(512u, table.size());
    EXPECT_EQ(0xA5, table[510]);
    EXPECT_FALSE(mp::FileExists(Home() + "/elsewhere/a.bin"));

    ASSERT_TRUE(mp::MakeFolders(Home() + "/out"));
    chooser_.Choose(Home() + "/out/report.TXT");
    Press("buttonSaveIdText");
    EXPECT_EQ("IDTable_", chooser_.Requests()[1].request.defaultName);
    EXPECT_EQ("TXT Files (*.txt)|*.txt|All Files(*.*)|*.*||",
              chooser_.Requests()[1].request.filter);
    const std::string idText = Read("out/report.TXT");
    ASSERT_FALSE(idText.empty());
    EXPECT_EQ(idText, mptest::ResultsGolden("id_table_port1.txt", idText));

    // (A second "report" beside report.TXT would be that file: names ignore letter case.)
    ASSERT_TRUE(mp::MakeFolders(Home() + "/smart"));
    chooser_.Choose(Home() + "/smart/report");
    Press("buttonSaveSmartText");
    EXPECT_EQ("Smart_", chooser_.Requests()[2].request.defaultName);
    const std::string smartText = Read("smart/report.txt");
    ASSERT_FALSE(smartText.empty());
    EXPECT_EQ(smartText, mptest::ResultsGolden("smart_port1.txt", smartText));
    EXPECT_EQ(4, list_->rowCount());
    EXPECT_TRUE(messages_.Entries().empty()) << Texts()[0];

    // Esc and Enter leave the page where it is.
    QTest::keyClick(page_, Qt::Key_Escape);
    QTest::keyClick(page_, Qt::Key_Return);
    EXPECT_TRUE(page_->isVisible());
    EXPECT_EQ(2, frame_->Tabs()->currentIndex());
    EXPECT_TRUE(frame_->isVisible());
    for (auto* button : page_->findChildren<QPushButton*>())
        EXPECT_LE(button->sizeHint().width(), button->width()) << button->text().toStdString();
}

TEST_F(IdTablePageTest, FailuresLeaveTheListAndSaveNothing) {
    Press("buttonReadSmart");
    ASSERT_EQ(4, list_->rowCount());
    combo_->setCurrentIndex(1);  // port 2 refuses the reads
    ASSERT_EQ(2, combo_->currentData().toInt());
    const std::string kApp = mp::kApplicationName;
    struct Case {
        const char* button;
        const char* message;
    } cases[] = {{"buttonReadIdTable", "Read IDTable information fail"},
                 {"buttonReadSmart", "Read SMART information fail"},
                 {"buttonSaveIdBinary", "Read IDTable information fail"},
                 {"buttonSaveIdText", "Read IDTable information fail"},
                 {"buttonSaveSmartText", "Read SMART information fail"}};
    for (const Case& c : cases) {
        messages_.Clear();
        Press(c.button);
        EXPECT_EQ((std::vector<std::string>{kApp + ": " + c.message}), Texts()) << c.button;
        EXPECT_EQ(4, list_->rowCount()) << c.button;
        EXPECT_EQ("01", Row(0)[0].toStdString()) << c.button;
    }
    EXPECT_TRUE(chooser_.Requests().empty());  // no save was offered

    // No port chosen: nothing is opened.
    combo_->setCurrentIndex(-1);
    messages_.Clear();
    Press("buttonReadIdTable");
    EXPECT_EQ((std::vector<std::string>{kApp + ": Open device handle fail"}), Texts());

    // During a run nothing reaches the drive.
    combo_->setCurrentIndex(0);
    Drive(1)->ClearCommands();
    g_MpRunActive = 1;
    messages_.Clear();
    Press("buttonReadSmart");
    g_MpRunActive = 0;
    EXPECT_EQ((std::vector<std::string>{": Thread is running"}), Texts());
    EXPECT_TRUE(Drive(1)->Commands().empty());

    // A QC folder that cannot be made, a chosen name without a name part, and a text file
    // that cannot be created.
    messages_.Clear();
    std::filesystem::remove_all(Home() + "/QC");  // made at start-up with the log folders
    Put("QC", "a file in the way");
    Press("buttonSaveIdBinary");
    ASSERT_TRUE(mp::RemoveFile(Home() + "/QC"));
    chooser_.Choose(Home() + "/QC/.bin");
    Press("buttonSaveIdBinary");
    chooser_.Choose(Home() + "/missing/folder/report");
    Press("buttonSaveIdText");
    EXPECT_EQ((std::vector<std::string>{
                  "ERROR: Can't create folder, please help to create it manually.\r\nPath = " +
                      Home() + "/QC",
                  "ERROR: Can't save IDTable to Path = " + Home() + "/QC/",
                  "ERROR: Can't save file to Path = " + Home() + "/missing/folder/report.txt"}),
              Texts());
}

}  // namespace
