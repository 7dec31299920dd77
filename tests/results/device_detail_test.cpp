// The Device Detail report: which analysis each run result calls for, and the analyses read
// from the simulated bench (pretest failure records, total bad blocks, die grades, capacitor).
#include "results/device_detail.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/drive_use.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "device/vendor_commands.h"
#include "results/golden_file.h"
#include "support/bench_fixture.h"

namespace {

// Opens nothing: every analysis that runs leaves its open failure in the report.
class NoDrive : public ResultDriveAccess {
public:
    int OpenPortDrive(int port, DriveHandle*) override {
        // The port is noted before the failure is returned, so the list grows by one entry for
        // each attempted open. The dispatch test reads it afterwards to learn how many analyses
        // tried to reach a drive.
        opened.push_back(port);
        return 0;
    }
    int ClosePortDrive(int, DriveHandle) override { return 1; }
    int OpenDriveWithRetry(int, DriveHandle*) override { return 0; }
    int UnlockAndCloseDrive(DriveHandle) override { return 1; }
    uint8_t QueryTransportType(DriveHandle) override { return 0; }
    std::vector<int> opened;
};

// The text has no line end of its own. When two analyses fail one after the other, the second copy
// follows the first directly, which is why the expected reports simply join the strings.
const std::string kOpenFail = "Open handle fail. \r\nCan't analysis error condition.";

// Saves the three switches when constructed and puts them back when the test's scope ends, also
// when an ASSERT leaves the test early. The run flag is not saved: the destructor sets it to 0
// whatever it was before.
struct SwitchGuard {
    int b16 = g_B16, allow = g_AllowSLCNum, front = g_FrontBlockAddress;
    ~SwitchGuard() {
        g_B16 = b16;
        g_AllowSLCNum = allow;
        g_FrontBlockAddress = front;
        g_MpRunActive = 0;
    }
};

// Main and sub code are looked up separately, so a report can have a step line, an error line,
// both or neither. With 0x30/0x04 come the step line, the error line, the pretest heading and then
// one open failure; with 0x12/0x04 the step line is missing but the prescan heading appears.
TEST(DeviceDetailDispatch, EachRunResultGetsItsLinesAndAnalyses) {
    SwitchGuard guard;
    struct Case {
        int main, sub, b16;
        std::string report;
        int opens;
    };
    // In a row, opens is the number of analyses that asked for a drive. The B16 switch matters for
    // the passed port: 0xFF gives one open with the switch at 0 and two with it at 1, while
    // 0x20/0x18 stays at one even with the switch set.
    const Case cases[] = {
        // A passed port: the total bad-block analysis alone, with B16 also the die grades.
        {0xFF, 0x00, 0, kOpenFail, 1},
        {0xFF, 0x00, 1, kOpenFail + kOpenFail, 2},
        {0xF0, 0x00, 0, "Case : Rivten TimeOut Setting  (0xF0)\r\n" + kOpenFail, 1},
        // Codes without a text: no error line, the total bad-block analysis.
        {0x20, 0x18, 1, "STEP : Download Shim  (0x20)\r\n" + kOpenFail, 1},
        {0x42, 0xC5, 0, "STEP : Download MPISP  (0x42)\r\n" + kOpenFail, 1},
        {0x99, -3, 0, kOpenFail, 1},
        // A text without an analysis reads nothing.
        {0x03, 0x01, 1,
         "STEP : Compare Device Flash ID with Database  (0x03)\r\n"
         "ERROR : Not RomCode Mode.  (0x01)\r\n\r\n",
         0},
        {0x52, 0xB7, 0,
         "STEP : Read ISP back to Compare  (0x52)\r\nERROR : Check Intel Flash  "
         "Fail.  (0xB7)\r\n\r\n",
         0},
        {0x30, 0x04, 0,
         "STEP : Pretest Procedure  (0x30)\r\nERROR : Find error from DRAM "
         "data.  (0x04)\r\n\r\n<<<<< Pretest ERROR Analysis >>>>> \r\n\r\n" +
             kOpenFail,
         1},
        {0x12, 0x04, 0,
         "ERROR : Find error from DRAM data.  (0x04)\r\n\r\n<<<<< Prescan ERROR "
         "Analysis >>>>> \r\n\r\n" +
             kOpenFail,
         1},
        {0x44, 0x04, 0,
         "STEP : Check Download ISP Success  (0x44)\r\nERROR : Find error from "
         "DRAM data.  (0x04)\r\n\r\n" +
             kOpenFail,
         1},
        {0x54, 0x2B, 1,
         "STEP : Backup Cap Test  (0x54)\r\nERROR : Backup Cap Test Result is "
         "Fail.  (0x2B)\r\n\r\n" +
             kOpenFail,
         1},
        {0x25, 0x2D, 0,
         "STEP : Authentication Unlock  (0x25)\r\nERROR : Unlock State is Not "
         "Requested State.  (0x2D)\r\n\r\n" +
             kOpenFail,
         1},
        {0x07, 0x70, 0,
         "STEP : Check if Flash Mixed  (0x07)\r\nERROR : Flash Mixed Different "
         "Grade.  (0x70)\r\n\r\n" +
             kOpenFail,
         1},
    };
    for (const Case& c : cases) {
        // The switch has to be set before ShowStepAndError runs, because it decides whether the
        // die-grade analysis joins the total bad-block analysis.
        g_B16 = c.b16;
        NoDrive access;
        // The report takes a zero-based port index, while the drive access gets port numbers
        // counted from 1. Index 4 therefore shows up as port 5 in the list of opens.
        DeviceDetailReport report(4, c.main, c.sub, access);
        EXPECT_EQ(c.report, report.ShowStepAndError()) << c.main << "/" << c.sub;
        // The vector holds c.opens copies of the number 5, so one comparison checks both how often
        // a drive was asked for and that it was the same port each time. A count of 0 demands an
        // empty list.
        EXPECT_EQ(std::vector<int>(c.opens, 5), access.opened) << c.main << "/" << c.sub;
    }
}

TEST(DeviceDetailDispatch, EveryStepLineAndNoneForOtherCodes) {
    EXPECT_EQ("STEP : Progream eFuse  (0x41)\r\n", DetailStepLine(0x41));
    EXPECT_EQ("STEP : Pretest Procedure  (0x31)\r\n", DetailStepLine(0x31));
    int lines = 0;
    // An unknown code yields an empty string instead of a placeholder, so counting the non-empty
    // results over the byte range catches a line that was added or lost by accident.
    for (int code = 0; code < 256; ++code) lines += DetailStepLine(code).empty() ? 0 : 1;
    EXPECT_EQ(33, lines);  // 31 lines, two of them shared by two codes
    // A code without a text gives a null pointer here, unlike DetailStepLine with its empty
    // string. A caller has to test for null before it builds an error line from the result.
    EXPECT_EQ(nullptr, DetailErrorText(0));
    EXPECT_STREQ("Authentication Unlock CMD Fail", DetailErrorText(0xC4));
}

TEST(DeviceDetailPretest, SubCodeTextsKnownUnknownAndWithoutLineEnd) {
    // The texts for 0x0F and 0x10 end without a line break, so whatever is appended next continues
    // on the same line. The other rows, the unknown codes included, close with an empty line.
    const std::pair<int, std::string> cases[] = {
        {0x01, "(0x01) : DRAM Training Fail! \r\n\r\n"},
        {0x0F, "(0x0F) : TrainADJ WCmdQHalt fail."},
        {0x10, "(0x10) : TrainADJ RCmdQHalt fail."},
        {0x24, "(0x24) : Unknow Fail. \r\n\r\n"},
        {0x44, "(0x44) : Test Write Performance not achieved! \r\n\r\n"},
        {0xFF, "(0xFF) : Unknow Fail. \r\n\r\n"},
    };
    for (const auto& [code, text] : cases) {
        // The function appends to the string it is given, so each case starts with a fresh one and
        // the comparison covers the whole output.
        std::string report;
        DeviceDetailReport::AppendPretestSubCodeText(code, &report);
        EXPECT_EQ(text, report);
    }
}

// A record whose CE 0 records mark every plane bit of channel 0 and 1 bad.
std::vector<uint8_t> AllPlanesOfCe0Bad() {
    // 256 KB is 8192 blocks of 32 bytes, and a block has eight 4-byte records, one per CE.
    std::vector<uint8_t> record(256 * 1024, 0);
    // k counts 4-byte records, so a step of 8 moves to the CE 0 record of the next block: bytes 0,
    // 32, 64 and so on. Byte 0 of a record covers channel 0 in its low nibble and channel 1 in its
    // high nibble.
    for (size_t k = 0; k < record.size() / 4; k += 8) record[4 * k] = 0xFF;
    return record;
}

TEST(DeviceDetailPretest, PlaneCountsFollowThePlaneCount) {
    const std::vector<uint8_t> record = AllPlanesOfCe0Bad();
    // 8192 blocks of CE 0: per block 1, 2, 4 bad planes, none for a count of 3.
    const std::pair<int, const char*> cases[] = {{1, "CE0   8192   8192   "},
                                                 {2, "CE0   16384   16384   "},
                                                 {4, "CE0   32768   32768   "},
                                                 {3, "CE0   0000   0000   "}};
    for (const auto& [planes, line] : cases) {
        DeviceDetailReport report(0, 0x30, 4);
        // Both maps are filled with the identity, so a logical number prints as the same physical
        // number and the expected line can name CE0 directly.
        for (int i = 0; i < 4; ++i) report.channelMap[i] = static_cast<uint8_t>(i);
        for (int i = 0; i < 8; ++i) report.ceMap[i] = static_cast<uint8_t>(i);
        uint8_t reply[1024] = {};
        // The top three bits of reply byte 45 hold the plane count minus one. For 4 planes that is
        // 3 << 5 = 60h, for 3 planes 2 << 5 = 40h.
        reply[45] = static_cast<uint8_t>((planes - 1) << 5);
        std::string text;
        report.AppendPlaneBadCounts(record.data(), reply, &text);
        EXPECT_NE(std::string::npos, text.find(line)) << planes << "\n" << text;
    }
}

TEST(DeviceDetailPretest, TooMuchBadTableOnlyWithBothSwitchesAndACountAtTheLimit) {
    SwitchGuard guard;
    std::vector<uint8_t> record(256 * 1024, 0);
    // CH1/CE2 plane 0 bad in blocks 0..9 and in the record's last block 8191.
    for (int block = 0; block < 10; ++block) record[block * 32 + 2 * 4] = 0x10;
    // The byte offset is block * 32 + CE * 4, and the value 10h is the lowest bit of the high
    // nibble, meaning channel 1, plane 0. This last block is counted only when the front block
    // address reaches past it.
    record[8191 * 32 + 2 * 4] = 0x10;
    DeviceDetailReport report(0, 0x30, 4);
    struct Case {
        int allow, front;
        bool shown;
        const char* line;
    };
    // A count equal to the limit already shows the table. With front block 100 the ten low blocks
    // count, so limit 10 prints the table and limit 11 does not. With 20000 the scan takes in
    // block 8191 as well, which makes 11 and meets the limit of 11. A zero in either switch turns
    // the table off.
    const Case cases[] = {
        {0, 100, false, nullptr},
        {5, 0, false, nullptr},
        {11, 100, false, nullptr},  // 10 bad: below the limit
        {10, 100, true, "CE2   0000   0010   0000   0000\r\n"},
        {11, 20000, true, "CE2   0000   0011   0000   0000\r\n"},  // bounded by 8192 blocks
    };
    for (const Case& c : cases) {
        g_AllowSLCNum = c.allow;
        g_FrontBlockAddress = c.front;
        std::string text;
        report.AppendTooMuchBadTable(record.data(), &text);
        // An empty string is how the function says that there is nothing to show, so the caller
        // needs no separate result value.
        EXPECT_EQ(c.shown, !text.empty()) << c.allow << "/" << c.front;
        if (c.shown) {
            EXPECT_NE(std::string::npos, text.find(c.line)) << text;
            char head[96];
            // The heading repeats the switches as they were set. For the last case it prints
            // 20000, although the count itself stops at the 8192 blocks of the record.
            std::snprintf(head, sizeof head, "Allow SLC Number = %d,  Front Block Address = %d\r\n",
                          c.allow, c.front);
            EXPECT_NE(std::string::npos, text.find(head));
        }
    }
}

TEST(DeviceDetailPretest, OutOfMapNumbersAndUnmappedCellsPrintAsUnmapped) {
    DeviceDetailReport report(0, 0x30, 4);
    // The map is indexed by the logical channel and yields the physical one. With 0 and 2 entered,
    // logical channel 1 prints in the Ch2 column, and columns 1 and 3 have no source and show
    // 0xF0.
    report.channelMap[0] = 0;
    report.channelMap[1] = 2;  // mask 05h: logical 2 and 3 unmapped
    report.ceMap[0] = 0;
    uint8_t record[512] = {};
    // A cell lies at logical channel * 8 + logical CE, so these values belong to CE 0 of the
    // logical channels 0, 1 and 2.
    record[0 * 8 + 0] = 0x11;
    record[1 * 8 + 0] = 0x22;
    record[2 * 8 + 0] = 0x33;  // unmapped channel: not shown
    std::string text;
    report.AppendAdjTrainTable(record, &text);
    EXPECT_NE(std::string::npos, text.find("CE0  0x11  0xF0  0x22  0xF0  \r\n")) << text;
    EXPECT_NE(std::string::npos, text.find("( Ch2, Ce0 )  =  0x22\r\n"));
    EXPECT_EQ(std::string::npos, text.find("0x33"));
}

TEST(DeviceDetailPretest, RetryDumpIsSixtyFourLinesOfSixteen) {
    uint8_t record[1024];
    // Each byte holds the low eight bits of its own offset, so a shifted or skipped byte would
    // show. The line at offset 03F0h starts with F0 again because the values wrap every 256 bytes.
    for (int i = 0; i < 1024; ++i) record[i] = static_cast<uint8_t>(i);
    std::string text;
    DeviceDetailReport::AppendRetryTableDump(record, &text);
    EXPECT_NE(std::string::npos,
              text.find("0000  00  01  02  03  04  05  06  07  :  08  09  0A  0B  0C  0D  0E  0F"
                        "  \r\n"));
    EXPECT_NE(std::string::npos,
              text.find("03F0  F0  F1  F2  F3  F4  F5  F6  F7  :  F8  F9  FA  FB  FC  FD  FE  FF"
                        "  \r\n"));
    // 1024 bytes at 16 per line make 64 dump lines. The text has four more line ends around them;
    // one is subtracted before the comparison with 67.
    EXPECT_EQ(64 + 3u, static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) - 1);
}

