// The Flash Diagnosis page built on the simulated bench: every grid view and the by-cause
// list, the ".Bad" and erase-count saves through the chooser, the flash look-up, the failure
// messages, and the restore of a ".Bad" file with its question.
#include "results/ui/flash_diagnosis_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <memory>

#include "config/flash_database.h"
#include "controls/ui_bridge_qt.h"
#include "device/switch_block.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "results/bad_restore.h"
#include "results/port_bench.h"
#include "results/ui/page_press.h"
#include "support/ui/find_widget.h"
#include "support/ui/screenshots.h"
#include "support/ui/text_fit.h"

namespace {

using mptest::Child;

// Drive 1: 16 x 2 with bitmap bytes in both halves and a record (one entry on CE 8, one on
// channel 8); drive 2: first = end and an empty record; drive 3: the page reads refused;
// drive 4: erase counts; drive 5: no info block.
const char kBench[] =
    "[DRIVE1]\nSTAGE=ISP2\nPAGEKB=8\nPLANES=2\nINFOBLOCK=21\nDIAGPARA=10/15/20\n"
    "FLASHID=98 3C 98 B3 76 F2\n"
    "BADBITMAP=0:23 3FFF:11 8000:0101\n"
    "MARKBAD=5/1/0/0/0/0/0/0/0 6/1/1/0/0/0/0/0/0 7/1/2/0/7/7/0/0/0 8/1/3/0/8/0/0/0/0 "
    "9/1/0/0/0/8/0/0/0 10/1/3/0/3/1/0/0/0\n"
    "[DRIVE2]\nSTAGE=ISP2\nINFOBLOCK=21\nDIAGPARA=7/7/9\nMARKBADCOUNT=0\n"
    "FLASHID=2C C3 08 32 E6 00\n"
    "[DRIVE3]\nSTAGE=ISP2\nINFOBLOCK=21\nDIAGPARA=1/5/5\nDIAGFAILAFTER=33:0\n"
    "[DRIVE4]\nSTAGE=ISP2\nFIRWAI=123456789012/2012/3/0\nSPLIT=0\nERASEPARAM=100/103/4/9\n"
    "ERASETABLE=64:05FE07\nERASETRAILER=1000/0/0\n"
    "[DRIVE5]\nSTAGE=ISP2\nINFOBLOCK=0\nCHANGE1=FLASHINFO 9 00\n";

// Shows the page over the five drives of kBench, with file names coming from a scripted chooser
// and messages landing in a recorded list, so no test has to answer a real dialog unless it
// installs one itself.
class FlashDiagnosisPageTest : public mptest::PortBenchTest {
protected:
    void SetUp() override {
        PortBenchTest::SetUp();
        UseControllerId(0x977);
        LoadBench(kBench);
        // Ports 1 to 5 carry drives 1 to 5, so the port number given to Press is also the number
        // of the [DRIVEn] section it acts on.
        UseDrivePorts(5);
        page_ = std::make_unique<CFlashDiagnosisPage>();
        page_->SetFileChooser(&chooser_);
        page_->resize(1250, 720);
        page_->show();
    }
    void TearDown() override {
        // The page goes first, while the bench still stands. Leaving it to the destructor would
        // also be too late for the chooser: chooser_ is declared after page_ and is therefore
        // destroyed before it, yet the page was given its address.
        page_.reset();
        PortBenchTest::TearDown();
    }
    // A fatal assertion inside the helper leaves only the helper, not the test. That is why
    // callers wrap this in ASSERT_NO_FATAL_FAILURE when the following checks depend on the press.
    void Press(const char* button, int port) { mptest::PressOnPort(*page_, button, port); }
    // The grid's edits are found by object name: CE 7, channel 6 is "editCe7Ch6". The texts are
    // counts padded to three digits, so a zero reads "000".
    QString Cell(int ce, int ch) const {
        return Child<QLineEdit>(*page_, QStringLiteral("editCe%1Ch%2").arg(ce).arg(ch).toLatin1())
            ->text();
    }
    QString Total() const { return Child<QLineEdit>(*page_, "editTotal")->text(); }
    // Column 0 of the list holds the CE label, so channel ch sits in column ch + 1; CE 7, channel
    // 7 is row 7, column 8. A missing item gives an empty string, which differs from a cell with
    // four zero counts.
    QString Cause(int ce, int ch) const {
        auto* item = Child<QTableWidget>(*page_, "listByCause")->item(ce, ch + 1);
        return item ? item->text() : QString();
    }

