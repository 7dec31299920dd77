// The Flash Diagnosis page's core: read geometry, page halves, bitmap and record counting,
// name rules, the erase-count reports, and the drive actions with their messages on the
// simulated bench (golden .Bad images and reports).
#include "results/flash_diagnosis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/page_globals.h"
#include "device/device_tables.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "results/golden_file.h"
#include "results/port_bench.h"

namespace {

// Builds a reply with just the two fields that the geometry depends on: the page code in byte 43
// and the plane count minus one in the top three bits of byte 45. Everything else stays zero.
FlashInfoReply ReplyOf(int pageCode, int planes) {
    FlashInfoReply r = {};
    r.bytes[43] = static_cast<uint8_t>(pageCode);
    r.bytes[45] = static_cast<uint8_t>((planes - 1) << 5);
    return r;
}

// S is the sectors of one page times the planes. The lowest set bit of the page code times 8 gives
// the sectors, so code 2 with 2 planes is 16 * 2 = 32. Up to 64 sectors go in one read; more are
// split into parts of 64. The command asks for one sector beyond the data, and the kept bytes are
// the data sectors times 512.
TEST(FlashDiagnosisTable, ReadGeometry) {
    struct Case {
        int code, planes;
        bool original;
        int s, parts, byte11;
        size_t keep;
        uint8_t bits[4];
    } kCases[] = {
        {2, 2, false, 32, 1, 33, 16384, {0}},                       // 16 x 2: one read of 33
        {4, 4, false, 128, 2, 0x41, 32768, {0, 0x80}},              // 32 x 4
        {8, 2, false, 128, 2, 0x41, 32768, {0, 0x40}},              // 64 x 2
        {8, 4, false, 256, 4, 0x41, 32768, {0, 0x40, 0x80, 0xC0}},  // 64 x 4
        {1, 1, false, 8, 1, 9, 4096, {0}},
        {8, 1, false, 64, 1, 65, 32768, {0}},
        {2, 3, false, 32, 1, 33, 16384, {0}},    // 3 planes: 2^1
        {2, 3, true, 48, 1, 49, 24576, {0}},     // the Original view's p x P
        {0, 2, false, 0, 1, 1, 0, {0}},          // no page code: S = 0
        {0x36, 1, false, 16, 1, 17, 8192, {0}},  // the lowest set bit counts
    };
    for (const Case& c : kCases) {
        const DiagGeometry g = DiagGeometryOf(ReplyOf(c.code, c.planes), c.original);
        SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.planes));
        EXPECT_EQ(g.s, c.s);
        EXPECT_EQ(g.parts, c.parts);
        EXPECT_EQ(g.readSectors, c.byte11);
        EXPECT_EQ(g.keepBytes, c.keep);
        // Just the parts in use are compared. A step of 40h stands for one plane: a 64-sector part
        // of 32 x 4 spans two planes and moves on by 80h, a part of 64 x 2 spans one and moves on
        // by 40h.
        for (int i = 0; i < c.parts; ++i) EXPECT_EQ(g.partBits[i], c.bits[i]);
    }
    const DiagGeometry g = DiagGeometryOf(ReplyOf(8, 4), false);
    // Byte 8 is 11h combined with the bits of the part, so the four parts differ in the top two
    // bits alone.
    const uint8_t kByte8[] = {0x11, 0x51, 0x91, 0xD1};
    for (int part = 0; part < 4; ++part) {
        uint8_t b[16];
        // Block and page go into the command with the high byte first: 0215h fills bytes 2 and 3,
        // 0103h bytes 9 and 10. The sector count 41h is the same for each part, 64 data sectors
        // and one more.
        BuildBadPageReadBlock(b, 0x0215, 0x0103, g, part);
        EXPECT_EQ(b[1], 0x33);
        EXPECT_EQ(b[2], 0x02);
        EXPECT_EQ(b[3], 0x15);
        EXPECT_EQ(b[8], kByte8[part]);
        EXPECT_EQ(b[9], 0x01);
        EXPECT_EQ(b[10], 0x03);
        EXPECT_EQ(b[11], 0x41);
    }
}

