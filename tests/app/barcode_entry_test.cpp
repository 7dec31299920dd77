// The bar-code dialog's rules: entry order, validation, repeats, undo, the Finish log files and
// the hand-over to the port jobs.
#include "app/barcode_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <initializer_list>

#include "app/run_globals.h"
#include "app/switch_block.h"
#include "platform/file_io.h"
#include "support/bench_fixture.h"
#include "support/station_fixture.h"

namespace {

// The dialog takes its ports from process-wide tables and hands its codes over through the
// g_Barcode arrays. Both outlive a test, so they are cleared around each one. Message boxes are
// collected in messages_, where a test reads them back with Texts().
class BarcodeTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ClearBarcodeState();
    }
    // Also on the way out: a finished entry leaves the codes marked ready, and a later start
    // in the same process would take them as its drives' identities.
    void TearDown() override {
        ClearBarcodeState();
        StationTest::TearDown();
    }
    static void ClearBarcodeState() {
        ClearPortDeviceTables();
        g_BarCodeReady = 0;
        g_BarcodeRescanPending = 0;
        std::memset(g_BarcodeSN, 0, sizeof(g_BarcodeSN));
        std::memset(g_BarcodeWWN, 0, sizeof(g_BarcodeWWN));
        std::memset(g_BarcodeWorkOrder, 0, sizeof(g_BarcodeWorkOrder));
        std::memset(g_BarcodePSID, 0, sizeof(g_BarcodePSID));
        std::memset(g_BarcodeMSID, 0, sizeof(g_BarcodeMSID));
    }
    // Ports count from 1 here, while the slots read back in the tests count from 0, so port 5 is
    // slot 4. The flags are only set, so a second call adds ports to those already connected but
    // replaces the count.
    static void Drives(std::initializer_list<int> ports) {
        for (int p : ports) HubConnect[p] = 1;
        g_FoundDeviceCount = static_cast<int>(ports.size());
    }
    // Types the codes one after the other, each ended by Enter.
    static void Scan(BarCodeEntry& e, std::initializer_list<const char*> codes) {
        for (const char* c : codes) e.OnOK(c);
    }
    // Returns the message texts gathered since the last call and empties the list, so each
    // expectation covers only what was raised after the previous one.
    std::vector<std::string> Texts() {
        std::vector<std::string> out;
        for (const auto& m : messages_.Entries()) out.push_back(m.text);
        messages_.Clear();
        return out;
    }
    using Msgs = std::vector<std::string>;
};

TEST_F(BarcodeTest, SerialModeFillsUsablePortsInOrderAndRefusesRepeats) {
    // The gaps between the ports keep the three numberings apart: rows 0, 1 and 2 are ports 2, 5
    // and 9, which are slots 1, 4 and 8.
    Drives({2, 5, 9});
    BarCodeEntry e(0, {});
    e.OnInitDialog();
    ASSERT_EQ(3, e.RowCount());
    EXPECT_EQ((std::vector<std::string>{"Input [Serial number]", "Update Port 2", "Update Port 5",
                                        "Update Port 9"}),
              e.ComboEntries());

    e.OnOK("   ");
    EXPECT_EQ(Msgs{"Please check inputting SN!"}, Texts());
    EXPECT_EQ("   ", e.EditText());  // left for correction

    // A1 goes to port 2. The second A1 is refused and port 5 is asked again, so B2 lands there, C3
    // goes to port 9, and D4 finds no port left.
    Scan(e, {"A1", "A1", "B2", "C3", "D4"});
    EXPECT_EQ(
        (Msgs{"The input serial number is repeat", "The input serial number over port number"}),
        Texts());
    EXPECT_STREQ("A1", e.SerialSlot(1));
    EXPECT_STREQ("B2", e.SerialSlot(4));
    EXPECT_STREQ("C3", e.SerialSlot(8));
    EXPECT_EQ("C3", e.Cell(2, 1));

    // Update Port 5: another port's value and the port's own value are both repeats.
    e.OnSelchangePortCombo(2);
    // Combo entry 0 is the plain input, so entry 2 is the second row. Both refusals keep that row
    // selected, which is why E5 below still replaces B2.
    Scan(e, {"A1", "B2"});
    EXPECT_EQ((Msgs{"The input serial number is repeat", "The input serial number is repeat"}),
              Texts());
    EXPECT_EQ("B2", e.Cell(1, 1));
    e.OnOK("E5");
    EXPECT_STREQ("E5", e.SerialSlot(4));
    EXPECT_EQ("E5", e.Cell(1, 1));

    e.SetLogFolder(Home());
    ASSERT_EQ(1, e.OnButtonFinish());
    // The log takes its name from the serial of port 2, the first row, and lists the ports in
    // order with the updated E5 in place of B2.
    EXPECT_EQ("Port 2: A1\r\nPort 5: E5\r\nPort 9: C3\r\n", Read("SN_A1.Log"));
    EXPECT_EQ(1, g_BarCodeReady);
    EXPECT_EQ(1, g_BarcodeSlotFilled[4]);
    EXPECT_EQ(0, g_BarcodeSlotFilled[0]);

    // Serial-number mode hands the slots over whatever the dialog's result.
    HandOverBarcodes(e, mp::IDCANCEL);
    EXPECT_STREQ("E5", g_BarcodeSN[4]);
    EXPECT_STREQ("C3", g_BarcodeSN[8]);
}

