// The older engine's copy-compare tests on the simulated drive: what lands on the drive, the
// mismatch modes, failed transfers, pattern files and the progress texts.
#include "legacy/legacy_copy_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/plc_link.h"
#include "device/run_globals.h"
#include "legacy/legacy_device_test.h"
#include "platform/ui_bridge.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A port list that lets a test act at a given progress text (the next command the test sends
// after it is the transfer the text announces, or the one after the transfer it reports).
class HookedList : public mp::RecordingPortListSink {
public:
    // Records the text first, then tests whether it begins with `at`. The hook is moved out and
    // cleared before it runs, so it fires once, and a text set from inside it cannot start it
    // again.
    int SetCellText(int row, int column, const std::string& text) override {
        const int r = RecordingPortListSink::SetCellText(row, column, text);
        if (hook && text.rfind(at, 0) == 0) {
            auto h = std::move(hook);
            hook = nullptr;
            h();
        }
        return r;
    }
    // Prefix of the text to wait for. An empty prefix would match the first text of all.
    std::string at;
    std::function<void()> hook;
};

// Runs CopyCompare() and CleanCopyCompare() on a small simulated drive and judges them by the
// sectors left there, the recorded transfers, the sub error code and the texts. Start() loads the
// drive and fills the job; a test may then change job fields, add faults at once or leave them to
// list_'s hook, which strikes in the middle of a run. The tests share the column mapping, the path
// of the ini file and the random seed, which SetUp and TearDown set and put back.
class LegacyCopyCompareTest : public legacytest::LegacyDeviceTest {
protected:
    void SetUp() override {
        LegacyDeviceTest::SetUp();
        savedStatus_ = g_ListColumnIndex[COL_STATUS];
        // Progress texts are recorded with their column number; column 2 makes them begin with
        // "text 0 2 ".
        g_ListColumnIndex[COL_STATUS] = 2;
        g_IniPathBuf[0] = 0;
        // A fixed seed makes the random chunk order the same on each run.
        SetLegacyCopyCompareSeed(12345);
    }
    void TearDown() override {
        g_ListColumnIndex[COL_STATUS] = savedStatus_;
        g_IniPathBuf[0] = 0;
        SetLegacyCopyCompareSeed(0);
        LegacyDeviceTest::TearDown();
    }
    // Half of a drive of 2000 sectors (1000 sectors), chunks of 64 sectors (the last one 40).
    void Start(const std::string& order, int mode = 0, bool random = false,
               const std::string& keys = "") {
        // The drive is loaded before the job is filled, and the job fields below are set on what
        // Load() leaves.
        Load(keys + "CAPACITY=2000\n");
        TY6395Job& j = Job();
        j.CopyComparePatternOrder = order;
        // Each character of the pattern order picks a fill entry. 256 is no byte value and selects
        // the counting pattern 0, 1, 2 and so on.
        j.CopyCompareFill[0] = 256;
        j.CopyCompareFill[1] = 0xA5;
        j.CopyCompareFill[2] = 0x3C;
        j.CopyCompareFill[3] = 0x77;
        // Entry 12 belongs to character C. Only the low byte of 1C5h is written, C5h.
        j.CopyCompareFill[12] = 0x1C5;
        j.CopyCompareChunkSectors = 64;
        j.CopyComparePercent = 50;
        j.CopyCompareRandomOrder = random;
        j.CopyCompareMismatchMode = mode;
        j.PortList = &list_;
    }
    Bytes Sector(uint64_t lba) {
        Bytes s(512);
        Drive(1)->ReadSector(lba, s.data());
        return s;
    }
    struct Transfer {
        uint8_t opcode;
        uint32_t lba, sectors;
        Bytes data;
    };
    std::vector<Transfer> Transfers() {
        std::vector<Transfer> out;
        // Keeps READ(10) and WRITE(10) alone. The address is big-endian in bytes 2 to 5, and the
        // sector count comes from the data length and not from the CDB.
        for (const auto& c : Drive(1)->Commands())
            if (c.cdb.size() == 10 && (c.cdb[0] == 0x28 || c.cdb[0] == 0x2A))
                out.push_back({c.cdb[0],
                               uint32_t(c.cdb[2]) << 24 | c.cdb[3] << 16 | c.cdb[4] << 8 | c.cdb[5],
                               c.length / 512, c.data});
        return out;
    }
    void AddFault(sim::Fault::Kind kind, uint8_t opcode, int count, uint64_t lba = 0) {
        sim::Fault f;
        f.kind = kind;
        f.opcode = opcode;
        f.count = count;
        f.lba = lba;
        // Sense key 3 with code 11h is a medium error, unrecovered read.
        f.senseKey = 0x03;
        f.asc = 0x11;
        Drive(1)->AddFault(f);
    }
    bool Debug(const std::string& line) {
        // Compares whole lines, so a text that is only part of a longer debug line does not count.
        const auto lines = debug_.Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    HookedList list_;
    int savedStatus_ = 0;
};

TEST_F(LegacyCopyCompareTest, ScheduleWritesEachPatternInBothOrders) {
    for (bool random : {false, true}) {
        SCOPED_TRACE(random ? "random order" : "in order");
        Start("01", 0, random);
        ASSERT_EQ(1, engine_->CopyCompare(0));
        EXPECT_EQ(0x80, Job().ErrorCode);
        EXPECT_EQ(0, Job().SubErrorCode);
        const auto t = Transfers();
        // Two passes of 16 chunk writes and 16 chunk reads, each chunk one command.
        ASSERT_EQ(64u, t.size());
        std::vector<uint32_t> firstWrites, firstReads;
        for (size_t i = 0; i < 16; ++i) firstWrites.push_back(t[i].lba);
        for (size_t i = 16; i < 32; ++i) firstReads.push_back(t[i].lba);
        EXPECT_EQ(firstWrites, firstReads);  // read back in the order written
        std::vector<uint32_t> sorted = firstWrites;
        std::sort(sorted.begin(), sorted.end());
        // After sorting, the starts are 0, 64, 128 up to 960: each chunk was written exactly once.
        for (uint32_t c = 0; c < 16; ++c) EXPECT_EQ(c * 64, sorted[c]);
        // In random order the writes must not come out sorted, which holds for the fixed seed.
        EXPECT_EQ(random, sorted != firstWrites);
        for (const auto& x : t) {
            // The chunk at 960 has only 40 sectors left before the end at 1000.
            EXPECT_EQ(x.lba == 960 ? 40u : 64u, x.sectors) << x.lba;
            EXPECT_EQ(x.opcode,
                      &x - &t[0] < 16 || (&x - &t[0] >= 32 && &x - &t[0] < 48) ? 0x2A : 0x28);
        }
        // Nothing past the span, and the counting pattern went out first (each sector's stamp in
        // random order).
        const Bytes& w = t[0].data;
        // Only 508 bytes are compared because the last 4 of a sector hold its stamp in random
        // order.
        for (int i = 0; i < 508; ++i) ASSERT_EQ(static_cast<uint8_t>(i), w[i]) << i;
        // Both sides of a chunk border, a sector inside, and the first and last of the short
        // chunk. The second pass wrote A5h over the counting pattern.
        for (uint64_t lba : {0ull, 63ull, 64ull, 517ull, 960ull, 999ull}) {
            const Bytes s = Sector(lba);
            for (int i = 0; i < 508; ++i) ASSERT_EQ(0xA5, s[i]) << lba;
            // The stamp is the sector number, big-endian: sector 517 is 0205h and ends in 00 00 02
            // 05. In order, the pattern fills these 4 bytes too.
            const Bytes stamp =
                random ? Bytes{0, 0, uint8_t(lba >> 8), uint8_t(lba)} : Bytes(4, 0xA5);
            EXPECT_EQ(stamp, Bytes(s.begin() + 508, s.end())) << lba;
        }
        // The simulated drive has no data for sector 1000, so the test did not write beyond its
        // half.
        EXPECT_FALSE(Drive(1)->ReadSector(1000, Bytes(512).data()));
    }
}

TEST_F(LegacyCopyCompareTest, SpanByTenMegabytesAndByPercent) {
    // One unit of 10 MB is 10 * 1048576 / 512 = 20480 sectors; 33 percent of 2000 is 660. In the
    // last row the MB switch is on with a size of 0, so the 100 percent is ignored, nothing is
    // written and the test still passes.
    const struct {
        int inMB, tenMB, percent;
        uint64_t capacity, sectors;
    } cases[] = {{1, 1, 0, 1048576, 20480},
                 {0, 0, 50, 2000, 1000},
                 {0, 0, 33, 2000, 660},
                 {1, 0, 100, 2000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sectors);
        Start("1");
        // Loads again for the wanted capacity; the job fields the test depends on are therefore
        // set again below.
        Load("CAPACITY=" + std::to_string(c.capacity) + "\n");
        Job().CopyComparePatternOrder = "1";
        Job().CopyCompareFill[1] = 0x11;
        Job().CopyCompareChunkSectors = 128;
        Job().CopyCompareSpanInMB = c.inMB;
        Job().CopyCompareSpan10MB = c.tenMB;
        Job().CopyComparePercent = c.percent;
        ASSERT_EQ(1, engine_->CopyCompare(0));
        uint64_t written = 0, end = 0;
        for (const auto& t : Transfers())
            if (t.opcode == 0x2A) {
                written += t.sectors;
                end = std::max<uint64_t>(end, t.lba + t.sectors);
            }
        // The sum and the highest end must both equal the span. A gap would make the sum smaller
        // and an overlap would make it larger.
        EXPECT_EQ(c.sectors, written);
        EXPECT_EQ(c.sectors, end);
    }
}

TEST_F(LegacyCopyCompareTest, MismatchModes) {
    // A changed byte in sector 10 on every read; or 512 changed bytes in the first pass only.
    enum Fault { kEveryPass, kFirstPass };
    // Mode 0 ends at the first mismatch with count 1. Mode 1 runs both passes and adds up, one
    // byte in each giving 2, then fails. Mode 2 fails when both passes mismatch but passes when
    // only the first one does, and leaves the count at 0.
    const struct {
        int mode;
        Fault fault;
        int result, sub, count;
        bool debug;  // "CopyCompare Compare Fail!" on the debug output
    } cases[] = {
        {0, kEveryPass, 0, 4, 1, true},
        {1, kEveryPass, 0, 5, 2, true},
        {2, kEveryPass, 0, 5, 0, false},
        {2, kFirstPass, 1, 0, 0, true},
        {1, kFirstPass, 0, 5, 512, true},
        // A mode without a meaning is refused before anything is written, like a chunk of 0.
        {3, kEveryPass, 0, 12, 0, false},
        {-1, kEveryPass, 0, 12, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode * 10 + c.fault);
        Start("12", c.mode);
        if (c.fault == kEveryPass) {
            sim::Fault f;
            f.kind = sim::Fault::kCorruptSectors;
            f.lba = 10;
            Drive(1)->AddFault(f);
        } else {
            list_.at = "CopyCompare [ Read(";
            // Armed when the first read is announced and good for one command, so it spoils a read
            // of the first pass and leaves the second pass alone.
            list_.hook = [this] { AddFault(sim::Fault::kBadData, 0x28, 1); };
        }
        debug_.Clear();
        EXPECT_EQ(c.result, engine_->CopyCompare(0));
        EXPECT_EQ(c.sub, Job().SubErrorCode);
        EXPECT_EQ(c.count, Job().CopyCompareMismatchCount);
        EXPECT_EQ(c.debug, Debug("CopyCompare Compare Fail!"));
    }
}

TEST_F(LegacyCopyCompareTest, TransfersAreTriedSixTimes) {
    // Five failures are survived by the sixth try; six use up all tries and end the test. The sub
    // codes tell write from read, 2 and 3, and for the clean test 7 and 8.
    const struct {
        const char* at;
        uint8_t opcode;
        int failures, result, sub;
        bool clean;
        const char* debug;
    } cases[] = {
        {"CopyCompare [ Write ( ", 0x2A, 5, 1, 0, false, ""},
        {"CopyCompare [ Write ( ", 0x2A, 6, 0, 2, false, "CopyCompare Write Fail!"},
        {"CopyCompare [ Read( ", 0x28, 5, 1, 0, false, ""},
        {"CopyCompare [ Read( ", 0x28, 6, 0, 3, false, "CopyCompare Read Fail!"},
        {"Clean CopyCompare [ Write ( ", 0x2A, 6, 0, 7, true, "Clean CopyCompare Write Fail!"},
        {"Clean CopyCompare [ Read( ", 0x28, 6, 0, 8, true, "Clean CopyCompare Read Fail!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.at) + std::to_string(c.failures));
        Start("1");
        list_.at = c.at;
        // The fault is added only once the matching text appears, so commands sent before the
        // transfers do not use up its count.
        list_.hook = [this, &c] {
            sim::Fault f;
            f.kind = sim::Fault::kCheckCondition;
            f.opcode = c.opcode;
            f.count = c.failures;
            f.senseKey = 0x03;
            f.asc = 0x11;
            Drive(1)->AddFault(f);
        };
        debug_.Clear();
        EXPECT_EQ(c.result, c.clean ? engine_->CleanCopyCompare(0) : engine_->CopyCompare(0));
        EXPECT_EQ(c.sub, Job().SubErrorCode);
        // An empty text in the table means that no debug line is expected; Debug("") is then false
        // because no empty line was put out.
        EXPECT_EQ(*c.debug != 0, Debug(c.debug));
    }
    // A span past the drive's end: every write of the last chunk is refused.
    Start("1");
    // The chunk at 1984 is the first to cross the drive's end: it would reach 2048 with only 2000
    // sectors there.
    Job().CopyComparePercent = 110;  // 2200 sectors
    EXPECT_EQ(0, engine_->CopyCompare(0));
    EXPECT_EQ(2, Job().SubErrorCode);
}

TEST_F(LegacyCopyCompareTest, CleanTestLeavesTheSpanZeroFilled) {
    Start("1");
    // Leaves A5h on the span first, so that the zeros found below must come from the clean test.
    ASSERT_EQ(1, engine_->CopyCompare(0));
    ASSERT_EQ(0xA5, Sector(500)[0]);
    // Entry 3 is 77h, yet zeros are expected: the clean test does not write the chosen fill.
    Job().CopyComparePatternOrder = "3";
    ASSERT_EQ(1, engine_->CleanCopyCompare(0));
    EXPECT_EQ(0x80, Job().ErrorCode);  // both report through the copy-compare code
    for (uint64_t lba = 0; lba < 1000; ++lba) ASSERT_EQ(Bytes(512, 0), Sector(lba)) << lba;
    // Random order: zeros with each sector's own number.
    Job().CopyCompareRandomOrder = 1;
    ASSERT_EQ(1, engine_->CleanCopyCompare(0));
    const Bytes s = Sector(300);
    EXPECT_EQ(Bytes(508, 0), Bytes(s.begin(), s.begin() + 508));
    // 300 is 012Ch, hence the last bytes 1 and 44.
    EXPECT_EQ((Bytes{0, 0, 1, 44}), Bytes(s.begin() + 508, s.end()));
}

TEST_F(LegacyCopyCompareTest, PatternFilesAndOtherCharacters) {
    Put("Patterns/short.bin", "xyz");
    Put("Patterns/empty.bin", "");
    // 40000 bytes are more than a chunk of 64 * 512 = 32768 holds, so the file is longer than the
    // buffer it fills.
    Put("Patterns/long.bin", std::string(40000, 'L') + "tail");
    const std::string config =
        Put("Config/PLC.ini",
            "[CopyCmpPattern]\nCustomize1=Patterns\\short.bin\nCustomize2=Patterns\\empty.bin\n"
            "Customize3=Patterns\\long.bin\n");
    // Characters 9, A and B take Customize1 to 3. An empty file gives sub code 13, or 17 in the
    // clean test; no configured path gives 1 or 6. A character without a pattern is no error:
    // alone it writes zeros, and after 2 it leaves that pattern's 3Ch in place.
    const struct {
        const char* order;
        bool configured, clean;
        int result, sub;
        uint8_t first, at3, at600;  // sector 0 bytes 0 and 3, sector 1 byte 88 (byte 600)
    } cases[] = {
        {"9", true, false, 1, 0, 'x', 'x', 'x'},    {"B", true, false, 1, 0, 'L', 'L', 'L'},
        {"A", true, false, 0, 13, 0, 0, 0},         {"A", true, true, 0, 17, 0, 0, 0},
        {"9", false, false, 0, 1, 0, 0, 0},         {"9", false, true, 0, 6, 0, 0, 0},
        {"9", true, true, 1, 0, 0, 0, 0},  // the file is read, zeros are written
        {"Z", true, false, 1, 0, 0, 0, 0},          {"2Z", true, false, 1, 0, 0x3C, 0x3C, 0x3C},
        {"C", true, false, 1, 0, 0xC5, 0xC5, 0xC5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.order) + (c.configured ? " configured" : "") +
                     (c.clean ? " clean" : ""));
        Start(c.order);
        snprintf(g_IniPathBuf, sizeof g_IniPathBuf, "%s", c.configured ? config.c_str() : "");
        // Puts EEh in sector 0 so that an expected zero there proves a write. This goes straight
        // to the simulated drive and is not among the recorded transfers.
        Drive(1)->WriteSector(0, Bytes(512, 0xEE).data());
        EXPECT_EQ(c.result, c.clean ? engine_->CleanCopyCompare(0) : engine_->CopyCompare(0));
        EXPECT_EQ(c.sub, Job().SubErrorCode);
        if (c.result) {
            EXPECT_EQ(c.first, Sector(0)[0]);
            EXPECT_EQ(c.at3, Sector(0)[3]);
            // 600 is a multiple of 3, so byte 600 is 'x'. If the text began anew in each sector,
            // byte 88 would be 'y'.
            EXPECT_EQ(c.at600, Sector(1)[88]);  // "xyz" repeated from the buffer's start
        } else {
            EXPECT_EQ(0u, Transfers().size());  // nothing was written
        }
    }
}

TEST_F(LegacyCopyCompareTest, RefusedSetUpsAndStop) {
    Start("1");
    Job().CopyCompareChunkSectors = 0;
    // A chunk of 0 sectors could not advance through the span; both tests refuse it before any
    // transfer.
    EXPECT_EQ(0, engine_->CopyCompare(0));
    EXPECT_EQ(12, Job().SubErrorCode);
    EXPECT_EQ(0, engine_->CleanCopyCompare(0));
    EXPECT_EQ(16, Job().SubErrorCode);
    EXPECT_EQ(0u, Transfers().size());

    Start("1", 0, false, "LEGACYFAILSUB=20 1 200\n");
    EXPECT_EQ(0, engine_->CopyCompare(0));
    EXPECT_EQ(11, Job().SubErrorCode);
    EXPECT_EQ(0, engine_->CleanCopyCompare(0));
    EXPECT_EQ(15, Job().SubErrorCode);

    Start("11");
    list_.at = "CopyCompare [ Read(";
    // The stop is asked for when the first read is announced, after the 16 writes of the first
    // pass. The engine must see it before that read goes out and report 90h.
    list_.hook = [this] { Job().StopRequest = 1; };
    EXPECT_EQ(0, engine_->CopyCompare(0));
    EXPECT_EQ(0x90, Job().ErrorCode);
    EXPECT_EQ(16u, Transfers().size());  // the first pass's writes, no read
}

TEST_F(LegacyCopyCompareTest, ProgressTextsOnlyWhenTheyChange) {
    for (bool random : {false, true}) {
        Start("1", 0, random);
        list_.ClearCalls();
        ASSERT_EQ(1, engine_->CopyCompare(0));
        std::vector<std::string> texts;
        // The prefix for row 0, column 2 is 9 characters long, so substr(9) leaves the bare text.
        for (const auto& call : list_.Calls())
            if (call.rfind("text 0 2 ", 0) == 0) texts.push_back(call.substr(9));
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ("CopyCompare", texts[0]);
        // Only neighbours are compared: chunks that round to the same percentage must not set the
        // same text twice in a row.
        for (size_t i = 1; i < texts.size(); ++i) EXPECT_NE(texts[i - 1], texts[i]);
        // The two orders space the write text differently before the bracket, and the tests that
        // wait for a text depend on this spelling.
        const std::string write =
            random ? "CopyCompare [ Write(   0 % )]" : "CopyCompare [ Write (   0 % )]";
        // The last chunk: 15 of 16 in random order, offset 960 of 1000 in order.
        const std::string lastRead =
            random ? "CopyCompare [ Read(  93 % )]" : "CopyCompare [ Read(  96 % )]";
        EXPECT_EQ(write, texts[1]);
        EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), lastRead));
    }
    Start("1");
    list_.ClearCalls();
    ASSERT_EQ(1, engine_->CleanCopyCompare(0));
    const auto calls = list_.Calls();
    // The chunk at offset 384 of 1000 gives 38.4, cut to 38.
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(),
                                     "text 0 2 Clean CopyCompare [ Write (  38 % )]"));
    EXPECT_NE(calls.end(),
              std::find(calls.begin(), calls.end(), "text 0 2 Clean CopyCompare [ Read(  38 % )]"));
}

}  // namespace
