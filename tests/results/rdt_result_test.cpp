// The self-test result as the Self Test Result page reads it: record parsing, the region rule,
// the result text, list rows and their sort, the figures and labels, the report text and the
// retry rows.
#include "results/rdt_result.h"

#include <gtest/gtest.h>

#include "results/golden_file.h"
#include "results/rdt_bytes.h"

namespace {

using mptest::RdtCidBytes;
using mptest::RdtRecordBytes;
using mptest::RdtTestEntry;

// Feeds hand-built byte buffers to the self-test result functions and compares what comes out,
// with no drive or bench involved. The record tests parse bytes from RdtRecordBytes and then ask
// for kind, region and verdict. The sort, row and grid tests start from entries built directly, so
// they don't depend on the parser. Thresholds and settings come from an RdtCidBytes page. The
// retry tests write counts and grades straight into a zeroed record, and two golden tests compare
// whole texts while also pinning the parts that matter most.
TEST(RdtRecord, ParsesOnlyTheEntriesInsideThePage) {
    std::vector<RdtTestEntry> entries(3);
    entries[0].block = 0x123;
    entries[0].timeTenths = 1234;
    // Mode is two bytes wide in the record, so a value with both bytes set shows that the parser
    // doesn't drop the high one.
    entries[0].mode = 0x0105;
    entries[2].channel = 3;
    // 3 entries named, a page of 64 + 2 * 32 bytes holds two.
    auto bytes = RdtRecordBytes(128, 0, 1, 1, 1, entries);
    // The counts in the head still add up to 3 while only two entries fit, and that mismatch is
    // what makes the record truncated.
    RdtResultRecord r = ParseRdtResult(bytes.data(), 128);
    EXPECT_TRUE(r.hasSignature);
    EXPECT_TRUE(r.truncated);
    ASSERT_EQ(2u, r.entries.size());
    EXPECT_EQ(0x123, r.entries[0].block);
    EXPECT_EQ(1234u, r.entries[0].timeTenths);
    EXPECT_EQ(0x0105, r.entries[0].mode);
    // An entry's bytes don't carry its kind; it follows from the index and the three counts. With
    // counts 1, 1, 1, index 1 is the program entry and index 2 the erase entry.
    EXPECT_EQ(1, RdtEntryKind(r, 1));

    bytes = RdtRecordBytes(4096, 0, 1, 1, 1, entries);
    r = ParseRdtResult(bytes.data(), 4096);
    EXPECT_FALSE(r.truncated);
    EXPECT_EQ(3u, r.entries.size());
    EXPECT_EQ(2, RdtEntryKind(r, 2));
    // Without the signature the drive holds no result; a page shorter than the head holds none.
    bytes[13] = 'X';
    // Byte 13 is the middle letter of the signature at bytes 12 to 14, so one wrong letter is
    // enough to reject the record.
    EXPECT_FALSE(ParseRdtResult(bytes.data(), 4096).hasSignature);
    EXPECT_FALSE(ParseRdtResult(bytes.data(), 40).hasSignature);
}

TEST(RdtRecord, RegionRule) {
    struct Case {
        int block, bits;
        bool intel;
        int region;
    } cases[] = {
        {0x10, 0, false, kRdtSlc},  {0x10, 99, false, kRdtSlc}, {0x10, 40, true, kRdtSlc},
        {0x30, 21, false, kRdtSlc}, {0x30, 39, true, kRdtSlc},  {0x30, 20, false, kRdtTlc},
        {0x30, 40, false, kRdtTlc}, {0x30, 20, true, kRdtMlc},  {0x30, 40, true, kRdtMlc},
        {0x20, 50, false, kRdtTlc}, {0x1F, 50, false, kRdtSlc},
    };
    // The start block is 0x20 and the bit limits are 20 and 40. Below the start block the region
    // is SLC whatever the bits. From 0x20 on, only bit counts strictly between the limits give
    // SLC: 21 and 39 do, while 20 and 40 give TLC, or MLC with the last argument true.
    for (const Case& c : cases)
        EXPECT_EQ(c.region, RdtRegionOf(c.block, c.bits, 0x20, 20, 40, c.intel))
            << c.block << " " << c.bits << " " << c.intel;
}

TEST(RdtRecord, ResultText) {
    struct Case {
        uint8_t flags;
        int temperature;
        const char* text;
        bool fail;
    } cases[] = {
        {0x00, 85, "RDT PASS !", false},
        {0x01, 85, "RDT Fail:  Block Fail Count over Threshold", true},
        {0x03, 85, "RDT Fail:  Block Fail Count over Threshold", true},
        {0x02, 85, "RDT Warning:  Bad Block Count too Much", true},
        {0x04, 255, "RDT Warning:  Temperature over Threshold", true},
        {0x04, 85, "RDT Fail:  Temperature over Threshold", true},
        {0x08, 85, "RDT Warning:  Total RDT Fail Count over Threshold", true},
        {0x10, 85, "RDT Fail:  Unknown Result (0x10)", true},
    };
    // The lowest flag decides when several are set, so 0x03 reads like 0x01. Flag 0x04 is a
    // warning when the temperature argument is 255 and a failure at 85, yet warnings also report
    // fail as true. A flag without a text of its own is printed in hex.
    for (const Case& c : cases) {
        const RdtVerdictText t = RdtResultText(c.flags, c.temperature);
        // The cast makes the message show a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(c.text, t.text) << int(c.flags);
        EXPECT_EQ(c.fail, t.fail) << int(c.flags);
    }
}

// Entries of all three kinds in record order: ECC (blocks 9, 3, 3), program (5), erase (7, 2).
std::vector<RdtListEntry> MixedEntries() {
    auto e = [](int kind, int block, int page, int mode, int lun) {
        RdtListEntry l;
        l.kind = kind;
        l.block = block;
        l.page = page;
        l.mode = mode;
        l.lun = lun;
        // Seconds follow from the block, so block 9 has to show up as 90 in the row test.
        l.seconds = static_cast<uint32_t>(block * 10);
        return l;
    };
    // The two ECC entries on block 3 differ in page (8, then 1), which lets a test see whether
    // equal keys kept their order.
    return {e(0, 9, 4, 1, 1), e(0, 3, 8, 2, 0), e(0, 3, 1, 5, 2),
            e(1, 5, 0, 3, 0), e(2, 7, 9, 4, 0), e(2, 2, 1, 0, 0)};
}

TEST(SelfTestResultSort, KindsStayApartAndEqualKeysKeepTheirOrder) {
    const auto entries = MixedEntries();
    // Column 2 is the block. Erase block 2 is the smallest of the six but still comes last,
    // because sorting works within a kind.
    const auto byBlock = SortRdtEntries(entries, 2);
    std::vector<std::pair<int, int>> got;
    for (const auto& e : byBlock) got.push_back({e.kind, e.page});
    // ECC 3/8 before 3/1 (record order), then 9; program; erase 2 before 7.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 8}, {0, 1}, {0, 4}, {1, 0}, {2, 1}, {2, 9}}),
              got);
    // By Page the erase group keeps its record order.
    got.clear();
    // Column 3 is the page. ECC pages 4, 8, 1 become 1, 4, 8, which gives blocks 3, 9, 3. Erase
    // pages 9 and 1 would swap if that group were sorted too.
    for (const auto& e : SortRdtEntries(entries, 3)) got.push_back({e.kind, e.block});
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 3}, {0, 9}, {0, 3}, {1, 5}, {2, 7}, {2, 2}}),
              got);
    // "Item" (and anything outside 1 to 11) sorts nothing.
    EXPECT_EQ(entries[0].block, SortRdtEntries(entries, 0)[0].block);
    EXPECT_EQ(entries[0].block, SortRdtEntries(entries, 12)[0].block);

    // The true argument marks the list as sorted, which changes how some columns are written. Mode
    // is then read as a bit set, each bit shown by its position plus one: 0b0101 gives "13", 4
    // gives "3" and 0 gives an empty text.
    const auto rows = RdtListRows(SortRdtEntries(entries, 3), true);
    ASSERT_EQ(6u, rows.size());
    // Numbering follows the sorted order, not the record: this is the third ECC entry of the
    // record, first now because its page is 1.
    EXPECT_EQ("ECC Fail 1", rows[0][0]);
    EXPECT_EQ("0x001 / 1", rows[0][3]);
    EXPECT_EQ("13", rows[0][11]);  // mode 0b0101
    EXPECT_EQ("N/A", rows[0][8]);  // Lun after a sort
    EXPECT_EQ("Program Fail 1", rows[3][0]);
    EXPECT_EQ("Erase Fail 1", rows[4][0]);
    EXPECT_EQ("NA", rows[4][3]);
    EXPECT_EQ("3", rows[4][11]);  // mode 4: bit 2
    EXPECT_EQ("", rows[5][11]);   // mode 0: no bit
}

