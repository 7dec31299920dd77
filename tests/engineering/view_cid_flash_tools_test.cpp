// The engineering window's flash inspection and block tools over the simulated bench: the
// spare dumps, the fail-ECC scan, G.P stepping and the address edits' refusals, DRAM dump and
// write-back, the erase-count report, Write Block / Cmp TLC and the page files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "device/device_tables.h"
#include "device/drive_letters.h"
#include "device/drive_probe.h"
#include "device/storage_backend.h"
#include "engineering/flash_inspection.h"
#include "engineering/view_cid_core.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "support/bench_fixture.h"
#include "support/vendor_calls.h"
#include "support/view_cid_text_view.h"

namespace {

using mptest::TextView;
using mptest::VendorCall;

constexpr const char* kRefuseFlashInfo = "<refuse F0 20>";

class FlashToolsTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        Put("RAR_UD/Arg.set", "[ARG]\r\nPORTIDX=3\r\n");
    }
    void TearDown() override {
        g_bDramDumped = 0;
        g_pDramCopy.clear();
        BenchTest::TearDown();
    }
    // One drive on board port 3 running the ISP, with extra bench keys; the window opened.
    // kRefuseFlashInfo among the keys makes the drive fail its flash information once the scan
    // has found it and the window's query has answered.
    void Scan(std::string keys = "") {
        const size_t refuse = keys.find(kRefuseFlashInfo);
        if (refuse != std::string::npos) keys.erase(refuse, std::strlen(kRefuseFlashInfo));
        if (bench_) {
            const std::string state = bench_->StateFolder();
            InstallBench(nullptr);
            bench_.reset();
            std::filesystem::remove_all(state);
        }
        LoadBench("[DRIVE1]\nATTACH=BOARD\nPORT=3\nLETTER=D\nSTAGE=ISP\n" + keys);
        RebuildDriveLetterTables();
        for (int d = 0; d < kMaxDisks; ++d) ScanSingleUsbDevice(d, 0, 1, nullptr);
        if (refuse != std::string::npos) {
            // The window's own flash-ID query (guard reads, then the vendor command: save read,
            // guard reads, block, reply, check read: 14 commands) still answers, or the window
            // would not open; every flash-information reply after it fails.
            sim::Fault f;
            f.kind = sim::Fault::kCheckCondition;
            f.senseKey = 3;
            f.sub = 0x20;
            f.count = 1000;
            f.atCommand = Drive(1)->CommandCount() + 15;
            Drive(1)->AddFault(f);
        }
        Drive(1)->ClearCommands();
        messages_.Clear();
        v_ = std::make_unique<TextView>();
        v_->InitDialogCore();
        v_->FirstPaint();
    }
    std::vector<VendorCall> Calls(uint8_t cls, uint8_t sub) {
        std::vector<VendorCall> out;
        for (const auto& c : mptest::VendorCalls(*Drive(1)))
            if (c.block[0] == cls && c.block[1] == sub) out.push_back(c);
        return out;
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> t;
        for (const auto& e : messages_.Entries()) t.push_back(e.text);
        return t;
    }
    void ExpectClosed() { EXPECT_EQ(Drive(1)->lockCalls, Drive(1)->unlockCalls); }
    // Programs one page through the console's "Write Flash" (the hex view's bytes).
    void ProgramPage(const std::string& block, const std::string& page, const std::string& intlv) {
        v_->texts[IDC_EDIT_BLOCK] = block;
        v_->texts[IDC_EDIT_PAGE] = page;
        v_->texts[IDC_EDIT_INTLV] = intlv;
        v_->hex.assign(32768, 0x3C);
        v_->OnButtonWriteFlash();
        ASSERT_EQ(Texts().back(), "Write Flash OK");
        Drive(1)->ClearCommands();
        messages_.Clear();
    }
    std::unique_ptr<TextView> v_;
};

// The spare record the simulated controller leaves with a program: bytes 2..11 and 26..31 of
// its spare sector.
std::vector<uint8_t> SpareRecordOfProgram(uint16_t block, uint16_t page, uint8_t unit,
                                          uint32_t sequence) {
    return {uint8_t(block >> 8),
            uint8_t(block),
            uint8_t(page >> 8),
            uint8_t(page),
            unit,
            0x5A,
            uint8_t(sequence >> 24),
            uint8_t(sequence >> 16),
            uint8_t(sequence >> 8),
            uint8_t(sequence),
            uint8_t(sequence >> 24),
            uint8_t(sequence >> 16),
            uint8_t(sequence >> 8),
            uint8_t(sequence),
            uint8_t((block ^ page) >> 8),
            uint8_t(block ^ page)};
}

std::vector<uint8_t> Record(const std::vector<uint8_t>& table, int i) {
    return std::vector<uint8_t>(table.begin() + i * 16, table.begin() + i * 16 + 16);
}
const std::vector<uint8_t> kFF16(16, 0xFF);

