// The engineering window's flash maintenance and flash tests: the drive-free pieces by tables,
// the buttons against the simulated controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "device/vendor_commands.h"
#include "engineering/view_cid_core.h"
#include "engineering/view_cid_flash_tools.h"
#include "engineering/view_cid_small_dialogs.h"
#include "platform/file_io.h"
#include "platform/msvc_rand.h"
#include "platform/paths.h"
#include "sim/sim_drive.h"
#include "support/stage_images.h"
#include "support/stage_view.h"
#include "support/station_fixture.h"

namespace {

using mptest::StageView;

// Stands in for the window with nobody at it. Each dialog the window would open is answered from a
// public field that the test sets beforehand, and what the window passed out is kept for checking.
// With the fields left at their defaults the order and file dialogs answer 0, as Cancel does.
class ToolView : public StageView {
public:
    int debugAnswer = 0;
    DebugSettingRecord shown{};
    // Called on the record before the answer is returned, whatever that answer is, so a test can
    // change the record and still cancel, and then check that the change is dropped.
    std::function<void(DebugSettingRecord*)> edit;
    std::string dumpPath;
    std::string orderShown, newOrder;
    std::vector<int> progress;
    int hexLength = 0;

protected:
    int RunDebugSettingDialog(DebugSettingRecord* r) override {
        // Copied before the edit runs, so a test sees the values the window decoded and not the
        // ones the edit put in.
        shown = *r;
        if (edit) edit(r);
        return debugAnswer;
    }
    int EditCopyCmpOrder(std::string* order) override {
        orderShown = *order;
        // An empty newOrder stands for Cancel. The order is then left as it came, though
        // orderShown has already recorded it.
        if (newOrder.empty()) return 0;
        *order = newOrder;
        return 1;
    }
    int ChooseDumpFile(std::string* path) override {
        if (dumpPath.empty()) return 0;
        *path = dumpPath;
        return 1;
    }
    // Keeps every position in call order, so a test can check the highest value and the final
    // reset to 0.
    void SetCopyCmpProgressPos(int v) override {
        progress.push_back(v);
        // A test's own bound on a loop that would not end: the window's stop request.
        if (stopAfterProgress && progress.size() == stopAfterProgress) RequestStop();
    }

public:
    // 0 means no bound. Otherwise the stop is requested once, when the count of progress calls
    // equals this number, so a run that ends earlier is not affected.
    size_t stopAfterProgress = 0;

protected:
    int GetHexLength() const override { return hexLength; }
};

// ---- drive-free pieces

TEST(MaintenanceToolsTest, SteppersCarryWrapAndClamp) {
    // The page number is split over the six bytes: its low byte is byte 2 and its high byte is
    // byte 5. The block has its high byte in byte 0 and its low byte in byte 1, chunk is byte 3
    // and retry is byte 4.
    struct Case {
        const char* name;
        StepField field;
        bool next;
        std::vector<uint8_t> before;  // bytes 0..5
        std::vector<uint8_t> after;
        const char* text;
    };
    // Stepping up past the top wraps to 0 (chunk F, retry FF, block 4000), while stepping down
    // from 0 stays at 0. The page rows carry and borrow between bytes 2 and 5: 00FF up clears byte
    // 2 and sets byte 5 to 1, shown as "100". The block text keeps four digits, the others drop
    // leading zeros.
    const Case cases[] = {
        {"page 00FF up", kStepPage, true, {0, 0, 0xFF, 0, 0, 0}, {0, 0, 0, 0, 0, 1}, "100"},
        {"page 0100 down", kStepPage, false, {0, 0, 0, 0, 0, 1}, {0, 0, 0xFF, 0, 0, 0}, "FF"},
        {"chunk F up", kStepChunk, true, {0, 0, 0, 0xF, 0, 0}, {0, 0, 0, 0, 0, 0}, "0"},
        {"chunk 0 down", kStepChunk, false, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, "0"},
        {"retry FF up", kStepRetry, true, {0, 0, 0, 0, 0xFF, 0}, {0, 0, 0, 0, 0, 0}, "0"},
        {"retry 0 down", kStepRetry, false, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, "0"},
        {"block 4000 up", kStepBlock, true, {0x40, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, "0000"},
        {"block 0 down", kStepBlock, false, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, "0000"},
        {"block 3FFF up",
         kStepBlock,
         true,
         {0x3F, 0xFF, 0, 0, 0, 0},
         {0x40, 0, 0, 0, 0, 0},
         "4000"},
    };
    for (const auto& c : cases) {
        uint8_t a[8] = {};
        std::memcpy(a, c.before.data(), 6);
        // The step changes the array in place and returns the new edit text, so the bytes are
        // compared after this call.
        EXPECT_EQ(StepFlashAddr(a, c.field, c.next), c.text) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(a, a + 6), c.after) << c.name;
    }
}

TEST(MaintenanceToolsTest, DebugSettingBitsBothWays) {
    // 2Bh is 101 011 in binary: the low three bits give channel 3 and the next three give ce 5.
    // The flags that are set come from the first byte, 11h.
    const DebugSettingRecord r = DebugSettingFromBytes(0x11, 0x2B, 0);
    EXPECT_EQ(r.channel, 3);
    EXPECT_EQ(r.ce, 5);
    EXPECT_EQ(r.scramble, 1);
    EXPECT_EQ(r.eccEnable, 1);
    EXPECT_EQ(r.strongPage, 1);
    EXPECT_EQ(r.forceOnePlane, 0);
    EXPECT_EQ(r.programMode, 0);
    // Every shown bit round-trips; the bits the dialog does not show become 0.
    struct Case {
        uint8_t intlv, gp, option, intlvBack, optionBack;
    };
    // The first byte loses bits 3 and 5: 2Eh comes back as 06h and 08h as 0. The option byte is
    // not simply masked, since 07h is kept whole but 0Bh comes back as 02h, where a mask keeping
    // bits 0 to 2 would give 03h.
    for (const Case& c : {Case{0x11, 0x2B, 0, 0x11, 0}, Case{0xD7, 0x3F, 0x07, 0xD7, 0x07},
                          Case{0x2E, 0xC0, 0x04, 0x06, 0x04}, Case{0x08, 0, 0x0B, 0, 0x02}}) {
        uint8_t i = 0, g = 0, o = 0;
        DebugSettingToBytes(DebugSettingFromBytes(c.intlv, c.gp, c.option), &i, &g, &o);
        EXPECT_EQ(i, c.intlvBack);
        // The two top bits of this byte belong to neither channel nor ce, so C0h comes back as 0.
        EXPECT_EQ(g, c.gp & 0x3F);
        EXPECT_EQ(o, c.optionBack);
    }
}

TEST(MaintenanceToolsTest, SmartBlockAndChunkGeometry) {
    uint8_t b[16];
    // Both texts are read as hex. The attribute number C2h goes to byte 4, and the value goes high
    // byte first to bytes 9 and 10.
    BuildSmartUpdateBlock("C2", "1A2B", b);
    EXPECT_EQ(
        std::vector<uint8_t>(b, b + 16),
        (std::vector<uint8_t>{0xF0, 0x3E, 0, 0xFF, 0xC2, 0, 0, 0, 0, 0x1A, 0x2B, 1, 0, 0, 0, 0}));
    uint8_t reply[1024] = {};
    reply[43] = 0x22;  // 8 chunks (bit 1)
    reply[8] = 3;
    reply[45] = 0x20;  // two planes
    const ChunkGeometry g = ChunkGeometryOf(reply);
    EXPECT_EQ(g.chunks, 8);
    EXPECT_EQ(g.planes, 2);
    EXPECT_EQ(g.replyBytes, 512u);
    // Page 1A3h is split: A3h in byte 4 and 1 in byte 7. Byte 10 packs two arguments as 5 * 8 + 2
    // = 2Ah, and byte 11 is 1 for the 512-byte reply.
    BuildChunkStatusBlock(0x12, 0x1A3, 2, 5, g.replyBytes, b);
    EXPECT_EQ(b[11], 1);
    EXPECT_EQ(b[10], 5 << 3 | 2);
    EXPECT_EQ(b[4], 0xA3);
    EXPECT_EQ(b[7], 1);
    // A zero here makes the reply size 0. The report must catch that before it sends a status
    // read, which the golden-file test checks with its geometry message.
    reply[8] = 0;
    EXPECT_EQ(ChunkGeometryOf(reply).replyBytes, 0u);
    // The ending is matched without regard to case and needs its dot: "r.Txt" is kept, but a file
    // named just "txt" becomes "txt.txt". Another ending is kept and .txt is added after it.
    for (const auto& [in, out] :
         std::vector<std::pair<std::string, std::string>>{{"a\\Report", "a\\Report.txt"},
                                                          {"a\\R.TXT", "a\\R.TXT"},
                                                          {"r.Txt", "r.Txt"},
                                                          {"x.bin", "x.bin.txt"},
                                                          {"txt", "txt.txt"}})
        EXPECT_EQ(ChunkReportPath(in), out);
}

TEST(MaintenanceToolsTest, RepeatedOffsetNamesTheLaterFirst) {
    std::vector<std::string> t;
    // Fills the table with 40h to 5Fh, all different, so the first search must find nothing and
    // the 1F put in later makes exactly one pair.
    for (int i = 0; i < 32; ++i) {
        char x[4];
        std::snprintf(x, sizeof x, "%02X", i + 0x40);
        t.push_back(x);
    }
    int later = 0, earlier = 0;
    EXPECT_FALSE(FindRepeatedOffset(t, &later, &earlier));
    t[2] = t[6] = "1F";
    ASSERT_TRUE(FindRepeatedOffset(t, &later, &earlier));
    // Positions are reported counting from 1, so indexes 6 and 2 come back as 7 and 3.
    EXPECT_EQ(later, 7);
    EXPECT_EQ(earlier, 3);
}

class PatternTest : public mptest::StationTest {};

TEST_F(PatternTest, ScheduleBuildsRampsFillsAndFiles) {
    const std::string file =
        Put("RAR_UD/Arg.set",
            "[CopyCmpPattern]\r\n0=0-255\r\n1=AA\r\n2=Customize1\r\n"
            "4=55\r\nCustomize1=" +
                mp::ProgramPath("\\p100.bin") + "\r\nCustomize2=" + mp::ProgramPath("\\empty.bin") +
                "\r\n[CopyCmpSetting]\r\nCCSCHEDULE=01\r\nSTARTBLOCK=A\r\n");
    std::vector<uint8_t> p100(100);
    // The values run past 255 and wrap in the cast, so byte 55 is 255 and byte 56 is 0. The length
    // of 100 does not divide 512, which makes the repeat of the file visible.
    for (int i = 0; i < 100; ++i) p100[i] = static_cast<uint8_t>(200 + i);
    ASSERT_TRUE(mp::WriteFileBytes(mp::ProgramPath("\\p100.bin"), p100.data(), 100));
    ASSERT_TRUE(mp::WriteFileBytes(mp::ProgramPath("\\empty.bin"), "", 0));
    const CopyCmpSettings s = LoadCopyCmpSettings(mp::ProgramPath("\\RAR_UD\\Arg.set"));
    (void)file;
    EXPECT_EQ(s.schedule, "01");
    // The start block is read as hex, so A is 10.
    EXPECT_EQ(s.startBlock, 10u);
    // TESTLOOP is not in the settings file, so this is the default.
    EXPECT_EQ(s.loops, 1);
    // Values up to 255 are a plain fill byte. 256 marks the ramp and 257 marks Customize1, so
    // neither can be mistaken for a byte.
    EXPECT_EQ(s.table[0], 256);
    EXPECT_EQ(s.table[1], 0xAA);
    EXPECT_EQ(s.table[2], 257);
    EXPECT_EQ(s.table[4], 0);  // reading stopped at the missing entry 3

    CopyCmpPattern pat;
    EXPECT_TRUE(pat.Build('D', s));  // nothing chosen yet: the buffer stays zero
    EXPECT_EQ(pat.Data()[7], 0);
    ASSERT_TRUE(pat.Build('0', s));
    EXPECT_EQ(pat.Data()[254], 254);
    // The ramp is the index modulo 255, so it restarts one byte early: byte 254 is 254, byte 255
    // is 0 and byte 511 is 1.
    EXPECT_EQ(pat.Data()[255], 0);
    EXPECT_EQ(pat.Data()[511], 511 % 255);
    ASSERT_TRUE(pat.Build('1', s));
    EXPECT_EQ(std::vector<uint8_t>(pat.Data(), pat.Data() + 512), std::vector<uint8_t>(512, 0xAA));
    // 9 picks the first custom file. Its 100 bytes are repeated to fill the buffer, so byte 511 is
    // file byte 511 % 100 = 11.
    ASSERT_TRUE(pat.Build('9', s));
    for (int i = 0; i < 512; ++i) ASSERT_EQ(pat.Data()[i], p100[i % 100]) << i;
    EXPECT_FALSE(pat.Build('A', s));  // empty file: skipped
    EXPECT_FALSE(pat.Build('B', s));  // no file named
    // The two refused builds left the buffer alone, so it still holds the file pattern from 9.
    EXPECT_EQ(pat.Data()[0], p100[0]);
    // The file pattern built by 9 in between does not count as a chosen entry, so this goes back
    // to AAh.
    EXPECT_TRUE(pat.Build('E', s));  // the entry last chosen ("1")
    EXPECT_EQ(pat.Data()[3], 0xAA);
}

TEST_F(PatternTest, FillDataPatterns) {
    ToolView v;
    v.hexLength = 1536;
    v.texts[IDC_EDIT_FILL] = "7";
    v.OnButtonFillData();
    // A single digit fills every byte with that value.
    EXPECT_EQ(v.hex, std::vector<uint8_t>(1536, 7));
    v.texts[IDC_EDIT_FILL] = "1234";
    v.OnButtonFillData();
    ASSERT_EQ(v.hex.size(), 1536u);
    // Four digits make a two-byte pattern, high byte first, repeated over the whole length.
    for (size_t i = 0; i < v.hex.size(); ++i) ASSERT_EQ(v.hex[i], i % 2 ? 0x34 : 0x12) << i;
    v.texts[IDC_EDIT_FILL] = "";
    v.OnButtonFillData();
    // An empty edit gives random bytes seeded from the clock's seconds. Seeding again with the
    // same second replays the sequence from its start, so the two must be read within one second
    // of the fixture's clock.
    mp::Srand(static_cast<uint32_t>(clock_.UnixSeconds()));
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(v.hex[i], static_cast<uint8_t>(mp::Rand())) << i;
}

// ---- on the simulated bench

class MaintenanceTest : public mptest::StageBenchTest {
protected:
    // Collects the block number of each erase command sent, high byte first. A refused erase is in
    // the list too, because the command was still sent.
    std::vector<uint32_t> Erased() {
        std::vector<uint32_t> out;
        for (const auto& c : Calls(0xF0, 0x0C))
            out.push_back(uint32_t(c.block[2]) << 8 | c.block[3]);
        return out;
    }
    // Gives 0 to n - 1 in order, so comparing it with Erased checks the order and the absence of
    // repeats as well as the count.
    static std::vector<uint32_t> Range(uint32_t n) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < n; ++i) out.push_back(i);
        return out;
    }
    // The range is hex block 10h alone and pages 0 to 3, so one schedule character costs one
    // erase, four writes and four reads. The extra text lands in the pattern section, which is why
    // that section comes last.
    void SetUpCopyCmp(const std::string& schedule, const std::string& extra = "") {
        Put("RAR_UD/Arg.set",
            "[ARG]\r\nPORTIDX=3\r\n[CopyCmpSetting]\r\nCCSCHEDULE=" + schedule +
                "\r\nSTARTBLOCK=10\r\nENDBLOCK=10\r\nSTARTPAGE=0\r\nENDPAGE=3\r\nTESTLOOP=1\r\n"
                "[CopyCmpPattern]\r\n0=0-255\r\n1=AA\r\n" +
                extra);
    }
};

