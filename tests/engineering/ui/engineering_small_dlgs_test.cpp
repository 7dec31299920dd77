// The engineering window's small dialogs as real widgets: what they show, what OK and Cancel
// leave, the authentication offsets through the edits, and a screenshot of each.
#include "engineering/ui/engineering_small_dlgs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <set>

#include "controls/file_chooser.h"
#include "device/device_tables.h"
#include "device/drive_letters.h"
#include "device/drive_probe.h"
#include "engineering/ui/hex_edit.h"
#include "engineering/ui/view_cid_dlg.h"
#include "support/bench_fixture.h"
#include "support/station_fixture.h"
#include "support/ui/find_widget.h"
#include "support/ui/pump.h"
#include "support/ui/screenshots.h"
#include "support/vendor_calls.h"

namespace {

// Runs each test on the station fixture, whose messages_ records the message boxes and whose Put
// writes a file and returns its path.
class SmallDlgsTest : public mptest::StationTest {};

// Follows one record through the dialog twice: OnInitDialog copies m_Record into the controls,
// Cancel leaves the record alone, and OK writes the controls back to it.
TEST_F(SmallDlgsTest, DebugSettingShowsTheRecordAndKeepsItOnCancel) {
    CDebugSettingDlg dlg;
    dlg.m_Record = DebugSettingFromBytes(0x11, 0x2B, 0x05);
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(mptest::Child<QComboBox>(dlg, "comboChannel")->currentText(), "3");
    EXPECT_EQ(mptest::Child<QComboBox>(dlg, "comboIntlvOddA")->currentText(), "5");
    EXPECT_TRUE(mptest::Child<QRadioButton>(dlg, "radioScrambleEnable")->isChecked());
    EXPECT_TRUE(mptest::Child<QRadioButton>(dlg, "radioEccEnable")->isChecked());
    EXPECT_TRUE(mptest::Child<QRadioButton>(dlg, "radioStrongEnable")->isChecked());
    EXPECT_TRUE(mptest::Child<QRadioButton>(dlg, "radioMPlane")->isChecked());
    EXPECT_TRUE(mptest::Child<QRadioButton>(dlg, "radioSlcMode")->isChecked());
    EXPECT_TRUE(mptest::Child<QWidget>(dlg, "groupPlaneSwitch")->isVisible());
    mptest::SaveScreenshot(dlg, "debug_setting_dlg");
    // Only the combo moves here. If the dialog wrote edits through at once, the channel would no
    // longer be 3 after Cancel.
    mptest::Child<QComboBox>(dlg, "comboChannel")->setCurrentIndex(1);
    mptest::Child<QPushButton>(dlg, "buttonCancel")->click();
    EXPECT_EQ(dlg.m_Record.channel, 3);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);

    // Loads the controls from the record again, which drops the abandoned combo change. Without
    // this the OK below would store that channel as well.
    dlg.OnInitDialog();
    mptest::Child<QRadioButton>(dlg, "radioForceOnePlane")->setChecked(true);
    mptest::Child<QPushButton>(dlg, "buttonOK")->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    uint8_t intlv = 0, gp = 0, option = 0;
    // Forcing one plane sets a single bit of the first byte, 0x11 to 0x15. The other two bytes
    // must come back exactly as they went in.
    DebugSettingToBytes(dlg.m_Record, &intlv, &gp, &option);
    EXPECT_EQ(intlv, 0x15);
    EXPECT_EQ(gp, 0x2B);
    EXPECT_EQ(option, 0x05);
}

TEST_F(SmallDlgsTest, ChangeSmartDataAndChunkEccLayouts) {
    CChangeSmartDataDlg smart;
    smart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&smart));
    EXPECT_EQ(smart.m_Id->text(), "0C");
    EXPECT_EQ(smart.m_Id->maxLength(), 2);
    // The value edit is hidden but still holds "0". This check means something only after show(),
    // as no child is visible before its window is.
    EXPECT_FALSE(smart.m_Value->isVisible());
    EXPECT_EQ(smart.m_Value->text(), "0");
    mptest::SaveScreenshot(smart, "change_smart_data_dlg");

    CDumpChunkECCDlg chunk;
    chunk.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chunk));
    EXPECT_EQ(chunk.m_Range[0]->maxLength(), 4);
    EXPECT_EQ(chunk.m_Range[3]->maxLength(), 3);
    EXPECT_EQ(chunk.m_Ce->count(), 8);
    EXPECT_TRUE(mptest::Child<QPushButton>(chunk, "buttonChunkECC")->isDefault());
    mptest::SaveScreenshot(chunk, "dump_chunk_ecc_dlg");
    // A start above its end stops before any chooser or drive.
    chunk.m_Range[0]->setText("20");
    chunk.OnButtonChunkECC();
    ASSERT_EQ(messages_.Entries().size(), 1u);
    EXPECT_EQ(messages_.Entries()[0].text, "Please Check Start and End Block/Page address!");
}

