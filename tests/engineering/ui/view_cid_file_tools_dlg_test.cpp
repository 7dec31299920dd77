// The engineering window's file tools with real widgets: choosers answered by a script, the
// questions by a queue of answers, files checked on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <deque>

#include "controls/file_chooser.h"
#include "engineering/ui/hex_edit.h"
#include "engineering/ui/view_cid_dlg.h"
#include "engineering/view_cid_file_tools.h"
#include "platform/file_io.h"
#include "platform/profile.h"
#include "support/bench_fixture.h"
#include "support/ui/find_widget.h"
#include "support/ui/pump.h"

namespace {

// Answers the questions from a queue (IDOK once it is empty) and records every text.
class QueuedSink : public mp::MessageSink {
public:
    std::deque<int> answers;
    std::vector<std::string> texts;
    int ShowMessage(const std::string& text, const std::string&, unsigned) override {
        texts.push_back(text);
        // A question the test did not plan for gets IDOK and leaves its mark only in texts, so
        // tests check the size of that list.
        if (answers.empty()) return mp::IDOK;
        int a = answers.front();
        answers.pop_front();
        return a;
    }
};

class FileToolsDlgTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        // The queue is installed before the window is made, so a message shown as early as its
        // construction is recorded too.
        mp::SetMessageSink(&sink_);
        w_ = std::make_unique<CViewCIDDlg>();
        w_->SetFileChooser(&chooser_);
        w_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w_.get()));
        // Tests start only once the first paint is done, with up to 5 seconds allowed; a failed
        // assert here keeps the test body from running.
        ASSERT_TRUE(mptest::PumpUntil([&] { return w_->m_bFirstPaint == 0; }, 5000))
            << "no first paint";
    }
    void TearDown() override {
        // The window is destroyed while the sink and the chooser it was given are still alive. The
        // fixture's own sink then goes back in, because sink_ dies with this object.
        w_.reset();
        mp::SetMessageSink(&messages_);
        BenchTest::TearDown();
    }
    // The assert leaves only this helper: if the button is missing, the test is marked failed but
    // carries on with its next line.
    void Click(const char* name) {
        QPushButton* b = mptest::Child<QPushButton>(*w_, name);
        ASSERT_NE(nullptr, b) << name;
        b->click();
    }
    // Relies on the sixteen edits having consecutive ids from IDC_EDIT_CDB0. The result is null if
    // the item is no line edit, and callers use it unchecked.
    QLineEdit* Cdb(int i) { return qobject_cast<QLineEdit*>(w_->Item(IDC_EDIT_CDB0 + i)); }
    // The buffer is sized by GetLength and then cut to the count GetData returns, so a short copy
    // shows as a smaller size and not as trailing zeros.
    std::vector<uint8_t> ViewBytes() {
        std::vector<uint8_t> bytes(static_cast<size_t>(w_->HexView()->GetLength()));
        bytes.resize(static_cast<size_t>(
            w_->HexView()->GetData(bytes.data(), static_cast<int>(bytes.size()))));
        return bytes;
    }

    QueuedSink sink_;
    ScriptedFileChooser chooser_;
    std::unique_ptr<CViewCIDDlg> w_;
};

}  // namespace

