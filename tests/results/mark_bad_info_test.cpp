// The Mark BAD Info page's core: the per-plane record read, the record's rows and the UNC
// walk, as tables and on the simulated bench.
#include "results/mark_bad_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/page_globals.h"
#include "device/device_tables.h"
#include "device/legacy_transport.h"
#include "device/run_globals.h"
#include "results/port_bench.h"

namespace {

TEST(MarkBadInfoTable, PlaneReadBlocks) {
    const uint8_t kByte8[] = {0x15, 0x55, 0x95, 0xD5};
    for (int plane = 0; plane < 4; ++plane) {
        uint8_t b[16];
        BuildMarkBadReadBlock(b, 0x1234, plane, 7, 32);
        EXPECT_EQ(b[0], 0xF0);
        EXPECT_EQ(b[1], 0x33);
        EXPECT_EQ(b[2], 0x12);
        EXPECT_EQ(b[3], 0x34);
        EXPECT_EQ(b[8], kByte8[plane]) << plane;
        EXPECT_EQ(b[9], 0);
        EXPECT_EQ(b[10], 7);
        EXPECT_EQ(b[11], 33);
    }
    uint8_t b[16];
    BuildMarkBadReadBlock(b, 1, 0, 0x0102, 16);  // the run-time read's 16-bit page
    EXPECT_EQ(b[9], 1);
    EXPECT_EQ(b[10], 2);
}

TEST(MarkBadInfoTable, UncRule) {
    struct Case {
        uint8_t e[4];
        bool unc;
    } kCases[] = {{{0x80, 0x12, 0x00, 0x34}, true},  {{0xFF, 0xFF, 0x00, 0x00}, false},
                  {{0x80, 0xFF, 0x00, 0x01}, false}, {{0x00, 0x12, 0x00, 0x34}, false},
                  {{0xFF, 0x00, 0x00, 0x00}, false}, {{0xFE, 0xFE, 0xFF, 0xFF}, true}};
    for (const Case& c : kCases) EXPECT_EQ(IsUncEntry(c.e), c.unc) << int(c.e[0]) << int(c.e[1]);

    std::vector<uint8_t> reply(16384, 0);
    const uint8_t unc[] = {0x80, 0x12, 0x00, 0x34};
    std::memcpy(reply.data() + 4 * 5, unc, 4);
    std::vector<UncRow> rows;
    AppendUncRows(reply.data(), 64 * 4096 * 3, 64, &rows);  // the fourth step
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].logicalPage, "0x3005");
    EXPECT_EQ(rows[0].block, "0x8012");
    EXPECT_EQ(rows[0].page, "0x34");

    uint8_t block[16];
    BuildTranslateBlock(block, 0x1'2345'6789ull);  // the low 32 bits only
    EXPECT_EQ(block[1], 0x32);
    EXPECT_EQ(block[2], 0x23);
    EXPECT_EQ(block[5], 0x89);
    EXPECT_EQ(block[11], 0x20);
}

TEST(MarkBadInfoTable, RecordRows) {
    std::vector<uint8_t> rec(64, 0);
    EXPECT_EQ(ParseMarkBadRecord(rec.data(), rec.size()).count, 0);
    EXPECT_TRUE(ParseMarkBadRecord(rec.data(), rec.size()).entries.empty());

    rec[0] = 2;
    uint8_t* e = rec.data();  // entry 0 shares its first two bytes with the count
    e[2] = 0x2C;
    e[3] = 0x01;  // block 300
    e[4] = 0x0A;  // page 10
    e[6] = 0xF1;  // reason 1, high bits ignored
    e[7] = 45;
    e[8] = 3;
    e[9] = 2;
    e[14] = 0xFF;
    e[16] = 0x10;
    e[17] = 0x27;  // 10000
    e[20] = 77;
    uint8_t* f = rec.data() + 32;
    f[6] = 3;
    f[7] = 9;
    f[14] = 1;
    const MarkBadList list = ParseMarkBadRecord(rec.data(), rec.size());
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(MarkBadRowCells(list.entries[0], false),
              (std::vector<std::string>{"300 (12Ch)", "10 (Ah)", "Program Fail", "************",
                                        "3", "2", "*", "10000", "77"}));
    const auto withUnc = MarkBadRowCells(list.entries[1], true);
    ASSERT_EQ(withUnc.size(), 10u);
    EXPECT_EQ(withUnc[0], "");
    EXPECT_EQ(withUnc[3], "Early Retire");
    EXPECT_EQ(withUnc[4], "9");  // error bits shown for reason 3 only
    EXPECT_EQ(withUnc[7], "1");
    EXPECT_STREQ(MarkBadReasonText(4), "Pattern 0xFF");
    EXPECT_STREQ(MarkBadReasonText(0), "ECC Fail");

    rec[0] = 9;  // a count beyond the result: the entries inside it only
    EXPECT_EQ(ParseMarkBadRecord(rec.data(), rec.size()).entries.size(), 2u);
    EXPECT_EQ(ParseMarkBadRecord(rec.data(), rec.size()).count, 9);
}