TEST_F(BarcodeTest, RefusedListDuplicateLeavesNoValueInTheSlot) {
    Drives({1, 2, 3});
    BarCodeEntry e(0, {});
    e.OnInitDialog();
    e.OnSelchangePortCombo(3);  // Update Port 3
    e.OnOK("X9");
    // Entry 0 goes back to the normal order, where port 1 is still empty and so is asked next.
    e.OnSelchangePortCombo(0);
    e.OnOK("X9");  // no earlier slot holds it, but the list does
    EXPECT_EQ(Msgs{"The input serial number is repeat"}, Texts());
    // The refusal has to empty the slot as well as the cell. The hand-over reads slots, so a value
    // left there would reach the port jobs although the list shows none.
    EXPECT_EQ("", e.Cell(0, 1));
    EXPECT_STREQ("", e.SerialSlot(0));
    e.OnOK("Y1");  // the same row and slot are asked again
    EXPECT_STREQ("Y1", e.SerialSlot(0));
}

TEST_F(BarcodeTest, FinishChecksCompletenessAndRefusesUnsafeFileNames) {
    Drives({1, 2});
    BarCodeSwitches all;
    all.checkAllInput = 1;
    // With nothing input, Finish asks for the code its mode needs, SN or WWN. The last row gives
    // one of two ports a serial, which only the checkAllInput switch turns into a refusal.
    struct Case {
        int snAndWwn;
        BarCodeSwitches sw;
        const char* message;
    } cases[] = {
        {0, {}, "Please check whether inputted SN!"},
        {1, {}, "Please check whether inputted WWN!"},
        {0, all, "Please check all port whether inputted SN!"},
    };
    for (const auto& c : cases) {
        BarCodeEntry e(c.snAndWwn, c.sw);
        e.OnInitDialog();
        if (c.sw.checkAllInput) e.OnOK("S1");
        EXPECT_EQ(0, e.OnButtonFinish()) << c.message;
        EXPECT_EQ(Msgs{c.message}, Texts());
        EXPECT_EQ(0, g_BarCodeReady);
    }

    // A scanned value names the log file; one that is not a plain file name is refused.
    mptest::TempFolder other;
    BarCodeEntry e(0, {});
    e.OnInitDialog();
    e.OnOK("../escape");
    e.SetLogFolder(other.Path() + "/logs");
    EXPECT_EQ(0, e.OnButtonFinish());
    ASSERT_EQ(1u, messages_.Entries().size());
    // The scan and Finish together raise this one box, and the ready flag stays 0, so a refused
    // name does not mark the codes as usable.
    EXPECT_EQ("ERROR", messages_.Entries()[0].caption);
    EXPECT_FALSE(mp::FileExists(other.Path() + "/escape.Log"));
    EXPECT_EQ(0, g_BarCodeReady);

    // An unwritable folder stops Finish as well.
    messages_.Clear();
    BarCodeEntry f(0, {});
    f.OnInitDialog();
    f.OnOK("S1");
    // The entry itself is complete here. Finish still returns 0 and leaves the ready flag alone,
    // because the codes count as ready only once their log is written.
    f.SetLogFolder(Home() + "/missing/folder");
    EXPECT_EQ(0, f.OnButtonFinish());
    EXPECT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ(0, g_BarCodeReady);
}

