// The engineering window's firmware-stage buttons against the simulated controller: what goes
// to the drive (chunks, addresses, starts, force-ROMs) and the stage each button reports.
#include "engineering/view_cid_stages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "device/device_tables.h"
#include "device/drive_letters.h"
#include "device/drive_probe.h"
#include "device/storage_backend.h"
#include "device/switch_block.h"
#include "engineering/view_cid_core.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "support/stage_images.h"
#include "support/stage_view.h"

namespace {

// Reads a little-endian field, so 00 00 01 80 gives 0x80010000. The top byte is widened before its
// shift because the ISP load addresses have bit 31 set, and shifting such a byte as a plain int
// would run into the sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

using mptest::StageView;

// Fixture for the unsigned mode (g_Fennix 0). A test calls Scan for a simulated drive at a given
// stage, presses a button on a StageView, then reads back the drive's commands and the message
// texts. SetUp has already put usable images in the CSS folder, so a test writes one itself just
// where it needs a different image.
class ViewCidStagesTest : public mptest::StageBenchTest {
protected:
    void SetUp() override {
        StageBenchTest::SetUp();
        g_Fennix = 0;
        images_ = mptest::MakeStageImages();
        WriteImage("Shim4810.bin", images_.shim);
        WriteImage("MP4810.bin", images_.mp);
        WriteImage("MPISP4810_Debug.bin", images_.mp);
        WriteImage("ISP4810.bin", images_.isp);
    }
    // g_Fennix is a global that outlives the fixture, and the signed-mode test leaves it at 1, so
    // it is put back for whichever test runs next.
    void TearDown() override {
        g_Fennix = 0;
        StageBenchTest::TearDown();
    }
    // Also used inside tests to replace an image from SetUp. The ASSERT leaves this helper alone:
    // after a failed write the calling test still runs on.
    void WriteImage(const std::string& name, const std::vector<uint8_t>& bytes) {
        mp::MakeFolders(mp::ProgramPath("\\CSS"));
        ASSERT_TRUE(
            mp::WriteFileBytes(mp::ProgramPath("\\CSS\\" + name), bytes.data(), bytes.size()));
    }
    // F0 2C carries both the force-ROM and the plain CPU reset, told apart by byte 2 (1 and 0).
    // Counting the commands alone would mix them: a Reset CPU press sends F0 2C yet counts as 0
    // here.
    int ForceRoms() {
        int n = 0;
        for (const auto& c : Calls(0xF0, 0x2C)) n += c.block[2] == 1;
        return n;
    }
    // TEST UNIT READY is the six-byte SCSI command with opcode 0. ATA records are passed over so
    // that their bytes are not taken for a CDB.
    int TestUnitReadies() const {
        int n = 0;
        for (const auto& r : Drive(1)->Commands())
            n += !r.ata && r.cdb.size() == 6 && r.cdb[0] == 0;
        return n;
    }
    // Kept so that tests can compare what reached the drive, or came back from it, with the source
    // bytes.
    mptest::StageImages images_;
};

TEST_F(ViewCidStagesTest, IspGoesInChunksOf128SectorsThenStartsAndResets) {
    // 300,000 bytes: four full commands and one of 74 sectors, the last 32 bytes zero.
    std::vector<uint8_t> isp(300000);
    for (size_t i = 0; i < isp.size(); ++i) isp[i] = static_cast<uint8_t>(i * 7 + 1);
    WriteImage("ISP4810.bin", isp);
    Scan("MPISP");
    StageView v;
    v.OnButtonDownloadISP();
    const auto moves = Calls(0xF1, 0x27);
    ASSERT_EQ(moves.size(), 5u);
    // Byte addresses: a full command moves 128 sectors of 512 bytes, which is 65,536 or 0x10000,
    // so the fifth chunk lands at 0x80000000 + 4 * 0x10000.
    const uint32_t addresses[] = {0x80000000, 0x80010000, 0x80020000, 0x80030000, 0x80040000};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Le32(moves[i].block.data() + 6), addresses[i]) << i;
        EXPECT_EQ(moves[i].length, i < 4 ? 65536u : 74u * 512) << i;
    }
    EXPECT_EQ(0, std::memcmp(moves[1].data.data(), isp.data() + 65536, moves[1].data.size()));
    const auto starts = Calls(0xF0, 0x60);
    ASSERT_EQ(starts.size(), 1u);
    // The start names the address of the first chunk, not that of the last one sent.
    EXPECT_EQ(Le32(starts[0].block.data() + 6), 0x80000000u);
    // Not an ISP image the controller accepts: the start fails and nothing follows.
    EXPECT_EQ(Texts(), std::vector<std::string>{"Run ISP [0xF0,0x60] fail"});
    EXPECT_TRUE(Calls(0xF0, 0x2C).empty());
}