// Drive 1: 4 planes of 16 sectors, 260 marked entries (the last four in plane 1's part);
// drive 2: sectors per page 0; drive 3: 2 planes of 32 sectors above a 32-sector page;
// drive 4: the record read refused; drive 5: a 2^32-sector ISP drive with UNC pages; drive 6:
// no UNC page, the third translation read refused.
std::string MarkBadBench() {
    std::string marks;
    for (int i = 0; i < 260; ++i)
        marks += std::to_string(1000 + i) + "/" + std::to_string(i % 256) + "/" +
                 std::to_string(i % 5) + "/7/" + std::to_string(i % 8) + "/1/" +
                 std::to_string(i % 4) + "/" + std::to_string(i * 3) + "/" + std::to_string(i) +
                 " ";
    return "[DRIVE1]\nSTAGE=ISP2\nPAGEKB=8\nPLANES=4\nSECTORSPERPAGE=64\nINFOBLOCK=21\n"
           "DIAGPARA=3/9/12\nMARKBAD=" +
           marks +
           "\n[DRIVE2]\nSTAGE=ISP2\nSECTORSPERPAGE=0\nINFOBLOCK=21\n"
           "[DRIVE3]\nSTAGE=ISP2\nPAGEKB=16\nPLANES=2\nSECTORSPERPAGE=32\nINFOBLOCK=21\n"
           "DIAGPARA=3/9/12\n"
           "[DRIVE4]\nSTAGE=ISP2\nPAGEKB=8\nPLANES=1\nINFOBLOCK=21\nDIAGPARA=3/9/12\n"
           "DIAGFAILAFTER=33:0\n"
           "[DRIVE5]\nSTAGE=ISP2\nPAGEKB=32\nPLANES=1\nCAPACITY=4294967296\n"
           "UNCPAGES=0:80120034 1:FFFF0000 2:80FF0001 3FFFFFF:8ABC00FF\n"
           "[DRIVE6]\nSTAGE=ISP2\nPAGEKB=32\nPLANES=1\nCAPACITY=4000000\nDIAGFAILAFTER=32:2\n"
           "UNCPAGES=100:80010002\n";
}

class MarkBadInfoBench : public mptest::PortBenchTest {
protected:
    void SetUp() override {
        PortBenchTest::SetUp();
        LoadBench(MarkBadBench());
        UseDrivePorts(6);
    }
};

TEST_F(MarkBadInfoBench, ShowResultReadsEveryPlane) {
    MarkBadList list;
    ASSERT_TRUE(ReadMarkBadForShow(1, AccessTrigger::kButton, &list));
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(list.count, 260);
    // 4 planes of 8,192 bytes hold 1,024 entries; entries 256..259 came from plane 1's read.
    ASSERT_EQ(list.entries.size(), 260u);
    const MarkBadEntry& last = list.entries[259];
    EXPECT_EQ(last.block, 1259);
    EXPECT_EQ(last.page, 259 % 256);
    EXPECT_EQ(last.reason, 259 % 5);
    EXPECT_EQ(last.ce, 259 % 8);
    EXPECT_EQ(last.plane, 259 % 4);
    EXPECT_EQ(last.eraseCount, 259u * 3);
    EXPECT_EQ(last.hours, 259u);
}