TEST(DeviceDetailOther, UncalledOperations) {
    DeviceDetailReport report(0, 0xFF, 0);
    uint8_t table[32];
    for (int i = 0; i < 32; ++i) table[i] = static_cast<uint8_t>(0xA0 + i);
    report.KeepSelectedDie(table);  // no selection: unchanged
    EXPECT_EQ(0xA5, table[5]);
    // The selected cell is at 2 * 8 + 3 = 19. It receives the value from entry 0, here A0h in
    // place of its own B3h, and the other entries become 0.
    report.dieSelection = {true, 2, 3};
    report.KeepSelectedDie(table);
    EXPECT_EQ(0xA0, table[19]);
    EXPECT_EQ(0, table[0]);
    // 9 * 8 + 3 = 75 lies beyond the 32 entries. The index has to be checked before the store, or
    // it would write past the end of the caller's table.
    report.dieSelection = {true, 9, 3};  // outside the table: cleared, nothing stored
    report.KeepSelectedDie(table);
    EXPECT_EQ(std::vector<uint8_t>(32, 0), std::vector<uint8_t>(table, table + 32));
}

// ---- On the bench ----

class DeviceDetailBenchTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        // The base class sets up first. The switches are then cleared so that a test starts with
        // no run active, the bad-block table off and an all-zero reference ID, and turns on just
        // what it needs.
        BenchTest::SetUp();
        g_MpRunActive = 0;
        g_AllowSLCNum = 0;
        g_FrontBlockAddress = 0;
        g_B16 = 0;
        std::memset(g_RefFlashId, 0, 6);
    }
    void TearDown() override {
        // Ports are counted from 1, so index 0 is left alone. All 16 are cleared, however many
        // drives the test had loaded.
        for (int p = 1; p <= 16; ++p) {
            HubConnect[p] = 0;
            g_PortDriveId[p] = 0;
        }
        std::memset(g_RefFlashId, 0, 6);
        BenchTest::TearDown();
    }
    // Drives 1..n on ports 1..n.
    void Load(const std::string& bench, int drives) {
        // The bench is loaded before the ports are assigned. Port p gets drive ID p, so a test can
        // use the same number for a port and for the drive behind it.
        LoadBench(bench);
        for (int p = 1; p <= drives; ++p) {
            HubConnect[p] = 1;
            g_PortDriveId[p] = static_cast<uint8_t>(p);
        }
    }
    // The MP package runs the pretest on the drive of the port.
    void RunPretest(int port) {
        Drive(port)->SetStage(1);
        DriveHandle h;
        // A fatal assertion leaves just this helper, not the test that called it. Callers
        // therefore wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on to report a
        // drive whose pretest was not run.
        ASSERT_TRUE(OpenPortDrive(port, &h, 1));
        TransportStatus st = {};
        EXPECT_TRUE(SendRunPretest(&st, h, QueryTransportType(h)));
        ClosePortDrive(port, h, 1);
    }
    // The vendor command blocks of a sub-command that reached the drive.
    std::vector<std::vector<uint8_t>> Blocks(int drive, uint8_t sub) {
        // Keeps the order in which the drive received the commands. The length is tested before
        // bytes 0 and 1 are looked at, since a command may carry less than 16 bytes of data.
        std::vector<std::vector<uint8_t>> out;
        for (const auto& c : Drive(drive)->Commands())
            if (c.data.size() >= 16 && c.data[0] == 0xF0 && c.data[1] == sub)
                out.emplace_back(c.data.begin(), c.data.begin() + 16);
        return out;
    }
};