TEST(SelfTestResultRows, RecordOrderRowsShowEveryColumn) {
    // Without sorting, Lun shows its value and mode must be a single valid one, so 5 and 0 both
    // become "N/A" where the sorted list would show bits.
    const auto rows = RdtListRows(MixedEntries(), false);
    ASSERT_EQ(6u, rows.size());
    EXPECT_EQ((RdtRow{"ECC Fail 1", "SLC", "0x009 / 9", "0x004 / 4", "ECC Fail", "0", "0", "0", "1",
                      "0", "90", "1"}),
              rows[0]);
    EXPECT_EQ("N/A", rows[2][11]);  // mode 5 is no valid mode
    // The item number restarts with each kind, so the sixth row is the second erase entry.
    EXPECT_EQ("Erase Fail 2", rows[5][0]);
    EXPECT_EQ("NA", rows[5][3]);
    EXPECT_EQ("N/A", rows[5][11]);
    EXPECT_STREQ("Unknown Fail", RdtReasonText(7));
    EXPECT_STREQ("Early Read Disturb", RdtReasonText(6));
}

TEST(SelfTestResultRows, GridCountsOnlyEntriesInsideIt) {
    std::vector<RdtBadBlockEntry> entries(4);
    entries[0].channel = 3;
    entries[0].ce = 7;
    entries[1].channel = 4;  // outside: listed, not counted
    entries[2].ce = 8;
    // The grid has four channels of eight CEs, so channel 4 and CE 8 are the first values past its
    // edges. The untouched fourth entry counts at channel 0, CE 0.
    const RdtGrid grid = RdtGridCounts(entries);
    EXPECT_EQ(1, grid[3][7]);
    EXPECT_EQ(1, grid[0][0]);
    int sum = 0;
    for (const auto& row : grid)
        for (int v : row) sum += v;
    // The total shows that the two outside entries didn't land in some other cell.
    EXPECT_EQ(2, sum);
}