TEST_F(BarcodeTest, WorkOrderVariantTakesFiveDigitsForTheFirstEightPorts) {
    Drives({1, 3, 10});
    BarCodeSwitches sw;
    sw.workOrder = 1;
    BarCodeEntry e(0, sw);
    e.OnInitDialog();
    EXPECT_EQ(2, e.RowCount());  // port 10 takes no work order
    EXPECT_EQ(5, e.EditLimit());
    EXPECT_EQ("W.O.# :", e.PromptLabel());
    // 1234 is a digit short and 12a45 holds a letter, so port 1 is asked three times before 12345
    // fills it. The repeated 12345 is refused for port 3, which then takes 54321.
    Scan(e, {"1234", "12a45", "12345", "12345", "54321"});
    EXPECT_EQ((Msgs{"Please check inputting Work Order Number!",
                    "Please check inputting Work Order Number!",
                    "The input Work Order number is repeat"}),
              Texts());
    EXPECT_STREQ("12345", e.WorkOrderSlot(0));
    EXPECT_STREQ("54321", e.WorkOrderSlot(2));
    e.SetLogFolder(Home());
    ASSERT_EQ(1, e.OnButtonFinish());
    // Port 10 has no row to fill but is connected, so it still gets a line, with nothing after the
    // colon.
    EXPECT_EQ("Port 1: 12345\r\nPort 3: 54321\r\nPort 10: \r\n", Read("WON_12345.Log"));
    HandOverBarcodes(e, mp::IDOK);
    EXPECT_STREQ("54321", g_BarcodeWorkOrder[2]);
    EXPECT_STREQ("", g_BarcodeSN[0]);
}

TEST_F(BarcodeTest, QorVariantDebouncesAndAsksBeforeAnIncompleteFinish) {
    Drives({1, 2, 3});
    BarCodeSwitches sw;
    sw.qorMode = 1;
    BarCodeEntry e(0, sw);
    e.OnInitDialog();
    // This variant shows eight rows with only three ports connected, unlike the serial mode above
    // with its one row per port.
    EXPECT_EQ(8, e.RowCount());
    EXPECT_TRUE(e.CompareShown());

    e.OnOK("AB100000000000000001");
    // The test moves the clock by hand. A scan 100 after the accepted one is dropped without a
    // message and the edit is emptied; at 1000 a scan is judged again, and the code ending in X is
    // refused for its form.
    clock_.Advance(100);
    e.OnOK("AB100000000000000002");  // the scanner's second read of one label
    EXPECT_STREQ("", e.SerialSlot(1));
    EXPECT_EQ("", e.EditText());
    clock_.Advance(900);
    e.OnOK("AB10000000000000000X");
    EXPECT_EQ(Msgs{"Please check inputting SN!"}, Texts());
    // The clock moves on after the refused code too, so this scan at 1900 is well clear of both
    // earlier ones and fills port 2.
    clock_.Advance(900);
    e.OnOK("AB100000000000000002");
    EXPECT_STREQ("AB100000000000000002", e.SerialSlot(1));

    int asked = 0;
    int answer = 0;
    // Finish puts its question through this hook. The answer is captured by reference, so setting
    // it between two calls of Finish changes the reply: 0 goes back to the entry, 1 accepts the
    // gap.
    e.askContinue = [&](const std::string& text, const std::string& caption) {
        ++asked;
        EXPECT_EQ("One or More Ports Contain No Serial Number! ", text);
        EXPECT_EQ("Warning!!", caption);
        return answer;
    };
    e.SetLogFolder(Home());
    EXPECT_EQ(0, e.OnButtonFinish());  // Return
    EXPECT_EQ(0, g_BarcodeRescanPending);
    answer = 1;
    ASSERT_EQ(1, e.OnButtonFinish());  // Continue
    EXPECT_EQ(2, asked);
    // Port 3 has no serial, and going on without it is what sets the rescan flag; the refused
    // Finish before left it at 0.
    EXPECT_EQ(1, g_BarcodeRescanPending);
    // The empty port 3 is left out of this log, whereas the work order log keeps a line for a port
    // without a value.
    EXPECT_EQ("Port 1: AB100000000000000001\r\nPort 2: AB100000000000000002\r\n",
              Read("SN_AB100000000000000001.Log"));
}

