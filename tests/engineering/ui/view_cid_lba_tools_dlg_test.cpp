// The engineering window's LBA tools and step replay over the simulated bench.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "app/switch_block.h"
#include "controls/file_chooser.h"
#include "device/device_tables.h"
#include "device/drive_letters.h"
#include "device/drive_probe.h"
#include "device/switch_block.h"
#include "engineering/lba_step_list.h"
#include "engineering/ui/hex_edit.h"
#include "engineering/ui/view_cid_dlg.h"
#include "platform/profile.h"
#include "support/bench_fixture.h"
#include "support/ui/find_widget.h"
#include "support/ui/pump.h"
#include "support/vendor_calls.h"

namespace {

// One drive on port 3; the same port is checked in HubConnect[3] and named by PORTIDX in Arg.set.
constexpr const char* kBench = "[DRIVE1]\nATTACH=BOARD\nPORT=3\nLETTER=D\nSTAGE=ISP\n";

class LbaToolsDlgTest : public mptest::BenchTest {
protected:
    // The order matters: the bench is loaded first, then the letter tables are rebuilt from it and
    // the disks scanned, and Arg.set is in place before the window is made.
    void SetUp() override {
        BenchTest::SetUp();
        LoadBench(kBench);
        RebuildDriveLetterTables();
        for (int d = 0; d < kMaxDisks; ++d) ScanSingleUsbDevice(d, 0, 1, nullptr);
        // Without a drive found on port 3 the tool tests would fail in confusing ways, so the
        // setup stops here.
        ASSERT_EQ(HubConnect[3], 1);
        Put("RAR_UD/Arg.set", "[ARG]\r\nPORTIDX=3\r\n");
        w_ = std::make_unique<CViewCIDDlg>();
        w_->SetFileChooser(&chooser_);
        w_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w_.get()));
        ASSERT_TRUE(mptest::PumpUntil([&] { return w_->m_bFirstPaint == 0; }, 5000))
            << "no first paint";
    }
    void TearDown() override {
        w_.reset();
        BenchTest::TearDown();
    }
    QLineEdit* Edit(const char* name) { return mptest::Child<QLineEdit>(*w_, name); }
    // The label carries a measured time after a transfer, so tests compare only its start, such as
    // "Read : ", unless nothing was transferred.
    std::string Time() { return mptest::Child<QLabel>(*w_, "labelLbaTime")->text().toStdString(); }
    std::string Caption() {
        return mptest::Child<QGroupBox>(*w_, "groupStepReplay")->title().toStdString();
    }
    std::vector<uint8_t> ViewBytes() {
        std::vector<uint8_t> bytes(static_cast<size_t>(w_->HexView()->GetLength()));
        bytes.resize(static_cast<size_t>(
            w_->HexView()->GetData(bytes.data(), static_cast<int>(bytes.size()))));
        return bytes;
    }
    // Holds everything recorded since the last Clear, oldest first. Callers that use back() need
    // at least one message to be there.
    std::vector<std::string> Texts() {
        std::vector<std::string> out;
        for (const auto& e : messages_.Entries()) out.push_back(e.text);
        return out;
    }

    ScriptedFileChooser chooser_;
    std::unique_ptr<CViewCIDDlg> w_;
};

}  // namespace