    std::unique_ptr<CFlashDiagnosisPage> page_;
    ScriptedFileChooser chooser_;
};

// Drive 1 on the test board with ISP blocks 30h and 31h, a 16 x 2 bitmap of FFh at its start;
// the MP ISP image of the firmware folder and a saved 100-byte table marking three blocks.
class RestoreBadFromBinPageTest : public FlashDiagnosisPageTest {
protected:
    void SetUp() override {
        FlashDiagnosisPageTest::SetUp();
        // Replaces the bench the base class has just loaded; the page built there stays and now
        // works against this board drive.
        LoadBench(
            "[DRIVE1]\nATTACH=BOARD\nPORT=1\nSTAGE=ISP2\nPAGEKB=8\nPLANES=2\nINFOBLOCK=21\n"
            "DIAGPARA=10/15/20\nBADBITMAP=0:FF\nRESTOREISP=30/31\n");
        std::string image(32 + 1000, '\x5A');
        // The length is passed explicitly because the literal contains zero bytes; without it the
        // string would end after the second byte.
        image.replace(0, 10, std::string("\xF1\x27\0\0\0\0\0\0\x20\0", 10));
        Put(kMpIspImagePath, image);
        table_.assign(100, '\0');
        // One bit here and two in byte 5 make the three marks. The bytes stay in table_ so that
        // the test can work out the expected total from the same data it had restored.
        table_[0] = 0x01;
        table_[5] = 0x03;
        Put("saved/Drive1.Bad", table_);
    }
    std::string table_;
};

TEST_F(RestoreBadFromBinPageTest, RestoresThroughTheButtonAndTheViewShowsIt) {
    mptest::ExpectTextsFit(*page_);
    ASSERT_NO_FATAL_FAILURE(Press("buttonOriginalDiagnosis", 1));
    // Kept to prove later that the restored total differs from the one the drive started with; if
    // they were equal, the final comparison would show nothing.
    const QString before = Total();

    // The bar moves on the UI thread while the page's controls are disabled.
    auto* bar = Child<QProgressBar>(*page_, "progressRestore");
    std::vector<int> values;
    bool enabledWhileMoving = false, offUiThread = false;
    // Connected without a context object, so the lambda runs in whichever thread emits the signal.
    // That is what makes the thread check inside it meaningful.
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) {
        values.push_back(v);
        // Only values strictly between 0 and 100 count as moving, so the page may be enabled again
        // at the final 100 and at the reset to 0.
        if (v > 0 && v < 100 && page_->isEnabled()) enabledWhileMoving = true;
        if (QThread::currentThread() != qApp->thread()) offUiThread = true;
    });
    messages_.Clear();
    messages_.SetAnswer(mp::IDYES);
    chooser_.Choose(mp::ProgramFolder() + "/saved/Drive1");  // ".Bad" is appended
    const uint64_t t0 = clock_.TickMs();
    ASSERT_NO_FATAL_FAILURE(Press("buttonRestoreBadFromBin", 1));
    EXPECT_EQ(clock_.TickMs() - t0, 8000u);  // 2, 3 and 3 s on the platform clock
    ASSERT_EQ(messages_.Entries().size(), 2u) << ::testing::PrintToString(Texts());
    const auto question = messages_.Entries()[0];
    // MB_DEFBUTTON2 puts the default on No, so a stray Enter does not start the restore.
    EXPECT_EQ(question.style, mp::MB_YESNO | mp::MB_ICONQUESTION | mp::MB_DEFBUTTON2);
    EXPECT_EQ(question.caption, mp::kApplicationName);
    // The text shows both the appended extension and the file's real size, before any padding.
    EXPECT_NE(question.text.find("saved/Drive1.Bad (100 bytes)"), std::string::npos);
    EXPECT_EQ(messages_.Entries()[1].text, "Restore Original Bad Success\n");
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    // QProgressBar emits valueChanged only when the value differs from the current one, so
    // repeated settings leave no trace here. The closing 0 is the bar being emptied after the end.
    EXPECT_EQ(values, (std::vector<int>{10, 30, 50, 90, 95, 100, 0}));
    EXPECT_FALSE(enabledWhileMoving);
    EXPECT_FALSE(offUiThread);
    const auto asked = chooser_.Requests();
    ASSERT_EQ(asked.size(), 1u);
    // The chooser is asked in its save form although the file is going to be read; readsFile is
    // what tells the two uses apart.
    EXPECT_EQ(asked[0].kind, ScriptedFileChooser::Kind::kSave);
    EXPECT_EQ(asked[0].request.defaultName, "BadBlockLog");
    EXPECT_EQ(asked[0].request.filter, "Bad Files (*.Bad)|*.Bad|All Files(*.*)|*.*||");
    EXPECT_EQ(asked[0].request.folder, mp::ProgramFolder());
    EXPECT_TRUE(asked[0].request.readsFile);
    EXPECT_TRUE(Drive(1)->Restore().committed);

    // R7's original view now counts the restored table, also after the bench comes back.
    std::vector<uint8_t> padded(table_.begin(), table_.end());
    // The saved table is shorter than the half being counted. resize appends zero bytes, so only
    // the three marks of the saved table can add to the total.
    padded.resize(kBadBlockBinBytes / 2);
    const QString restored =
        QString::number(GridTotal(CountBadBlockBin(padded.data(), padded.size(), 2)));
    ASSERT_NE(restored, before);
    messages_.Clear();
    ASSERT_NO_FATAL_FAILURE(Press("buttonOriginalDiagnosis", 1));
    EXPECT_EQ(Total(), restored) << ::testing::PrintToString(Texts());
    ReloadBench();
    ASSERT_NO_FATAL_FAILURE(Press("buttonOriginalNewDiagnosis", 1));  // zeros: the grid changes
    EXPECT_EQ(Total(), "0");
    ASSERT_NO_FATAL_FAILURE(Press("buttonOriginalDiagnosis", 1));
    EXPECT_EQ(Total(), restored);

    // Cancel at the chooser: nothing is asked or sent.
    Drive(1)->ClearCommands();
    messages_.Clear();
    chooser_.Cancel();
    ASSERT_NO_FATAL_FAILURE(Press("buttonRestoreBadFromBin", 1));
    EXPECT_TRUE(Texts().empty());
    EXPECT_FALSE(Drive(1)->Restore().busyTimer);
}