TEST_F(BarcodeTest, SnAndWwnModeAsksFieldsInOrderAndUndoesRefusedEntries) {
    // Each port takes its serial first and its WWN second, and the edit limit follows the field
    // that is due.
    Drives({1, 2});
    BarCodeEntry e(1, {});
    e.OnInitDialog();
    EXPECT_EQ("SN / WWN :", e.PromptLabel());
    e.OnOK("S1");
    EXPECT_EQ(16, e.EditLimit());  // the WWN comes next
    e.OnOK("5000ABCDEF012345");
    e.OnOK("S2");
    // Port 2 now waits for its WWN. A wrong character, a repeat and a blank are refused in turn,
    // each with its own message, and the field stays the same, so the fourth code is the one that
    // lands in slot 1.
    e.OnOK("00000000000000Z1");
    EXPECT_EQ((Msgs{" The input WWN is invalid, please check and retry.\r\n Input characters "
                    "must be 0~9, A~F, a~f"}),
              Texts());
    e.OnOK("5000ABCDEF012345");  // the WWN of port 1
    EXPECT_EQ(Msgs{"The input WWN is repeat, please check and retry."}, Texts());
    e.OnOK(" ");
    EXPECT_EQ((Msgs{" Please check inputting WWN, don't input all space key or nothing.\r\n "
                    "Please input again."}),
              Texts());
    e.OnOK("0123456789abcdef");
    EXPECT_STREQ("0123456789abcdef", e.WwnSlot(1));
    EXPECT_EQ("0123456789abcdef", e.Cell(1, 2));
    // Both ports have both codes by now, so a further serial has nowhere to go.
    e.OnOK("S3");
    EXPECT_EQ(Msgs{"Data Assign overflow!!"}, Texts());

    // Port 1's own serial again: the question; No asks for the same field again.
    e.OnSelchangePortCombo(1);
    // The port's own old value leads to a question in this mode, while the serial-only mode
    // refuses it as a repeat.
    messages_.SetAnswer(mp::IDNO);
    e.OnOK("S1");
    auto entries = messages_.Entries();
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(" The input SN is the same old value.\r\n Do yow want to use it?", entries[0].text);
    EXPECT_EQ("Question", entries[0].caption);
    messages_.Clear();
    messages_.SetAnswer(mp::IDYES);
    e.OnOK("S1");
    e.OnOK("5000ABCDEF012346");  // still the first field after the refusal: now the WWN
    EXPECT_STREQ("5000ABCDEF012346", e.WwnSlot(0));

    e.SetLogFolder(Home());
    ASSERT_EQ(1, e.OnButtonFinish());
    // In this mode the log is named after and filled with the WWNs; the serials do not appear in
    // it.
    EXPECT_EQ("Port 1: 5000ABCDEF012346\r\nPort 2: 0123456789abcdef\r\n",
              Read("WWN_5000ABCDEF012346.Log"));

    HandOverBarcodes(e, mp::IDCANCEL);  // without an accepted Finish nothing is handed over
    EXPECT_STREQ("", g_BarcodeSN[0]);
    HandOverBarcodes(e, mp::IDOK);
    EXPECT_STREQ("S2", g_BarcodeSN[1]);
    EXPECT_STREQ("5000ABCDEF012346", g_BarcodeWWN[0]);
}

TEST_F(BarcodeTest, StoredFormsOfSerialAndPpid) {
    Drives({1});
    BarCodeSwitches sw;
    sw.rightJustify = 1;
    sw.extra = BARCODE_EXTRA_PPID;
    sw.showPpid = 1;
    BarCodeEntry e(1, sw);
    e.OnInitDialog();
    Scan(e, {"12345", "5000000000000001", "AB"});
    // The slot holds the serial padded on the left to 20 characters, here 15 spaces and 5 digits,
    // while the cell keeps what was typed.
    EXPECT_EQ(std::string(15, ' ') + "12345", e.SerialSlot(0));
    EXPECT_EQ("12345", e.Cell(0, 1));
    // The PPID is stored with its two characters exchanged, AB as BA, and filled with spaces to 24
    // bytes. The length is passed explicitly, so the check does not depend on a terminator after
    // the field.
    EXPECT_EQ("BA" + std::string(22, ' '),
              std::string(reinterpret_cast<const char*>(e.PpidSlot(0)), 24));
    e.SetLogFolder(Home());
    ASSERT_EQ(1, e.OnButtonFinish());
    // The file name carries the stored form too, including its 22 trailing spaces.
    EXPECT_EQ("Port 1: BA" + std::string(22, ' ') + "\r\n",
              Read("PPID_BA" + std::string(22, ' ') + ".Log"));

    // The repeat check compares in the stored form, so a right-justified serial is found.
    BarCodeEntry two(1, sw);
    // Port 2 is connected after the object is made but before OnInitDialog, which is where the
    // ports are read. The first three codes fill port 1, and the fourth is port 2's serial.
    HubConnect[2] = 1;
    two.OnInitDialog();
    Scan(two, {"12345", "5000000000000001", "AB", "12345"});
    EXPECT_EQ(Msgs{"The input SN is repeat, please check and retry."}, Texts());
    HandOverBarcodes(e, mp::IDOK);
    EXPECT_EQ(0, std::memcmp(g_BarcodePPID[0], e.PpidSlot(0), 24));
}