TEST_F(MaintenanceTest, EraseAllOnlyInIspAndStopsAtTheFirstFailure) {
    // Each pass expects exactly one message, which relies on Scan starting a fresh message log and
    // command record.
    for (const char* stage : {"ROM", "MPISP"}) {
        Scan(stage);
        ToolView v;
        v.m_nPortIdx = 3;
        v.OnButtonEraseAll();
        EXPECT_EQ(Texts(), std::vector<std::string>{"It is not ISP mode, can't erase all block"});
        EXPECT_TRUE(Erased().empty()) << stage;
    }
    // The two settings use different bases: FLASHBLOCKS is decimal and ERASEFAIL is hex. The
    // refused block 2Ah is number 42, so 43 erase commands are expected, far fewer than the 100
    // blocks.
    Scan("ISP", "FLASHBLOCKS=100\nERASEFAIL=2A\n");
    {
        ToolView v;
        v.m_nPortIdx = 3;
        const uint64_t before = clock_.TickMs();
        v.OnButtonEraseAll();
        EXPECT_EQ(Erased(), Range(0x2B));  // 0..29h erased, 2Ah refused
        EXPECT_EQ(Texts(), (std::vector<std::string>{
                               "Erase All Block(included Info and ISP block)? \r\n It will take "
                               "much time to erase all block.",
                               "Erase Block 0x2A Fail"}));
        // The waiting is measured on the fixture's clock, not in real time.
        EXPECT_GE(clock_.TickMs() - before, 3000u);
        EXPECT_EQ(v.hex, std::vector<uint8_t>(512, 0));
    }
    Scan("ISP", "FLASHBLOCKS=20\n");
    {
        ToolView v;
        v.m_nPortIdx = 3;
        // Cancel must stop the work before the first erase command, with the drive in the one
        // stage where erasing is allowed.
        messages_.SetAnswer(mp::IDCANCEL);
        v.OnButtonEraseAll();
        EXPECT_TRUE(Erased().empty());
        messages_.SetAnswer(mp::IDOK);
        messages_.Clear();
        v.OnButtonEraseAll();
        EXPECT_EQ(Erased(), Range(20));
        EXPECT_EQ(Texts().back(), "Erase All Block success!");
    }
}