TEST(SelfTestResultRows, FiguresLabelsAndSettings) {
    const auto cid = RdtCidBytes(255, true);
    RdtSettings s = ParseRdtSettings(cid.data());
    auto labels = RdtThresholdLabels(s, true);
    EXPECT_EQ("TLC ECC Bit TH : 40 bits", labels[0]);  // not following IntelL06B
    EXPECT_EQ("SLC ECC Bit TH : 20 bits", labels[1]);
    EXPECT_EQ("ECC Fail TH : 10 counts", labels[2]);
    EXPECT_EQ("Prog. Fail TH : 12 counts", labels[3]);
    // A zero count threshold reads as "Don't Care"; for the temperature it is 255 that does.
    EXPECT_EQ("Erase Fail TH : Don't Care", labels[4]);
    EXPECT_EQ("Comp. Fail TH : ", labels[5]);
    EXPECT_EQ("Temperature TH : Don't Care", labels[6]);
    EXPECT_EQ("Total Fail TH : 50 counts", labels[7]);
    EXPECT_EQ("MLC Start Block :", labels[8]);
    // Changing only the parsed field shows that 255 alone had switched the temperature limit off.
    s.temperature = 85;
    EXPECT_EQ("Temperature TH : 85'C", RdtThresholdLabels(s, false)[6]);
    EXPECT_EQ("TLC Start Block :", RdtThresholdLabels(s, false)[8]);
    // Unlike the labels with figures above, the first bare label does follow the flag and says
    // MLC. Blanks around the colons differ between the two sets and are compared exactly.
    EXPECT_EQ("MLC ECC Bit TH :", RdtBareThresholdLabels(true)[0]);
    EXPECT_EQ("TLC Start Block : ", RdtBareThresholdLabels(false)[8]);

    // The page stores clock codes, not MHz: 160 is shown as 200MHz and 152 as 150MHz.
    EXPECT_EQ(
        "TLC Loop Count : 5\r\nEnable RDT Retry\r\nEnable RDT Thermal Throttling\r\n"
        "MT1 Flash Clock :\r\n375MHz\r\nMT1 System Clock :200MHz\r\nMT1 LDPC Clock :150MHz\r\n"
        "MT1 In: 3\r\nMT1 Delta: 7\r\nRDT mode:Write All then Read\r\n",
        RdtSettingsText(ParseRdtSettings(cid.data())));

    // Run time is kept in tenths of a second and cut, not rounded: 36125 gives 3612.
    const auto bytes = RdtRecordBytes(512, 0, 0, 0, 0, {}, 36125, 61);
    const RdtFigures f = RdtFiguresOf(ParseRdtResult(bytes.data(), 512), 0x20);
    EXPECT_EQ("0x020 / 32", f.startBlock);
    EXPECT_EQ("3612 Secs", f.runTime);
    EXPECT_EQ("61'C", f.temperature);
}