TEST_F(LbaToolsDlgTest, ReplayWalksTheStepsAndWritesThePattern) {
    w_->OnButtonNextStep();
    EXPECT_EQ("Please Load the File First", Texts().back());

    // The header line is no step, so the list holds two: the write and the read.
    chooser_.Choose(Put("steps.Log", "header line\r\n1 Write 5000 2\r\n2 Read 5000 2\r\n"));
    w_->OnButtonLoadFile();
    EXPECT_EQ("5000", Edit("editLBA")->text().toStdString());
    EXPECT_EQ("2", Edit("editCount")->text().toStdString());
    // The edits show the step the next click will run, and the caption the one after it. Here the
    // write is in the edits and the read in the caption, with the LBA padded to seven digits and
    // the length to five.
    EXPECT_EQ("Read  LBA:0005000 Len:00002 ", Caption());
    EXPECT_EQ(kLbaLogFilter, chooser_.Requests().back().request.filter);

    Edit("editFill")->setText("A5");
    w_->OnButtonNextStep();
    // Two sectors of 512 bytes, each byte being the A5 from the fill edit.
    EXPECT_EQ(std::vector<uint8_t>(1024, 0xA5), ViewBytes());
    EXPECT_EQ(0u, Time().find("Write : ")) << Time();
    // The read is now the step to run and nothing follows it, so the caption is already idle with
    // one step left.
    EXPECT_EQ(kLbaReplayIdleCaption, Caption());

    // The view still shows the written pattern; emptying it makes sure that the bytes compared
    // next come from the drive.
    w_->HexView()->SetData(nullptr, 0, 0);
    w_->OnButtonNextStep();  // the read step reads the pattern back
    EXPECT_EQ(std::vector<uint8_t>(1024, 0xA5), ViewBytes());
    EXPECT_EQ(0u, Time().find("Read : ")) << Time();
    // The message from the first click is still recorded, and the check below compares the whole
    // list.
    messages_.Clear();
    w_->OnButtonNextStep();
    EXPECT_EQ(std::vector<std::string>{"EOF"}, Texts());
    EXPECT_EQ(mp::kApplicationName, messages_.Entries().back().caption);
    EXPECT_EQ(kLbaReplayIdleCaption, Caption());

    // A log that cannot be opened keeps the old list.
    chooser_.Choose(Home() + "/missing.Log");
    w_->OnButtonLoadFile();
    EXPECT_EQ("File Can't Open, Please Try Again!", Texts().back());
    EXPECT_NE(nullptr, w_->m_pStepList);
}

TEST_F(LbaToolsDlgTest, LReadWithoutCountAndTooLargeCount) {
    // An empty count is taken as 0: the label reports a read, but no bytes reach the view.
    Edit("editLBA")->setText("0");
    Edit("editCount")->setText("");
    mptest::Child<QPushButton>(*w_, "buttonLRead")->click();
    EXPECT_EQ("Read : 0", Time());
    EXPECT_TRUE(ViewBytes().empty());

    Edit("editCount")->setText("99999999");
    mptest::Child<QPushButton>(*w_, "buttonLWrite")->click();
    ASSERT_FALSE(Texts().empty());
    EXPECT_NE(std::string::npos, Texts().back().find("too large")) << Texts().back();
    // The label still has the text of the read before, which a write that had run would have
    // replaced.
    EXPECT_EQ("Read : 0", Time());  // nothing ran

    // Random bytes when the pattern edit is empty: drawn from the seeded generator.
    chooser_.Choose(Put("w.Log", "1 Write 10 1\r\n"));
    w_->OnButtonLoadFile();
    Edit("editFill")->setText("");
    w_->OnButtonNextStep();
    std::vector<uint8_t> written = ViewBytes();
    ASSERT_EQ(512u, written.size());
    // Compares with 512 copies of the first byte, so it fails only if the whole sector is one
    // repeated value, as a fixed fill would give.
    EXPECT_NE(std::vector<uint8_t>(512, written[0]), written);
}

// A write step too large to hold (over 524,288 sectors) is refused once and passed: the next
// click runs the step after it, and the one after that answers "EOF".
TEST_F(LbaToolsDlgTest, NextStepPassesAWriteStepTooLargeToHold) {
    // 524,288 sectors x 512 bytes is 256 MiB; the write asks for one sector more.
    chooser_.Choose(Put("big.Log", "1 Write 100 524289\r\n2 Read 7 1\r\n"));
    w_->OnButtonLoadFile();
    // Drops the commands sent so far, so that the empty list below speaks for this click alone.
    Drive(1)->ClearCommands();
    w_->OnButtonNextStep();
    ASSERT_EQ(1u, Texts().size());
    EXPECT_NE(std::string::npos, Texts()[0].find("too large")) << Texts()[0];
    EXPECT_TRUE(Drive(1)->Commands().empty()) << "the refused step reached the drive";
    // The list has moved on although the write was refused: the edits show step 2, and with no
    // third step the caption is idle.
    EXPECT_EQ("7", Edit("editLBA")->text().toStdString());
    EXPECT_EQ(kLbaReplayIdleCaption, Caption());

    w_->OnButtonNextStep();
    // Still the one refusal from before; the read step adds no message of its own.
    EXPECT_EQ(1u, Texts().size()) << Texts().back();
    EXPECT_EQ(0u, Time().find("Read : ")) << Time();
    EXPECT_EQ(512u, ViewBytes().size());
    w_->OnButtonNextStep();
    EXPECT_EQ((std::vector<std::string>{Texts()[0], "EOF"}), Texts());
}