// The distance c = end - first is taken in 8 bits and split in two. The first half gets c / 2
// pages and the second the rest, so an odd distance gives the extra page to the second: 10 to 15
// makes pages 10-11 and 12-14.
TEST(FlashDiagnosisTable, PageRanges) {
    struct Case {
        int first, end;
        int origFirst, origCount, newFirst, newCount;
    } kCases[] = {
        {10, 15, 10, 2, 12, 3},     {7, 7, 7, 0, 7, 0},
        {4, 8, 4, 2, 6, 2},         {200, 10, 200, 33, 233, 33},  // c = 66 in 8 bits
        {10, 9, 10, 127, 137, 128},                               // c = 255
    };
    for (const Case& c : kCases) {
        // The last argument picks the half: false for the original pages, true for the new ones
        // that follow them directly.
        const PageRange o = BadPageRange(c.first, c.end, false);
        const PageRange n = BadPageRange(c.first, c.end, true);
        EXPECT_EQ(o.first, c.origFirst) << c.first << "-" << c.end;
        EXPECT_EQ(o.count, c.origCount) << c.first << "-" << c.end;
        EXPECT_EQ(n.first, c.newFirst) << c.first << "-" << c.end;
        EXPECT_EQ(n.count, c.newCount) << c.first << "-" << c.end;
    }
}

TEST(FlashDiagnosisTable, BitmapCounting) {
    std::vector<uint8_t> image(kBadBlockBinBytes, 0);
    image[32 + 5 * 4 + 2] = 0x23;  // block 1, CE 5 group, byte 2
    // With 2 planes the masks are 03h and 30h. 23h holds two bits under the first and one under
    // the second, which go to channels 4 and 5, the pair that byte 2 stands for.
    BadGrid g = CountBadBlockBin(image.data(), image.size(), 2);
    EXPECT_EQ(g[5][4], 2);
    EXPECT_EQ(g[5][5], 1);
    EXPECT_EQ(GridTotal(g), 3);
    g = CountBadBlockBin(image.data(), image.size(), 4);
    EXPECT_EQ(g[5][4], 2);  // 23h AND 0Fh
    EXPECT_EQ(g[5][5], 1);  // 23h AND F0h
    // With a single plane just the lowest bit of each nibble counts. 23h AND 01h leaves one bit,
    // 23h AND 10h leaves none.
    g = CountBadBlockBin(image.data(), image.size(), 1);
    EXPECT_EQ(g[5][4], 1);
    EXPECT_EQ(g[5][5], 0);
    // A plane count of 3 has no mask and counts nothing, so a caller has to refuse it beforehand
    // or it would show a drive without bad blocks.
    EXPECT_EQ(GridTotal(CountBadBlockBin(image.data(), image.size(), 3)), 0);
    image[7] = 0xFF;  // CE 1, byte 3: channels 6 and 7
    g = CountBadBlockBin(image.data(), image.size(), 4);
    EXPECT_EQ(g[1][6], 4);
    EXPECT_EQ(g[1][7], 4);
    EXPECT_EQ(CountSetBits(0xF0F0F0F0u), 16);
}

TEST(FlashDiagnosisTable, RecordCounting) {
    std::vector<uint8_t> rec(4 * 32, 0);
    // Byte 0 holds the number of entries and shares the first 32 bytes with entry 0, whose own
    // fields start further in. Because the buffer is zeroed, entry 0 already reads as CE 0,
    // channel 0, cause 0.
    rec[0] = 4;
    // entry 0: CE 0, ch 0, ECC; entry 1: CE 2, ch 3, erase; entry 2: CE 8 skipped;
    // entry 3: CE 2, ch 3, early retire (high bits of byte 6 ignored).
    rec[32 + 6] = 2;
    rec[32 + 8] = 2;
    rec[32 + 9] = 3;
    rec[64 + 8] = 8;
    // The two low bits of F7h give cause 3. Used whole, the value would index far outside the four
    // counters of a cell.
    rec[96 + 6] = 0xF7;
    rec[96 + 8] = 2;
    rec[96 + 9] = 3;
    // An entry with CE 8 is left out, since the grid has rows 0 to 7. Of the four entries three
    // remain, and two of them fall into the same cell.
    const BadGrid g = CountRunTimeRecord(rec.data(), rec.size());
    EXPECT_EQ(g[0][0], 1);
    EXPECT_EQ(g[2][3], 2);
    EXPECT_EQ(GridTotal(g), 3);
    const CauseGrid c = CountRecordByCause(rec.data(), rec.size());
    // The four counters of a cell are indexed by the cause, so they add up to the value of that
    // cell in the plain grid.
    EXPECT_EQ(c[0][0], (std::array<int, 4>{1, 0, 0, 0}));
    EXPECT_EQ(c[2][3], (std::array<int, 4>{0, 0, 1, 1}));
    rec[0] = 200;  // beyond the buffer: the entries inside it only
    EXPECT_EQ(GridTotal(CountRunTimeRecord(rec.data(), rec.size())), 3);
}