TEST(RdtRecordRetry, RowsPatternAndDies) {
    std::vector<uint8_t> record(kRdtRetryRecordBytes, 0);
    mptest::PutLe(&record[0], 300, 4);
    // Grades start at byte 16, one byte per block, so this gives block 5 grade 2. Blocks with
    // grade 0 get no row, which leaves the count row and one block row.
    record[16 + 5] = 2;
    const auto rows = RdtRetryRows(2, 1, 0, record.data());
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ((RdtRow{"CH2/CE1/Plane0 = 300(0x012C)", "", "", "", "", ""}), rows[0]);
    EXPECT_EQ((RdtRow{"", "0x005 / 5", "2", "1", "0", "2"}), rows[1]);
    EXPECT_EQ((RdtRow{"", "0x005 / 5", "1", "0", "1", "2"}),
              RdtRetryRows(1, 0, 1, record.data())[1]);

    EXPECT_FALSE(RdtRetryUnsupported(record.data()));
    // Bytes F0 BF alone could also be a plain count of 49136, so byte 11 has to match as well
    // before the record is taken as unsupported; 0x13 there makes it an ordinary record again.
    record[0] = 0xF0;
    record[1] = 0xBF;
    record[11] = 0x12;
    EXPECT_TRUE(RdtRetryUnsupported(record.data()));
    record[11] = 0x13;
    EXPECT_FALSE(RdtRetryUnsupported(record.data()));

    std::vector<uint8_t> info(512, 0);
    info[48 + 8 * 0] = 0x98;   // CH0 CE0
    // Die entries are 8 bytes apart from byte 48, with the channel running fastest: index 6 is CE
    // 1 times 4 plus CH 2, and index 31 is CE 7, CH 3.
    info[48 + 8 * 6] = 0x98;   // CH2 CE1
    info[48 + 8 * 7] = 0x2C;   // another maker
    info[48 + 8 * 31] = 0x98;  // CH3 CE7
    const auto dies = RdtRetryDies(info.data());
    ASSERT_EQ(3u, dies.size());
    EXPECT_EQ(2, dies[1].channel);
    EXPECT_EQ(1, dies[1].ce);
    EXPECT_EQ(7, dies[2].ce);
}