TEST_F(MaintenanceTest, EraseInfoInIspAndFromRomCode) {
    // Bytes 566 and 567 hold 00 03, the last block to erase, so blocks 0 to 3 make four commands.
    // Unlike Erase All, a refusal does not end the loop; it is reported once at the end.
    Scan("ISP", "CHANGE1=FLASHINFO 566 00\nCHANGE2=FLASHINFO 567 03\nERASEFAIL=2\n");
    ToolView v;
    v.m_nPortIdx = 3;
    v.OnButtonEraseInfo();
    EXPECT_EQ(Erased(), Range(4));  // block 2 failed, the loop went on
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"Erase Info and ISP Block?", "Erase Info Block Fail"}));

    const auto images = mptest::MakeStageImages();
    mp::MakeFolders(mp::ProgramPath("\\CSS"));
    // In the ROM stage the button first loads a debug program from this folder, so both files must
    // be there under these names before the click.
    for (const char* name : {"Shim4810.bin", "MPISP4810_Debug.bin"}) {
        const auto& bytes = std::string(name) == "Shim4810.bin" ? images.shim : images.mp;
        ASSERT_TRUE(mp::WriteFileBytes(mp::ProgramPath(std::string("\\CSS\\") + name), bytes.data(),
                                       bytes.size()));
    }
    Scan("ROM");
    ToolView w;
    w.m_nPortIdx = 3;
    // The answer is Cancel, but the program is loaded before the question is asked. Cancelling
    // therefore spares the blocks and still leaves the drive in the new stage.
    messages_.SetAnswer(mp::IDCANCEL);
    w.OnButtonEraseInfo();
    EXPECT_EQ(Drive(1)->Stage(), 1);  // the debug MPISP came up before the question
    EXPECT_TRUE(Erased().empty());
    messages_.SetAnswer(mp::IDOK);
    messages_.Clear();
    // Leaves only the second click's commands in the record. That click finds the debug program
    // already running, so the messages start with the notice about it.
    Drive(1)->ClearCommands();
    w.OnButtonEraseInfo();
    EXPECT_EQ(Erased(), Range(8));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Now it's debug MPISP", "Erase Info Block?",
                                                 "Erase Info Block Success!!"}));
}

