// The QC Tool page over a simulated bench in fixed-port mode: the port map at start-up, the
// learning scan, QC Start's nine items and read failures, row 0 and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/page_globals.h"
#include "device/device_tables.h"
#include "device/port_map.h"
#include "device/switch_block.h"
#include "platform/file_io.h"
#include "platform/profile.h"
#include "support/side_page_bench.h"
#include "tools/qc_tool.h"

namespace {

using Page = CQCToolPage;

// ENABLESORTUSB=1 switches the page to fixed-port mode, and the root path D decides where the port
// map goes. MapPath() passes the same letter, so the two must change together.
constexpr const char* kFixedPortSettings =
    "[FUNCTION]\r\nENABLESORTUSB=1\r\n[FIXUSBPORT]\r\nPortInfo_RootPath=D\r\n";

// Drive n on USB port n of one hub, running its ISP with the identity the setting expects.
std::string BenchDrive(int n, const std::string& keys) {
    // Two letters, 18 digits and the terminator fill the 21 bytes exactly. n = 1 gives
    // AA000000000000000001, which fits the SN mask in kAllItems: AA and 18 # signs.
    char serial[21];
    snprintf(serial, sizeof serial, "AA%018d", n);
    // The caller's keys stand before the defaults, and the tests rely on the earlier of two equal
    // keys winning: MODEL=OTHER MODEL has to beat the MODEL=QC MODEL that follows it. NCQ sits in
    // CHANGE16 so that a test can use the low CHANGE numbers without colliding with it.
    return "[DRIVE" + std::to_string(n) + "]\n" + keys + "\nATTACH=DIRECT\nBUS=USB\nUSBPATH=HUB1." +
           std::to_string(n) +
           "\nSTAGE=ISP\nMODEL=QC MODEL\nFIRMWARE=V1.0\nCAPACITY=250069680\nBADBLOCKS=24\n"
           "SERIAL=" +
           serial + "\nCHANGE16=CID 384 02\n";  // NCQ on
}

// The array must hold eight entries, since keys[n - 1] belongs to drive n. An empty string leaves
// that drive with the defaults, which pass every item of kAllItems.
std::string Bench(const std::string keys[8]) {
    std::string text = "[USB]\nHC0=4\nHUB1=HC0.1:8\n";
    for (int n = 1; n <= 8; ++n) text += BenchDrive(n, keys[n - 1]);
    return text;
}

// Every item on; 128 GB from the "IDEMA" list.
constexpr const char* kAllItems =
    "[QCCHECK]\r\nITEM1=1\r\nITEM2=1\r\nITEM3=1\r\nITEM4=1\r\nITEM5=1\r\nITEM6=1\r\nITEM7=1\r\n"
    "ITEM8=1\r\nITEM9=1\r\n[QCCONFIG]\r\nMODELNAME=QC MODEL\r\nSN=AA##################\r\n"
    "FWVERSION=V1.0\r\nBADBLOCK=25\r\nSATASPEED=2\r\nDISKSIZETYPE=1\r\nCAPACITY=7\r\n"
    "DRAMSIZE=0\r\nFLASHMODE=0\r\nNCQ=1\r\n";

// Fixture for a page that writes its rows into a recording sink. Tests write settings files, load
// a bench, call the page's handlers and read the cells back. Part of the page's state lives in
// globals, so set-up and tear-down reset what this mode touches.
class QcToolPageBench : public mptest::SidePageBenchTest {
protected:
    // The slot keys are globals that outlive a test. Without this reset, drives learned by an
    // earlier test would already be known, and a first start could not be told from a later one.
    void SetUp() override {
        SidePageBenchTest::SetUp();
        for (int& k : g_FixedSlotKey) k = 0;
    }
    // OnInitDialog takes this flag from Setting.set into a global, so it has to be cleared or the
    // next test would start in fixed-port mode.
    void TearDown() override {
        g_ENABLESORTUSB = 0;
        SidePageBenchTest::TearDown();
    }
    // Fixed-port mode, the map learned by "Fix Usb Port", the setting selected.
    void Prepare(const std::string keys[8], const char* setting = kAllItems) {
        // The order matters: OnInitDialog reads Setting.set, FillQcIniList needs QC/line.ini in
        // place to select it, and the learning scan needs the bench and the mode. The final check
        // that all eight ports are ready lets tests use port n and drive n interchangeably.
        Put("RAR_UD/Setting.set", kFixedPortSettings);
        LoadBench(Bench(keys));
        ASSERT_EQ(1, page_.OnInitDialog());
        if (setting) Put("QC/line.ini", setting);
        std::vector<std::string> names;
        page_.FillQcIniList(&names);
        page_.OnSelchangeComboIni(page_.selectedName);
        ASSERT_EQ(1, page_.OnButtonFixUsbPort({}, DefaultSideScanOps()));
        for (int p = 1; p <= 8; ++p) ASSERT_EQ("Ready!", State(p)) << p;
    }
    std::string State(int port) { return list_.CellAt(port, Page::kStateColumn).text; }
    std::string Cell(int row, int column) { return list_.CellAt(row, column).text; }
    // Answers the columns with a red background as a comma list, such as "5,10", or "" when
    // nothing failed. It starts at the first value column because a failed state is shown by its
    // text colour, which the tests check separately.
    std::string RedCells(int port) {
        std::string red;
        for (int c = Page::kFirstValueColumn; c < Page::kColumns; ++c)
            if (list_.CellAt(port, c).bk == RED)
                red += (red.empty() ? "" : ",") + std::to_string(c);
        return red;
    }
    // Joins each recorded box as "caption: text", so a box with an empty caption starts with ": ".
    std::vector<std::string> Messages() {
        std::vector<std::string> out;
        for (const auto& e : messages_.Entries()) out.push_back(e.caption + ": " + e.text);
        return out;
    }