TEST_F(MarkBadInfoBench, ShowResultFailures) {
    const struct {
        int port;
        const char* text;
    } kCases[] = {
        {2, "Can't get SectorsPerPage information !! "},
        {3, "Sector per page count fail !!"},
        {4, "Read MarkBad information fail !!"},
        {0, "Open Drive Fail !!"},  // no drive on the port
    };
    for (const auto& c : kCases) {
        messages_.Clear();
        MarkBadList list;
        EXPECT_FALSE(ReadMarkBadForShow(c.port, AccessTrigger::kButton, &list)) << c.port;
        EXPECT_EQ(Texts(), std::vector<std::string>{c.text}) << c.port;
    }
}

TEST_F(MarkBadInfoBench, RunTimeReadTakesTheGivenPage) {
    // The self-test page's read: the page in bytes 9-10; page 12 holds the record.
    DriveHandle h = kInvalidDriveHandle;
    ASSERT_TRUE(StationDriveAccess().OpenDriveWithRetry(1, &h));
    FlashInfoReply reply = {};
    uint8_t block[16] = {0xF0, 0x20};
    block[11] = 2;
    ASSERT_TRUE(SCSICommandReadByHandle(0, nullptr, nullptr, 0, 0, 0, h, reply.bytes, 1024, block));
    std::vector<uint8_t> out;
    std::string message;
    EXPECT_EQ(ReadRunTimeBadInfo(h, 12, &out, reply, &message), 1);
    EXPECT_EQ(out.size(), 64u * 512);
    EXPECT_EQ(ParseMarkBadRecord(out.data(), out.size()).count, 260);
    EXPECT_EQ(ReadRunTimeBadInfo(h, 13, &out, reply, &message), 1);
    EXPECT_EQ(ParseMarkBadRecord(out.data(), out.size()).count, 0);
    StationDriveAccess().UnlockAndCloseDrive(h);
}

TEST_F(MarkBadInfoBench, UncWalkCoversTwoToThe32Sectors) {
    const UncWalk walk = WalkUncPages(5, AccessTrigger::kButton);
    EXPECT_TRUE(walk.completed);
    EXPECT_TRUE(Texts().empty());
    // 16,384 replies of 4,096 pages of 64 sectors; the last page of the drive is listed.
    ASSERT_EQ(walk.rows.size(), 2u);
    EXPECT_EQ(walk.rows[0].logicalPage, "0x0");
    EXPECT_EQ(walk.rows[0].block, "0x8012");
    EXPECT_EQ(walk.rows[0].page, "0x34");
    EXPECT_EQ(walk.rows[1].logicalPage, "0x3FFFFFF");
    EXPECT_EQ(walk.rows[1].block, "0x8ABC");
    EXPECT_EQ(walk.rows[1].page, "0xFF");
    EXPECT_EQ(walk.status, kUncDoneStatus);
}

TEST_F(MarkBadInfoBench, UncWalkFailures) {
    // Drive 6: page 100h lies in the first reply; the third reply is refused.
    UncWalk walk = WalkUncPages(6, AccessTrigger::kButton);
    EXPECT_FALSE(walk.completed);
    ASSERT_EQ(walk.rows.size(), 1u);
    EXPECT_EQ(walk.rows[0].logicalPage, "0x100");
    EXPECT_EQ(Texts(), std::vector<std::string>{"Read TransLBA Fail !!"});

    messages_.Clear();
    walk = WalkUncPages(2, AccessTrigger::kButton);  // sectors per page 0
    EXPECT_TRUE(walk.rows.empty());
    EXPECT_EQ(Texts(), std::vector<std::string>{"Can't get SectorsPerPage information !! "});

    messages_.Clear();
    walk = WalkUncPages(4, AccessTrigger::kButton);  // no UNC page anywhere
    EXPECT_TRUE(walk.completed);
    EXPECT_TRUE(walk.rows.empty());
    EXPECT_EQ(Texts(), std::vector<std::string>{kUncNoPageText});
}

TEST_F(MarkBadInfoBench, UncWalkAboveTwoToThe32SaysWhatItLeftOut) {
    std::string bench = MarkBadBench();
    AddDriveKey(&bench, 5, "CAPACITY=4294971392");
    LoadBench(bench);
    const UncWalk walk = WalkUncPages(5, AccessTrigger::kButton);
    EXPECT_TRUE(walk.completed);
    EXPECT_EQ(walk.rows.size(), 2u);
    EXPECT_NE(walk.status.find("not covered"), std::string::npos) << walk.status;
}

}  // namespace