TEST_F(RestoreBadFromBinPageTest, TheQuestionDefaultsToNoAndNoSendsNothing) {
    // This test lets a real QMessageBox come up, because the default button can only be checked on
    // the box itself.
    ScopedQtUiDispatcher dispatcher;
    QtMessageSink boxes;
    mp::SetMessageSink(&boxes);
    QString text;
    bool defaultNo = false;
    int tries = 0;
    // Press does not return before the question is answered, so the answer has to come from a
    // timer started beforehand. Each tick looks for an active modal message box, and the first one
    // found is recorded and closed.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            // 1000 ticks of 5 ms give up after about 5 seconds.
            if (++tries > 1000) poll.stop();  // bounded: a few seconds
            return;
        }
        poll.stop();
        text = box->text();
        defaultNo = box->defaultButton() == box->button(QMessageBox::No);
        box->resize(box->sizeHint());
        mptest::SaveScreenshot(*box, "restore_bad_question");
        QTest::keyClick(box, Qt::Key_Return);  // the default button
    });
    poll.start(5);
    chooser_.Choose(mp::ProgramFolder() + "/saved/Drive1.Bad");
    Drive(1)->ClearCommands();
    const size_t logBefore = Drive(1)->ControllerLog().size();
    // Deliberately not wrapped in an ASSERT: the sink must be put back on the next line even when
    // the press fails, because boxes is a local that dies with this test.
    Press("buttonRestoreBadFromBin", 1);
    mp::SetMessageSink(&messages_);
    // The text stays empty if the timer never found a box; without this check the test could pass
    // with nothing having been asked.
    ASSERT_FALSE(text.isEmpty()) << "no question came up";
    EXPECT_TRUE(defaultNo);
    EXPECT_TRUE(text.contains("port 1")) << text.toStdString();
    EXPECT_TRUE(text.contains("firmware will be erased")) << text.toStdString();
    // No: not a single command beyond the drive's open reached the controller or the board.
    EXPECT_EQ(Drive(1)->ControllerLog().size(), logBefore);
    EXPECT_FALSE(Drive(1)->Restore().busyTimer);
    // The size is tested before the first byte is read, so a short command block cannot be indexed
    // out of range.
    for (const auto& c : Drive(1)->Commands())
        EXPECT_FALSE(c.cdb.size() >= 2 && (c.cdb[0] == 0xF0 || c.cdb[0] == 0xF1))
            << "board command sent";
}