// 600 bytes fill one sector and 88 bytes of a second, so two sectors go out and the last 424 bytes
// must be zero.
TEST_F(ViewCidStagesTest, ShortImageSendsItsTailZeroPadded) {
    std::vector<uint8_t> isp(600, 0xAB);
    WriteImage("ISP4810.bin", isp);
    Scan("MPISP");
    StageView v;
    v.OnButtonDownloadISP();
    const auto moves = Calls(0xF1, 0x27);
    ASSERT_EQ(moves.size(), 1u);
    ASSERT_EQ(moves[0].length, 1024u);
    // Checked before the loop, which indexes the data up to byte 1023.
    ASSERT_EQ(moves[0].data.size(), 1024u);
    for (size_t i = 0; i < 1024; ++i)
        ASSERT_EQ(moves[0].data[i], i < 600 ? 0xAB : 0x00) << "byte " << i;
}

TEST_F(ViewCidStagesTest, DownloadIspReportsTheStageAfterTheReset) {
    struct Case {
        const char* name;
        std::string keys;
        const char* text;
    } cases[] = {
        {"ISP variant 4", "ISPVARIANT=4\n", "Download ISP success"},
        {"ISP variant 2", "ISPVARIANT=2\n", "Download ISP success"},
        {"ISP does not come up", "STAGEFAIL=ISP\n", "Not ISP Mode"},
        {"never ready", "RESETTRIES=20\n", "Device is not ready"},
    };
    for (const Case& c : cases) {
        Scan("MPISP", c.keys);
        StageView v;
        v.OnButtonDownloadISP();
        EXPECT_EQ(Texts(), std::vector<std::string>{c.text}) << c.name;
        // The single F0 2C is the reset after the start. It is sent in the failing cases too,
        // since those fail in what follows it.
        EXPECT_EQ(Calls(0xF0, 0x2C).size(), 1u) << c.name;
        if (std::string(c.name) == "never ready") {
            // The ready poll gives up after ten TEST UNIT READYs, before the 20 set by RESETTRIES
            // are used up.
            EXPECT_EQ(TestUnitReadies(), 10) << c.name;
        }
    }
}

// Runs the button twice over: a dry run finds the position of the first TEST UNIT READY, then a
// fresh drive gets a fault at that same position. This relies on both runs sending the same
// commands up to there.
TEST_F(ViewCidStagesTest, TimeoutOrGoneEndsTheReadyPollAtOnce) {
    // Where the first TEST UNIT READY falls in a run.
    Scan("MPISP", "RESETTRIES=20\n");
    const uint64_t base = Drive(1)->CommandCount();
    StageView dry;
    dry.OnButtonDownloadISP();
    const auto records = Drive(1)->Commands();
    size_t first = 0;
    while (first < records.size() &&
           !(records[first].cdb.size() == 6 && records[first].cdb[0] == 0))
        ++first;
    ASSERT_LT(first, records.size());
    // Turns the zero-based index into a command count from the start of the run. Commands that
    // were counted but not recorded are added as if they came before the poll: with first = 12, 20
    // counted and 18 recorded, the offset is 12 + 1 + 2 = 15.
    const uint64_t offset = first + 1 + (Drive(1)->CommandCount() - base - records.size());

    for (sim::Fault::Kind kind : {sim::Fault::kTimeout, sim::Fault::kGone}) {
        Scan("MPISP", "RESETTRIES=20\n");
        sim::Fault f;
        f.kind = kind;
        f.atCommand = Drive(1)->CommandCount() + offset;
        // The fault lasts well past the poll's ten tries, so a poll that wrongly went on would not
        // meet a drive that has recovered.
        f.count = 100;
        Drive(1)->AddFault(f);
        StageView v;
        v.OnButtonDownloadISP();
        EXPECT_EQ(Texts(), std::vector<std::string>{"Timeout!!"}) << kind;
        // Zero is accepted as well as one, so the check holds whether or not the faulted command
        // itself gets recorded. A drive that is merely not ready is polled ten times.
        EXPECT_LE(TestUnitReadies(), 1) << kind;
    }
}