TEST_F(LbaToolsDlgTest, CalculateAddrSplitsTheValue) {
    // 1F is 31 = 3 x 8 + 7, which gives the 03 and the 07 of the answer.
    qobject_cast<QLineEdit*>(w_->Item(1192))->setText("1F");
    w_->OnButtonCalculateAddr();
    EXPECT_EQ("03 ....... 07", Texts().back());
}

namespace {

// The typed blocks the drive received at the command LBA, with the data phase after each.
std::vector<mptest::VendorCall> TypedBlocks(const sim::SimDrive& drive) {
    // Walks the recorded commands in order and pairs each block with the record after it when that
    // record is its data phase. A block with no data phase keeps the call's initial length and
    // data.
    std::vector<mptest::VendorCall> calls;
    const std::vector<sim::CommandRecord> records = drive.Commands();
    for (size_t i = 0; i < records.size(); ++i) {
        const sim::CommandRecord& r = records[i];
        // A block is a 512-byte sector sent to the command LBA with at least its first 16 bytes
        // recorded; anything else is passed over.
        if (mptest::RecordLba(r) != vendor::kCommandLba || r.direction != mp::DataDirection::kOut ||
            r.length != 512 || r.data.size() < 16)
            continue;
        mptest::VendorCall call;
        call.block.assign(r.data.begin(), r.data.begin() + 16);
        // The next record at the same LBA is the data phase, unless it looks like a block itself:
        // 512 bytes out, starting with F0, F1 or 2A. One-sector test data must therefore not start
        // with one of these bytes. The pattern used below starts every sector with 1.
        if (i + 1 < records.size() && mptest::RecordLba(records[i + 1]) == vendor::kCommandLba &&
            !(records[i + 1].direction == mp::DataDirection::kOut && records[i + 1].length == 512 &&
              records[i + 1].data.size() >= 16 &&
              (records[i + 1].data[0] == 0xF0 || records[i + 1].data[0] == 0xF1 ||
               records[i + 1].data[0] == 0x2A))) {
            call.length = records[i + 1].length;
            call.data = records[i + 1].data;
            // Skips the data record, so that it is not examined as a block in its turn.
            ++i;
        }
        // Blocks with another first byte are dropped here, after their data phase has been
        // consumed with them.
        if (call.block[0] == 0xF1 || call.block[0] == 0x2A || call.block[0] == 0xF0)
            calls.push_back(call);
    }
    return calls;
}

}  // namespace