TEST_F(FlashDiagnosisPageTest, GridViewsAndTheByCauseList) {
    auto* list = Child<QTableWidget>(*page_, "listByCause");
    // One label column and eight channels, A to H.
    ASSERT_EQ(list->columnCount(), 9);
    EXPECT_EQ(list->horizontalHeaderItem(0)->text(), "CH");
    EXPECT_EQ(list->horizontalHeaderItem(8)->text(), "H");
    EXPECT_EQ(list->columnWidth(0), 45);
    EXPECT_EQ(list->columnWidth(1), 110);
    EXPECT_EQ(list->item(7, 0)->text(), "CE 7");

    ASSERT_NO_FATAL_FAILURE(Press("buttonOriginalDiagnosis", 1));
    // Byte 0 of the bitmap is 23h with three bits set, which appear as 2 on channel 0 and 1 on
    // channel 1. The 11h at 3FFFh adds two marks on CE 7, so the total is 3 + 2 = 5.
    EXPECT_EQ(Cell(0, 0), "002");
    EXPECT_EQ(Cell(0, 1), "001");
    EXPECT_EQ(Cell(7, 6), "001");
    EXPECT_EQ(Cell(3, 3), "000");
    EXPECT_EQ(Total(), "5");

    ASSERT_NO_FATAL_FAILURE(Press("buttonOriginalNewDiagnosis", 1));
    // This view counts the other half, from 8000h: two bytes of 01h with one bit each, shown on
    // channels 0 and 2. The five marks of the first half are not added in.
    EXPECT_EQ(Cell(0, 0), "001");
    EXPECT_EQ(Cell(0, 2), "001");
    EXPECT_EQ(Total(), "2");

    // Entries on CE 8 and on channel 8 are skipped.
    ASSERT_NO_FATAL_FAILURE(Press("buttonRunTimeDiagnosis", 1));
    // The fifth and sixth fields of a MARKBAD entry are CE and channel, each valid from 0 to 7.
    // Entries 5 and 6 both fall on 0/0, entry 7 on 7/7 and entry 10 on 3/1, so four of the six
    // count.
    EXPECT_EQ(Cell(0, 0), "002");
    EXPECT_EQ(Cell(7, 7), "001");
    EXPECT_EQ(Cell(3, 1), "001");
    EXPECT_EQ(Total(), "4");

    ASSERT_NO_FATAL_FAILURE(Press("buttonByCauseDiagnosis", 1));
    // The third field of an entry, 0 to 3, picks which of the four counts grows. Entries 5 and 6
    // share a cell but have causes 0 and 1, hence "1 / 1 / 0 / 0".
    EXPECT_EQ(Cause(0, 0), "1 / 1 / 0 / 0");
    EXPECT_EQ(Cause(7, 7), "0 / 0 / 1 / 0");
    EXPECT_EQ(Cause(3, 1), "0 / 0 / 0 / 1");
    EXPECT_EQ(Cause(5, 5), "0 / 0 / 0 / 0");
    EXPECT_TRUE(Texts().empty());
    mptest::SaveScreenshot(*page_, "flash_diagnosis_page");

    // First = end and a record of count 0: zeros everywhere.
    ASSERT_NO_FATAL_FAILURE(Press("buttonOriginalNewDiagnosis", 2));
    EXPECT_EQ(Cell(0, 0), "000");
    EXPECT_EQ(Total(), "0");
    ASSERT_NO_FATAL_FAILURE(Press("buttonRunTimeDiagnosis", 2));
    EXPECT_EQ(Cell(7, 7), "000");
    EXPECT_EQ(Total(), "0");
    ASSERT_NO_FATAL_FAILURE(Press("buttonByCauseDiagnosis", 2));
    EXPECT_EQ(Cause(0, 0), "0 / 0 / 0 / 0");

    // A failed view leaves the grid as it was.
    ASSERT_NO_FATAL_FAILURE(Press("buttonOriginalDiagnosis", 1));
    ASSERT_NO_FATAL_FAILURE(Press("buttonOriginalDiagnosis", 3));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Show Bad Block Info(Orig.) Fail (4)!!"});
    EXPECT_EQ(Total(), "5");
}