TEST_F(FileToolsDlgTest, CheckSumAndOpenFileLoadTheViewAndSectorCount) {
    chooser_.Choose(Put("three.bin", std::string("\x01\x02\xFF", 3)));
    w_->OnButtonCheckSum();
    ASSERT_EQ(1u, sink_.texts.size());
    // 01 + 02 + FF is 1 + 2 + 255 = 258, or 102h, shown as eight hex digits; the sum is not cut to
    // a byte.
    EXPECT_EQ("00000102", sink_.texts[0]);
    EXPECT_EQ(3u, ViewBytes().size());

    // A read-only file of three sectors loads whole.
    std::string path = Put("sectors.bin", std::string(1536, '\x5A'));
    // Mode 0444 makes an open that asks for write access fail for an ordinary user, so the load
    // has to manage with reading.
    ASSERT_EQ(0, chmod(path.c_str(), 0444));
    chooser_.Choose(path);
    Click("buttonOpenFile");
    EXPECT_EQ(std::vector<uint8_t>(1536, 0x5A), ViewBytes());
    // 1536 bytes / 512 = 3 sectors, put in edit 11 while edit 10 holds 0.
    EXPECT_EQ("3", Cdb(11)->text().toStdString());
    EXPECT_EQ("0", Cdb(10)->text().toStdString());
    EXPECT_EQ(w_->m_szProgramDir, chooser_.Requests().back().request.folder);
    EXPECT_EQ(kBinFileFilter, chooser_.Requests().back().request.filter);

    // Missing file, too large a file and Cancel: edits and view stay.
    chooser_.Choose(Home() + "/none.bin");
    Click("buttonOpenFile");
    EXPECT_EQ("open file fail", sink_.texts.back());
    std::string big = Home() + "/big.bin";
    ASSERT_TRUE(mp::WriteFileBytes(big, "", 0));
    // Extending the empty file gives it a size one byte over the limit without any data having to
    // be written.
    ASSERT_EQ(0, truncate(big.c_str(), static_cast<off_t>(kFileToolMaxBytes) + 1));
    chooser_.Choose(big);
    Click("buttonOpenFile");
    EXPECT_NE(std::string::npos, sink_.texts.back().find("too large")) << sink_.texts.back();
    chooser_.Cancel();
    Click("buttonOpenFile");
    // Checked once for all three attempts: the 3 and the 1536 bytes are still those of
    // sectors.bin.
    EXPECT_EQ("3", Cdb(11)->text().toStdString());
    EXPECT_EQ(1536u, ViewBytes().size());
}

TEST_F(FileToolsDlgTest, SaveFileWritesTheViewOrZerosBeforeAnyData) {
    chooser_.Choose(Home() + "/empty.bin");
    Click("buttonSaveFile");
    // Nothing has been loaded into this new window yet, and the save still succeeds, with 320 zero
    // bytes.
    EXPECT_EQ(std::string(320, '\0'), Read("empty.bin"));
    chooser_.Choose(Put("in.bin", "0123456789"));
    Click("buttonOpenFile");
    chooser_.Choose(Home() + "/out.bin");
    Click("buttonSaveFile");
    EXPECT_EQ("0123456789", Read("out.bin"));
    chooser_.Cancel();
    Click("buttonSaveFile");
    // Cancel must not end up as the name of a written file.
    EXPECT_FALSE(mp::FileExists(Home() + "/Cancel"));
}

TEST_F(FileToolsDlgTest, CommandFileRoundTripAndMissingSection) {
    // Each edit gets its own digit, 0 to F, so a value saved or loaded at the wrong index is
    // noticed.
    for (int i = 0; i < 16; ++i) Cdb(i)->setText(QString::number(i, 16).toUpper());
    chooser_.Choose(Home() + "/cmd");
    Click("buttonSaveCMD");
    // The name was chosen without an ending and .CMD was added. The key counts in decimal, the
    // value is hex: CMD15 holds F.
    EXPECT_EQ("F", mp::ProfileString(Home() + "/cmd.CMD", "COMMAND", "CMD15"));
    EXPECT_EQ(kCmdFileFilter, chooser_.Requests().back().request.filter);

    // The only key stands in another section, so its 7 must not be used. All edits fall to 0,
    // which also wipes the digits before the real file is loaded back.
    chooser_.Choose(Put("none.cmd", "[OTHER]\r\nCMD00=7\r\n"));
    Click("buttonLoadCMD");
    for (int i = 0; i < 16; ++i) EXPECT_EQ("0", Cdb(i)->text().toStdString()) << i;

    chooser_.Choose(Home() + "/cmd.CMD");
    Click("buttonLoadCMD");
    for (int i = 0; i < 16; ++i) EXPECT_EQ(QString::number(i, 16).toUpper(), Cdb(i)->text()) << i;
    chooser_.Cancel();
    Click("buttonLoadCMD");
    EXPECT_EQ("A", Cdb(10)->text().toStdString());
}