TEST_F(MaintenanceTest, ReadParInItsThreeCases) {
    Scan("ISP");
    ToolView v;
    v.m_nPortIdx = 3;
    v.ReadParameterPage();
    // In the ISP stage the parameter page has its own command, 04h, and no flash page read is
    // needed.
    EXPECT_EQ(Calls(0xF0, 0x04).size(), 1u);
    EXPECT_EQ(v.hex.size(), 512u);

    Scan("ROM");
    v.ReadParameterPage();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Info Block is not exist!!"});
    EXPECT_TRUE(Calls(0xF0, 0x0A).empty());

    // Bytes 560 and 561 hold 00 07, and the page read must go to block 7.
    Scan("MPISP", "CHANGE1=FLASHINFO 9 01\nCHANGE2=FLASHINFO 560 00\nCHANGE3=FLASHINFO 561 07\n");
    v.ReadParameterPage();
    const auto reads = Calls(0xF0, 0x0A);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].block[3], 7);
    EXPECT_EQ(reads[0].block[4], 2);
    EXPECT_EQ(reads[0].length, 1024u);
    // The message from the ROM case must not be seen again here, so this also relies on Scan
    // having cleared the log.
    EXPECT_TRUE(Texts().empty());
}

TEST_F(MaintenanceTest, SteppersReadThePageExceptRetry) {
    Scan("ISP");
    ToolView v;
    v.m_nPortIdx = 3;
    v.texts[IDC_EDIT_PAGE] = "FF";
    v.texts[IDC_EDIT_BLOCK] = "0012";
    v.OnButtonPageNext();
    EXPECT_EQ(v.texts[IDC_EDIT_PAGE], "100");
    auto reads = Calls(0xF0, 0x0A);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].block[4], 0x00);
    // Page 100h reaches the command in two parts, 00 in byte 4 and 01 in byte 7. A read that
    // dropped the high byte would show page 0 instead.
    EXPECT_EQ(reads[0].block[7], 0x01);
    EXPECT_EQ(reads[0].block[3], 0x12);
    v.texts[IDC_EDIT_RETRY] = "FF";
    v.OnButtonRetryNext();
    EXPECT_EQ(v.texts[IDC_EDIT_RETRY], "0");
    // The count is still 1: a retry step changes its edit and sends no read.
    EXPECT_EQ(Calls(0xF0, 0x0A).size(), 1u);
    v.texts[IDC_EDIT_BLOCK] = "4000";
    v.OnButtonBlockNext();
    // 4000h is the highest block value, so the next step wraps to 0. The wrapped address is still
    // read, which makes the second read.
    EXPECT_EQ(v.texts[IDC_EDIT_BLOCK], "0000");
    EXPECT_EQ(Calls(0xF0, 0x0A).size(), 2u);
}