TEST_F(DeviceDetailBenchTest, PretestFailureReportsOfEveryRecordKind) {
    Load(
        "[DRIVE1]\nPRETESTRESULT=0x0F\nCHCEMASK=05/03\nFAILDIE=1/1\n"
        "[DRIVE2]\nPRETESTRESULT=0x10\nCHCEMASK=05/03\nFAILDIE=2/0\n"
        "[DRIVE3]\nPRETESTRESULT=0x11\nCHCEMASK=05/03\n"
        "[DRIVE4]\nPRETESTRESULT=0x13\nPLANES=2\nDEFECTS=0-119/1/2/0-1 5/0/0/1 8000/1/3/0\n"
        "[DRIVE5]\nPRETESTRESULT=0x15\nFAILDIE=3/1\n"
        "[DRIVE6]\nPRETESTRESULT=0x21\nFAILDIE=7/9\n"
        "[DRIVE7]\nPRETESTRESULT=0x41\n"
        "[DRIVE8]\nPRETESTRESULT=0x44\nCES=4\n"
        "[DRIVE9]\nPRETESTRESULT=0x24\n",
        9);
    // These values switch the bad-table section on, which SetUp left off. On drive 4 the first
    // defect entry spans 0 to 119, more than the limit of 100 and inside front block 199; the
    // entry at 8000 lies outside that range.
    g_AllowSLCNum = 100;
    g_FrontBlockAddress = 199;
    std::string all;
    for (int port = 1; port <= 9; ++port) {
        ASSERT_NO_FATAL_FAILURE(RunPretest(port));
        DeviceDetailReport report(port - 1, 0x30, 0x04);
        all +=
            "==== Port " + std::to_string(port) + " ====\r\n" + report.ShowStepAndError() + "\r\n";
    }
    // The reports of all nine ports are joined and compared with one golden text. The port
    // headings show which drive a difference belongs to.
    EXPECT_EQ(mptest::ResultsGolden("device_detail_pretest.txt", all), all);
    // The 256 KB bitmap: four reads of 128 sectors, 64 KB apart.
    const auto reads = Blocks(4, 0x2A);
    // This has to be a fatal check, because the lines below index the list up to element 4.
    ASSERT_EQ(5u, reads.size());  // the channel and CE configuration first
    EXPECT_EQ(0x10, reads[0][2]);
    EXPECT_EQ(1, reads[0][11]);
    for (int i = 0; i < 4; ++i) {
        // Bytes 2 to 5 of the command block carry the address with the high byte first. The fourth
        // data read comes out as 20130000h, and 128 sectors of 512 bytes fill the 64 KB step
        // between two reads.
        const uint32_t address = static_cast<uint32_t>(reads[1 + i][2]) << 24 |
                                 reads[1 + i][3] << 16 | reads[1 + i][4] << 8 | reads[1 + i][5];
        EXPECT_EQ(0x20100000u + 0x10000u * i, address);
        EXPECT_EQ(128, reads[1 + i][11]);
    }
}