TEST_F(FileToolsDlgTest, SaveInfoFileNamesAndCancel) {
    std::string image(2560 + 512, '\0');
    image[0] = 1;
    image[2560] = 0x02;
    std::string in = Put("info.bin", image);
    // The handler asks twice, first for the input and then for the output, so the choices are
    // queued in that order.
    chooser_.Choose(in);
    chooser_.Choose(Home() + "/map.BAD");
    w_->OnButtonSaveInfoFile();
    EXPECT_EQ("0001", mp::ProfileString(Home() + "/map.BAD", "BADBLOCK", "Bad0"));
    auto asked = chooser_.Requests();
    ASSERT_EQ(2u, asked.size());
    EXPECT_EQ("BadBlockLog", asked[0].request.defaultName);
    EXPECT_EQ(kBadOutFilter, asked[1].request.filter);

    chooser_.Choose(in);
    // An ending other than .Bad is kept and .Bad is added after it, while map.BAD above was taken
    // as it stood despite its capitals.
    chooser_.Choose(Home() + "/map.bin");
    w_->OnButtonSaveInfoFile();
    EXPECT_TRUE(mp::FileExists(Home() + "/map.bin.Bad"));

    chooser_.Choose(in);
    chooser_.Cancel();
    w_->OnButtonSaveInfoFile();
    chooser_.Choose(Home() + "/nothing.bin");  // an input that cannot be read
    chooser_.Choose(Home() + "/nothing.Bad");
    w_->OnButtonSaveInfoFile();
    // The output was chosen this time, so it is the unreadable input alone that keeps the file
    // from being created.
    EXPECT_FALSE(mp::FileExists(Home() + "/nothing.Bad"));
}

TEST_F(FileToolsDlgTest, CompareAsksForTheModeAndWritesTheReport) {
    // The two entries differ in one digit, 10010F... against 10011F..., which counts as a
    // difference only if the plane bits are not ignored.
    std::string a = Put("A.bad", "[BADBLOCK]\r\nTOTALBADBLOCK=1\r\nBad0=10010F000F00\r\n");
    std::string b = Put("B.bad", "[BADBLOCK]\r\nTOTALBADBLOCK=1\r\nBad0=10011F000F00\r\n");
    struct Case {
        std::deque<int> answers;
        size_t questions;
        std::string expect;
    } cases[] = {
        {{mp::IDNO}, 1, "A.bad + 10010F000F00\r\nB.bad + 10011F000F00\r\n"},
        {{mp::IDYES, mp::IDNO}, 2, ""},
        {{mp::IDYES, mp::IDYES}, 2, ""},
    };
    // Answering No to the first question skips the second and reports both entries. Yes leads to
    // the second question, and the report is empty with either answer to it.
    for (const Case& c : cases) {
        sink_.texts.clear();
        sink_.answers = c.answers;
        chooser_.Choose(a);
        chooser_.Choose(b);
        chooser_.Choose(Home() + "/r.dif");
        w_->OnButtonCmp2BadFiles();
        EXPECT_EQ(c.questions, sink_.texts.size());
        // All rounds use the same report name, so the empty result of the later rounds also shows
        // that the first round's two lines are gone.
        EXPECT_EQ(c.expect, Read("r.dif"));
    }
    // texts still holds the last round, which asked both questions, so their order can be checked
    // here.
    EXPECT_EQ("Ignore the Plane Bits?!", sink_.texts[0]);
    EXPECT_EQ("Compare Address Only?", sink_.texts[1]);
    // Cancel at the report: no question, no file.
    sink_.texts.clear();
    chooser_.Choose(a);
    chooser_.Choose(b);
    chooser_.Cancel();
    w_->OnButtonCmp2BadFiles();
    EXPECT_TRUE(sink_.texts.empty());
    EXPECT_FALSE(mp::FileExists(Home() + "/Cancel"));
}

TEST_F(FileToolsDlgTest, DmusCompareWritesTheReportAndMovesTheProgressBar) {
    // Eight records of 16 bytes. Records 2 and 7 share 12 34 at bytes 3 and 4; the others are all
    // zero, and their equal zeros are not reported.
    std::string records(16 * 8, '\0');
    records[2 * 16 + 3] = '\x12';
    records[2 * 16 + 4] = '\x34';
    records[7 * 16 + 3] = '\x12';
    records[7 * 16 + 4] = '\x34';
    chooser_.Choose(Put("rec.BIN", records));
    chooser_.Choose(Home() + "/d.dif");
    w_->OnButtonDMUSCmp();
    // The indexes are byte offsets of the records in hex: 2 x 16 = 20h and 7 x 16 = 70h.
    EXPECT_EQ("Cmpee Idx[0020] value[12 34] Cmped Idx[0070] Value[12 34]\n", Read("d.dif"));
    auto* bar = qobject_cast<QProgressBar*>(w_->Item(1133));
    ASSERT_NE(nullptr, bar);
    EXPECT_EQ(100, bar->maximum());
    EXPECT_EQ(75, bar->value());  // (7 - 1) x 100 / 8 after the last record
}