TEST_F(MaintenanceTest, SetShowsTheBitsAndWritesThemBack) {
    ToolView v;
    v.texts[IDC_EDIT_GP] = "2B";
    v.texts[IDC_EDIT_INTLV] = "11";
    v.debugAnswer = 1;
    v.OnButtonSet();
    EXPECT_EQ(v.shown.channel, 3);
    EXPECT_EQ(v.shown.ce, 5);
    EXPECT_EQ(v.shown.scramble, 1);
    EXPECT_EQ(v.shown.eccEnable, 1);
    EXPECT_EQ(v.shown.strongPage, 1);
    EXPECT_EQ(v.shown.forceOnePlane, 0);
    EXPECT_EQ(v.texts[IDC_EDIT_GP], "2B");
    EXPECT_EQ(v.texts[IDC_EDIT_INTLV], "11");
    // The option edit was never filled in, so it is read as 0 and written back as two digits.
    EXPECT_EQ(v.texts[IDC_EDIT_OPTION], "00");
    v.debugAnswer = 0;
    // The record is changed but the answer is 0, so the edits must keep their old texts. FF would
    // have come back different if the bytes had been written.
    v.edit = [](DebugSettingRecord* r) { r->channel = 1; };
    v.texts[IDC_EDIT_OPTION] = "FF";
    v.OnButtonSet();
    EXPECT_EQ(v.texts[IDC_EDIT_GP], "2B");
    EXPECT_EQ(v.texts[IDC_EDIT_OPTION], "FF");
}

TEST_F(MaintenanceTest, CopyCmpWritesComparesAndStopsOnNo) {
    SetUpCopyCmp("01");
    Scan("ISP");
    ToolView v;
    v.m_nPortIdx = 3;
    const uint64_t before = clock_.TickMs();
    v.OnButtonCopyCmp();
    EXPECT_GE(clock_.TickMs() - before, 2000u);  // one second before each step
    EXPECT_TRUE(Texts().empty());
    // The schedule has two steps over one block and four pages: one erase, four writes and four
    // reads per step, so 2, 8 and 8 in all.
    EXPECT_EQ(Calls(0xF0, 0x0C).size(), 2u);
    const auto writes = Calls(0xF1, 0x0B);
    ASSERT_EQ(writes.size(), 8u);
    EXPECT_EQ(Calls(0xF0, 0x0A).size(), 8u);
    EXPECT_EQ(writes[0].block[3], 0x10);
    EXPECT_EQ(writes[0].block[8], 2);
    EXPECT_EQ(writes[0].block[11], 2);
    EXPECT_EQ(writes[0].data[254], 254);
    EXPECT_EQ(writes[0].data[255], 0);
    // The pattern fills 512 bytes and the rest of the transfer is zero. A ramp running on would
    // give 600 % 255 = 90 here.
    EXPECT_EQ(writes[0].data[600], 0);
    EXPECT_EQ(writes[7].data[0], 0xAA);
    EXPECT_EQ(writes[7].block[4], 3);
    EXPECT_NE(std::find(v.progress.begin(), v.progress.end(), 75), v.progress.end());
    // The bar peaks at 75 and is then set back to 0, so a value of 100 is not a sign that this run
    // has finished.
    EXPECT_EQ(*std::max_element(v.progress.begin(), v.progress.end()), 75);
    EXPECT_EQ(v.progress.back(), 0);

    // A bit error at page 2, byte 5: the question, then No ends everything.
    Scan("ISP", "BITERROR1=10 2 5\n");
    // The pages of a step are all written before the first compare, so No at page 2 leaves four
    // writes but only three reads, for pages 0, 1 and 2.
    messages_.SetAnswer(mp::IDNO);
    v.OnButtonCopyCmp();
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           "Block[ 10] Page[ 2] FailByte[  5] , Press Yes to Continue, No for "
                           "Terminate!!"});
    EXPECT_EQ(Calls(0xF0, 0x0A).size(), 3u);
    EXPECT_EQ(Calls(0xF1, 0x0B).size(), 4u);
    // Stopping by No must still close the drive, as a finished run does.
    EXPECT_EQ(v.m_hDevice, kInvalidDriveHandle);
    const auto all = mptest::VendorCalls(*Drive(1));
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().block[1], 0x0A);  // nothing after the read that differed
}