TEST_F(BarcodeTest, InPlaceEditFillsTheClickedCellThenTheOrderGoesOn) {
    Drives({1, 4, 6});
    BarCodeSwitches sw;
    sw.extra = BARCODE_EXTRA_PSIDMSID;
    BarCodeEntry e(1, sw);
    e.OnInitDialog();
    // Rows count from 0 and the columns run SN 1, WWN 2, PSID 3, MSID 4. Clicking a cell also
    // selects its port in the combo, where row 2 is entry 3.
    e.OnClickList(2, 3);  // the PSID of row 2 (port 6)
    EXPECT_TRUE(e.InPlaceShown());
    EXPECT_EQ(32, e.EditLimit());
    EXPECT_EQ(3, e.ComboSelection());
    e.OnOK("PSID-OF-PORT-SIX");
    EXPECT_FALSE(e.InPlaceShown());
    EXPECT_EQ(0, e.ComboSelection());
    EXPECT_STREQ("PSID-OF-PORT-SIX", e.PsidSlot(5));
    // The combo is back on the plain input, yet the order goes on from the clicked cell: the MSID
    // of the same port is due, and the limit drops from 32 to 16.
    EXPECT_EQ(16, e.EditLimit());
    e.OnOK("MSID6");
    EXPECT_STREQ("MSID6", e.MsidSlot(5));
    EXPECT_EQ("MSID6", e.Cell(2, 4));

    e.OnClickList(0, 3);
    e.OnOK("PSID-OF-PORT-SIX");
    EXPECT_EQ(Msgs{" The input PSID is repeat, please check and retry."}, Texts());
    EXPECT_TRUE(e.InPlaceShown());  // asked again in the same cell
    // A click outside the rows, given as row -1, closes the edit without storing anything.
    e.OnClickList(-1, 0);
    EXPECT_FALSE(e.InPlaceShown());

    e.OnSelchangePortCombo(0);
    // These fill the four fields of port 1 in order. AAAA is accepted as a WWN, so 16 is the most
    // it may have and not a length it must have.
    Scan(e, {"SN1", "AAAA", "PSID1", "MSID1"});
    e.SetLogFolder(Home());
    ASSERT_EQ(1, e.OnButtonFinish());
    // Port 4 received no codes but keeps its line, with only the separator between two empty
    // values. The file name uses the PSID alone.
    EXPECT_EQ("Port 1: PSID1    MSID1\r\nPort 4:     \r\nPort 6: PSID-OF-PORT-SIX    MSID6\r\n",
              Read("PSID_MSID_PSID1.Log"));
    struct stat st {};
    ASSERT_EQ(0, stat((Home() + "/PSID_MSID_PSID1.Log").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);  // the security identities are secrets
    HandOverBarcodes(e, mp::IDOK);
    EXPECT_STREQ("MSID6", g_BarcodeMSID[5]);
}

// The QOR Compare reads the serial back from the drives of the simulated bench.
class BarcodeCompareTest : public mptest::BenchTest {};

TEST_F(BarcodeCompareTest, CompareReportsMatchAndOpenFailure) {
    LoadBench(
        "[DRIVE1]\nATTACH=DIRECT\nCAPACITY=1048576\nSERIAL=AB100000000000000001\n"
        "[DRIVE2]\nATTACH=DIRECT\nCAPACITY=1048576\nSERIAL=AB100000000000000002\n");
    HubConnect[1] = HubConnect[2] = HubConnect[3] = 1;
    g_FoundDeviceCount = 3;
    g_PortDriveId[1] = 1;
    g_PortDriveId[2] = 2;
    // No drive stands behind this number, so opening port 3 fails while the other two ports can be
    // read.
    g_PortDriveId[3] = 0xFF;
    BarCodeSwitches sw;
    sw.qorMode = 1;
    BarCodeEntry e(0, sw);
    e.OnInitDialog();
    e.OnOK("AB100000000000000001");
    clock_.Advance(1000);
    // Drive 2 reports a serial ending in 2, so this code is well formed but does not match. The
    // clock steps keep the scans from being taken for second reads of one label.
    e.OnOK("AB100000000000000009");
    clock_.Advance(1000);
    e.OnOK("AB100000000000000003");
    e.OnButtonCompare();
    // Each row gets its own result, and the mismatch on port 2 does not keep the compare from
    // going on to port 3.
    EXPECT_EQ("Compare SN success!", e.Cell(0, 2));
    EXPECT_EQ("Compare SN Fail!", e.Cell(1, 2));
    EXPECT_EQ("Open Drive Port3 Fail !!", e.Cell(2, 2));
}

}  // namespace