TEST_F(DeviceDetailBenchTest, WriteSpeedRequirementFromTheConfiguration) {
    Load("[DRIVE1]\nPRETESTRESULT=0x44\n", 1);
    ASSERT_NO_FATAL_FAILURE(RunPretest(1));
    // The configured value is in tenths, and the last digit is dropped: 1234 is shown as 123. A
    // missing key reads as 0 and still gives the line.
    const std::pair<std::string, std::string> cases[] = {
        {"[CID]\nTestWriteMinSpeed=1234\n", "requirment: 123MB/S"},
        {"[CID]\nOther=1\n", "requirment: 0MB/S"},
    };
    for (const auto& [ini, line] : cases) {
        Put("Config/Speed.ini", ini);
        // The name is given without folder or extension. BuildConfigPath turns it into the path of
        // the file written just above, so it has to run before the report is made.
        std::snprintf(g_ConfigName, sizeof g_ConfigName, "Speed");
        DeviceDetailReport report(0, 0x30, 0x04);
        report.BuildConfigPath();
        const std::string text = report.ShowStepAndError();
        EXPECT_NE(std::string::npos, text.find(line)) << text;
    }
}

// TOTALBAD gives the first page and the end page of the info area. Drive 1 has a real range, drive
// 2 an empty one and drive 4 a reversed one; the rest vary stage, page size, plane count and flash
// information.
const char kTotalBadBench[] =
    "[DRIVE1]\nSTAGE=ISP\nPAGEKB=4\nPLANES=2\nTOTALBAD=4/8\n"
    "DEFECTS=0-9/0/1/0 3/1/3/1 300/0/0/0-1\n"
    "[DRIVE2]\nSTAGE=ISP\nTOTALBAD=6/6\n"
    "[DRIVE3]\nSTAGE=MPISP\nTOTALBAD=0/2\n"
    "[DRIVE4]\nSTAGE=ISP\nTOTALBAD=8/4\n"
    "[DRIVE5]\nSTAGE=ISP\nPAGEKB=4\nPLANES=8\nTOTALBAD=0/2\nDEFECTS=1/0/0/0-3\n"
    "[DRIVE6]\nSTAGE=ISP\nTOTALBAD=0/2\nCHANGE1=FLASHINFO 43 05\n"
    "[DRIVE7]\nSTAGE=ISP2\nTOTALBAD=0/2\n";