// The block and page counters cannot wrap: an end of FFFFFFFF is the last block or page, and
// a start after the end does nothing.
TEST_F(MaintenanceTest, CopyCmpRangesEndAtTheirLastBlockAndPage) {
    // A loop testing counter <= end would never finish at FFFFFFFF, since the counter wraps to 0.
    // The first row must give exactly two blocks of one page each, the second one block and one
    // page, and the third nothing.
    struct Case {
        const char* name;
        const char* startBlock;
        const char* endBlock;
        const char* startPage;
        const char* endPage;
        size_t erases, writes;
    } cases[] = {
        {"end block FFFFFFFF", "FFFFFFFE", "FFFFFFFF", "0", "0", 2, 2},
        {"end page FFFFFFFF", "10", "10", "FFFFFFFF", "FFFFFFFF", 1, 1},
        {"start block after the end", "5", "4", "0", "3", 0, 0},
    };
    for (const Case& c : cases) {
        Put("RAR_UD/Arg.set", std::string("[ARG]\r\nPORTIDX=3\r\n[CopyCmpSetting]\r\n") +
                                  "CCSCHEDULE=0\r\nSTARTBLOCK=" + c.startBlock +
                                  "\r\nENDBLOCK=" + c.endBlock + "\r\nSTARTPAGE=" + c.startPage +
                                  "\r\nENDPAGE=" + c.endPage +
                                  "\r\nTESTLOOP=1\r\n[CopyCmpPattern]\r\n0=0-255\r\n");
        Scan("ISP");
        messages_.SetAnswer(mp::IDNO);
        ToolView v;
        v.m_nPortIdx = 3;
        // Without this a counter that wrapped would hang the test. With it the run stops and the
        // counts fail instead.
        v.stopAfterProgress = 50;
        v.OnButtonCopyCmp();
        EXPECT_EQ(c.erases, Calls(0xF0, 0x0C).size()) << c.name;
        EXPECT_EQ(c.writes, Calls(0xF1, 0x0B).size()) << c.name;
        EXPECT_EQ(v.m_hDevice, kInvalidDriveHandle) << c.name;
    }
}

TEST_F(MaintenanceTest, CopyCmpCountsFailedCommands) {
    SetUpCopyCmp("11");
    Scan("ISP");
    sim::Fault f;
    f.kind = sim::Fault::kCheckCondition;
    f.sub = 0x0A;
    f.senseKey = 5;
    // Both positions are counted from the commands already sent, so the number Scan needed does
    // not matter. The same record is reused, with only its position changed for each fault.
    for (int at : {3, 150}) {
        f.atCommand = Drive(1)->CommandCount() + at;
        Drive(1)->AddFault(f);
    }
    ToolView v;
    v.m_nPortIdx = 3;
    // Yes lets the run go on past a question, so it can reach the summary at its end.
    messages_.SetAnswer(mp::IDYES);
    v.OnButtonCopyCmp();
    ASSERT_FALSE(Texts().empty());
    // Only the last message is compared, because questions about single pages may come before the
    // summary.
    EXPECT_EQ(Texts().back(), "Copy and compare: 2 command(s) failed on the drive");
}

TEST_F(MaintenanceTest, DumpFullDiskRecordsEveryPageWithItsAddress) {
    SetUpCopyCmp("1");
    Scan("ISP");
    ToolView v;
    v.m_nPortIdx = 3;
    v.OnButtonCopyCmp();  // block 10h pages 0..3 now hold AAh at chunk 0, unit 2
    // Removes the copy-and-compare commands from the record before the much longer dump begins.
    Drive(1)->ClearCommands();
    sim::Fault f;
    f.kind = sim::Fault::kCheckCondition;
    f.senseKey = 5;
    f.sub = 0x0A;
    for (int at : {5000, 90000}) {
        f.atCommand = Drive(1)->CommandCount() + at;
        Drive(1)->AddFault(f);
    }
    v.dumpPath = mp::ProgramPath("\\full.bin");
    v.OnButtonDumpFullDisk();
    std::vector<uint8_t> dump;
    // The limit of 300 MiB must stay above the dump's size: 524288 records of 512 bytes are 256
    // MiB.
    ASSERT_EQ(mp::ReadFileBytes(v.dumpPath, &dump, 300u << 20), mp::ReadResult::kOk);
    ASSERT_EQ(dump.size(), 524288u * 512);
    // Pages change fastest, then chunks, then blocks, and r slowest: 4 * 512 * 4 * 64 = 524288
    // records. For r 1, block 10h, chunk 0, page 2 the record number is ((512 + 16) * 4 + 0) * 64
    // + 2 = 135170.
    auto record = [&](int r, int b, int c, int p) {
        return dump.data() + ((((size_t(r) * 512 + b) * 4 + c) * 64 + p) * 512);
    };
    struct At {
        int r, b, c, p;
    };
    // Takes the first and the last record and two between them, so a wrong order or size of any of
    // the loops shows up in the address bytes.
    for (const At& a : {At{0, 0, 0, 0}, At{3, 511, 3, 63}, At{1, 0x10, 0, 2}, At{2, 7, 1, 9}}) {
        const uint8_t* rec = record(a.r, a.b, a.c, a.p);
        EXPECT_EQ(rec[0], a.b >> 8);
        EXPECT_EQ(rec[1], a.b & 0xFF);
        EXPECT_EQ(rec[2], a.p);
        EXPECT_EQ(rec[3], a.c);
        EXPECT_EQ(rec[4], a.r);
    }
    // The programmed page reads back its pattern; an unprogrammed one the controller's pattern.
    const uint8_t* programmed = record(1, 0x10, 0, 2);
    // The address takes the place of the first five bytes of the page, which leaves 512 - 5 = 507
    // bytes of data. The unit 2 written above is found at r 1.
    EXPECT_EQ(std::vector<uint8_t>(programmed + 5, programmed + 512),
              std::vector<uint8_t>(507, 0xAA));
    const uint8_t* other = record(2, 7, 1, 9);
    EXPECT_EQ(other[100], sim::FlashPageByte(7, 9, 0, 100));
    EXPECT_EQ(Texts().back(),
              "Dump Full Disk: 2 read(s) failed; their records hold FFh instead of the page");
    EXPECT_EQ(v.progress.back(), 0);
    EXPECT_NE(std::find(v.progress.begin(), v.progress.end(), 100), v.progress.end());
}