TEST_F(ViewCidStagesTest, ShimGoesFromBehindItsHeaderToItsLoadAddress) {
    Scan("ROM");
    StageView v;
    v.OnButtonDLShim();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Now it's shim code"});
    EXPECT_EQ(v.composeHolders, std::vector<bool>{true});
    EXPECT_EQ(ForceRoms(), 1);
    const auto moves = Calls(0xF1, 0x27);
    ASSERT_FALSE(moves.empty());
    // The Shim section starts at file offset 1024 with its own header, and the code follows that
    // header. The load address is read from the header, at offset 8, but the header itself must
    // not be sent.
    const size_t from = 1024 + mptest::kStageShimHeaderLen;  // HeaderLen 512: offset 1536
    EXPECT_EQ(from, 1536u);
    EXPECT_EQ(Le32(moves[0].block.data() + 6), Le32(images_.shim.data() + 1024 + 8));
    EXPECT_EQ(0, std::memcmp(moves[0].data.data(), images_.shim.data() + from, 1024));
    const auto start = Calls(0xF1, 0x28);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(Le32(start[0].block.data() + 6), mptest::kStageShimAddress);
}

TEST_F(ViewCidStagesTest, StageTable) {
    // A row gives the stage the drive starts in, the simulator's extra keys, the button, and what
    // it must report and send. The counts show how far a failed run got: MPISP goes in through the
    // Shim, so a Shim that stays down leaves mpStarts at 0, while an MPISP that stays down has
    // been started once.
    struct Case {
        const char* name;
        const char* stage;
        std::string keys;
        void (ViewCidCore::*button)();
        std::vector<std::string> texts;
        // Counts force-ROMs alone, so Reset CPU has 0. Jumping to ROM code takes two from MPISP
        // but one from Shim or ISP.
        int forceRoms;
        size_t mpStarts;  // F0 60 commands
    } cases[] = {
        {"DL Shim from ROM", "ROM", "", &ViewCidCore::OnButtonDLShim, {"Now it's shim code"}, 1, 0},
        {"DL Shim, Shim stays down",
         "ROM",
         "STAGEFAIL=SHIM\n",
         &ViewCidCore::OnButtonDLShim,
         {"Not Shim code fail"},
         1,
         0},
        {"DL MPISP", "ISP", "", &ViewCidCore::OnButtonDLMPISP, {"Now it's MPISP"}, 1, 1},
        {"DL MPISP, Shim stays down",
         "ROM",
         "STAGEFAIL=SHIM\n",
         &ViewCidCore::OnButtonDLMPISP,
         {"Not Shim code fail"},
         1,
         0},
        {"DL MPISP, MPISP stays down",
         "ROM",
         "STAGEFAIL=MPISP\n",
         &ViewCidCore::OnButtonDLMPISP,
         {"Not MPISP code fail"},
         1,
         1},
        {"DL AE MPISP", "ROM", "", &ViewCidCore::OnButtonDLAEMPISP, {"Now it's debug MPISP"}, 1, 1},
        {"Jump Romcode from MPISP",
         "MPISP",
         "",
         &ViewCidCore::OnButtonJumpRomcode,
         {"Now it's Rom Code"},
         2,
         0},
        {"Jump Romcode from Shim",
         "SHIM",
         "",
         &ViewCidCore::OnButtonJumpRomcode,
         {"Now it's Rom Code"},
         1,
         0},
        {"Jump Romcode from ISP",
         "ISP",
         "",
         &ViewCidCore::OnButtonJumpRomcode,
         {"Now it's Rom Code"},
         1,
         0},
        {"Reset CPU", "ISP", "", &ViewCidCore::OnButtonResetCPU, {"Reset Success"}, 0, 0},
    };
    for (const Case& c : cases) {
        Scan(c.stage, c.keys);
        StageView v;
        (v.*c.button)();
        EXPECT_EQ(Texts(), c.texts) << c.name;
        for (const auto& e : messages_.Entries()) EXPECT_EQ(e.caption, "MPStation") << c.name;
        EXPECT_EQ(ForceRoms(), c.forceRoms) << c.name;
        // The Shim is started with F1 28, so it does not add to this count.
        EXPECT_EQ(Calls(0xF0, 0x60).size(), c.mpStarts) << c.name;
    }
}