TEST_F(LbaToolsDlgTest, ScsiWriteSendsPiecesOfWholeSectors) {
    struct Case {
        const char* name;
        std::vector<std::string> cdb;  // bytes 0.., the rest "0"
        int viewBytes;
        std::vector<std::pair<int, int>> pieces;  // byte 10, byte 11 of each command
        std::vector<uint32_t> lengths;
        // What edits 10 and 11 show after the click, in hex.
        const char *e10, *e11;
    } cases[] = {
        {"two pieces",
         {"F1", "2B", "0", "0", "0", "0", "0", "0", "0", "0", "0", "1"},
         66048,
         {{0, 128}, {1, 1}},
         {65536, 512},
         "0",
         "81"},
        {"2Ah without length",
         {"2A", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "5"},
         1024,
         {{0, 5}},
         {0},
         "0",
         "0"},
        {"700 bytes",
         {"F1", "2B", "0", "0", "0", "0", "0", "0", "0", "0", "0", "1"},
         700,
         {{0, 2}},
         {1024},
         "0",
         "2"},
    };
    // 66,048 bytes are 129 sectors, sent as 128 + 1: byte 10 numbers the pieces, byte 11 holds the
    // sectors of each, and the edits end at 0 and 81h = 129. The 2Ah block goes once with the
    // typed 5 and no data, although the view has 1024 bytes. 700 bytes round up to 2 sectors, 1024
    // bytes.
    for (const Case& c : cases) {
        Drive(1)->ClearCommands();
        // All sixteen edits are set, so nothing is left from the case before, whose click changed
        // edits 10 and 11.
        for (int i = 0; i < 16; ++i)
            qobject_cast<QLineEdit*>(w_->Item(IDC_EDIT_CDB0 + i))
                ->setText(QString::fromStdString(i < int(c.cdb.size()) ? c.cdb[i] : "0"));
        std::vector<uint8_t> view(c.viewBytes);
        // 7 is odd, so the values repeat only after 256 bytes, and misplaced data within a sector
        // is noticed.
        for (size_t i = 0; i < view.size(); ++i) view[i] = static_cast<uint8_t>(i * 7 + 1);
        w_->HexView()->SetData(view.data(), c.viewBytes, 0);
        mptest::Child<QPushButton>(*w_, "buttonSCSIWrite")->click();
        std::vector<mptest::VendorCall> calls;
        for (const auto& call : TypedBlocks(*Drive(1)))  // the typed block only, not the open's
            if (call.block[0] == std::stoi(c.cdb[0], nullptr, 16) &&
                call.block[1] == std::stoi(c.cdb[1], nullptr, 16))
                calls.push_back(call);
        // Fatal on purpose: the loop below uses k as an index into pieces and lengths as well.
        ASSERT_EQ(c.pieces.size(), calls.size()) << c.name;
        for (size_t k = 0; k < calls.size(); ++k) {
            EXPECT_EQ(c.pieces[k].first, calls[k].block[10]) << c.name << k;
            EXPECT_EQ(c.pieces[k].second, calls[k].block[11]) << c.name << k;
            EXPECT_EQ(c.lengths[k], calls[k].length) << c.name << k;
        }
        EXPECT_EQ(c.e10,
                  qobject_cast<QLineEdit*>(w_->Item(IDC_EDIT_CDB0 + 10))->text().toStdString())
            << c.name;
        EXPECT_EQ(c.e11,
                  qobject_cast<QLineEdit*>(w_->Item(IDC_EDIT_CDB0 + 11))->text().toStdString())
            << c.name;
        if (c.viewBytes == 700) {  // the tail sector goes zero-padded
            ASSERT_GE(calls[0].data.size(), 1024u);
            // Byte 699 is the last of the view, with the value 699 x 7 + 1 = 4894, or 30 in a
            // byte. Not being zero, it can be told from the padding that starts at 700.
            EXPECT_EQ(view[699], calls[0].data[699]);
            EXPECT_EQ(0, calls[0].data[700]);
        }
    }
}

TEST_F(LbaToolsDlgTest, UnknownTypedBlockEndsCleanlyWithTheDriveClosed) {
    const char* cdb[16] = {"12", "0", "0", "0", "0", "0", "0", "0",
                           "0",  "0", "0", "1", "0", "0", "0", "0"};
    for (int i = 0; i < 16; ++i)
        qobject_cast<QLineEdit*>(w_->Item(IDC_EDIT_CDB0 + i))->setText(cdb[i]);
    mptest::Child<QPushButton>(*w_, "buttonSCSIRead")->click();
    // Byte 11 asks for 1 sector, and the view ends up with 512 bytes even though the command is
    // not a known one.
    EXPECT_EQ(512, w_->HexView()->GetLength());
    EXPECT_FALSE(w_->DeviceOpRunning());
    // The drive was closed: the next tool opens it again and reads.
    Edit("editLBA")->setText("0");
    Edit("editCount")->setText("1");
    mptest::Child<QPushButton>(*w_, "buttonLRead")->click();
    EXPECT_EQ(0u, Time().find("Read : ")) << Time();
    EXPECT_EQ(512u, ViewBytes().size());
}