TEST_F(MaintenanceTest, ChangeSmartDataChangesTheReportedAttribute) {
    Scan("ISP");
    ToolView v;
    v.m_nPortIdx = 3;
    ChangeSmartDataCore dlg;
    dlg.m_pOwner = &v;
    ASSERT_EQ(dlg.RunSmartUpdate("C2", "1A2B"), 1);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Update Smart Attribute Data success!"});
    // The dialog uses its owner's drive handle, so both copies must be invalid afterwards; one
    // left set would name a closed drive.
    EXPECT_EQ(dlg.m_nOwnerHandle, kInvalidDriveHandle);
    EXPECT_EQ(v.m_hDevice, kInvalidDriveHandle);
    bool found = false;
    // The update closed the drive, so it is opened again to read the attribute back from the drive
    // itself.
    ASSERT_TRUE(v.OpenDevice());
    uint8_t smart[512] = {};
    ASSERT_TRUE(ReadSmartData(&v.m_Status, v.m_hDevice, smart, v.m_TransportType));
    v.CloseDevice();
    for (int i = 0; i < 30; ++i) {
        // SMART data starts with two bytes of version, followed by 30 entries of 12 bytes. The
        // entry's first byte is the attribute number and its raw value starts at byte 5.
        const uint8_t* e = smart + 2 + 12 * i;
        if (e[0] != 0xC2) continue;
        found = true;
        // The raw value is stored low byte first, so 1A2Bh reads back as 2B, 1A, the reverse of
        // its order in the command.
        EXPECT_EQ(e[5], 0x2B);
        EXPECT_EQ(e[6], 0x1A);
        EXPECT_EQ(e[7], 0);
    }
    EXPECT_TRUE(found);
}