TEST_F(FlashToolsTest, PageSpareDumpReadsEveryPageOfTheBlock) {
    // Byte 43 = 24h, byte 45 = 20h and M = 32,768: 512 pages of 33 sectors.
    Scan("CHANGE1=FLASHINFO 606 80\n");
    ProgramPage("5", "3", "0");
    v_->texts[IDC_EDIT_BLOCK] = "5";
    v_->texts[IDC_EDIT_OPTION] = "F";
    v_->DumpPageSpare();
    EXPECT_EQ(Drive(1)->Executed(0xF0, 0x33), 512u);
    // The record keeps the last reads: pages up to 511, in order.
    const auto reads = Calls(0xF0, 0x33);
    ASSERT_GT(reads.size(), 100u);
    for (size_t k = 0; k < reads.size(); ++k) {
        const int page = static_cast<int>(512 - reads.size() + k);
        EXPECT_EQ(reads[k].block[2] << 8 | reads[k].block[3], 5) << page;
        EXPECT_EQ(reads[k].block[9] << 8 | reads[k].block[10], page);
        EXPECT_EQ(reads[k].block[11], 33) << page;
        EXPECT_EQ(reads[k].block[13], 7) << "option AND 7";
        EXPECT_EQ(reads[k].length, 33u * 512) << page;
    }
    ASSERT_EQ(v_->hex.size(), 8192u);
    EXPECT_EQ(Record(v_->hex, 3), SpareRecordOfProgram(5, 3, 0, 1));
    // An erased page reads FFh; a page past the array is refused and keeps its FFh.
    EXPECT_EQ(Record(v_->hex, 0), kFF16);
    EXPECT_EQ(Record(v_->hex, 400), kFF16);
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(v_->enabled[IDC_BUTTON_DPS], true);
    EXPECT_EQ(v_->progress.front(), 0);
    EXPECT_EQ(v_->progress.back(), 99);
    ExpectClosed();
}

TEST_F(FlashToolsTest, BlockAndDataDumps) {
    Scan("FLASHBLOCKS=6\n");
    ProgramPage("2", "0", "1");
    v_->texts[IDC_EDIT_INTLV] = "1";
    v_->DumpBlockSpare();
    const auto reads = Calls(0xF0, 0x33);
    ASSERT_EQ(reads.size(), 6u);
    EXPECT_EQ(reads[4].block[3], 4);
    EXPECT_EQ(reads[4].block[8], 1);
    EXPECT_EQ(reads[4].block[9] | reads[4].block[10], 0);
    ASSERT_EQ(v_->hex.size(), 96u);
    EXPECT_EQ(Record(v_->hex, 2), SpareRecordOfProgram(2, 0, 1, 1));
    // A block whose spare sector starts with FFh keeps its FFh record.
    for (int b : {0, 1, 3, 5}) EXPECT_EQ(Record(v_->hex, b), kFF16) << b;

    // "D D S": the pages of the parameter page (256 here, 576 when it says so), from G.P.
    struct Case {
        std::string keys;
        size_t pages;
    };
    for (const Case& c :
         {Case{"", 256}, Case{"CHANGE1=PARAMETER 58 40\nCHANGE2=PARAMETER 59 02\n", 576}}) {
        Scan(c.keys);
        ProgramPage("7", "1", "0");
        v_->texts[IDC_EDIT_GP] = "2";
        v_->DumpData();
        EXPECT_EQ(Drive(1)->Executed(0xF0, 0x0A), c.pages) << c.keys;
        const auto pages = Calls(0xF0, 0x0A);
        const VendorCall& last = pages.back();
        EXPECT_EQ(last.block[4] | last.block[7] << 8, int(c.pages - 1)) << c.keys;
        EXPECT_EQ(last.block[10], 2);
        EXPECT_EQ(last.block[11], 33);
        ASSERT_EQ(v_->hex.size(), c.pages * 16);
        EXPECT_EQ(Record(v_->hex, 1), SpareRecordOfProgram(7, 1, 0, 1)) << c.keys;
        ExpectClosed();
    }
}

TEST_F(FlashToolsTest, SpareDumpRefusesWhatItCannotRead) {
    struct Case {
        const char* keys;
        const char* message;
    };
    const Case cases[] = {
        // A 32 KiB page code: 513 sectors would overrun the 64 KiB read buffer.
        {"CHANGE1=FLASHINFO 43 28\n",
         "A page of 512 sectors and its spare sector do not fit "
         "one read (byte 43 = 28h)"},
        {"CHANGE1=FLASHINFO 43 26\n",
         "A page of 128 sectors and its spare sector do not fit "
         "one read (byte 43 = 26h)"},
        {"CHANGE1=FLASHINFO 3 00\n", "Can't get SectorsPerPage information !!"},
        {kRefuseFlashInfo, "Can't get flash information"},
    };
    for (const Case& c : cases) {
        for (int mode = 0; mode < 3; ++mode) {
            Scan(c.keys);
            v_->hex.assign(16, 0x11);
            if (mode == 0) v_->DumpPageSpare();
            if (mode == 1) v_->DumpBlockSpare();
            if (mode == 2) v_->DumpData();
            EXPECT_EQ(Texts(), std::vector<std::string>{c.message}) << c.keys << mode;
            EXPECT_TRUE(Calls(0xF0, 0x33).empty() && Calls(0xF0, 0x0A).empty()) << c.keys;
            EXPECT_EQ(v_->hex.size(), 16u) << "the view keeps its data";
            ExpectClosed();
        }
    }
}

