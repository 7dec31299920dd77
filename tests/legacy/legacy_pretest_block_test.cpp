// The pretest parameter block and the flash tables patched into the pretest image, and the
// table helpers it uses.
#include "legacy/legacy_pretest_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/page_globals.h"
#include "device/run_globals.h"
#include "legacy/legacy_golden.h"
#include "legacy/legacy_tables.h"
#include "platform/ui_bridge.h"
#include "sim/firmware_pieces.h"
#include "support/hex_lines.h"
#include "support/station_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Large enough for the highest table the tests look at, which ends at 10F20h.
constexpr int kImageSize = 0x11000;

// The pretest image: a template of recognisable bytes and a body of 11h.
Bytes PretestImage(int size = kImageSize) {
    Bytes b(size, 0x11);
    // The ramp makes template bytes easy to spot in the block: byte 13 is ADh, byte 14 AEh and
    // byte 15 AFh, and the expected values below are built from these.
    for (int i = 0; i < 32; ++i) b[i] = static_cast<uint8_t>(0xA0 + i);
    b[0] = 0xF1;
    b[1] = 0x27;
    return b;
}

// Cuts one 1024-byte record, counted from 0, out of a generated table file; record 2 is bytes 2048
// to 3071. Tag and seed must match those the sample station's file was made with, or the
// comparison fails on correct code.
Bytes Record(const char* tag, int record, int seed) {
    const Bytes file = mpsim::MakeLegacyTableFile(tag, 8, seed);
    return Bytes(file.begin() + record * 1024, file.begin() + (record + 1) * 1024);
}

class LegacyPretestBlockTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        CopySampleStation();
        memcpy(columns_, g_ListColumnIndex, sizeof(columns_));
        // Column n of the list becomes n, so the status text is found in cell 2. The map is
        // global, hence the copy taken before and put back in TearDown.
        for (int i = 0; i < 10; ++i) g_ListColumnIndex[i] = i;
        g_TcpConnected = 0;
        image_ = PretestImage();
        // The job keeps a bare pointer. A test that assigns a new vector to image_ must set
        // PretestBuffer again, since the assignment may replace the storage; the size stays valid
        // as long as the new image is as long.
        t_.Job.PretestBuffer = image_.data();
        t_.Job.PretestBufferSize = static_cast<int>(image_.size());
        t_.Job.PortList = &list_;
        memset(reply_, 0, sizeof(reply_));
    }
    void TearDown() override {
        g_TcpConnected = 0;
        memcpy(g_ListColumnIndex, columns_, sizeof(columns_));
        StationTest::TearDown();
    }
    // A configuration "T": [TEST] and [CID] lines of the configuration, [CID] of the CID file.
    // The SDR/DDR strengths are set unless the lines name their own.
    void Config(const std::string& test, const std::string& cid, const std::string& cidFile = "") {
        // With form factor 0 a build whose strengths are all zero fails with sub code 0Bh. The
        // closing line keeps tests of other settings clear of that.
        Put("Config/T.ini", "[TEST]\n" + test + "[CID]\n" + cid + "SDR_DRVSetting1_TY6395=1\n");
        // Written on every call, even without lines, so that a StrongPageOffset from an earlier
        // case does not carry over.
        Put("CID/T.ini", "[CID]\n" + cidFile);
        strcpy(t_.Job.ConfigName, "T");
    }
    int Build() { return t_.BuildPretestBlock(reply_, block_); }

    Bytes image_;
    uint8_t reply_[1024];
    // The fixture does not clear this. Tests read zeros from it even after a failed build, so the
    // build itself has to clear the block before it can return 0.
    uint8_t block_[512];
    TY6395Test t_;
    mp::RecordingPortListSink list_;
    int columns_[10];
};