TEST_F(SmallDlgsTest, FwAuthenticationSavesAndReopens) {
    // The file has no offsets, so each one not found must open as "0". The random flag is set to
    // show that it reaches its hidden check box.
    const std::string ini = Put("auth.ini", "[FWAuth]\r\nFWAuthenticationEachRandom=1\r\n");
    CFWAuthenticationDlg dlg;
    dlg.Open(ini);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_TRUE(dlg.m_Random->isChecked());
    EXPECT_FALSE(dlg.m_Random->isVisible());
    EXPECT_EQ(dlg.m_Offsets[31]->text(), "0");
    mptest::Child<QPushButton>(dlg, "buttonGenerateRandom")->click();
    // A set drops duplicates, so 32 entries mean that no two generated offsets are equal, which is
    // what Save demands.
    std::set<QString> distinct;
    for (auto* e : dlg.m_Offsets) distinct.insert(e->text());
    EXPECT_EQ(distinct.size(), 32u);
    mptest::SaveScreenshot(dlg, "fw_authentication_dlg");
    const QString saved7 = dlg.m_Offsets[6]->text();
    // Makes a duplicate on purpose. The message counts offsets from 1, so indexes 6 and 2 are
    // reported as 7 and 3.
    dlg.m_Offsets[6]->setText(dlg.m_Offsets[2]->text());
    mptest::Child<QPushButton>(dlg, "buttonSave")->click();
    ASSERT_EQ(messages_.Entries().size(), 1u);
    EXPECT_EQ(messages_.Entries()[0].text, "Offset 7 and 3 is the same, please modify it!");
    // A refused save keeps the dialog open, so the user can correct the offset and press Save
    // again, as the next lines do.
    EXPECT_TRUE(dlg.isVisible());
    dlg.m_Offsets[6]->setText(saved7);
    mptest::Child<QPushButton>(dlg, "buttonSave")->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);

    // A second dialog reads the same file, so equal texts prove that the offsets went through the
    // file and not just through the first dialog's memory.
    CFWAuthenticationDlg again;
    again.Open(ini);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(again.m_Offsets[i]->text(), dlg.m_Offsets[i]->text());
    EXPECT_TRUE(again.m_Random->isChecked());
}

// The window's buttons reach the tools: "Fill Data" over the view, "Copy && Cmp" with the bar
// back at 0, "Dump Full Disk" cancelled at its chooser with the drive closed again.
class MaintenanceWindowTest : public mptest::BenchTest {};

TEST_F(MaintenanceWindowTest, ButtonsRunTheirTools) {
    LoadBench("[DRIVE1]\nATTACH=BOARD\nPORT=3\nLETTER=D\nSTAGE=ISP\n");
    RebuildDriveLetterTables();
    for (int d = 0; d < kMaxDisks; ++d) ScanSingleUsbDevice(d, 0, 1, nullptr);
    // Has to be written before the window's first paint, when the settings are read. Block 10 with
    // pages 0 to 1, one pattern and one loop makes two page passes.
    Put("RAR_UD/Arg.set",
        "[ARG]\r\nPORTIDX=3\r\n[CopyCmpSetting]\r\nCCSCHEDULE=1\r\nSTARTBLOCK=10\r\n"
        "ENDBLOCK=10\r\nSTARTPAGE=0\r\nENDPAGE=1\r\nTESTLOOP=1\r\n[CopyCmpPattern]\r\n1=5A\r\n");
    // Declared before the window and so destroyed after it, because the window keeps the pointer
    // and uses it when a button needs a file name.
    ScriptedFileChooser chooser;
    CViewCIDDlg w;
    w.SetFileChooser(&chooser);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(mptest::PumpUntil([&] { return w.m_bFirstPaint == 0; }, 5000)) << "no first paint";
    // Puts 1024 bytes into the view, which gives "Fill Data" something to fill.
    mptest::Child<QPushButton>(w, "buttonReadFlashID")->click();
    mptest::Child<QLineEdit>(w, "editFill")->setText("1234");
    mptest::Child<QPushButton>(w, "buttonFillData")->click();
    std::vector<uint8_t> bytes(1024);
    ASSERT_EQ(w.HexView()->GetData(bytes.data(), 1024), 1024);
    // The two bytes 12 34 repeat over the whole view: even offsets hold 0x12 and odd ones 0x34, so
    // the last byte, 1023, is 0x34.
    EXPECT_EQ(bytes[0], 0x12);
    EXPECT_EQ(bytes[1023], 0x34);

    // Forgets the commands of the flash ID read, so that the counts below belong to the copy and
    // compare run alone.
    Drive(1)->ClearCommands();
    mptest::Child<QPushButton>(w, "buttonCopyCmp")->click();
    int writes = 0, reads = 0;
    for (const auto& c : mptest::VendorCalls(*Drive(1))) {
        // Each comparison adds 0 or 1. Pages 0 and 1 of the one block give two writes (F1 0B) and
        // two reads (F0 0A).
        writes += c.block[0] == 0xF1 && c.block[1] == 0x0B;
        reads += c.block[0] == 0xF0 && c.block[1] == 0x0A;
    }
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(mptest::Child<QProgressBar>(w, "progressCopyCmp")->value(), 0);
    EXPECT_TRUE(messages_.Entries().empty());

    // The answer is scripted before the click, since the button asks for its file while click() is
    // still running.
    chooser.Cancel();
    mptest::Child<QPushButton>(w, "buttonDumpFullDisk")->click();
    EXPECT_EQ(w.m_hDevice, kInvalidDriveHandle);
    EXPECT_FALSE(w.DeviceOpRunning());
}

}  // namespace