TEST(RdtRecordRetry, ListFileGolden) {
    std::vector<uint8_t> record(kRdtRetryRecordBytes, 0);
    mptest::PutLe(&record[0], 300, 4);
    record[16 + 5] = 2;
    record[16 + 0x1234] = 15;
    std::vector<RdtRow> rows = RdtRetryRows(2, 1, 0, record.data());
    const std::string text = RdtRetryListText(rows);
    EXPECT_EQ(mptest::ResultsGolden("rdt_retry_list.txt", text), text);
    // The titles stand at their columns.
    const std::string heading = text.substr(0, text.find('\r'));
    EXPECT_EQ(37u, heading.find("Block"));
    EXPECT_EQ(53u, heading.find("CH"));
    EXPECT_EQ(65u, heading.find("CE"));
    EXPECT_EQ(76u, heading.find("Plane"));
    EXPECT_EQ(87u, heading.find("Retry Grade"));
    // The heading's own line break takes the 2 skipped characters; the 104 compared are 102 dashes
    // and the next break.
    EXPECT_EQ(std::string(102, '-') + "\r\n", text.substr(heading.size() + 2, 104));
}

TEST(RdtRecordReport, TextReportGolden) {
    std::vector<RdtTestEntry> e(4);
    // ECC 1: SLC below the start block; ECC 2: TLC with bits at the threshold, on CH3/CE7;
    // program 1: no valid mode; erase 1 with its page and loops.
    e[0] = {0x10, 7, 0, 45, 1, 2, 1234, 1, 2, 0, 0xFF, 0xFF};
    // The values are positional in RdtTestEntry's field order, so a field inserted there would
    // shift them. 40 bits sits exactly on the limit and must count as TLC.
    e[1] = {0x40, 300, 6, 40, 7, 3, 99999, 0, 4, 1, 3, 0xFF};
    e[2] = {0x41, 12, 1, 30, 0, 0, 20, 1, 9, 0, 0xFF, 2};
    e[3] = {0x42, 5, 2, 0, 0, 1, 25, 0, 3, 0, 1, 2};
    auto bytes = RdtRecordBytes(32768, 0x08, 2, 1, 1, e);
    std::vector<uint8_t> erase(65536, 0);
    // Each block's count is three times its number, so a row read from the wrong offset shows:
    // block 16383 must read 49149.
    for (int b = 0; b < 16384; ++b) mptest::PutLe(&erase[4 * b], static_cast<uint32_t>(b * 3), 4);
    const auto cid = RdtCidBytes(255, false);
    const std::string text =
        BuildRdtResultReport(bytes.data(), 32768, erase.data(), cid.data(), 12, 0x20, false);
    EXPECT_EQ(mptest::ResultsGolden("rdt_report.txt", text), text);
    // Flag 0x08 is worded as a warning by RdtResultText, but the report's first line still says
    // Fail.
    EXPECT_EQ(0u, text.find("RDT Result ==> Fail!\r\n\r\n"));
    EXPECT_NE(std::string::npos, text.find("Temperature Threshold : Don't Care\r\n"));

    // Block count 0: the erase-count section holds only its heading lines; a count above the
    // table's 16384 lists the 16384 it holds.
    const std::string none =
        BuildRdtResultReport(bytes.data(), 32768, erase.data(), cid.data(), 0, 0x20, true);
    const std::string tail = "<< Erase Counts Info >>\r\n" + std::string(97, '-') +
                             "\r\nBlock           Erase Count\r\n";
    // Comparing the very end of the text proves that no block row follows the heading.
    EXPECT_EQ(tail, none.substr(none.size() - tail.size()));
    EXPECT_NE(std::string::npos, none.find("(MLC Region)ECC Fail-2"));
    // 30000 blocks of 4 bytes would need 120000 bytes, while the table has 65536, so the count
    // must be capped before the table is read.
    const std::string all =
        BuildRdtResultReport(bytes.data(), 32768, erase.data(), cid.data(), 30000, 0x20, false);
    EXPECT_NE(std::string::npos, all.find("16383               49149\r\n"));
    EXPECT_EQ(std::string::npos, all.find("16384               "));
}

}  // namespace