TEST_F(FlashToolsTest, FailEccScanKeepsThePlaneMaskedFailures) {
    // One channel, one CE, two planes, 64 pages of four chunks: 512 chunk reads.
    const std::string geometry = "CHANNELS=1\nCES=1\nPLANES=2\nPAGESPERBLOCK=64\nPAGEKB=4\n";
    Scan(geometry + "ECCSTATUS=0/0:10 0/1:01 1/2:01 1/3:22\n");
    v_->texts[IDC_EDIT_BLOCK] = "1A";
    v_->texts[IDC_EDIT_OPTION] = "4";
    v_->OnButtonDFailECC();
    EXPECT_EQ(Drive(1)->Executed(0xF0, 0x0A), 512u);
    // Plane 1, page 2, chunk 3 (read 267 of 512): read mode 41h, chunk in 5.
    const auto reads = Calls(0xF0, 0x0A);
    ASSERT_GT(reads.size(), 512u - 267);
    const VendorCall& r = reads[reads.size() - (512 - 267)];
    EXPECT_EQ(std::vector<uint8_t>(r.block.begin(), r.block.begin() + 14),
              (std::vector<uint8_t>{0xF0, 0x0A, 0x00, 0x1A, 2, 3, 0, 0, 0x41, 0, 0, 3, 0, 4}));
    EXPECT_EQ(r.length, 1536u);
    // Plane 1's status 01h is plane 0's bit: not a failure there. Three per page: 192.
    ASSERT_EQ(v_->hex.size(), 8192u);
    EXPECT_EQ(Record(v_->hex, 0),
              (std::vector<uint8_t>{0x10, 0, 1, 0, 0, 0, 0, 0x1A, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Record(v_->hex, 1),
              (std::vector<uint8_t>{0x01, 1, 0, 0, 0, 0, 0, 0x1A, 0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Record(v_->hex, 128),
              (std::vector<uint8_t>{0x22, 1, 1, 0, 0, 1, 0, 0x1A, 0, 0, 3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Record(v_->hex, 191)[9], 63);
    EXPECT_EQ(Record(v_->hex, 192), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Dump fail ECC Finish"});
    EXPECT_EQ(messages_.Entries()[0].caption, "MPStation");
    ExpectClosed();

    // 1,024 failing chunks: the first 512 are kept, the message is the same.
    std::string all = "ECCSTATUS=";
    for (int chunk = 0; chunk < 8; ++chunk)
        all += "0/" + std::to_string(chunk) + ":01 1/" + std::to_string(chunk) + ":02 ";
    Scan("CHANNELS=1\nCES=1\nPLANES=2\nPAGESPERBLOCK=64\nPAGEKB=8\n" + all + "\n");
    v_->OnButtonDFailECC();
    EXPECT_EQ(Drive(1)->Executed(0xF0, 0x0A), 1024u);
    EXPECT_EQ(Record(v_->hex, 511),
              (std::vector<uint8_t>{0x01, 1, 0, 0, 0, 0, 0, 0, 0, 63, 7, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Dump fail ECC Finish"});

    // No chunk code: nothing is read. ROM code: nothing either.
    Scan(geometry + "ECCSTATUS=0/0:01\nCHANGE1=FLASHINFO 43 10\n");
    v_->OnButtonDFailECC();
    EXPECT_TRUE(Calls(0xF0, 0x0A).empty());
    EXPECT_EQ(Texts(), std::vector<std::string>{"No fail ECC Page"});
    Scan(geometry + "CHANGE1=FLASHINFO 9 00\n");
    v_->OnButtonDFailECC();
    EXPECT_TRUE(Calls(0xF0, 0x0A).empty());
    EXPECT_EQ(Texts(), std::vector<std::string>{"It is ROM code mode"});
    ExpectClosed();
}

TEST_F(FlashToolsTest, GlobalPageStepAndPageTrans) {
    Scan();  // 256 pages, 2 CEs, 4 channels: T = 2048
    v_->texts[IDC_EDIT_GP] = "0";
    v_->texts[IDC_EDIT_OFFSET] = "1";
    v_->OnButtonGPPrev();
    EXPECT_EQ(v_->texts[IDC_EDIT_GP], "07FF");
    auto spare = Calls(0xF0, 0x33);
    ASSERT_EQ(spare.size(), 1u);
    EXPECT_EQ(spare[0].block[9], 0x07);
    EXPECT_EQ(spare[0].block[10], 0xFF);
    EXPECT_EQ(spare[0].block[11], 3);  // the "1K" page size
    EXPECT_EQ(v_->hexFirst, 16);
    v_->OnButtonGPNext();
    EXPECT_EQ(v_->texts[IDC_EDIT_GP], "0000");

    // Page Trans of a programmed page shows its spare sector behind the data.
    ProgramPage("9", "4", "2");
    v_->texts[IDC_EDIT_GP] = "4";
    v_->OnButtonPageTrans();
    ASSERT_EQ(v_->hex.size(), 1536u);
    EXPECT_EQ(std::vector<uint8_t>(v_->hex.begin(), v_->hex.begin() + 4),
              std::vector<uint8_t>(4, 0x3C));
    std::vector<uint8_t> record(16);
    SpareRecordOf(v_->hex.data() + 1024, record.data());
    EXPECT_EQ(record, SpareRecordOfProgram(9, 4, 2, 1));
    ExpectClosed();
}

TEST_F(FlashToolsTest, EmptyAddressEditsSendNothing) {
    Scan();
    const int locks = Drive(1)->lockCalls;
    v_->texts[IDC_EDIT_LBA] = "";
    v_->OnButtonTransLBA();
    v_->texts[IDC_EDIT_DRAM_ADDR] = "";
    v_->OnButtonDumpDRAM();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Please input LBA Address!!",
                                                 "Please input DRAM Address!!"}));
    // Only the opening's own check of the drive reaches it.
    for (const VendorCall& c : mptest::VendorCalls(*Drive(1)))
        if (c.block[1] != 0x20)
            ADD_FAILURE() << "sent " << std::hex << int(c.block[0]) << " " << int(c.block[1]);
    EXPECT_GT(Drive(1)->lockCalls, locks);
    ExpectClosed();
    EXPECT_EQ(g_bDramDumped, 0);

    // TransLBA sends the LBA high byte first with the page size's count.
    v_->texts[IDC_EDIT_LBA] = "4096";
    v_->OnButtonTransLBA();
    const auto t = Calls(0xF0, 0x32);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(t[0].block.begin() + 2, t[0].block.begin() + 6),
              (std::vector<uint8_t>{0, 0, 0x10, 0}));
    EXPECT_EQ(t[0].block[11], 3);
    EXPECT_EQ(v_->hex.size(), 1536u);
}

TEST_F(FlashToolsTest, WriteRamSendsOnlyTheChangedRuns) {
    Scan();
    const int locks = Drive(1)->lockCalls;
    v_->OnButtonWriteRAM();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Please Dump DRAM data for updating!!"});
    EXPECT_EQ(Drive(1)->lockCalls, locks) << "refused before the drive is opened";
    messages_.Clear();

    // Fill the dumped range with 55h, dump it again, then edit bytes 10..12 and 20.
    v_->texts[IDC_EDIT_DRAM_ADDR] = "20000";
    v_->OnButtonDumpDRAM();
    EXPECT_EQ(g_bDramDumped, 1);
    ASSERT_EQ(v_->hex.size(), 1536u);
    std::fill(v_->hex.begin(), v_->hex.end(), 0x55);
    v_->OnButtonWriteRAM();
    v_->OnButtonDumpDRAM();
    EXPECT_EQ(v_->hex, std::vector<uint8_t>(1536, 0x55));
    Drive(1)->ClearCommands();
    messages_.Clear();
    v_->hex[10] = 1;
    v_->hex[11] = 2;
    v_->hex[12] = 3;
    v_->hex[20] = 4;
    v_->OnButtonWriteRAM();
    const auto w = Calls(0xF1, 0x2B);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(w[0].block.begin(), w[0].block.begin() + 12),
              (std::vector<uint8_t>{0xF1, 0x2B, 0, 2, 0, 10, 0, 2, 0, 0, 0, 32}));
    EXPECT_EQ(std::vector<uint8_t>(w[1].block.begin() + 2, w[1].block.begin() + 8),
              (std::vector<uint8_t>{0, 2, 0, 20, 0, 0}));
    EXPECT_EQ(w[0].length, 16384u);
    EXPECT_EQ(std::vector<uint8_t>(w[0].data.begin(), w[0].data.begin() + 4),
              (std::vector<uint8_t>{1, 2, 3, 0}));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Write DRAM data success!!"});
    // The RAM holds the edits and nothing else changed; the copy follows, so a second
    // Write RAM sends nothing.
    const std::vector<uint8_t> edited = v_->hex;
    v_->OnButtonDumpDRAM();
    EXPECT_EQ(v_->hex, edited);
    Drive(1)->ClearCommands();
    v_->OnButtonWriteRAM();
    EXPECT_TRUE(Calls(0xF1, 0x2B).empty());

    // A run of 20,000 bytes goes as two commands, each at its own address.
    v_->combos[IDC_COMBO_BUFFER] = 5;  // "32K": 33,280 bytes
    v_->OnSelchangeComboBuffer();
    v_->OnButtonDumpDRAM();
    ASSERT_EQ(v_->hex.size(), 33280u);
    for (int i = 100; i < 20100; ++i) v_->hex[i] = static_cast<uint8_t>(0x80 | (i & 0x7F));
    Drive(1)->ClearCommands();
    v_->OnButtonWriteRAM();
    const auto runs = Calls(0xF1, 0x2B);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(Be32At(runs[0].block.data() + 2), 0x20000u + 100);
    EXPECT_EQ(Be16At(runs[0].block.data() + 6), 16383);
    EXPECT_EQ(Be32At(runs[1].block.data() + 2), 0x20000u + 100 + 16384);
    EXPECT_EQ(Be16At(runs[1].block.data() + 6), 20000 - 16384 - 1);
    const std::vector<uint8_t> big = v_->hex;
    v_->OnButtonDumpDRAM();
    EXPECT_EQ(v_->hex, big);
    ExpectClosed();
}

TEST_F(FlashToolsTest, EraseCountsAreKeptByTheErases) {
    Scan("FLASHBLOCKS=16\nCELL=MLC\n");
    for (const char* block : {"C", "C", "B"}) {
        v_->texts[IDC_EDIT_BLOCK] = block;
        v_->OnButtonEraseFlash();
    }
    v_->OnButtonEraseCnt();
    ASSERT_EQ(v_->hex.size(), 20u);         // B + 4
    std::vector<uint8_t> expect(10, 0xFE);  // the system blocks below the list's first block
    for (uint8_t c : {0, 1, 2, 0, 0, 0}) expect.push_back(c);
    for (int i = 0; i < 4; ++i) expect.push_back(0);  // Base0
    EXPECT_EQ(v_->hex, expect);
    // The counters of the flash information follow the erases.
    v_->OnOK();
    EXPECT_EQ(Be32At(v_->hex.data() + 600), 3u);
    EXPECT_EQ(Be32At(v_->hex.data() + 612), 3u);
    EXPECT_EQ(Be32At(v_->hex.data() + 604), 256u * 32 * 2);
    ExpectClosed();
}

class SaveEcTest : public FlashToolsTest {
protected:
    // Runs "Save EC" into the station folder under a ".log" name; returns the file written.
    std::string SaveEc(const std::string& keys) {
        Scan(keys);
        std::filesystem::create_directories(Home() + "/ec");
        v_->savePath = Home() + "/ec/TotalFBlock_EraseCnt.log";
        v_->OnButtonSaveEC();
        std::string bytes;
        std::ifstream in(Home() + "/ec/TotalFBlock_EraseCnt.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::string Golden(const std::string& name) {
        std::ifstream in(mptest::SourceFolder() + "/tests/engineering/golden/" + name,
                         std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(SaveEcTest, ReportsAgainstGoldenFiles) {
    struct Case {
        const char* golden;
        std::string keys;
    };
    // Blocks 10..29; FEh blocks are left out; TLC splits at block 20 (Base1 below, Base0 from).
    const std::string list =
        "ERASEPARAM=10/30/3/7\n"
        "ERASETABLE=A:0102FE0304050607FE08 14:090A0B0C0D0EFE0F1011\n"
        "ERASETRAILER=100/50/20\n";
    const Case cases[] = {
        {"erase_count_tlc.txt", list + "SPLIT=1\nFIRWAI=1000/12/16384/7\n"},
        {"erase_count_plain.txt", list + "SPLIT=0\nFIRWAI=0/12/16384/7\n"},
    };
    for (const Case& c : cases) {
        const std::string file = SaveEc(c.keys);
        EXPECT_TRUE(Texts().empty()) << c.golden;
        EXPECT_EQ(v_->saveNames, std::vector<std::string>{"TotalFBlock_EraseCnt"});
        ASSERT_EQ(file.size(), kEraseReportBytes) << c.golden;
        const std::string report = file.substr(0, file.find('\0'));
        EXPECT_EQ(report, Golden(c.golden)) << c.golden;
        EXPECT_EQ(file.find_first_not_of('\0', report.size()), std::string::npos) << "zero padding";
        ExpectClosed();
    }
}

TEST_F(SaveEcTest, LongListsAreWrittenWholeAndBadListsRefused) {
    std::string table = "ERASETABLE=0:";
    for (int i = 0; i < 6000; ++i) table += "05";
    const std::string file = SaveEc("ERASEPARAM=0/6000/0/0\n" + table + "\nSPLIT=0\n");
    EXPECT_GT(file.size(), kEraseReportBytes);
    EXPECT_EQ(file.find('\0'), std::string::npos);
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 6000 + 7);
    EXPECT_NE(file.find("\r\n       176F        5 \r\n---"), std::string::npos);
    EXPECT_NE(file.find("-Total Erase Count #-----------------------30000\r\n"), std::string::npos);

    // A list end whose trailer would leave the 65,536 bytes read is refused before the
    // dialog; so is a drive outside ISP mode.
    struct Case {
        std::string keys, message;
    };
    const Case cases[] = {
        {"ERASEPARAM=0/65530/0/0\n",
         "The erase count list ends at 65530: its trailer lies outside the 65536 bytes read"},
        {"CHANGE1=FLASHINFO 4 04\n", "It's not ISP mode"},
        {kRefuseFlashInfo, "Can't get flash information"},
        {"REJECT=06\n", "Can't get EraseCnt information"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(Home() + "/ec/TotalFBlock_EraseCnt.txt");
        SaveEc(c.keys);
        EXPECT_EQ(Texts(), std::vector<std::string>{c.message}) << c.keys;
        EXPECT_EQ(messages_.Entries()[0].caption, "ERROR");
        EXPECT_TRUE(v_->saveNames.empty()) << c.keys;
        EXPECT_FALSE(std::filesystem::exists(Home() + "/ec/TotalFBlock_EraseCnt.txt"));
        ExpectClosed();
    }
}

class BlockToolsTest : public FlashToolsTest {
protected:
    // A TLC part whose word lines hold three pages of 32 sectors, 64 word lines per block.
    void ScanTlc(const std::string& keys = "") {
        Scan("PAGEKB=8\nPLANES=2\nPAGESPERBLOCK=192\n" + keys);
    }
    void Range(const std::string& start, const std::string& end) {
        v_->texts[IDC_EDIT_STPAGE] = start;
        v_->texts[IDC_EDIT_ENDPG] = end;
    }
};

TEST_F(BlockToolsTest, WritePageRangeBounds) {
    // PB = M / byte 3 / (CEs x channels) = 393,216 / 64 / 8 = 768.
    const std::string pb768 = "CHANGE1=FLASHINFO 605 06\nCHANGE2=FLASHINFO 606 00\n";
    struct Case {
        std::string keys, intlv, start, end;
        std::string message;  // empty: accepted (the first page is sent)
    };
    const std::string exceeds = "Start or End Page address exceeds page number per block!";
    const Case cases[] = {
        {pb768, "10", "0", "180", exceeds},  // half mode: End 384 refused
        {pb768, "10", "17F", "17F", "Write Page 0x17f fail"},
        {pb768, "0", "2FF", "2FF", "Write Page 0x2ff fail"},
        {pb768, "0", "0", "300", exceeds},
        {pb768, "0", "300", "300", exceeds},
        {"CHANGE1=FLASHINFO 3 00\n", "0", "0", "1", "Can't get SectorsPerPage information !!"},
        {kRefuseFlashInfo, "0", "0", "1", "Can't get flash information"},
        {"", "0", "", "1", "Please input Start Page address!"},
        {"", "0", "1", "", "Please input End Page address!"},
        {"", "0", "3", "2", "Please Check Start and End Page address!"},
    };
    for (const Case& c : cases) {
        Scan(c.keys);
        v_->texts[IDC_EDIT_INTLV] = c.intlv;
        Range(c.start, c.end);
        v_->OnButtonWriteBlock();
        EXPECT_EQ(Texts(), std::vector<std::string>{c.message}) << c.intlv << " " << c.end;
        const bool accepted = c.message.rfind("Write Page", 0) == 0;
        EXPECT_EQ(Calls(0xF1, 0x0B).size(), accepted ? 1u : 0u) << c.intlv << " " << c.end;
        ExpectClosed();
    }

    // Pages 2..4 from the hex view, each the whole multi-plane page.
    Scan();
    Range("2", "4");
    v_->texts[IDC_EDIT_BLOCK] = "33";
    v_->hex.assign(40000, 0);
    for (size_t i = 0; i < v_->hex.size(); ++i) v_->hex[i] = static_cast<uint8_t>(i * 13);
    const std::vector<uint8_t> view = v_->hex;
    v_->OnButtonWriteBlock();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Write Block OK"});
    const auto w = Calls(0xF1, 0x0B);
    ASSERT_EQ(w.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(w[i].block[4], 2 + i);
        EXPECT_EQ(w[i].block[11], 64);
        EXPECT_EQ(w[i].length, 64u * 512);
        EXPECT_EQ(w[i].data, std::vector<uint8_t>(view.begin(), view.begin() + 1024));
    }
    EXPECT_EQ(v_->hex.size(), 65u * 512);
}

TEST_F(BlockToolsTest, WordLinesWrittenAndComparedBack) {
    ScanTlc();
    v_->checks[IDC_CHECK_TLC] = true;
    v_->texts[IDC_EDIT_BLOCK] = "40";  // the first TLC block
    v_->texts[IDC_EDIT_FILL] = "A5";
    v_->texts[IDC_EDIT_OPTION] = "0";
    Range("0", "8");
    v_->OnButtonWriteBlock();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Write Block Success!"});
    EXPECT_EQ(v_->opens, 0) << "a fill value asks for no file";
    const auto moves = Calls(0xF1, 0x2B);
    const auto programs = Calls(0xF1, 0x0B);
    ASSERT_EQ(moves.size(), 9u);
    ASSERT_EQ(programs.size(), 9u);
    // k = 3, s = 32: one piece of 49,152 bytes to A, then the program with count 1.
    EXPECT_EQ(std::vector<uint8_t>(moves[4].block.begin(), moves[4].block.begin() + 12),
              (std::vector<uint8_t>{0xF1, 0x2B, 0x00, 0x04, 0x00, 0x00, 0xBF, 0xFF, 0, 0, 0, 96}));
    EXPECT_EQ(moves[4].length, 49152u);
    EXPECT_EQ(moves[4].data, std::vector<uint8_t>(1024, 0xA5));
    EXPECT_EQ(programs[4].block[4], 4);
    EXPECT_EQ(programs[4].block[11], 1);
    EXPECT_EQ(programs[4].length, 512u);

    // "Cmp TLC" of Start 0 and End 1 reads indexes 0..8 of three pages each: clean, silent.
    Drive(1)->ClearCommands();
    messages_.Clear();
    Range("0", "1");
    v_->OnButtonCmpTLC();
    const auto reads = Calls(0xF0, 0x0A);
    ASSERT_EQ(reads.size(), 9u);
    for (int q = 0; q < 9; ++q) {
        EXPECT_EQ(reads[q].block[4], q);
        EXPECT_EQ(reads[q].block[11], 96);
        EXPECT_EQ(reads[q].length, 96u * 512);
    }
    EXPECT_TRUE(Texts().empty());
    ExpectClosed();

    // Indexes past what was written: the failed read names its page.
    messages_.Clear();
    Range("2", "2");  // indexes 9..11
    v_->OnButtonCmpTLC();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Read page command (F0 0A) fail at page 0x9"});

    // A word line written with another value: the compare names it.
    ScanTlc();
    v_->checks[IDC_CHECK_TLC] = true;
    v_->texts[IDC_EDIT_BLOCK] = "41";
    v_->texts[IDC_EDIT_OPTION] = "0";
    for (const auto& [range, fill] : {std::pair{"0-4", "A5"}, {"5-5", "5A"}, {"6-8", "A5"}}) {
        const std::string r = range;
        Range(r.substr(0, 1), r.substr(2, 1));
        v_->texts[IDC_EDIT_FILL] = fill;
        v_->OnButtonWriteBlock();
    }
    messages_.Clear();
    Range("0", "1");
    v_->texts[IDC_EDIT_FILL] = "A5";
    v_->OnButtonCmpTLC();
    EXPECT_EQ(Texts(), std::vector<std::string>{"A8.Compare Page 0x5 fail"});
    ExpectClosed();
}

TEST_F(BlockToolsTest, WordLinesFromAFile) {
    ScanTlc();
    v_->checks[IDC_CHECK_TLC] = true;
    v_->texts[IDC_EDIT_BLOCK] = "40";
    v_->texts[IDC_EDIT_OPTION] = "0";
    // Two word lines and a half: the third one overflows the file.
    std::vector<uint8_t> file(49152 * 2 + 20000);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i / 512 + i);
    const std::string path = Home() + "/lines.bin";
    ASSERT_TRUE(mp::WriteFileBytes(path, file.data(), file.size()));
    v_->openPath = path;
    Range("0", "2");
    v_->OnButtonWriteBlock();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Read WordLine overflow witnin File data buffer!"});
    const auto moves = Calls(0xF1, 0x2B);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[1].data,
              std::vector<uint8_t>(file.begin() + 49152, file.begin() + 49152 + 1024));
    EXPECT_EQ(Calls(0xF1, 0x0B).size(), 2u);

    // A missing file and a cancelled dialog.
    messages_.Clear();
    v_->openPath = Home() + "/none.bin";
    v_->OnButtonWriteBlock();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Open " + Home() + "/none.bin fail"});
    messages_.Clear();
    v_->openPath.clear();
    v_->OnButtonWriteBlock();
    EXPECT_TRUE(Texts().empty());
    ExpectClosed();
}

TEST_F(BlockToolsTest, SlcCompareStopsAtTheLastSlcPage) {
    ScanTlc();  // 64 SLC pages
    v_->checks[IDC_CHECK_TLC] = true;
    v_->texts[IDC_EDIT_BLOCK] = "10";
    v_->texts[IDC_EDIT_FILL] = "3C";
    v_->texts[IDC_EDIT_OPTION] = "1";  // plain pages
    Range("0", "3F");
    v_->OnButtonWriteBlock();
    ASSERT_EQ(Texts(), std::vector<std::string>{"Write Block Success!"});
    const auto programs = Calls(0xF1, 0x0B);
    ASSERT_EQ(programs.size(), 64u);
    EXPECT_EQ(programs[63].block[11], 32);
    EXPECT_EQ(programs[63].timeoutSeconds, 3000u);
    Drive(1)->ClearCommands();
    messages_.Clear();
    Range("0", "64");  // End 100
    v_->OnButtonCmpTLC();
    const auto reads = Calls(0xF0, 0x0A);
    ASSERT_EQ(reads.size(), 64u);
    EXPECT_EQ(reads.back().block[4], 63);
    EXPECT_EQ(reads.back().block[11], 32);
    EXPECT_TRUE(Texts().empty());

    // Against a file whose second page differs.
    std::vector<uint8_t> file(64 * 16384, 0x3C);
    file[16384 + 77] = 0;
    const std::string path = Home() + "/slc.bin";
    ASSERT_TRUE(mp::WriteFileBytes(path, file.data(), file.size()));
    v_->texts[IDC_EDIT_FILL] = "";
    v_->openPath = path;
    v_->OnButtonCmpTLC();
    EXPECT_EQ(Texts(), std::vector<std::string>{"A1.Compare Page 0x1 fail"});
    ExpectClosed();
}

TEST_F(BlockToolsTest, TlcToolsRefuseWithoutTheirTable) {
    struct Case {
        std::string keys, message;
    };
    const Case cases[] = {
        {kRefuseFlashInfo, "Read Flash ID fail!"},
        {"CHANGE1=FLASHINFO 9 00\n", "It is not ISP mode!"},
        {"REJECT=22\n", "Read TLC Table fail!"},
    };
    for (const Case& c : cases)
        for (bool compare : {false, true}) {
            ScanTlc(c.keys);
            v_->checks[IDC_CHECK_TLC] = true;
            v_->texts[IDC_EDIT_FILL] = "A5";
            Range("0", "1");
            if (compare)
                v_->OnButtonCmpTLC();
            else
                v_->OnButtonWriteBlock();
            EXPECT_EQ(Texts(), std::vector<std::string>{c.message}) << c.keys;
            EXPECT_TRUE(Calls(0xF1, 0x0B).empty() && Calls(0xF0, 0x0A).empty());
            ExpectClosed();
        }
    // Indexes at 4096 and above are refused.
    ScanTlc();
    v_->checks[IDC_CHECK_TLC] = true;
    v_->texts[IDC_EDIT_FILL] = "A5";
    v_->texts[IDC_EDIT_BLOCK] = "40";
    Range("0", "553");  // 3 x 1363 + 5 = 4094: allowed; 1364 is not
    v_->texts[IDC_EDIT_ENDPG] = "554";
    v_->OnButtonCmpTLC();
    EXPECT_EQ(Texts(), std::vector<std::string>{"The page range reaches beyond the TLC table!"});
}

TEST_F(BlockToolsTest, PagesToFiles) {
    // CEs = 3 gives the page code 2 in byte 11: 256 pages.
    Scan("CES=3\nCHANNELS=1\n");
    ASSERT_FALSE(std::filesystem::exists(Home() + "/All Page File"));
    v_->texts[IDC_EDIT_BLOCK] = "21";
    v_->texts[IDC_EDIT_RETRY] = "2";
    v_->OnButtonSvPgToF();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Creat File Success!!"});
    const auto reads = Calls(0xF0, 0x0A);
    ASSERT_EQ(reads.size(), 256u);
    EXPECT_EQ(reads[200].block[4], 200);
    EXPECT_EQ(reads[200].block[6], 2);
    EXPECT_EQ(reads[200].block[11], 65);  // the page of both planes and its spare sector
    for (int i : {0, 1, 255}) {
        char name[64];
        std::snprintf(name, sizeof name, "/All Page File/PageFile%03d.bin", i);
        std::vector<uint8_t> bytes;
        ASSERT_EQ(mp::ReadFileBytes(Home() + name, &bytes, 1 << 20), mp::ReadResult::kOk) << name;
        ASSERT_EQ(bytes.size(), 64u * 512) << name;
        for (uint32_t j : {0u, 5000u, 16383u})
            EXPECT_EQ(bytes[j], sim::FlashPageByte(0x21, i, 0, j)) << name << " " << j;
    }
    EXPECT_FALSE(std::filesystem::exists(Home() + "/All Page File/PageFile256.bin"));

    // An unknown page code reads nothing.
    Scan("CES=4\nCHANNELS=1\n");
    v_->OnButtonSvPgToF();
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           "The pages per block code 3 of the flash information is unknown: no "
                           "page was read"});
    EXPECT_TRUE(Calls(0xF0, 0x0A).empty());
    ExpectClosed();
}

}  // namespace