TEST_F(LegacyPretestBlockTest, SampleConfigurationsGiveTheirGoldenBlocks) {
    const struct {
        const char* name;
        int formFactor;
    } configs[] = {{"SSD256_25inch", 1}, {"SSD512_M2_Secure", 2}};
    for (const auto& c : configs) {
        SCOPED_TRACE(c.name);
        image_ = PretestImage();
        t_.Job.PretestBuffer = image_.data();
        strcpy(t_.Job.ConfigName, c.name);
        t_.Job.FormFactor = c.formFactor;
        t_.Job.CapacityIndex = 10;
        // A successful build sets this flag, and a set capacity is sent as it is. Without the
        // reset the second sample would reuse the first one's capacity instead of deriving its
        // own.
        t_.Job.UserCapacitySet = 0;
        t_.Job.ParamByte19 = 0x5C;
        t_.Job.ParamByte20Low = 3;
        ASSERT_EQ(1, Build());
        legacytest::ExpectGolden(std::string("pretest_block_") + c.name + ".txt",
                                 mptest::HexLines(block_, 512));
        EXPECT_EQ(494927872, t_.Job.UserCapacity);
        EXPECT_EQ(1, t_.Job.UserCapacitySet);
    }
    // The second sample is TLC type 3 without a retry table: the TLC records 2 replace the
    // weak-page table, the strong-page record is StrongPageOffset 2, F820h keeps the image.
    EXPECT_EQ(Record("STRONG", 2, 0x21), Bytes(image_.begin() + 0xFF20, image_.begin() + 0x10320));
    // The loop leaves the image of the last sample here. The three TLC records lie back to back
    // from 10320h, 400h bytes each, and end at 10F20h.
    EXPECT_EQ(Record("P2WL", 2, 0x84), Bytes(image_.begin() + 0x10320, image_.begin() + 0x10720));
    EXPECT_EQ(Record("P2WLORD", 2, 0xA5),
              Bytes(image_.begin() + 0x10720, image_.begin() + 0x10B20));
    EXPECT_EQ(Record("TLCSEED", 2, 0xC6),
              Bytes(image_.begin() + 0x10B20, image_.begin() + 0x10F20));
    EXPECT_EQ(Bytes(1024, 0x11), Bytes(image_.begin() + 0xF820, image_.begin() + 0xFC20));
    EXPECT_EQ(0, memcmp(image_.data(), PretestImage().data(), 32)) << "template untouched";
}