TEST_F(ViewCidStagesTest, FailedCompositionOrBadShimHeadSendsNothing) {
    using Button = void (ViewCidCore::*)();
    for (Button b : {&ViewCidCore::OnButtonDownloadISP, &ViewCidCore::OnButtonDLShim,
                     &ViewCidCore::OnButtonDLMPISP, &ViewCidCore::OnButtonDLAEMPISP}) {
        Scan("ROM");
        StageView v;
        // Makes the window's composition step report failure. The images from SetUp are still in
        // the folder, and the button must stop without using them.
        v.composeResult = 0;
        (v.*b)();
        EXPECT_EQ(Texts(), std::vector<std::string>{"Generate FW bin fail"});
        EXPECT_TRUE(Drive(1)->Commands().empty());
    }

    // Heads that do not hold: the section not at 1024, HeaderLen past the end, a cut file.
    std::vector<std::vector<uint8_t>> bad(3, images_.shim);
    bad[0][660] = 0x10;
    bad[1][1024 + 3] = 0x7F;
    // Leaves 6 bytes of the section header, which ends before the load address at its offset 8.
    bad[2].resize(1030);
    for (const auto& image : bad) {
        WriteImage("Shim4810.bin", image);
        Scan("ROM");
        StageView v;
        // The loader is called directly, and its 0 tells the caller to stop before anything is
        // sent.
        EXPECT_EQ(v.LoadShimImage(mp::ProgramPath("\\CSS\\Shim4810.bin")), 0);
        EXPECT_EQ(Texts(),
                  std::vector<std::string>{"Shim image Shim4810.bin is missing in the CSS folder"});
        EXPECT_TRUE(Drive(1)->Commands().empty());
    }
}

TEST_F(ViewCidStagesTest, SignedModeUsesTheNoDataFormsOfForceRomAndReset) {
    for (int signedMode : {0, 1}) {
        Scan("ISP");
        // Set after Scan and cleared at the end of the pass, so both scans run in unsigned mode
        // and just the two steps differ.
        g_Fennix = signedMode;
        StageView v;
        EXPECT_EQ(v.ForceRomStep(), 1);
        EXPECT_EQ(v.ResetCpuStep(), 1);
        // Each F0 2C block with the length of the data phase that follows it.
        std::vector<std::pair<uint8_t, uint32_t>> resets;  // byte 2, data length
        const auto records = Drive(1)->Commands();
        // The command block travels as outgoing data and its data phase is the next record, so the
        // loop stops one short of the end to keep i + 1 in range.
        for (size_t i = 0; i + 1 < records.size(); ++i) {
            const auto& r = records[i];
            if (r.direction == mp::DataDirection::kOut && r.data.size() >= 16 &&
                r.data[0] == 0xF0 && r.data[1] == 0x2C)
                resets.emplace_back(r.data[2], records[i + 1].length);
        }
        const uint32_t phase = signedMode ? 0u : 512u;
        // Checks order as well as length: the force-ROM (byte 2 = 1) comes first, then the reset
        // (0). Unsigned mode follows both with 512 bytes, signed mode with none.
        EXPECT_EQ(resets, (std::vector<std::pair<uint8_t, uint32_t>>{{1, phase}, {0, phase}}))
            << signedMode;
    }
}