TEST_F(DeviceDetailBenchTest, TotalBadBlocksPerChannelAndCe) {
    Load(kTotalBadBench, 7);
    const uint8_t reference[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0xF2};
    std::string all;
    for (int port = 1; port <= 7; ++port) {
        // The reference is written again before each report, so every port is compared with the
        // same six bytes. They equal the flash ID that the bench returns by default.
        std::memcpy(g_RefFlashId, reference, 6);
        DeviceDetailReport report(port - 1, 0xFF, 0);
        all +=
            "==== Port " + std::to_string(port) + " ====\r\n" + report.ShowStepAndError() + "\r\n";
    }
    // With the reference back at zero, port 1 is read a second time. This is why the drive shows
    // twice as many reads as a single report needs.
    std::memset(g_RefFlashId, 0, 6);
    all += "==== Port 1, no reference ====\r\n" + DeviceDetailReport(0, 0xFF, 0).ShowStepAndError();
    EXPECT_EQ(mptest::ResultsGolden("device_detail_total_bad.txt", all), all);

    // Pages first + n .. first + 2n - 1 of the info block, each plane with one more sector
    // (port 1 was read twice).
    const auto reads = Blocks(1, 0x12);
    ASSERT_EQ(8u, reads.size());
    // Pairs of page and plane in the expected order, with the plane changing fastest. For 4/8 the
    // half is n = 2, so pages 6 and 7 are read, each for two planes; that makes four reads per
    // report.
    const int expect[4][2] = {{6, 0}, {6, 1}, {7, 0}, {7, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(2, reads[i][2] << 8 | reads[i][3]);                   // info block
        EXPECT_EQ(expect[i][0], reads[i][9] << 8 | reads[i][10]) << i;  // page
        EXPECT_EQ(expect[i][1], reads[i][5]) << i;                      // plane
        EXPECT_EQ(0x11, reads[i][8]);
        EXPECT_EQ(9, reads[i][11]);  // 8 sectors per page + 1
    }
    EXPECT_TRUE(Blocks(2, 0x12).empty());  // first = end: nothing read
    // Drive 4 has its first page 8 after its end page 4. The reversed range counts as empty and
    // does not wrap around into a long read.
    EXPECT_TRUE(Blocks(4, 0x12).empty());
}

TEST_F(DeviceDetailBenchTest, DieGradesOfB16AndOtherFlash) {
    Load(
        "[DRIVE1]\nSTAGE=ISP2\nFLASHID=89 A4 08 32 A1 00\nCES=2\nCHANNELS=4\n"
        "DIEGRADE=0/1:3 1/3:0 1/2:FF\n"
        "[DRIVE2]\nSTAGE=ISP2\nFLASHID=2C A4 08 32 A1 00\nCEMASKS=F 5\n"
        "[DRIVE3]\nSTAGE=ISP2\nGRADEDIFF=0/2 1/0\nCES=2\nCHANNELS=4\n",
        3);
    Put("Config/B16.ini", "[TEST]\nFLASHNAME=MT29F B16A\n");
    Put("Config/Other.ini", "[TEST]\nFLASHNAME=BiCS4\n");
    std::string all;
    // Ports 1 and 2 share one configuration but have different flash IDs, and port 3 uses the
    // other flash name. The three reports thus cover different ways of getting the grades.
    const std::pair<int, const char*> cases[] = {{1, "B16"}, {2, "B16"}, {3, "Other"}};
    for (const auto& [port, config] : cases) {
        std::snprintf(g_ConfigName, sizeof g_ConfigName, "%s", config);
        DeviceDetailReport report(port - 1, 0x07, 0x70);
        report.BuildConfigPath();
        all +=
            "==== Port " + std::to_string(port) + " ====\r\n" + report.ShowStepAndError() + "\r\n";
    }
    EXPECT_EQ(mptest::ResultsGolden("device_detail_die_grade.txt", all), all);
    // With the same configuration, the drive whose flash ID starts with 89h gets sub-command DFh
    // and the one starting with 2Ch gets DEh, once each.
    EXPECT_EQ(1u, Blocks(1, 0xDF).size());
    EXPECT_EQ(1u, Blocks(2, 0xDE).size());
}

TEST_F(DeviceDetailBenchTest, CapacitorTimerOnlyWithAValidStatus) {
    // Both drives hold the same timer value and differ just in CAPSTATUS, so a missing timer line
    // on the second one can come only from the status.
    Load("[DRIVE1]\nSTAGE=ISP2\nCAPTIMER=1000\n[DRIVE2]\nSTAGE=ISP2\nCAPTIMER=1000\nCAPSTATUS=1\n",
         2);
    const std::string head =
        "STEP : Backup Cap Test  (0x54)\r\nERROR : Backup Cap Test Result is Fail.  (0x2B)\r\n\r\n";
    EXPECT_EQ(head + "Cap Timer = 1000 ms", DeviceDetailReport(0, 0x54, 0x2B).ShowStepAndError());
    EXPECT_EQ(head, DeviceDetailReport(1, 0x54, 0x2B).ShowStepAndError());
    const auto reads = Blocks(1, 0x1E);
    ASSERT_EQ(1u, reads.size());
    EXPECT_EQ(1, reads[0][2]);
}

TEST_F(DeviceDetailBenchTest, DuringARunNothingReachesTheDrive) {
    Load(kTotalBadBench, 1);
    g_MpRunActive = 1;
    // With B16 set a passed port calls for two analyses. Each is refused on its own, which is why
    // the run line is expected twice below.
    g_B16 = 1;
    const uint64_t before = Drive(1)->CommandCount();
    EXPECT_EQ(std::string(kDetailRunActiveLine) + kDetailRunActiveLine,
              DeviceDetailReport(0, 0xFF, 0).ShowStepAndError());
    EXPECT_EQ(
        "ERROR : Find error from DRAM data.  (0x04)\r\n\r\n" + std::string(kDetailRunActiveLine),
        DeviceDetailReport(0, 0x99, 4).ShowStepAndError());
    EXPECT_EQ(before, Drive(1)->CommandCount());
    // The lock count shows that the refusal comes before the drive is opened, and not merely
    // before the first command is sent.
    EXPECT_EQ(0, Drive(1)->lockCalls.load());
    g_MpRunActive = 0;
    g_B16 = 0;
}

// A refusal names its real cause: another Device Detail window (or any other user) holding the
// drive is "Device is busy"; only a run, whatever started it, is a run.
TEST_F(DeviceDetailBenchTest, ARefusedReadNamesWhoHoldsTheDrive) {
    Load(kTotalBadBench, 1);
    g_B16 = 1;
    const std::string busy = "The drive was not read: Device is busy.\r\n\r\n";
    const std::string run = kDetailRunActiveLine;
    const uint64_t before = Drive(1)->CommandCount();
    {
        // The other window's analysis holds the port and its disk.
        DriveActionHold other;
        // The hold lasts until the end of the inner block. Both analyses of the passed port are
        // refused while it exists, so the busy line appears twice.
        ASSERT_TRUE(other.TryHoldPort(1, kResultPageHolder));
        EXPECT_EQ(busy + busy, DeviceDetailReport(0, 0xFF, 0).ShowStepAndError());
    }
    {
        // A run that leaves the button's run flag down (the auto-handler's, the auto test).
        DriveRunHold tcp;
        // The run flag is still 0 here. The run line has to come from the hold itself, so a check
        // of the flag alone would give the wrong reason.
        ASSERT_TRUE(tcp.TryHold({1}, "the production run"));
        EXPECT_EQ(run + run, DeviceDetailReport(0, 0xFF, 0).ShowStepAndError());
    }
    EXPECT_EQ(before, Drive(1)->CommandCount());
    // Once both are gone the drive is read again.
    EXPECT_EQ(std::string::npos,
              DeviceDetailReport(0, 0xFF, 0).ShowStepAndError().find("was not read"));
    // The missing refusal text alone would not prove a read. The higher command count shows that
    // commands reached the drive again.
    EXPECT_LT(before, Drive(1)->CommandCount());
    g_B16 = 0;
}

TEST_F(DeviceDetailBenchTest, FlashIdContentOfEveryChannel) {
    Load("[DRIVE1]\nSTAGE=ISP2\nCES=3\nCHANNELS=2\n", 1);
    const uint8_t side[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(g_SideFlashId, side, 6);
    DeviceDetailReport report(0, 0xFF, 0);
    std::string text;
    report.AppendFlashIdContent(&text);
    // The side ID is global and is cleared before the checks, so a failing expectation cannot
    // leave it set for another test.
    std::memset(g_SideFlashId, 0, 6);
    // Position 0 means that the text starts with this block. CEs print in pairs, so with three CEs
    // the second pair has CE 2 filled and CE 3 as zeros. Channels beyond the two present still get
    // a heading, with a count of 0.
    EXPECT_EQ(0u, text.find("<<<<< Flash ID Content Aanlysis >>>>> \r\n\r\nSelect ID :  0x01, 0x02,"
                            " 0x03, 0x04, 0x05, 0x06\r\n\r\n---- Channel 0,  Total CE count = 3 "
                            "----\r\n CE (0-1) :  0x98, 0x3C, 0x98, 0xB3, 0x76, 0xF2 - 0x98, 0x3C,"
                            " 0x98, 0xB3, 0x76, 0xF2\r\n CE (2-3) :  0x98, 0x3C, 0x98, 0xB3, 0x76,"
                            " 0xF2 - 0x00, 0x00, 0x00, 0x00, 0x00, 0x00\r\n"))
        << text;
    EXPECT_NE(std::string::npos, text.find("---- Channel 3,  Total CE count = 0 ----\r\n"));
}

}  // namespace