TEST_F(MaintenanceTest, ChunkEccReportMatchesItsGoldenFile) {
    Scan("ISP", "CHANGE1=FLASHINFO 8 03\n");
    ToolView v;
    v.m_nPortIdx = 3;
    DumpChunkEccCore dlg;
    dlg.m_pOwner = &v;
    // Start block, end block, start page and end page, as hex text. Both ends are included, so
    // this range gives 2 * 2 = 4 status reads.
    const std::string range[4] = {"10", "11", "0", "1"};
    std::string asked;
    // Reads the path when it is called, so changing asked between runs redirects the next report
    // without a new callback.
    auto choose = [&](std::string* path) {
        *path = asked;
        return true;
    };
    asked = mp::ProgramPath("\\chunk.TXT");
    ASSERT_EQ(dlg.RunChunkReport(1, 2, range, choose), 1);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Check Chunk ECC status success!"});
    std::string report, golden;
    ASSERT_EQ(mp::ReadFileText(asked, &report, 1 << 20), mp::ReadResult::kOk);
    ASSERT_EQ(mp::ReadFileText(mptest::SourceFolder() + "/tests/engineering/golden/chunk_ecc.txt",
                               &golden, 1 << 20),
              mp::ReadResult::kOk);
    EXPECT_EQ(report, golden);
    const auto reads = Calls(0xF0, 0x4A);
    ASSERT_EQ(reads.size(), 4u);
    // The first two arguments are packed into one byte, the second shifted up by three: 2 * 8 + 1
    // = 11h.
    EXPECT_EQ(reads[0].block[10], 2 << 3 | 1);

    asked = mp::ProgramPath("\\bare");
    messages_.Clear();
    ASSERT_EQ(dlg.RunChunkReport(1, 2, range, choose), 1);
    // The chosen name has no ending, so the report lands in bare.txt. Comparing its size is
    // enough, as the first run compared the contents.
    EXPECT_EQ(mp::FileSize(asked + ".txt"), static_cast<long long>(golden.size()));

    // Reads per chunk 0: the geometry message, no success, no status reads.
    Scan("ISP");
    messages_.Clear();
    EXPECT_EQ(dlg.RunChunkReport(1, 2, range, choose), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Vendor Command =>Retry count is 0!"});
    EXPECT_TRUE(Calls(0xF0, 0x4A).empty());
    const std::string empty[4] = {"1", "", "0", "0"};
    messages_.Clear();
    // A missing field is named in the message, and the run ends with 0 before any report is made.
    EXPECT_EQ(dlg.RunChunkReport(1, 2, empty, choose), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Please input End block address!"});
}

TEST_F(MaintenanceTest, PatternSettingsAndWriteBlocksFF) {
    SetUpCopyCmp("01");
    Scan("ISP");
    const std::string file = mp::ProgramPath("\\RAR_UD\\Arg.set");
    ToolView v;
    v.m_nPortIdx = 3;
    v.OnButtonPattern();  // Cancel keeps the order
    EXPECT_EQ(v.orderShown, "01");
    v.newOrder = "9C1";
    v.OnButtonPattern();
    // Loaded from the file again, which shows that OK in the dialog saves the new order at once.
    EXPECT_EQ(LoadCopyCmpSettings(file).schedule, "9C1");
    v.texts[IDC_EDIT_STARTBLOCK] = "20";
    v.texts[IDC_EDIT_ENDBLOCK] = "2F";
    v.texts[IDC_EDIT_STARTPAGE] = "1";
    v.texts[IDC_EDIT_ENDPAGE] = "7";
    v.texts[IDC_EDIT_TESTLOOP] = "3";
    v.SaveCopyCmpSettings();
    const CopyCmpSettings s = LoadCopyCmpSettings(file);
    // The block edits are hex: 20 is stored and read back as 20h, not as 20.
    EXPECT_EQ(s.startBlock, 0x20u);
    EXPECT_EQ(s.endBlock, 0x2Fu);
    EXPECT_EQ(s.startPage, 1u);
    EXPECT_EQ(s.endPage, 7u);
    EXPECT_EQ(s.loops, 3);

    // Blocks 10h and 11h, pages 0..64 each, chunk 3 (the edit is 0), interleave 2, all FFh.
    v.texts[IDC_EDIT_ADDR_HIDDEN] = "00";
    v.texts[IDC_EDIT_BLOCK] = "10";
    v.texts[IDC_EDIT_OFFSET] = "2";
    v.texts[IDC_EDIT_INTLV] = "2";
    v.WriteBlocksFF();
    const auto writes = Calls(0xF1, 0x0B);
    // Two blocks of 65 pages give 130 writes. Write 64 is the last page of the first block and
    // write 65 begins the second.
    ASSERT_EQ(writes.size(), 130u);
    EXPECT_EQ(writes[0].block[3], 0x10);
    EXPECT_EQ(writes[64].block[4], 64);
    EXPECT_EQ(writes[65].block[3], 0x11);
    EXPECT_EQ(writes[0].block[5], 3);
    EXPECT_EQ(writes[0].block[8], 2);
    EXPECT_EQ(writes[0].data, std::vector<uint8_t>(1024, 0xFF));
    EXPECT_EQ(v.texts[IDC_EDIT_ADDR_HIDDEN], "00");
    // The block edit moves on to the first block not yet written, so another click would continue
    // from there, while the hidden address edit keeps its text.
    EXPECT_EQ(v.texts[IDC_EDIT_BLOCK], "12");
    EXPECT_EQ(v.m_hDevice, kInvalidDriveHandle);
}

class FwAuthTest : public mptest::StationTest {};

TEST_F(FwAuthTest, DuplicatesRefusedAndSettingsRoundTrip) {
    const std::string ini = Put("fwauth.ini", "");
    FwAuthSettings s;
    for (int i = 0; i < 32; ++i) {
        char t[4];
        std::snprintf(t, sizeof t, "%02X", 0x80 + i);
        s.offsets[i] = t;
    }
    // 1F lies outside the 80h to 9Fh used for the others, so this is the one repeated pair.
    s.offsets[2] = s.offsets[6] = "1F";
    EXPECT_EQ(SaveFwAuth(ini, s), 0);
    ASSERT_EQ(messages_.Entries().size(), 1u);
    EXPECT_EQ(messages_.Entries()[0].text, "Offset 7 and 3 is the same, please modify it!");
    EXPECT_EQ(messages_.Entries()[0].caption, "Digit Repetition");
    // A refused save must leave the file as it was. The file is empty, so the offset loads as its
    // default "0".
    EXPECT_EQ(LoadFwAuth(ini).offsets[2], "0");  // nothing written

    // The offsets are drawn from a seed taken from the clock, so holding the time fixed makes both
    // calls below give the same list.
    clock_.SetUnixSeconds(1781234567);
    s.offsets = GenerateFwAuthOffsets();
    std::vector<std::string> sorted = s.offsets;
    std::sort(sorted.begin(), sorted.end());
    // After sorting, equal offsets would stand side by side, and unique returns the end only when
    // it finds none. The copy is sorted so that the generated order stays intact for the save.
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(GenerateFwAuthOffsets(), s.offsets);  // the same seed, the same order
    s.eachRandom = 1;
    ASSERT_EQ(SaveFwAuth(ini, s), 1);
    const FwAuthSettings back = LoadFwAuth(ini);
    // The whole list is compared in order, so a save that kept the values but shuffled them would
    // fail.
    EXPECT_EQ(back.offsets, s.offsets);
    EXPECT_EQ(back.eachRandom, 1);
}

}  // namespace