TEST(ViewCidStages, DieBaseGreysWriteFlash) {
    StageView v;
    v.Check(IDC_CHECK_DIE_BASE, true);
    v.OnCheckDieBase();
    EXPECT_FALSE(v.enabled[2028]);
    v.Check(IDC_CHECK_DIE_BASE, false);
    v.OnCheckDieBase();
    EXPECT_TRUE(v.enabled[2028]);
}

}  // namespace

namespace {

TEST_F(ViewCidStagesTest, DumpIspWritesBothStoredCopies) {
    Scan("MPISP");
    // The dump does not make this folder itself; the later part of the test removes it to make the
    // save fail.
    mp::MakeFolders(mp::ProgramPath("\\Log file\\4810"));
    StageView v;
    // The download comes first so that the simulated drive has stored copies to read back.
    v.OnButtonDownloadISP();
    ASSERT_EQ(Texts(), std::vector<std::string>{"Download ISP success"});
    messages_.Clear();
    v.OnButtonDumpISP();
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_NE(Texts()[0].find("ReadISP1.bin"), std::string::npos);
    EXPECT_NE(Texts()[0].find("ReadISP2.bin"), std::string::npos);
    // Each file: the copy's 1024-byte head page, then the stored image from its data offset
    // (2080) on, zero-padded.
    std::vector<uint8_t> data(786432 - 1024, 0);
    // The smaller length keeps the copy inside both buffers. The image must be at least 2080 bytes
    // long, or the unsigned subtraction would wrap.
    std::memcpy(data.data(), images_.isp.data() + 2080,
                std::min(data.size(), images_.isp.size() - 2080));
    std::vector<uint8_t> files[2];
    for (int copy = 0; copy < 2; ++copy) {
        const std::string name = "ReadISP" + std::to_string(copy + 1) + ".bin";
        ASSERT_EQ(
            mp::ReadFileBytes(mp::ProgramPath("\\Log file\\4810\\" + name), &files[copy], 1u << 20),
            mp::ReadResult::kOk)
            << name;
        // Must stop the test on a short file, because std::equal below has no end bound for the
        // file's side.
        ASSERT_EQ(files[copy].size(), 786432u) << name;
        EXPECT_TRUE(std::equal(data.begin(), data.end(), files[copy].begin() + 1024)) << name;
    }
    // Compares the 1024-byte head pages too, which the loop skips.
    EXPECT_TRUE(files[0] == files[1]);

    // A folder the copies cannot be saved in: the dump fails, nothing claims they were saved.
    std::filesystem::remove_all(mp::NativePath(mp::ProgramPath("\\Log file\\4810")));
    messages_.Clear();
    v.OnButtonDumpISP();
    // The first copy's failure ends the dump: there is one message, and none for ISP2.
    EXPECT_EQ(Texts(), std::vector<std::string>{"Read ISP1 fail"});

    // A drive in ROM code holds no readable copy.
    Scan("ROM");
    v.OnButtonDumpISP();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Read ISP1 fail"});
}

TEST(ViewCidIsp, ShaTestShowsTheDigestOfBytes00To1F) {
    // The digest is written out rather than computed with the program's own hash code, so an error
    // in that code cannot hide by appearing on both sides.
    const uint8_t expect[32] = {0x63, 0x0d, 0xcd, 0x29, 0x66, 0xc4, 0x33, 0x66, 0x91, 0x12, 0x54,
                                0x48, 0xbb, 0xb2, 0x5b, 0x4f, 0xf4, 0x12, 0xa4, 0x9c, 0x73, 0x2d,
                                0xb2, 0xc8, 0xab, 0xc1, 0xb8, 0x58, 0x1b, 0xd7, 0x10, 0xdd};
    StageView v;
    v.OnButtonShaTest();
    EXPECT_EQ(v.hex, std::vector<uint8_t>(expect, expect + 32));
    EXPECT_EQ(v.hexFirst, 0);
}

}  // namespace