TEST_F(FlashDiagnosisPageTest, SavesFollowTheNameRules) {
    const std::string folder = mp::ProgramFolder();
    // Only the page's own extension counts, in either letter case: "bad.bin" becomes
    // "bad.bin.Bad", while "second.BAD" is kept as chosen. The erase-count saves below treat
    // ".txt" the same way.
    chooser_.Choose(folder + "/bad.bin");
    ASSERT_NO_FATAL_FAILURE(Press("buttonSaveBinOriginal", 1));
    std::string bytes;
    ASSERT_EQ(mp::ReadFileText(folder + "/bad.bin.Bad", &bytes, 1 << 20), mp::ReadResult::kOk);
    EXPECT_EQ(bytes.size(), kBadBlockBinBytes);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x23);
    chooser_.Choose(folder + "/second.BAD");
    ASSERT_NO_FATAL_FAILURE(Press("buttonSaveBinOriginalNew", 1));
    ASSERT_EQ(mp::ReadFileText(folder + "/second.BAD", &bytes, 1 << 20), mp::ReadResult::kOk);
    // Offset 1 is marked only in the half at 8000h, so saving the wrong half would fail here.
    EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0x01);
    chooser_.Cancel();
    ASSERT_NO_FATAL_FAILURE(Press("buttonSaveBinOriginal", 1));
    // The cancelled third save leaves no message, though its request is still recorded below.
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"Save Bad Block Info Bin File(Orig.) Success!!",
                                        "Save Bad Block Info Bin File(Orig.+ NEW) Success!!"}));
    const auto asked = chooser_.Requests();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].request.defaultName, "BadBlockLog_1");
    EXPECT_EQ(asked[1].request.defaultName, "BadBlockLog_2");
    EXPECT_EQ(asked[0].request.filter, "Bad Files (*.Bad)|*.Bad|All Files(*.*)|*.*||");

    messages_.Clear();
    chooser_.Choose(folder + "/report.log");
    ASSERT_NO_FATAL_FAILURE(Press("buttonSaveEraseCount", 4));
    ASSERT_EQ(mp::ReadFileText(folder + "/report.log.txt", &bytes, 1 << 20), mp::ReadResult::kOk);
    EXPECT_EQ(bytes.size(), kEraseReportBytes);
    // rfind with position 0 tests for a prefix. The count 1005 matches the 1000 of ERASETRAILER
    // plus 05, the first byte of ERASETABLE.
    EXPECT_EQ(bytes.rfind("       0        1005 \r\n", 0), 0u);
    chooser_.Choose(folder + "/all.TXT");
    ASSERT_NO_FATAL_FAILURE(Press("buttonSaveEraseCountAllBlock", 4));
    ASSERT_EQ(mp::ReadFileText(folder + "/all.TXT", &bytes, 1 << 20), mp::ReadResult::kOk);
    EXPECT_EQ(bytes.rfind("       FBlock / Erase Counts", 0), 0u);
    // The folder does not exist, so the read and the chooser succeed and only the writing of the
    // file fails.
    chooser_.Choose(folder + "/no/such/folder/x.txt");
    ASSERT_NO_FATAL_FAILURE(Press("buttonSaveEraseCount", 4));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Save Total FBlock Erase Count File Success!!",
                                                 "Save Total FBlock Erase Count File Success!!",
                                                 "Save Total FBlock Erase Count File Fail!!"}));
    // Clearing the messages does not clear the chooser's requests: 0 to 2 are the ".Bad" saves
    // above, so the erase-count saves start at 3.
    EXPECT_EQ(chooser_.Requests()[3].request.defaultName, "TotalFBlock_EraseCnt");
    EXPECT_EQ(chooser_.Requests()[4].request.defaultName, "TotalFBlock_EraseCnt_AllBk");
}