    // The page keeps a pointer to the sink, so list_ must be declared first: members are built in
    // this order and destroyed in reverse.
    mp::RecordingPortListSink list_{Page::kRows, Page::kColumns};
    Page page_{&list_};
};

std::string MapPath() { return FixUsbPortSetPath("D"); }

// Follows one map file through its life: created empty, left alone by a plain scan, filled by the
// learning scan, left alone again, and read back by a second page.
TEST_F(QcToolPageBench, FirstStartCreatesTheMapAndFixUsbPortLearnsTheDrives) {
    const std::string keys[8] = {};
    ASSERT_FALSE(mp::FileExists(MapPath()));
    // Filled with a non-zero value so that the zeros checked after OnInitDialog prove the page
    // cleared the slots itself.
    for (int s = 0; s < 16; ++s) g_FixedSlotKey[s] = 5;
    Put("RAR_UD/Setting.set", kFixedPortSettings);
    LoadBench(Bench(keys));
    ASSERT_EQ(1, page_.OnInitDialog());
    // Under the test's own drive root for D, with its folder; 16 free slots.
    EXPECT_EQ(Home() + "/Drives/D/TYX_Port_Info/FixUsbPort.set", MapPath());
    EXPECT_EQ(MapPath(), page_.portMapPath);
    // Starts as "x" so that the empty result must come from the file and not from an untouched
    // string.
    std::string map = "x";
    ASSERT_EQ(mp::ReadResult::kOk, mp::ReadFileText(MapPath(), &map, 4096));
    EXPECT_EQ("", map);
    for (int s = 0; s < 16; ++s) EXPECT_EQ(0, g_FixedSlotKey[s]) << s;
    EXPECT_TRUE(page_.fixUsbPortShown);

    // A plain scan learns nothing and writes nothing: no slot, no drive.
    ASSERT_EQ(1, page_.OnButtonScanDrive({}, DefaultSideScanOps()));
    ASSERT_EQ(mp::ReadResult::kOk, mp::ReadFileText(MapPath(), &map, 4096));
    EXPECT_EQ("", map);
    EXPECT_EQ("Tester not connected!", State(1));
    EXPECT_EQ(DARKGRAY, list_.CellAt(1, Page::kStateColumn).fg);

    // "Fix Usb Port" learns all eight and writes one key per learned slot.
    ASSERT_EQ(1, page_.OnButtonFixUsbPort({}, DefaultSideScanOps()));
    // Learning lasts for one scan. If the flag stayed set, the next plain scan would learn drives
    // and rewrite the map.
    EXPECT_EQ(0, page_.learning.learn);
    for (int p = 1; p <= 8; ++p) EXPECT_EQ("Ready!", State(p)) << p;
    EXPECT_EQ(BLUE, list_.CellAt(1, Page::kStateColumn).fg);
    ASSERT_EQ(mp::ReadResult::kOk, mp::ReadFileText(MapPath(), &map, 4096));
    std::string golden;
    ASSERT_EQ(
        mp::ReadResult::kOk,
        mp::ReadFileText(mptest::SourceFolder() + "/tests/tools/golden/qc_tool_FixUsbPort.set",
                         &golden, 4096));
    EXPECT_EQ(golden, map);

    // A later plain scan finds them at their ports and leaves the file as it is.
    ASSERT_TRUE(mp::WriteFileBytes(MapPath(), "[INITIAL]\r\n", 11));
    // The file now holds a marker without any slot keys. Finding all eight drives therefore shows
    // that the scan works from the keys in memory, and the unchanged marker shows that it does not
    // save.
    ASSERT_EQ(1, page_.OnButtonScanDrive({}, DefaultSideScanOps()));
    for (int p = 1; p <= 8; ++p) EXPECT_EQ("Ready!", State(p)) << p;
    ASSERT_EQ(mp::ReadResult::kOk, mp::ReadFileText(MapPath(), &map, 4096));
    EXPECT_EQ("[INITIAL]\r\n", map);

    // The next start reads the learned keys back.
    ASSERT_TRUE(mp::WriteFileBytes(MapPath(), golden.data(), golden.size()));
    // Clearing the keys in memory makes the file the one source left for the values checked below.
    for (int& k : g_FixedSlotKey) k = 0;
    Page again(&list_);
    ASSERT_EQ(1, again.OnInitDialog());
    // Slots count from 0 while ports count from 1: eight drives fill slots 0 to 7, and slot 8 must
    // stay free.
    EXPECT_NE(0, g_FixedSlotKey[7]);
    EXPECT_EQ(0, g_FixedSlotKey[8]);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(QcToolPageBench, PlainModeHidesFixUsbPortAndReadsTheTesterMapping) {
    Put("RAR_UD/Setting.set",
        "[TESTER_PORT_MAPPING]\r\nENABLE_PORT_MAPPING=1\r\nPORT1=3\r\nPORT16=9\r\n");
    Put("Config/default.ini", "[TEST]\r\nNUMOFBUTTON=4\r\n");
    // A value unlike the file's, so the 4 expected below can only come from default.ini.
    g_NumOfButton = 16;
    ASSERT_EQ(1, page_.OnInitDialog());
    EXPECT_FALSE(page_.fixUsbPortShown);
    EXPECT_FALSE(mp::FileExists(FixUsbPortSetPath("C")));
    EXPECT_EQ(1, g_ENABLE_PORT_MAPPING);
    // The mapping array is indexed by port number from 1, so PORT16 lands in element 16 and the
    // array needs at least 17 elements.
    EXPECT_EQ(3, g_TesterPortMap[1]);
    EXPECT_EQ(9, g_TesterPortMap[16]);
    EXPECT_EQ(4, g_NumOfButton);
    Put("Config/default.ini", "");
    Page::ReadPortCount();
    // With the key gone the count becomes 8 rather than staying at 4: a missing value means the
    // default, not the previous count.
    EXPECT_EQ(8, g_NumOfButton);
    // This fixture's TearDown does not reset the flag, so the test does it to keep the mapping
    // from reaching later tests.
    g_ENABLE_PORT_MAPPING = 0;
}

// Both ways to lose the map, its folder and then the file itself, must make OnInitDialog answer 0
// with one message naming the path that failed.
TEST_F(QcToolPageBench, AMapFolderThatCannotBeMadeStopsThePage) {
    Put("RAR_UD/Setting.set", kFixedPortSettings);
    Put("Drives/D", "a file where the drive's root should be");
    EXPECT_EQ(0, page_.OnInitDialog());
    const std::string folder = Home() + "/Drives/D/TYX_Port_Info";
    EXPECT_EQ(std::vector<std::string>{"ERROR: Can't create " + folder}, Messages());
    // The file itself: a folder stands where it should be.
    messages_.Clear();
    // The blocking file has to go before folders can be made beneath that name. Creating MapPath()
    // + "/x" then turns the map's own name into a folder, so opening it as a file fails.
    ASSERT_TRUE(mp::RemoveFile(Home() + "/Drives/D"));
    ASSERT_TRUE(mp::MakeFolders(MapPath() + "/x"));
    EXPECT_EQ(0, page_.OnInitDialog());
    EXPECT_EQ(std::vector<std::string>{"ERROR: Can't create " + MapPath()}, Messages());
}

// Each drive fails at most one item; the table lists what each run shows.
TEST_F(QcToolPageBench, EachItemFailsOnItsOwnCell) {
    // Entry n - 1 changes drive n. In the CHANGE keys the offset is decimal and the value
    // hexadecimal.
    const std::string keys[8] = {
        "STAGE=ISP2",  // FW_MODE 4 with the ISP running: passes, 24 bad blocks below 25
        "BADBLOCKS=25",
        "MODEL=OTHER MODEL",
        "SERIAL=BA000000000000000004",
        "FIRMWARE=V2.0",
        "CHANGE1=CID 386 08",  // 3 Gb/s
        "CAPACITY=250069681",
        "CHANGE1=FLASHINFO 12 03",  // 128 MB DRAM
    };
    Prepare(keys);
    ASSERT_EQ(1, page_.OnButtonQCStart(page_.selectedName, DefaultAssemblyReadOps()));
    struct Case {
        int port;
        const char* state;
        const char* red;
    } cases[] = {
        {1, "QC Pass", ""},  {2, "QC Fail", "5"}, {3, "QC Fail", "2"}, {4, "QC Fail", "3"},
        {5, "QC Fail", "4"}, {6, "QC Fail", "6"}, {7, "QC Fail", "7"}, {8, "QC Fail", "8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.state, State(c.port)) << c.port;
        EXPECT_EQ(c.red, RedCells(c.port)) << c.port;
        EXPECT_EQ(c.port == 1 ? DARKGREEN : RED, list_.CellAt(c.port, 1).fg) << c.port;
    }
    // Text is compared with its padding: the 8 letters of the model and 32 spaces make the 40
    // characters of the ATA model field. The firmware field below is 8 characters in the same way.
    EXPECT_EQ("QC MODEL" + std::string(32, ' '), Cell(1, 2));
    EXPECT_EQ("AA000000000000000001", Cell(1, 3));
    EXPECT_EQ("V1.0    ", Cell(1, 4));
    EXPECT_EQ("24", Cell(1, 5));
    // The limit itself fails: with BADBLOCK=25, a count of 24 passes and 25 does not.
    EXPECT_EQ("25", Cell(2, 5));
    EXPECT_EQ("6Gb", Cell(1, 6));
    EXPECT_EQ("3Gb", Cell(6, 6));
    // Sectors of 512 bytes divided by 2048 and rounded down: 250069680 / 2048 = 122104.3.
    EXPECT_EQ("122104 MB", Cell(1, 7));
    EXPECT_EQ("16MB", Cell(1, 8));
    // The byte counts doublings of 16 MB: 3 gives 16 x 8 = 128 MB, while the setting's DRAMSIZE=0
    // asks for 16 MB.
    EXPECT_EQ("128MB", Cell(8, 8));
    EXPECT_EQ("SDR", Cell(1, 9));
    EXPECT_EQ("Enable", Cell(1, 10));
    EXPECT_EQ(DARKBLUE, list_.CellAt(1, 10).fg);

    // Flash mode and NCQ, and the speed bits' order (bit 2 before bit 3); the drives keep
    // their identity, so their first failing cell stays red.
    const auto change = [this](int port, sim::PageChange::Page page, uint32_t offset,
                               uint8_t value) {
        sim::PageChange c;
        c.page = page;
        c.offset = offset;
        c.value = value;
        Drive(port)->AddPageChange(c);
    };
    // This also drops the NCQ change made by BenchDrive. Drives 1 and 3 get it back below; drive 2
    // does not, which is why its column 10 shows "Disable" and turns red.
    for (int n = 1; n <= 3; ++n) Drive(n)->ClearPageChanges();
    change(1, sim::PageChange::kCidBlock, 384, 0x02);
    change(3, sim::PageChange::kCidBlock, 384, 0x02);
    const struct {
        int port;
        const char* red;
        const char* shown;
        int column;
    } more[] = {
        {1, "9", "DDR", 9},
        {2, "5,10", "Disable", 10},
        {3, "2,6", "1.5Gb", 6},
    };
    change(1, sim::PageChange::kFlashInfo, 46, 0x04);
    // 0x0C sets bits 2 and 3 together. Bit 3 alone showed 3Gb in the first run, so a result of
    // 1.5Gb proves bit 2 is tested first.
    change(3, sim::PageChange::kCidBlock, 386, 0x0C);
    ASSERT_EQ(1, page_.OnButtonQCStart(page_.selectedName, DefaultAssemblyReadOps()));
    for (const auto& m : more) {
        EXPECT_EQ("QC Fail", State(m.port)) << m.port;
        // Two red columns, as in "2,6", show that a failed item does not stop the later ones from
        // being checked.
        EXPECT_EQ(m.red, RedCells(m.port)) << m.port;
        EXPECT_EQ(m.shown, Cell(m.port, m.column)) << m.port;
    }
}

TEST_F(QcToolPageBench, FlashModeItemAloneAndBadBlockLimit) {
    // With FLASHMODE=1, any of the low three bits of byte 46 counts as DDR: 01, 02, 04 and 07
    // pass, while 08 and the unchanged drive 6 fail.
    const std::string keys[8] = {
        "CHANGE1=FLASHINFO 46 01",
        "CHANGE1=FLASHINFO 46 02",
        "CHANGE1=FLASHINFO 46 04",
        "CHANGE1=FLASHINFO 46 07",
        "CHANGE1=FLASHINFO 46 08",
        "",
        // Every other item would fail: only ITEM8 is on.
        "MODEL=X\nBADBLOCKS=900\nCHANGE1=FLASHINFO 46 01",
        "CHANGE1=FLASHINFO 9 ^80",
    };
    // SATASPEED=9 and NCQ=5 match no drive. They must do no harm here, because a setting counts
    // only when its ITEM key is on.
    Prepare(keys, "[QCCHECK]\r\nITEM8=1\r\n[QCCONFIG]\r\nFLASHMODE=1\r\nSATASPEED=9\r\nNCQ=5\r\n");
    ASSERT_EQ(1, page_.OnButtonQCStart(page_.selectedName, DefaultAssemblyReadOps()));
    const char* expected[] = {"QC Pass", "QC Pass", "QC Pass", "QC Pass",
                              "QC Fail", "QC Fail", "QC Pass", "It is not ISP mode!!"};
    for (int p = 1; p <= 8; ++p) EXPECT_EQ(expected[p - 1], State(p)) << p;
    EXPECT_EQ("9", RedCells(5));
    // The ISP mode check ends the port before its values are shown, so the model cell stays empty
    // and no cell turns red.
    EXPECT_EQ("", Cell(8, 2));
    EXPECT_EQ(RED, list_.CellAt(8, 1).fg);
}

// The capacity item against what the simulated flash reports: 4 channels x 2 CEs x 256 pages
// x 64 sectors (two planes of 16 KiB) per block row, 131,072 sectors.
TEST_F(QcToolPageBench, CapacityFollowsTheDriveGeometry) {
    // The reported 250069680 sectors / 131,072 give 1907 whole rows, which "Auto" compares with
    // the block value. Halving the block value leaves 953 against 1907 and fails; doubling a makes
    // the unit 262,144 and the quotient 953, which fails the other way round.
    const std::string keys[8] = {
        // Geometry rule: 2100 block rows are 131.25 GB raw, sold as 120 GB.
        "FLASHBLOCKS=2100\nCAPACITY=234441648\nCHANGE1=FLASHINFO 13 01",
        "FLASHBLOCKS=2100\nCHANGE1=FLASHINFO 13 01",         // reports the 128 GB count
        "",                                                  // "Auto": 1907 whole block rows
        "CHANGE1=HEADER 12 01",                              // the block value halved
        "CHANGE1=FLASHINFO 10 01\nCHANGE2=PARAMETER 62 01",  // a doubled
        "CHANGE1=PARAMETER 62 01",                           // no shift without F[10]
        "CHANGE1=FLASHINFO 10 01\nCHANGE2=PARAMETER 62 28",  // a shift of 40
        "CHANGE1=FLASHINFO 3 00",                            // a unit of 0
    };
    // Type 0 with capacity 0 is "Auto", the one setting under which the drive's own geometry
    // decides. ITEM6 alone is on, so a red cell can only be column 7.
    Prepare(keys, "[QCCHECK]\r\nITEM6=1\r\n[QCCONFIG]\r\nDISKSIZETYPE=0\r\nCAPACITY=0\r\n");
    ASSERT_EQ(1, page_.OnButtonQCStart(page_.selectedName, DefaultAssemblyReadOps()));
    const char* expected[] = {"QC Pass", "QC Fail", "QC Pass", "QC Fail",
                              "QC Fail", "QC Pass", "QC Fail", "QC Fail"};
    for (int p = 1; p <= 8; ++p) {
        EXPECT_EQ(expected[p - 1], State(p)) << p;
        EXPECT_EQ(std::string(expected[p - 1]) == "QC Pass" ? "" : "7", RedCells(p)) << p;
    }
    // The reported count is shown, not the raw flash size: 234441648 / 2048 = 114473.5, rounded
    // down.
    EXPECT_EQ("114473 MB", Cell(1, 7));
}

TEST_F(QcToolPageBench, ReadFailuresShowTheirTextAndTheOtherPortsGoOn) {
    const std::string keys[8] = {};
    Prepare(keys);
    // Reads fail by port and block: sub-command and byte 4 (the two 0Ah reads differ in it).
    struct Failure {
        int port;
        uint8_t sub, byte4;
        const char* text;
    } failures[] = {
        {2, 0x20, 0, "Read Flash ID Fail !!"},       {3, 0x0A, 0, "Read ISP Buffer Fail !!"},
        {4, 0x0A, 1, "Read PretestHeader Fail !!"},  {5, 0x3F, 0, "Read ID Table Fail !!"},
        {6, 0x04, 0, "Read Parameter Page Fail !!"},
    };
    AssemblyReadOps ops = DefaultAssemblyReadOps();
    // vendorRead receives a handle but no port number, so the open wrapper notes the port here for
    // the read wrapper to use.
    int current = 0, closes = 0;
    // A copy taken before the members are replaced. Calling through ops inside the wrappers would
    // make them call themselves without end.
    const AssemblyReadOps real = ops;
    ops.openPortDrive = [&](int port, DriveHandle* h, int lock) {
        current = port;
        return port == 7 ? 0 : real.openPortDrive(port, h, lock);
    };
    ops.closePortDrive = [&](int port, DriveHandle h, int unlock) {
        ++closes;
        return real.closePortDrive(port, h, unlock);
    };
    // The blocks port 1 sends through the older transport, and their data phases.
    std::vector<std::pair<std::vector<uint8_t>, uint32_t>> sent;
    ops.vendorRead = [&](DriveHandle h, const uint8_t* block, void* buffer, uint32_t length) {
        if (current == 1) sent.push_back({std::vector<uint8_t>(block, block + 16), length});
        // Answering 0 stands for a failed read. Byte 4 has to be compared too: by sub-command
        // alone, port 3's entry and port 4's would hit the same first 0Ah read.
        for (const Failure& f : failures)
            if (f.port == current && block[1] == f.sub && block[4] == f.byte4) return 0;
        return real.vendorRead(h, block, buffer, length);
    };
    // The port was ready after the scan, so clearing its entry makes it look unplugged without
    // another scan.
    HubConnect[8] = 0;
    ASSERT_EQ(1, page_.OnButtonQCStart(page_.selectedName, ops));
    EXPECT_EQ("QC Pass", State(1));
    for (const Failure& f : failures) {
        EXPECT_EQ(f.text, State(f.port)) << f.port;
        EXPECT_EQ(RED, list_.CellAt(f.port, 1).fg) << f.port;
        // Values appear only once all five reads have worked. Port 6 fails on the last one, yet
        // its cells stay empty just like those of port 2, which fails on the first.
        EXPECT_EQ("", Cell(f.port, 2)) << f.port;
    }
    EXPECT_EQ("Open Drive Port7 Fail !!", State(7));
    EXPECT_EQ(RED, list_.CellAt(7, 1).fg);
    EXPECT_EQ("Drive8 not connected!!", State(8));
    EXPECT_EQ(DARKGRAY, list_.CellAt(8, 1).fg);
    // Ports 1 to 6 are opened, five of them with a failing read. Port 7 never opened and port 8
    // was skipped, so neither may be closed.
    EXPECT_EQ(6, closes);  // every opened drive is closed again

    uint8_t info[1024];
    // The two buffer reads take bytes 2 and 3 from the flash info reply, so the expected blocks
    // are built from the same reply instead of fixed numbers.
    Drive(1)->BuildFlashInfoReply(info);
    using Block = std::vector<uint8_t>;
    // Byte 11 is the length in 512-byte sectors and must agree with the data phase: 5 x 512 = 2560
    // and 9 x 512 = 4608. Comparing the whole list also fixes the order of the reads.
    const std::vector<std::pair<Block, uint32_t>> expected = {
        {Block{0xF0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0}, 1024},
        {Block{0xF0, 0x0A, info[564], info[565], 0, 0, 0, 0, 0x11, 0, 0, 5, 0, 0, 0, 0}, 2560},
        {Block{0xF0, 0x0A, info[560], info[561], 1, 0, 0, 0, 0x11, 0, 0, 9, 0, 0, 0, 0}, 4608},
        {Block{0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, 512},
        {Block{0xF0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0}, 1024},
    };
    EXPECT_EQ(expected, sent);
    // If both bytes were 0, the comparison above would pass even when the page never copied them
    // into the block.
    EXPECT_NE(0, info[564] | info[565]);
}

TEST_F(QcToolPageBench, QcStartRefusesWithoutItsFileOrBesideARunOrScan) {
    const std::string keys[8] = {};
    Prepare(keys);
    // The command count taken here is compared after the refusals: a refused start must not send
    // the drive anything.
    const uint64_t before = Drive(1)->Commands().size();
    struct Case {
        std::string entry;
        int run, scan;
        const char* message;
    } cases[] = {
        {"", 0, 0, "ERROR: QC setting file not found, no drive is checked.\r\nFile = "},
        {"gone", 0, 0, "ERROR: QC setting file not found, no drive is checked.\r\nFile = "},
        {"../line", 0, 0, "ERROR: QC setting file not found, no drive is checked.\r\nFile = "},
        {"line", 1, 0, ": Thread is running"},
        {"line", 0, 1, ": Thread is running"},
    };
    for (const Case& c : cases) {
        messages_.Clear();
        g_MpRunActive = c.run;
        g_Scanning = c.scan;
        EXPECT_EQ(0, page_.OnButtonQCStart(c.entry, DefaultAssemblyReadOps())) << c.entry;
        Idle();
        const auto m = Messages();
        ASSERT_EQ(1u, m.size()) << c.entry;
        // rfind with position 0 is a prefix test, needed because the file message goes on with a
        // path that differs by case.
        EXPECT_EQ(0u, m[0].rfind(c.message, 0)) << m[0];
        EXPECT_EQ("Ready!", State(1)) << c.entry;
    }
    EXPECT_EQ(before, Drive(1)->Commands().size());
    // An existing file with every item off still passes every readable drive.
    Put("QC/empty.ini", "");
    EXPECT_EQ(1, page_.OnButtonQCStart("empty", DefaultAssemblyReadOps()));
    EXPECT_EQ("QC Pass", State(1));
}

TEST_F(QcToolPageBench, RowZeroShowsTheSelectedFile) {
    Put("QC/b.ini", "");
    Put("QC/A.ini", "");
    Put("QC/c.txt", "");
    std::vector<std::string> names;
    // The files were written as b, then A, but come back sorted, without their extension and
    // without the .txt file. The first name of the list becomes the selection.
    EXPECT_EQ(2, page_.FillQcIniList(&names));
    EXPECT_EQ((std::vector<std::string>{"A", "b"}), names);
    EXPECT_EQ("A", page_.selectedName);

    // Rewrites the same file and selects it again, so the row must be read afresh from disk each
    // time and no cell may keep text from the previous call.
    const auto show = [&](const std::string& config) {
        Put("QC/row.ini", "[QCCONFIG]\r\n" + config);
        page_.OnSelchangeComboIni("row");
    };
    show(
        "MODELNAME=M\r\nSN=S#\r\nFWVERSION=F\r\nBADBLOCK=7\r\nSATASPEED=1\r\nDRAMSIZE=6\r\n"
        "FLASHMODE=1\r\nNCQ=0\r\n");
    // Indexed by column. The entry "row" is shown with its extension, and column 7 reads "AUTO"
    // because the missing DISKSIZETYPE and CAPACITY count as 0.
    const char* texts[] = {"",    "row.ini", "M",   "S#",  "F",      "7",
                           "3Gb", "AUTO",    "1GB", "DDR", "Disable"};
    for (int c = 0; c < Page::kColumns; ++c) EXPECT_EQ(texts[c], Cell(0, c)) << c;
    EXPECT_EQ(LIGHTYELLOW, list_.CellAt(0, 1).bk);
    EXPECT_EQ(BLUE, list_.CellAt(0, 10).fg);
    EXPECT_EQ(DEF_BACKGROUND, list_.CellAt(0, 0).bk);

    // Every capacity of both lists, and values outside them.
    const char* defaults[] = {"AUTO", "512MB", "1GB",   "2GB",   "4GB",   "8GB",    "16GB",
                              "32GB", "64GB",  "128GB", "256GB", "512GB", "1024GB", "2048GB"};
    // The position is the CAPACITY value: 7 is 128GB here, as kAllItems uses it, but 32GB in the
    // list above. A setting therefore means nothing without its DISKSIZETYPE.
    const char* idema[] = {"16GB",  "32GB",  "48GB",  "60GB",  "64GB",  "80GB",  "120GB",
                           "128GB", "240GB", "250GB", "256GB", "480GB", "500GB", "512GB"};
    for (int type = 0; type <= 1; ++type)
        for (int cap = 0; cap < 14; ++cap) {
            show("DISKSIZETYPE=" + std::to_string(type) + "\r\nCAPACITY=" + std::to_string(cap));
            EXPECT_EQ(type ? idema[cap] : defaults[cap], Cell(0, 7)) << type << " " << cap;
        }
    for (const char* odd : {"DISKSIZETYPE=0\r\nCAPACITY=14", "DISKSIZETYPE=1\r\nCAPACITY=-1",
                            "DISKSIZETYPE=2\r\nCAPACITY=0"}) {
        show(odd);
        // The loop before left "512GB" in this cell, so an empty text shows that unknown values
        // overwrite it. Type 2 has no label even though CheckCapacity reads the IDEMA list for it.
        EXPECT_EQ("", Cell(0, 7)) << odd;
    }
    show("SATASPEED=3\r\nDRAMSIZE=8\r\nFLASHMODE=2\r\nNCQ=-1\r\n");
    for (int c : {6, 8, 9, 10}) EXPECT_EQ("", Cell(0, c)) << c;
    // A missing BADBLOCK key is shown as 0, not as an empty cell.
    EXPECT_EQ("0", Cell(0, 5));

    // An empty entry changes nothing.
    page_.OnSelchangeComboIni("");
    EXPECT_EQ("row", page_.selectedName);
}

TEST_F(QcToolPageBench, MissingFolderOrFilesAreReported) {
    std::vector<std::string> names;
    // Nothing has been put under QC yet, so the folder itself is missing. The Put that follows
    // creates it with a file of the wrong type, which leads to the second message.
    EXPECT_EQ(0, page_.FillQcIniList(&names));
    Put("QC/readme.txt", "");
    EXPECT_EQ(0, page_.FillQcIniList(&names));
    EXPECT_TRUE(names.empty());
    EXPECT_EQ((std::vector<std::string>{"FAIL: Can't find QC Setting Folder [QC]",
                                        "FAIL: Can't find any QC Setting INI file"}),
              Messages());
    // Both are error boxes with a single OK button, so the user has nothing to choose.
    for (const auto& e : messages_.Entries()) EXPECT_EQ(mp::MB_OK | mp::MB_ICONSTOP, e.style);
}

}  // namespace