TEST_F(LegacyPretestBlockTest, EdgeCases) {
    struct Case {
        const char* name;
        std::string test, cid;
        // Each value fills one half of byte 20, High the upper and Low the lower, and a 0 is sent
        // as Fh: 3/0 gives F3h, 0/2 gives 2Fh.
        int low, high;  // ParamByte20Low / High
        int at;
        // The mask limits the check to the bits a case is about. DRAMVENDOR 3, DRAMSize 5 and
        // DRAMSetting 1 make 57h: 5 in the upper half, 3 in bits 1 to 3, 1 in bit 0. Vendors 5 and
        // 6 leave bits 1 to 3 zero.
        uint8_t mask, want;
    } cases[] = {
        {"N from 0/0", "", "", 0, 0, 20, 0xFF, 0xFF},
        {"N from 3/0", "", "", 3, 0, 20, 0xFF, 0xF3},
        {"N from 0/2", "", "", 0, 2, 20, 0xFF, 0x2F},
        {"DRAMVENDOR 5", "DRAMVENDOR=5\n", "", 0, 0, 18, 0x0E, 0x00},
        {"DRAMVENDOR 6", "DRAMVENDOR=6\n", "", 0, 0, 18, 0x0E, 0x00},
        {"DRAMVENDOR 3", "DRAMVENDOR=3\nDRAMSize=5\nDRAMSetting=1\n", "", 0, 0, 18, 0xFF, 0x57},
        {"PAGEPERBLOCK 300", "", "PAGEPERBLOCK=300\n", 0, 0, 65, 0xFF, 0x00},
        {"PAGEPERBLOCK 516", "", "PAGEPERBLOCK=516\n", 0, 0, 65, 0xFF, 0x07},
        {"INTERNALCHIPNUM 3", "", "INTERNALCHIPNUM=3\n", 0, 0, 70, 0xFF, 0x00},
        {"INTERNALCHIPNUM 4", "", "INTERNALCHIPNUM=4\n", 0, 0, 70, 0xFF, 0x02},
        {"PLL code", "", "ENPLLFREQUENCYSETTING=1\nPLLFREQUENCYSETTING=3\n", 0, 0, 89, 0xFF, 0x26},
        {"PWRONINTERFACE 0", "", "", 0, 0, 74, 0xFF, 0x01},
        {"CMDOPT1", "", "CMDOPT1=1\n", 0, 0, 76, 0xFF, 0x05},
        {"spare ratio over template", "SPAREBLOCKRATIO=3\n", "", 0, 0, 13, 0xF0, 0x30 | 0xA0},
        {"byte 15 bit 2 cleared", "", "", 0, 0, 15, 0xFF, 0xAF & 0xFB},
        {"template 14 kept", "", "", 0, 0, 14, 0xFF, 0xAE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config(c.test, c.cid);
        // Both are set for each case, because the job lives through the whole loop.
        t_.Job.ParamByte20Low = c.low;
        t_.Job.ParamByte20High = c.high;
        ASSERT_EQ(1, Build());
        EXPECT_EQ(c.want, block_[c.at] & c.mask);
        EXPECT_EQ(0, memcmp(block_ + 48, "TY6395PARA", 10));
        EXPECT_EQ(0, memcmp(block_ + 6, image_.data() + 6, 4)) << "load address of the template";
    }
}

TEST_F(LegacyPretestBlockTest, ToshibaFlashTest) {
    Config("", "");
    // An ECh entry before a 98h entry hides the Toshiba flash: bit 5 set.
    reply_[48] = 0xEC;
    reply_[56] = 0x98;
    ASSERT_EQ(1, Build());
    EXPECT_EQ(0x20, block_[12] & 0x20);
    reply_[48] = 0x00;
    ASSERT_EQ(1, Build());
    // A zero entry is passed over, so the 98h behind it is found. The template's byte 12 is ACh
    // with bit 5 set, so the build has to clear the bit, not just leave it alone.
    EXPECT_EQ(0x00, block_[12] & 0x20);
    Config("TOSHIBASHIFT=1\n", "");
    ASSERT_EQ(1, Build());
    // The reply still holds the 98h entry that cleared the bit a moment ago; the key alone sets it
    // again and puts 1 in byte 81.
    EXPECT_EQ(0x20, block_[12] & 0x20);
    EXPECT_EQ(1, block_[81]);
}

TEST_F(LegacyPretestBlockTest, RetryTableAndCapacity) {
    // READRETRYTABLE1 0 and 99 leave F820h; 3 patches record 2 there.
    for (int table : {0, 99, 3}) {
        SCOPED_TRACE(table);
        image_ = PretestImage();
        t_.Job.PretestBuffer = image_.data();
        Config("", "READRETRYTABLE1=" + std::to_string(table) + "\n", "StrongPageOffset=1\n");
        debug_.Clear();
        ASSERT_EQ(1, Build());
        const Bytes at(image_.begin() + 0xF820, image_.begin() + 0xFC20);
        EXPECT_EQ(table == 3 ? Record("RETRY", 2, 0x63) : Bytes(1024, 0x11), at);
        // A debug line is written only when a retry table is patched in. Clearing the lines before
        // each build keeps the count to one round, and table 3 runs last so its line can be read
        // after the loop.
        EXPECT_EQ(table == 3 ? 1u : 0u, debug_.Lines().size());
        // StrongPageOffset=1 picks the record of the weak-page table as well, and it counts from
        // 0, unlike READRETRYTABLE1, where 3 means record 2.
        EXPECT_EQ(Record("WEAK", 1, 0x42),
                  Bytes(image_.begin() + 0x10320, image_.begin() + 0x10720));
    }
    EXPECT_EQ("RRTable is 3!\n", debug_.Lines().at(0));

    // Capacities: IDEMA index 16 and a nominal index outside 0..13 send none; a set capacity
    // goes out as it is.
    const struct {
        int idema, index, set, capacity;
        // The value for IDEMA index 15 is the IDEMA sector count of 1024 GB: 97696368 + 1953504 x
        // (1024 - 50) = 2000409264.
        uint32_t sent;
    } caps[] = {{1, 16, 0, 0, 0},          {0, 14, 0, 0, 0},     {0, -1, 0, 0, 0},
                {1, 15, 0, 0, 2000409264}, {0, 1, 0, 0, 992880}, {0, 5, 1, 12345, 12345}};
    for (const auto& c : caps) {
        SCOPED_TRACE(c.index);
        Config("", "");
        t_.Job.CapacityIDEMA = c.idema;
        t_.Job.CapacityIndex = c.index;
        t_.Job.UserCapacitySet = c.set;
        t_.Job.UserCapacity = c.capacity;
        ASSERT_EQ(1, Build());
        // The capacity is sent with its highest byte first: 12345 is 3039h and appears as 00 00 30
        // 39.
        const uint32_t sent = uint32_t(block_[21]) << 24 | uint32_t(block_[22]) << 16 |
                              uint32_t(block_[23]) << 8 | block_[24];
        EXPECT_EQ(c.sent, sent);
        EXPECT_EQ(c.sent ? 1 : 0, t_.Job.UserCapacitySet);
        // The template's byte 13 is ADh with bit 0 set, so a build that sends no capacity must
        // clear that bit. Byte 14 becomes 0 with a capacity and otherwise keeps the template's
        // AEh.
        EXPECT_EQ(c.sent ? 1 : 0, block_[13] & 1);
        EXPECT_EQ(c.sent ? 0 : 0xAE, block_[14]);
    }
}

TEST_F(LegacyPretestBlockTest, DriveStrengths) {
    const struct {
        int formFactor;
        std::string cid;
        int result, sub;
        // Block bytes 84 to 87. Form factor 0 takes two SDR and then two DDR values, so the added
        // SDR value 1 and DDR value 4 give 1, 0, 0, 4. Form factors 1 and 3 use one pair twice: 6
        // as the second setting gives 0, 6, 0, 6.
        uint8_t bytes[4];
    } cases[] = {
        {0, "SDR_DRVSetting1_TY6395=0\n", 0, 0x0B, {0, 0, 0, 0}},
        {0, "DDR_DRVSetting2_TY6395=4\n", 1, 0, {1, 0, 0, 4}},
        {1, "", 0, 0x0C, {0, 0, 0, 0}},
        {1, "2_5Inch_DRVSetting_2=6\n", 1, 0, {0, 6, 0, 6}},
        {2, "", 0, 0x0D, {0, 0, 0, 0}},
        {3, "NGFF_DRVSetting_1=2\n", 1, 0, {2, 0, 2, 0}},
        {3, "", 0, 0x0E, {0, 0, 0, 0}},
        {4, "SDR_DRVSetting1_TY6395=0\n", 1, 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formFactor);
        // The first of two equal keys counts: the case's lines come first.
        Config("", c.cid);
        t_.Job.FormFactor = c.formFactor;
        // A successful build leaves the sub code as it was, so a failure code from the case before
        // has to be removed here.
        t_.Job.SubErrorCode = 0;
        EXPECT_EQ(c.result, Build());
        EXPECT_EQ(c.sub, t_.Job.SubErrorCode);
        EXPECT_EQ(0, memcmp(block_ + 84, c.bytes, 4));
    }
}

TEST_F(LegacyPretestBlockTest, MissingFilesAndShortImages) {
    // A missing table file: its path and " not found!" in a message box, or in red in the
    // port's status cell with the TCP link; the build returns 0.
    Config("", "READRETRYTABLE1=2\n");
    ASSERT_TRUE(mp::RemoveFile(Home() + "/Firmware/6395AA/retry_table_6395.bin"));
    EXPECT_EQ(0, Build());
    ASSERT_EQ(1u, messages_.Entries().size());
    const std::string text = messages_.Entries()[0].text;
    EXPECT_EQ(Home() + "/Firmware/6395AA/retry_table_6395.bin not found!", text);
    g_TcpConnected = 1;
    // The error text goes to the list cell only; this value must still be in the job afterwards.
    strcpy(t_.Job.StatusText, "PreTest");
    EXPECT_EQ(0, Build());
    EXPECT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ(text, list_.GetCellText(0, 2));
    EXPECT_EQ(RED, list_.CellAt(0, 2).fg);
    EXPECT_EQ("PreTest", std::string(t_.Job.StatusText));
    // Back to message boxes, which the remaining checks read.
    g_TcpConnected = 0;

    // A TLC table that cannot be read ends the build too, before any patch.
    Config("", "BITSPERCELL=3\nTLCTYPE=1\n");
    ASSERT_TRUE(mp::RemoveFile(Home() + "/Firmware/7296AA/TLCSeedTable.bin"));
    const Bytes before = image_;
    EXPECT_EQ(0, Build());
    EXPECT_EQ(Home() + "/Firmware/7296AA/TLCSeedTable.bin not found!",
              messages_.Entries().back().text);
    EXPECT_EQ(before, image_);

    // A record the table file does not hold (each file holds records 0..7) ends the build
    // like a missing file, before any patch, and names the file and the record.
    const struct {
        // Retry table and TLC type count from 1, so 9 asks for record 8, one past the last.
        // StrongPageOffset is the record itself, so 8 and -1 lie just outside either end.
        std::string cid, cidFile, message;
    } pastEnd[] = {
        {"READRETRYTABLE1=9\n", "", "/Firmware/6395AA/retry_table_6395.bin has no record 8!"},
        {"BITSPERCELL=3\nTLCTYPE=9\n", "",
         "/Firmware/7296AA/ProgOrder2WordLine.bin has no record 8!"},
        {"", "StrongPageOffset=8\n", "/Firmware/6395AA/StrongPageTable.bin has no record 8!"},
        {"", "StrongPageOffset=-1\n", "/Firmware/6395AA/StrongPageTable.bin has no record -1!"},
    };
    // Brings back the two table files removed above; otherwise the "not found" message could
    // appear in place of the one about the record.
    CopySampleStation();
    for (const auto& c : pastEnd) {
        SCOPED_TRACE(c.message);
        Config("", c.cid, c.cidFile);
        image_ = PretestImage();
        t_.Job.PretestBuffer = image_.data();
        EXPECT_EQ(0, Build());
        EXPECT_EQ(Home() + c.message, messages_.Entries().back().text);
        EXPECT_EQ(PretestImage(), image_);
    }

    // An image too short for its tables is refused before any patch.
    Config("", "");
    // The weak-page record would run from 10320h to 10720h, 20h bytes past the end of this image.
    Bytes shortImage = PretestImage(0x10700);
    t_.Job.PretestBuffer = shortImage.data();
    t_.Job.PretestBufferSize = static_cast<int>(shortImage.size());
    EXPECT_EQ(0, Build());
    EXPECT_EQ(PretestImage(0x10700), shortImage);
    EXPECT_NE(std::string::npos, messages_.Entries().back().text.find("too short"));
}

TEST_F(LegacyPretestBlockTest, Tables) {
    uint8_t a[1024], b[1024], c[1024];
    ASSERT_EQ(1, LoadTLCTables(3, a, b, c));
    EXPECT_EQ(Record("P2WL", 2, 0x84), Bytes(a, a + 1024));
    EXPECT_EQ(Record("P2WLORD", 2, 0xA5), Bytes(b, b + 1024));
    EXPECT_EQ(Record("TLCSEED", 2, 0xC6), Bytes(c, c + 1024));

    int pre[3];
    uint8_t amp[3];
    Put("Config/NoTx.ini", "[CID]\nECCLEVEL=1\n");
    // This configuration has no transmitter keys, so the values that follow are the defaults; the
    // sample CID file then supplies its own.
    ReadSataTxSettings(pre, amp, (Home() + "/Config/NoTx.ini").c_str());
    EXPECT_EQ((std::vector<int>{21, 21, 8}), std::vector<int>(pre, pre + 3));
    EXPECT_EQ((Bytes{84, 84, 88}), Bytes(amp, amp + 3));
    ReadSataTxSettings(pre, amp, (Home() + "/CID/SSD512_M2_Secure.ini").c_str());
    EXPECT_EQ((std::vector<int>{20, 22, 9}), std::vector<int>(pre, pre + 3));
    EXPECT_EQ((Bytes{80, 82, 90}), Bytes(amp, amp + 3));

    const uint8_t lookups[][2] = {{0x08, 0x92}, {0x0A, 0x96}, {0x0C, 0x9A}, {0x0E, 0x4E},
                                  {0x12, 0x08}, {0x13, 0x08}, {0x20, 0x0F}, {0x26, 0x12},
                                  {0x11, 0x08}, {0x27, 0x08}, {0x09, 0x08}};
    for (const auto& l : lookups) EXPECT_EQ(l[1], LegacyCodeLookup(l[0])) << int(l[0]);

    strcpy(g_WWNCompanyIdText, "ABC123");
    uint8_t head[4];
    BuildWWNHead(head);
    // The digit 5, the NAA type of an IEEE registered name, comes first and the six company digits
    // follow, which leaves the lower half of the fourth byte 0.
    EXPECT_EQ((Bytes{0x5A, 0xBC, 0x12, 0x30}), Bytes(head, head + 4));
    // The company id is global; it is emptied so that later tests do not inherit it.
    g_WWNCompanyIdText[0] = '\0';
}

}  // namespace