TEST_F(LbaToolsDlgTest, ReadSfrAndWriteWproMoveOneRegisterSector) {
    auto* readSfr = mptest::Child<QPushButton>(*w_, "buttonReadSFR");
    auto* writeWpro = mptest::Child<QPushButton>(*w_, "buttonWriteWPRO");
    // isHidden is true only for a widget hidden itself; isVisible would also be false because of a
    // hidden parent.
    EXPECT_TRUE(readSfr->isHidden());
    EXPECT_TRUE(writeWpro->isHidden());
    struct Case {
        const char* name;
        int viewBytes;  // the drive keeps the first 512, zero-padded
    } cases[] = {{"longer view", 600}, {"shorter view", 100}};
    // Covers both sides of the sector size: 600 bytes lose their last 88, and 100 bytes gain 412
    // zeros.
    for (const Case& c : cases) {
        Drive(1)->ClearCommands();
        // The page plays no part in the block checked below; it is there to be found again as ARG1
        // in Arg.set.
        Edit("editPage")->setText("7");
        std::vector<uint8_t> view(c.viewBytes);
        for (size_t i = 0; i < view.size(); ++i) view[i] = static_cast<uint8_t>(i * 5 + 3);
        w_->HexView()->SetData(view.data(), c.viewBytes, 0);
        writeWpro->click();  // hidden, but connected
        std::vector<uint8_t> kept(512, 0);
        std::copy_n(view.begin(), std::min(c.viewBytes, 512), kept.begin());
        EXPECT_EQ(kept, Drive(1)->WproRegisters()) << c.name;
        // The view is changed as well: after the write it shows the 512 bytes the drive kept, not
        // the 600 or 100 it was given.
        EXPECT_EQ(kept, ViewBytes()) << c.name;
        std::vector<mptest::VendorCall> calls = mptest::VendorCalls(*Drive(1));
        ASSERT_FALSE(calls.empty()) << c.name;
        // Opening the drive may send commands of its own first, so the write is looked for at the
        // end of the list.
        const mptest::VendorCall& wpro = calls.back();
        EXPECT_EQ((std::vector<uint8_t>{0xF1, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}),
                  wpro.block)
            << c.name;
        EXPECT_EQ(512u, wpro.length) << c.name;
        // The write is allowed 3000 seconds, the register read further down only 30.
        EXPECT_EQ(3000u, wpro.timeoutSeconds) << c.name;
        EXPECT_EQ("7", mp::ProfileString(Home() + "/RAR_UD/Arg.set", "ARGFlashRW", "ARG1"))
            << "the address edits are kept";
        EXPECT_FALSE(w_->DeviceOpRunning()) << c.name;
    }

    Drive(1)->ClearCommands();
    // With the view emptied, the bytes compared below can only come from the read.
    w_->HexView()->SetData(nullptr, 0, 0);
    w_->OnButtonReadSFR();
    EXPECT_EQ(Drive(1)->SfrPage(), ViewBytes());
    // Byte 0Bh of the page is the chip version set for the bench drive, which ties the view to
    // that drive's settings.
    EXPECT_EQ(Drive(1)->Config().ssdInfo.chipVersion, ViewBytes()[0x0B]);
    std::vector<mptest::VendorCall> calls = mptest::VendorCalls(*Drive(1));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(0xF0, calls.back().block[0]);
    EXPECT_EQ(0x26, calls.back().block[1]);
    EXPECT_EQ(1, calls.back().block[11]);
    EXPECT_EQ(512u, calls.back().length);
    EXPECT_EQ(30u, calls.back().timeoutSeconds);
    // The drive was closed: the next tool opens it again.
    Edit("editCount")->setText("1");
    mptest::Child<QPushButton>(*w_, "buttonLRead")->click();
    EXPECT_EQ(0u, Time().find("Read : ")) << Time();
}