TEST(FlashDiagnosisTable, NameRules) {
    const struct {
        const char* in;
        const char* ext;
        const char* out;
    } kCases[] = {
        {"/d/name.BAD", ".Bad", "/d/name.BAD"},     {"/d/x.bad", ".Bad", "/d/x.bad"},
        {"/d/name.bin", ".Bad", "/d/name.bin.Bad"}, {"/d/.bad", ".Bad", "/d/.bad"},
        {"/d/abc", ".Bad", "/d/abc.Bad"},           {"/d.bad/ab", ".Bad", "/d.bad/ab.Bad"},
        {"report.TXT", ".txt", "report.TXT"},       {"report.log", ".txt", "report.log.txt"},
        {"C:\\r\\a.txt", ".txt", "C:\\r\\a.txt"},
    };
    // The ending is compared without regard to case, and a match leaves the name as typed. Another
    // ending is kept and the wanted one added behind it, so name.bin becomes name.bin.Bad. An
    // ending in a folder name does not count.
    for (const auto& c : kCases) EXPECT_EQ(WithExtensionRule(c.in, c.ext), c.out) << c.in;
}

TEST(FlashDiagnosisTable, WriteAmplification) {
    // A zero divisor gives 0.0 and not infinity or NaN, so a drive without any host writes still
    // gets a printable line.
    EXPECT_EQ(WriteAmplification(5, 7, 0), 0.0);
    // The first two arguments are multiplied in 64 bits before the division. In 32 bits the
    // product of these two largest values would wrap around to 1.
    EXPECT_DOUBLE_EQ(WriteAmplification(0xFFFFFFFFu, 0xFFFFFFFFu, 1),
                     static_cast<double>(0xFFFFFFFE00000001ull));
    EraseCountInputs in;
    in.table.assign(kEraseTableBytes, 0);
    in.reply.bytes[42] = 0x80;  // split: both W.A.I. lines
    // Byte 603 belongs to the erase count since power-on, which the report prints as hexadecimal
    // and then as decimal.
    in.reply.bytes[603] = 9;
    const std::vector<uint8_t> area = BuildEraseCountReport(in, false);
    ASSERT_EQ(area.size(), kEraseReportBytes);
    // The text is read up to the first zero byte. This works because the report area has a fixed
    // size and is longer than the text in it.
    const std::string text(reinterpret_cast<const char*>(area.data()));
    EXPECT_NE(text.find("-W.A.I.(since Power-On) #------------------  0.000000000000\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("with TLC block #------------------  0.000000000000\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("-Total Erase Count(since Power-On) #-------0x9(9)\r\n"),
              std::string::npos);
}

TEST(FlashDiagnosisTable, TrailerPastTheTableReadsAsAbsent) {
    EraseCountInputs in;
    in.table.assign(kEraseTableBytes, 0);
    in.parameter.assign(512, 0);
    // The parameter words are stored with the low byte first: F0h FFh is 65520, and FEh FFh below
    // is 65534.
    in.parameter[48] = 0xF0;  // start 65520
    in.parameter[49] = 0xFF;
    in.parameter[64] = 0xFE;  // end 65534: the base would reach past the table
    in.parameter[65] = 0xFF;
    // These two bytes sit where the base value would begin. If the trailer were read in spite of
    // its position, they would be added to the count of the first block.
    in.table[65534] = 0x01;
    in.table[65535] = 0x02;
    in.table[65520] = 3;
    const std::string text(reinterpret_cast<const char*>(BuildEraseCountReport(in, false).data()));
    // Searching backwards from position 0 tests the beginning of the text. Block 0 shows the plain
    // table value 3, so no base was added to it.
    EXPECT_EQ(text.rfind("       0        3 \r\n", 0), 0u) << text.substr(0, 40);
}

// Drive 1: 16 x 2, pages 10..14; drive 2: 64 x 4 with 4 parts, pages 2..5; drive 3: 3 planes;
// drive 4: no page code; drive 5: no info block; drive 6: PARA read refused; drive 7: the
// page reads refused; drive 8: first = end; drives 9-11: erase counts.
const char kBench[] =
    "[DRIVE1]\nSTAGE=ISP2\nPAGEKB=8\nPLANES=2\nINFOBLOCK=21\nDIAGPARA=10/15/20\n"
    "BADBITMAP=0:23 3FFF:11 4000:F3 8000:0101 13FFF:20\n"
    "MARKBAD=5/1/0/0/0/0/0/0/0 6/1/1/0/0/0/0/0/0 7/1/2/0/7/7/0/0/0 8/1/3/0/8/0/0/0/0 "
    "9/1/0/0/0/8/0/0/0 10/1/1/0/3/1/0/0/0\n"
    "[DRIVE2]\nSTAGE=ISP2\nPAGEKB=32\nPLANES=4\nINFOBLOCK=215\nDIAGPARA=2/6/9\n"
    "BADBITMAP=0:0F 7FFF:F0 8000:33 10000:01 18000:10 3FFFF:FF 40000:AA 7FFFF:55\n"
    "MARKBAD=1/1/0/0/1/1/0/0/0\n"
    "[DRIVE3]\nSTAGE=ISP2\nPLANES=3\nINFOBLOCK=21\nDIAGPARA=1/3/5\n"
    "[DRIVE4]\nSTAGE=ISP2\nINFOBLOCK=21\nDIAGPARA=1/3/5\nCHANGE1=FLASHINFO 43 00\n"
    "[DRIVE5]\nSTAGE=ISP2\nINFOBLOCK=0\nDIAGPARA=1/3/5\nCHANGE1=FLASHINFO 9 00\n"
    "[DRIVE6]\nSTAGE=ISP2\nINFOBLOCK=21\nDIAGPARA=1/3/5\nDIAGFAILAFTER=0A:0\n"
    "[DRIVE7]\nSTAGE=ISP2\nINFOBLOCK=21\nDIAGPARA=1/5/5\nDIAGFAILAFTER=33:0\n"
    "[DRIVE8]\nSTAGE=ISP2\nINFOBLOCK=21\nDIAGPARA=7/7/9\n"
    "[DRIVE9]\nSTAGE=ISP2\nFIRWAI=123456789012/2012/3/0\nSPLIT=0\nERASEPARAM=100/103/4/9\n"
    "ERASETABLE=64:05FE07\nERASETRAILER=1000/0/0\n"
    "[DRIVE10]\nSTAGE=ISP2\nFIRWAI=500/1013/2/1002\nSPLIT=1\nERASEPARAM=100/102/0/0\n"
    "ERASETABLE=64:0102\nERASETRAILER=1000/10/101\n"
    "[DRIVE11]\nSTAGE=ISP2\nFIRWAI=0/0/0/0\nERASEPARAM=100/103/4/9\nDIAGFAILAFTER=06:0\n";

// Forwards to the station's access and counts opens and closes.
class CountingAccess : public ResultDriveAccess {
public:
    // The two counters cover the calls that the diagnosis reads make, OpenDriveWithRetry and
    // UnlockAndCloseDrive. The two port functions are passed on without counting.
    int opens = 0, closes = 0;
    int OpenPortDrive(int port, DriveHandle* h) override {
        return StationDriveAccess().OpenPortDrive(port, h);
    }
    int ClosePortDrive(int port, DriveHandle h) override {
        return StationDriveAccess().ClosePortDrive(port, h);
    }
    int OpenDriveWithRetry(int id, DriveHandle* h) override {
        const int ok = StationDriveAccess().OpenDriveWithRetry(id, h);
        // The result is 1 on success and 0 on failure, so adding it counts just the opens that
        // gave a handle.
        opens += ok;
        return ok;
    }
    int UnlockAndCloseDrive(DriveHandle h) override {
        // Counted before the call is passed on, so an attempt to close is seen whatever the result
        // is.
        ++closes;
        return StationDriveAccess().UnlockAndCloseDrive(h);
    }
    uint8_t QueryTransportType(DriveHandle h) override {
        return StationDriveAccess().QueryTransportType(h);
    }
};

class FlashDiagnosisBench : public mptest::PortBenchTest {
protected:
    void SetUp() override {
        PortBenchTest::SetUp();
        // The controller ID is set here because the erase-count report depends on it; the golden
        // test switches it to get the other layout. The bench is loaded before its eleven drives
        // are given to the ports.
        UseControllerId(0x977);
        LoadBench(kBench);
        UseDrivePorts(11);
    }
    std::string Report(int port, bool all) {
        EraseCountInputs in;
        EXPECT_TRUE(ReadEraseCountInputs(port, AccessTrigger::kButton, &in));
        const std::vector<uint8_t> area = BuildEraseCountReport(in, all);
        // Built from the whole area and not from a C string, so the zero bytes behind the text are
        // kept and the length can be checked.
        return std::string(area.begin(), area.end());
    }
};

TEST_F(FlashDiagnosisBench, BitmapHalvesMatchTheGoldenImages) {
    // 64 x 4: each half is 2 pages of 4 parts, 262,144 bytes.
    DiagRead orig = RunDiagRead(DiagAction::kSaveOriginal, 2, AccessTrigger::kButton);
    DiagRead both = RunDiagRead(DiagAction::kSaveOriginalNew, 2, AccessTrigger::kButton);
    ASSERT_TRUE(orig.ok && both.ok) << ::testing::PrintToString(Texts());
    ASSERT_EQ(orig.data.size(), kBadBlockBinBytes);
    // The strings are made from iterators because the images contain zero bytes, at which a
    // conversion from a char pointer would stop.
    const std::string o(orig.data.begin(), orig.data.end()), n(both.data.begin(), both.data.end());
    EXPECT_EQ(o, mptest::ResultsGolden("bad_block_original.Bad", o));
    EXPECT_EQ(n, mptest::ResultsGolden("bad_block_original_new.Bad", n));
    // Offset 7FFFh is the last byte of the first 32 KB part. Finding its value there shows that
    // the extra sector of each read was cut off before the next part was joined.
    EXPECT_EQ(orig.data[0x7FFF], 0xF0);
    EXPECT_EQ(both.data[0], 0xAA);  // page 4 part 0
}

TEST_F(FlashDiagnosisBench, ViewsCountTheirHalf) {
    // 16 x 2: pages 10-11 are the original half (16,384 bytes each), 12-14 the new one.
    DiagRead r = RunDiagRead(DiagAction::kOriginalView, 1, AccessTrigger::kButton);
    ASSERT_TRUE(r.ok);
    // The plane count travels with the data in the result, so the counting uses the geometry of
    // the drive that was read.
    BadGrid g = CountBadBlockBin(r.data.data(), r.data.size(), r.planes);
    EXPECT_EQ(g[0][0], 4);  // 23h at 0 and F3h at 4000h (the second page)
    // 23h adds one bit under the mask 30h and F3h adds two. The upper bits of F3h fall outside the
    // mask of a drive with two planes.
    EXPECT_EQ(g[0][1], 3);
    EXPECT_EQ(g[7][6], 1);  // 11h at 3FFFh: CE 7 byte 3
    EXPECT_EQ(g[7][7], 1);
    // The sum of the four cells above, 4 + 3 + 1 + 1, shows that nothing else was counted.
    EXPECT_EQ(GridTotal(g), 9);
    // The returned data starts with page 12, so the byte at 8000h of the drive's bitmap is byte 0
    // of this buffer. With 16,384 bytes per page the half is three pages long.
    r = RunDiagRead(DiagAction::kOriginalNewView, 1, AccessTrigger::kButton);
    ASSERT_TRUE(r.ok);
    g = CountBadBlockBin(r.data.data(), r.data.size(), r.planes);
    EXPECT_EQ(g[0][0], 1);  // 01h at 8000h
    EXPECT_EQ(g[0][2], 1);  // 01h at 8001h
    EXPECT_EQ(g[7][7], 1);  // 20h at 13FFFh, the third page's last byte
    EXPECT_EQ(GridTotal(g), 3);
    r = RunDiagRead(DiagAction::kRunTimeView, 1, AccessTrigger::kButton);
    ASSERT_TRUE(r.ok);
    g = CountRunTimeRecord(r.data.data(), r.data.size());
    EXPECT_EQ(GridTotal(g), 4);  // CE 8 and channel 8 skipped
    EXPECT_EQ(g[7][7], 1);
    EXPECT_EQ(g[3][1], 1);
    const CauseGrid c = CountRecordByCause(r.data.data(), r.data.size());
    EXPECT_EQ(c[0][0], (std::array<int, 4>{1, 1, 0, 0}));
    // 64 x 4: the record read in 4 parts.
    r = RunDiagRead(DiagAction::kByCauseView, 2, AccessTrigger::kButton);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(CountRecordByCause(r.data.data(), r.data.size())[1][1][0], 1);
    // first = end: nothing read, a zero image.
    r = RunDiagRead(DiagAction::kOriginalView, 8, AccessTrigger::kButton);
    ASSERT_TRUE(r.ok);
    // An empty page range counts as a success and gives a full-sized zero image, so the views and
    // the save need no special case for it.
    EXPECT_EQ(r.data, std::vector<uint8_t>(kBadBlockBinBytes, 0));
    EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
}

TEST_F(FlashDiagnosisBench, FailureMessagesCloseTheDriveOnce) {
    const DiagAction kActions[] = {DiagAction::kSaveOriginal, DiagAction::kSaveOriginalNew,
                                   DiagAction::kOriginalView, DiagAction::kOriginalNewView,
                                   DiagAction::kRunTimeView,  DiagAction::kByCauseView};
    // Per action: no drive (port 0), no info block (5), S = 0 (4), PARA (6), page read (7).
    const char* kTexts[6][5] = {
        {"Save Bad Block Info Bin File(Orig.) Fail (1)!!", "Info block is not exist!!",
         "save Bad Block Info(Orig.) Fail (3)!!", "Read Info block Fail!!",
         "Show Bad Block Info(Orig.) Fail (4)!!"},
        {"Save Bad Block Info Bin File(Orig.+ NEW) Fail (1)!!", "Info block is not exist!!",
         "save Bad Block Info(Orig.) Fail (3)!!", "Read Info block Fail!!",
         "Show Bad Block Info(Orig.) Fail (4)!!"},
        {"Open drive fail !!", "Can't find info block!!", "Show Bad Block Info(Orig.) Fail (3)!!",
         "Read Info block Fail!!", "Show Bad Block Info(Orig.) Fail (4)!!"},
        {"Open drive fail !!", "Info block is not exist!!", "Show Bad Block Info(Orig.) Fail (3)!!",
         "Read Info block Fail!!", "Show Bad Block Info(Orig.) Fail (4)!!"},
        {"Show Bad Block Info(Run Time) Fail (1)!!", "Info block is not exist!!",
         "Show Bad Block Info(Orig.) Fail (3)!!", "Read Info block Fail!!",
         "Show Bad Block Info(Run Time) Fail (5)!!"},
        {"Show Bad Block Info(Run Time) Fail (1)!!", "Info block is not exist!!",
         "Show Bad Block Info(Orig.) Fail (3)!!", "Read Info block Fail!!",
         "Show Bad Block Info(Run Time) Fail (5)!!"},
    };
    // In the order of the five text columns, so the index f picks both the port and the message
    // expected from it.
    const int kPorts[] = {0, 5, 4, 6, 7};
    for (int a = 0; a < 6; ++a)
        for (int f = 0; f < 5; ++f) {
            // The refused reads count per drive: start each case on a fresh bench.
            LoadBench(kBench);
            messages_.Clear();
            CountingAccess access;
            const DiagRead r = RunDiagRead(kActions[a], kPorts[f], AccessTrigger::kButton, access);
            EXPECT_FALSE(r.ok);
            // The list has to hold exactly this one message. A second message from a later step
            // would fail the test as well.
            EXPECT_EQ(Texts(), std::vector<std::string>{kTexts[a][f]}) << a << "/" << f;
            // Port 0 fails before anything is opened, so there is nothing to close. The other four
            // failures come after the open, and each has to close the drive once on its way out.
            EXPECT_EQ(access.closes, f == 0 ? 0 : 1) << a << "/" << f;
            EXPECT_EQ(access.opens, access.closes);
        }
    messages_.Clear();
    // Three planes pass the open and the info block check but cannot be counted, so the view has
    // to answer with a message and not with an empty grid.
    EXPECT_FALSE(RunDiagRead(DiagAction::kOriginalView, 3, AccessTrigger::kButton).ok);
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_NE(Texts()[0].find("1, 2 or 4 planes"), std::string::npos);
}

TEST_F(FlashDiagnosisBench, EraseCountReportsMatchTheGoldenFiles) {
    const struct {
        int port;
        bool all;
        const char* golden;
        int ic;
    } kCases[] = {
        {9, false, "erase_count_good.txt", 0x977},
        {9, true, "erase_count_all.txt", 0x977},
        {10, false, "erase_count_split_good.txt", 0x977},
        {10, true, "erase_count_split_all.txt", 0x977},
        {9, false, "erase_count_other_good.txt", 0x2424},
        {9, true, "erase_count_other_all.txt", 0x2424},
    };
    for (const auto& c : kCases) {
        // The controller is set before the inputs are read. Drive 9 appears with two IDs and has
        // different golden files for them.
        UseControllerId(c.ic);
        const std::string report = Report(c.port, c.all);
        ASSERT_EQ(report.size(), kEraseReportBytes);
        EXPECT_EQ(report, mptest::ResultsGolden(c.golden, report)) << c.golden;
    }
    UseControllerId(0x977);
    // The trailer gives a base of 1000, and the table adds 5 and 7 around one bad block. The good
    // list leaves the bad block out and renumbers, so 1007 stands in row 1. The full list marks it
    // XX, which leaves 1007 in row 2.
    const std::string good = Report(9, false), all = Report(9, true);
    EXPECT_EQ(good.rfind("       0        1005 \r\n       1        1007 \r\n---", 0), 0u);
    EXPECT_EQ(all.rfind("       FBlock / Erase Counts         XX is mean to bad block\r\n"
                        "       0        1005 \r\n       1        XX \r\n       2        1007 \r\n",
                        0),
              0u);
    EXPECT_NE(good.find("-Total Erase Count #-----------------------2012\r\n"), std::string::npos);
    // Drive 10 has separate bases for its two parts, divided at block 101. Block 100 gives 10 + 1
    // = 11 for SLC, block 101 gives 1000 + 2 = 1002 for TLC, and the total is their sum, 1013.
    const std::string split = Report(10, true);
    EXPECT_NE(split.find("(part of SLC) #-----------------------11\r\n"), std::string::npos);
    EXPECT_NE(split.find("(part of TLC) #-----------------------1002\r\n"), std::string::npos);
    EXPECT_NE(split.find("-Total Erase Count #-----------------------1013\r\n"), std::string::npos);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(FlashDiagnosisBench, EraseCountReadFailuresSaveNothing) {
    EraseCountInputs in;
    // The refused read makes the whole call fail, so a caller must not build a report from what is
    // in the structure by then.
    EXPECT_FALSE(ReadEraseCountInputs(11, AccessTrigger::kButton, &in));
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           "Read erase count table fail, no erase count file is saved !!"});
    messages_.Clear();
    // Port 0 has no drive, so the call ends at the open and gives the message for that, not the
    // one about the table.
    EXPECT_FALSE(ReadEraseCountInputs(0, AccessTrigger::kButton, &in));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Open drive fail !!"});
}

}  // namespace
