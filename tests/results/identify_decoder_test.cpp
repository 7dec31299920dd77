// The ID table decoder: its rows for an all-zero table and for the simulated drive's table
// against golden files, and the words whose forms and details are easy to get wrong.
#include "results/identify_decoder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "device/device_tables.h"
#include "device/run_globals.h"
#include "device/vendor_commands.h"
#include "results/golden_file.h"
#include "results/result_access.h"
#include "support/bench_fixture.h"

namespace {

// Flattens the rows into one text, with item, tab and description on each line, so that a single
// string compare against a golden file covers row order, labels and spacing. A detail row has an
// empty item, so its line starts with the tab.
std::string RowsText(const std::vector<IdTableRow>& rows) {
    std::string text;
    for (const IdTableRow& r : rows) text += r.item + "\t" + r.description + "\n";
    return text;
}

// The label row that starts with label: its value and the detail rows after it.
struct Section {
    std::string value;
    std::vector<std::string> details;
};
// Takes the first row whose item begins with label, then gathers descriptions until the next row
// with a non-empty item or the end of the table. Because only the beginning is compared, short
// word numbers need their colon: "Word 1:" cannot match an item such as "Word 10". A missing label
// records a non-fatal failure and returns an empty section, so the caller's remaining checks still
// run.
Section SectionOf(const std::vector<IdTableRow>& rows, const std::string& label) {
    Section s;
    for (size_t i = 0; i < rows.size(); ++i) {
        // With start position 0, rfind can match only at the beginning of the item, not further
        // inside it.
        if (rows[i].item.rfind(label, 0) != 0) continue;
        s.value = rows[i].description;
        for (size_t j = i + 1; j < rows.size() && rows[j].item.empty(); ++j)
            s.details.push_back(rows[j].description);
        return s;
    }
    ADD_FAILURE() << "no row " << label;
    return s;
}

// Stores the low byte first: word 222 with 0x101F puts 0x1F in byte 444 and 0x10 in byte 445. The
// caller keeps word within 0-255, the range of a 512-byte table.
void PutWord(uint8_t* id, int word, uint16_t value) {
    id[2 * word] = value & 0xFF;
    id[2 * word + 1] = value >> 8;
}

// With no bit set, the details that appear are the ones tied to clear bits and zero fields.
// WordCases meets them again: a word set to 0x0004 still yields the lines of its clear bits.
TEST(IdentifyDecoder, AllZeroTable) {
    uint8_t id[512] = {};
    const std::vector<IdTableRow> rows = ShowIdTable(id);
    int labels = 0;
    std::vector<std::string> details;
    for (const IdTableRow& r : rows) {
        if (r.item.empty())
            details.push_back(r.description);
        else
            ++labels;
    }
    EXPECT_EQ(81, labels);
    // The vector compare pins the number of details, their order and their exact text, leading
    // spaces included.
    EXPECT_EQ((std::vector<std::string>{" Max number of sector Per Command: 00",
                                        " Standby Timer define by Vendor",
                                        " CF card may support IORDY operation",
                                        " IORDY may not be Disabled",
                                        " LBA Mode Not Support",
                                        " DMA Mode Not Support",
                                        " Words (70:64) are not valid",
                                        " Word 88 are not valid",
                                        " Word 88 are not valid",
                                        " Multiple Sector Setting is not Vaild",
                                        " Current Sector Number of Multiple R/W:0x00",
                                        "Optional ATA device 28-bit commands supported",
                                        "Maximum Queue Depth - 1 : 0",
                                        "Current negotiated Serial ATA signal speed : Gen0",
                                        " Obsolete",
                                        " Download Microcode command is not supported",
                                        " Read DMA Queue and Write DMA Queue are not supported",
                                        " Don't support Removable Media Status feature set",
                                        " Security mode feature set not support",
                                        " Security is disabled",
                                        " The device may support PHYSLP mode",
                                        "Tansport Type: Parallel",
                                        " Checksum: 0x00 Signature: 00"}),
              details);
    EXPECT_EQ("0x00000000 (PIO Mode 0)", SectionOf(rows, "Words (52:51)").value);
    EXPECT_EQ("0x0000 (Don!|t support CPRM)", SectionOf(rows, "Word 162").value);
    // The same text goes in twice: once to be compared, once for ResultsGolden to write when
    // MP_UPDATE_GOLDEN is set. In that mode the file read back is the one just written.
    EXPECT_EQ(RowsText(rows), mptest::ResultsGolden("id_table_zero.txt", RowsText(rows)));
}

// Each case sets a few words in a zero table and checks one section of the result. Several cases
// separate fields that share a word: 0x101F in word 222 has 1 in its top four bits, which gives
// Serial, and bits 0-4 set, which give the five lines after it. In word 77, 0x0036 holds 3 in bits
// 1-3, hence Gen3, while bits 4 and 5 add the two NCQ lines.
TEST(IdentifyDecoder, WordCases) {
    struct Case {
        const char* name;
        // Decimal word number and value. Text words are read high byte first, so 0x7879 then
        // 0x7A00 gives "xyz"; a word with a zero high byte adds nothing, so 0x0041 before 0x4243
        // gives just "BC".
        std::vector<std::pair<int, uint16_t>> words;
        const char* label;
        // The whole description of the label row. Number order differs by field: words 100-103
        // print with the highest word first, words 108-111 in table order.
        std::string value;
        // The complete list, so an empty one demands that no detail row follows the label.
        std::vector<std::string> details;
    } cases[] = {
        {"81 = 12", {{81, 12}}, "Word 81:", "0x000C", {" Obsolete"}},
        {"81 = 34",
         {{81, 34}},
         "Word 81:",
         "0x0022",
         {" ATA/ATAPI-6 published, ANSI INCITS 361-2002"}},
        {"81 = 40", {{81, 40}}, "Word 81:", "0x0028", {" Reserved"}},
        {"222 serial",
         {{222, 0x101F}},
         "Word 222",
         "0x101F",
         {"Tansport Type: Serial", "ATA8-AST", "SATA 1.0a", "SATA II: Extensions", "SATA Rev 2.5",
          "SATA Rev 2.6"}},
        {"222 type 2", {{222, 0x2003}}, "Word 222", "0x2003", {}},
        {"222 parallel",
         {{222, 0x0003}},
         "Word 222",
         "0x0003",
         {"Tansport Type: Parallel", "ATA8-APT", "ATA/ATAPI-7"}},
        {"163 PIO field 3", {{163, 0x0003}}, "Word 163", "0x0003", {}},
        // Bits 3-5 and 5-7 are compared on their own.
        {"163 shared bits",
         {{163, 0x0048}},
         "Word 163",
         "0x0048",
         {" Support Multiword DMA Mode 3", " PIO Mode 5 Selected"}},
        {"163 selected",
         {{163, 0x0401}},
         "Word 163",
         "0x0401",
         {" Support PIO Mode 5", " Multiword DMA Mode 4 Selected"}},
        {"162 low byte 2", {{162, 0x0002}}, "Word 162", "0x0002", {}},
        {"162 CPRM", {{162, 0x0001}}, "Word 162", "0x0001 (Support CPRM Scheme)", {}},
        {"162 high byte only", {{162, 0x0100}}, "Word 162", "0x0100 (Don!|t support CPRM)", {}},
        {"27 xy", {{27, 0x7879}, {28, 0x7A00}}, "Words (27:46)", "xyz", {}},
        {"text high zero", {{10, 0x0041}, {11, 0x4243}}, "Words (10:19)", "BC", {}},
        {"word 1", {{1, 1234}}, "Word 1:", "0x04D2(1234)", {}},
        {"word 65", {{65, 120}}, "Word 65:", "0x0078(120nS)", {}},
        {"word 89", {{89, 30}}, "Word 89:", "0x001E(60min)", {}},
        {"words 100-103",
         {{100, 0x1122}, {101, 0x3344}, {102, 0x5566}, {103, 0x7788}},
         "Words (103:100)",
         "0x7788556633441122",
         {}},
        {"words 60-61", {{60, 0x1234}, {61, 0x0ABC}}, "Word (61:60)", "0x0ABC1234", {}},
        {"wwn",
         {{108, 0x5001}, {109, 0x2345}, {110, 0x6789}, {111, 0xABCD}},
         "Words (108:111)",
         "0x5001-0x2345-0x6789-0xABCD",
         {}},
        {"word 119", {{119, 0x4014}, {120, 0xFFFF}}, "Words (126:119)", "0x4014...", {}},
        {"word 0",
         {{0, 0x00C0}},
         "Word 0:",
         "0x00C0  Fixed Media Device  Removable Media Device",
         {}},
        {"word 53 bit 2",
         {{53, 0x0004}},
         "Word 53:",
         "0x0004",
         {" Words (70:64) are not valid", " Word 88 are not valid", " Word 88 are vaild"}},
        {"word 86 bit 2",
         {{86, 0x0404}},
         "Word 86:",
         "0x0404",
         {" Download Microcode command is not supported",
          " Read DMA Queue and Write DMA Queue are not supported", " Enable CFA feature set",
          " 48-bit Address feature set Supported"}},
        {"word 77",
         {{77, 0x0036}},
         "Word 77",
         "0x0036",
         {"Current negotiated Serial ATA signal speed : Gen3", " Support NCQ Streaming",
          " Support NCQ Queue Management Command"}},
        {"word 160",
         {{160, 0x80FA}},
         "Word 160",
         "0x80FA",
         {"Maximum current: 250 mA", " Word 160 is supported"}},
        {"word 69 bit 6",
         {{69, 0x4044}},
         "Word 69",
         "0x4044",
         {"All write cache is non-volatile", "Optional ATA device 28-bit commands not supported",
          "Deterministic read after TRIM is supported"}},
        {"word 255", {{255, 0x5AA5}}, "Word 255", "0x5AA5", {" Checksum: 0x5A Signature: A5"}},
    };
    for (const Case& c : cases) {
        // A fresh table for each case keeps the words of one case out of the next.
        uint8_t id[512] = {};
        for (const auto& [word, value] : c.words) PutWord(id, word, value);
        const Section s = SectionOf(ShowIdTable(id), c.label);
        EXPECT_EQ(c.value, s.value) << c.name;
        EXPECT_EQ(c.details, s.details) << c.name;
    }
}

// Words 176 to 205 are 30 words of two characters each, hence 60. Every word gets its own letter
// pair until the alphabet wraps at word 202, so a swapped byte or a shifted range shows up in the
// compare.
TEST(IdentifyDecoder, MediaSerialTakesSixtyCharacters) {
    uint8_t id[512] = {};
    std::string expected;
    for (int w = 176; w <= 205; ++w) {
        const char hi = static_cast<char>('A' + (w - 176) % 26),
                   lo = static_cast<char>('a' + (w - 176) % 26);
        PutWord(id, w, static_cast<uint16_t>(hi << 8 | lo));
        expected += hi;
        expected += lo;
    }
    // If the range ran one word too far, "AB" would be appended and the size would be 62.
    PutWord(id, 206, 0x4142);  // the next word is not part of it
    const Section s = SectionOf(ShowIdTable(id), "Words (176:205)");
    EXPECT_EQ(60u, s.value.size());
    EXPECT_EQ(expected, s.value);
}

// Adds nothing to BenchTest. GoogleTest does not let TEST and TEST_F share a suite name, so the
// test that needs the bench gets its own.
class IdentifyDecoderBench : public mptest::BenchTest {};

// Follows a table from the simulated drive through ReadIDTable to the decoded rows, where the
// tests above build their bytes by hand.
TEST_F(IdentifyDecoderBench, SimulatedDriveTable) {
    LoadBench(
        "[DRIVE1]\nATTACH=DIRECT\nMODEL=TYX SSD 256GB\nSERIAL=SN0123456789\nFIRMWARE=SBFM61.3\n"
        "CAPACITY=500118192\nIDWORDS=77:0004 222:101F\n");
    // Port 1 is tied to drive 1 before WithPortDrive is asked for that port.
    HubConnect[1] = 1;
    g_PortDriveId[1] = 1;
    g_MpRunActive = 0;
    uint8_t id[512] = {};
    // Kept apart from the access result: kDone does not tell whether the read inside the callback
    // succeeded, and ok stays 0 if the callback does not run.
    int ok = 0;
    EXPECT_EQ(AccessResult::kDone,
              WithPortDrive(1, AccessTrigger::kButton, [&](const ResultDrive& d) {
                  TransportStatus status{};
                  ok = ReadIDTable(&status, d.handle, id, d.transport);
              }));
    ASSERT_EQ(1, ok);
    // The table is sealed: its bytes sum to 0.
    uint8_t sum = 0;
    // The cast keeps the sum modulo 256, which is how the checksum byte is defined.
    for (uint8_t b : id) sum = static_cast<uint8_t>(sum + b);
    EXPECT_EQ(0, sum);
    // Byte 510 is the low byte of word 255, the signature. A table of zeros would also sum to 0,
    // so this check is what rules it out.
    EXPECT_EQ(0xA5, id[510]);
    const std::vector<IdTableRow> rows = ShowIdTable(id);
    // Ten words hold 20 characters: the 12 of the serial number and 8 padding spaces, which the
    // decoder keeps.
    EXPECT_EQ("SN0123456789        ", SectionOf(rows, "Words (10:19)").value);
    EXPECT_EQ(RowsText(rows), mptest::ResultsGolden("id_table_bench.txt", RowsText(rows)));
}

}  // namespace