TEST_F(FlashDiagnosisPageTest, FailureMessagesOnThePage) {
    // For the same drive without an info block the two bitmap views word the failure differently.
    // A save button reports the text of the view it reads from, and the by-cause list shares the
    // run-time text.
    const struct {
        const char* button;
        int port;
        const char* text;
    } kCases[] = {
        {"buttonOriginalDiagnosis", 5, "Can't find info block!!"},
        {"buttonOriginalNewDiagnosis", 5, "Info block is not exist!!"},
        {"buttonRunTimeDiagnosis", 3, "Show Bad Block Info(Run Time) Fail (5)!!"},
        {"buttonByCauseDiagnosis", 3, "Show Bad Block Info(Run Time) Fail (5)!!"},
        {"buttonSaveBinOriginal", 3, "Show Bad Block Info(Orig.) Fail (4)!!"},
        {"buttonSaveBinOriginalNew", 5, "Info block is not exist!!"},
    };
    for (const auto& c : kCases) {
        LoadBench(kBench);  // the refused reads count per drive
        messages_.Clear();
        ASSERT_NO_FATAL_FAILURE(Press(c.button, c.port));
        EXPECT_EQ(Texts(), std::vector<std::string>{c.text}) << c.button;
    }
    EXPECT_TRUE(chooser_.Requests().empty());  // no chooser after a failed read
}

TEST_F(FlashDiagnosisPageTest, SelectFlashMatchesTheDriveFlashId) {
    ASSERT_TRUE(mp::MakeFolders(mp::ProgramPath("\\FlashDB\\4810")));
    // The first list names the parts up to [END], and each name then has its own ID line. Drive
    // 1's ID equals that of PartOne and PartTwo but not Other; drive 2's ID equals none of them.
    const std::string db =
        "[TY4810-DataBase]\r\nA0=PartOne\r\nA1=PartTwo\r\nA2=Other\r\nA3=[END]\r\n"
        "PartOne=98 3C 98 B3 76 F2\r\nPartTwo=98 3C 98 B3 76 F2\r\nOther=2C 84 64 3C A5 04\r\n";
    ASSERT_TRUE(mp::WriteFileBytes(mp::ProgramPath(kFlashDbRelativePath), db.data(), db.size()));
    auto* flash = Child<QComboBox>(*page_, "comboFlash");
    ASSERT_NO_FATAL_FAILURE(Press("buttonSelectFlash", 1));
    EXPECT_EQ(page_->FlashCount(), 2);
    ASSERT_EQ(flash->count(), 2);
    EXPECT_EQ(flash->itemText(1), "PartTwo");
    ASSERT_EQ(messages_.Entries().size(), 1u);
    EXPECT_EQ(messages_.Entries()[0].text, "Found 2 Flash, Please Select Your Flash");
    EXPECT_EQ(messages_.Entries()[0].caption, mp::kApplicationName);
    // An open combo popup takes the mouse input, so it is closed before the next button is
    // clicked.
    flash->hidePopup();

    messages_.Clear();
    ASSERT_NO_FATAL_FAILURE(Press("buttonSelectFlash", 2));
    // The two matches of the previous press must be gone, not merely left unselected.
    EXPECT_EQ(page_->FlashCount(), 0);
    EXPECT_EQ(flash->count(), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{"WARNING!! Flash Not Support"});

    // An empty Disk list: nothing happens.
    UseDrivePorts(0);
    for (int p = 1; p <= 16; ++p) HubConnect[p] = 0;
    page_->FillPortCombo();
    messages_.Clear();
    // Clicked directly, because Press needs a port to choose and the list is now empty. Busy is
    // checked at once, without waiting: no action may even have started.
    QTest::mouseClick(Child<QPushButton>(*page_, "buttonSelectFlash"), Qt::LeftButton);
    EXPECT_FALSE(page_->Busy());
    EXPECT_TRUE(Texts().empty());
}

}  // namespace
