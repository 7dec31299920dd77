// The copy-compare steps on a simulated drive, over the three transport types.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/run_settings.h"
#include "app/start_checks.h"
#include "config/config_file.h"
#include "device/drive_handle.h"
#include "device/run_globals.h"
#include "device/storage_backend.h"
#include "engine/engine_steps.h"
#include "engine/result_codes.h"
#include "platform/ui_bridge.h"
#include "support/bench_fixture.h"
#include "support/engine_harness.h"

namespace {

// One sector command as it reached the drive, whatever the transport.
struct Xfer {
    bool write;
    uint64_t lba;
    uint32_t sectors;
    bool operator==(const Xfer& o) const {
        return write == o.write && lba == o.lba && sectors == o.sectors;
    }
};

bool DecodeSectorCommand(const sim::CommandRecord& r, Xfer* x) {
    const auto& c = r.cdb;
    auto be = [&](int at, int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | c[at + i];
        return v;
    };
    uint8_t ata = 0;
    if (r.ata) {
        ata = c[6];
        x->sectors = c[1];
        x->lba = c[2] | c[3] << 8 | c[4] << 16 | (c[5] & 0x0F) << 24;
    } else if (c[0] == 0x28 || c[0] == 0x2A) {
        *x = {c[0] == 0x2A, be(2, 4), static_cast<uint32_t>(be(7, 2))};
        return true;
    } else if (c[0] == 0xA1) {
        ata = c[9];
        x->sectors = c[4];
        x->lba = c[5] | c[6] << 8 | c[7] << 16 | (c[8] & 0x0F) << 24;
    } else {
        return false;
    }
    x->write = ata == 0xCA;
    return ata == 0xCA || ata == 0xC8;
}

class CopyCompareTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        for (int i = 0; i < 10; ++i) g_ListColumnIndex[i] = i;
    }
    void TearDown() override {
        if (drive_ != kInvalidDriveHandle) CloseDriveHandle(drive_);
        BenchTest::TearDown();
    }

    // Drive 1 with extra bench lines; the engine tests a span of 1 % of its capacity (which is
    // chosen so that the percentage truncates to the span asked for) with pattern "1" (A5h), 8
    // sectors per transfer, sequentially, failing at the first byte.
    void UseDrive(const std::string& extra = "", uint64_t span = 1000,
                  uint8_t transport = TRANSPORT_SCSI) {
        // Every drive starts blank: no state of an earlier bench carries over.
        InstallBench(nullptr);
        bench_.reset();
        std::filesystem::remove_all(Home() + "/bench/bench.ini.state");
        LoadBench("[DRIVE1]\r\nSTAGE=ISP\r\nCAPACITY=" + std::to_string(span * 100 + 99) + "\r\n" +
                  extra);
        drive_ = OpenDriveById(1);
        ASSERT_NE(drive_, kInvalidDriveHandle);
        engine_ = std::make_unique<TYXTest>();
        PortTestSetting s;
        s.drive = drive_;
        s.ccPercent = 1;
        s.ccSectorsPerTransfer = 8;
        s.ccSchedule = "1";
        s.ccPatternTable[0] = kPatternAllBytes;
        s.ccPatternTable[1] = 0xA5;
        s.ccPatternTable[2] = 0x3C;
        s.ccPatternTable[12] = 0x0F;
        engine_->SetTestSetting(s, 1);
        engine_->transportType = transport;
        engine_->portList = &list_;
        engine_->configPath = Put("Config/CC.ini", "[CopyCmpPattern]\r\n");
    }
    PortTestSetting& Set() { return engine_->setting; }

    // Arms a command fault for the first command after the step's flash-information read, so
    // that it hits the test's own transfers on any transport.
    void FaultAfterFlashInfo(sim::Fault::Kind kind, int count) {
        uint8_t reply[1024];
        int errorClass = 0;
        const uint64_t before = Drive(1)->CommandCount();
        ASSERT_EQ(1, ReadFlashInfoReply(engine_.get(), reply, &errorClass));
        const uint64_t now = Drive(1)->CommandCount();
        sim::Fault f;
        f.kind = kind;
        f.count = count;
        f.atCommand = now + (now - before) + 1;
        Drive(1)->AddFault(f);
        Drive(1)->ClearCommands();
    }

    // Runs steps one after the other on a new thread, as the engine thread does (its own
    // random sequence starts at 1); stops at the first failure. The result of the last one run.
    int Run(std::vector<int (*)(TYXTest*)> steps = {CopyCompare}) {
        int result = 0;
        std::thread t([&] {
            for (auto step : steps)
                if (!(result = step(engine_.get()))) break;
        });
        t.join();
        return result;
    }

    std::vector<Xfer> Transfers(uint64_t span) {
        std::vector<Xfer> out;
        for (const auto& r : Drive(1)->Commands()) {
            Xfer x;
            // The flash-information read's own sector traffic moves 1 or 2 sectors above LBA
            // 160; the test's transfers stay below or move more.
            if (DecodeSectorCommand(r, &x) && x.lba + x.sectors <= span &&
                !(x.lba >= 160 && x.sectors <= 2))
                out.push_back(x);
        }
        return out;
    }
    std::vector<uint8_t> Sector(uint64_t lba) {
        std::vector<uint8_t> s(512);
        Drive(1)->ReadSector(lba, s.data());
        return s;
    }
    std::vector<std::string> StatusTexts() {
        std::vector<std::string> out;
        for (const auto& c : list_.Calls())
            if (c.rfind("text 0 2 ", 0) == 0) out.push_back(c.substr(9));
        return out;
    }

    DriveHandle drive_ = kInvalidDriveHandle;
    std::unique_ptr<TYXTest> engine_;
    mp::RecordingPortListSink list_;
};

TEST_F(CopyCompareTest, GoodDrivePassesBothStepsOverEveryTransport) {
    for (uint8_t transport : {TRANSPORT_SCSI, TRANSPORT_SAT, TRANSPORT_ATA}) {
        SCOPED_TRACE(static_cast<int>(transport));
        UseDrive("", 1003, transport);
        Set().ccSchedule = "12";
        Drive(1)->ClearCommands();
        ASSERT_EQ(1, Run({CopyCompare}));
        EXPECT_EQ(std::vector<uint8_t>(512, 0x3C), Sector(1002));  // the last pass's pattern
        // Each pass writes the span from LBA 0, then reads it; the last transfer is shorter.
        const auto xfers = Transfers(1003);
        ASSERT_EQ(4u * 126, xfers.size());
        EXPECT_EQ((Xfer{true, 0, 8}), xfers[0]);
        EXPECT_EQ((Xfer{true, 1000, 3}), xfers[125]);
        EXPECT_EQ((Xfer{false, 0, 8}), xfers[126]);
        EXPECT_EQ((Xfer{false, 1000, 3}), xfers[251]);

        ASSERT_EQ(1, Run({CleanCopyCompare}));
        EXPECT_EQ(std::vector<uint8_t>(512, 0), Sector(0));
        EXPECT_EQ(std::vector<uint8_t>(512, 0), Sector(1002));
        EXPECT_EQ(0, engine_->subCode);
        CloseDriveHandle(drive_);
        drive_ = kInvalidDriveHandle;
    }
}

TEST_F(CopyCompareTest, RandomOrderDrawsChunksFromTheThreadsSequenceAndStampsTheirLbas) {
    // Span 10, 4 sectors a chunk: n = 3 chunks, the last one 2 sectors long. The run-time
    // sequence from 1 (41, 18467, 6334, 26500, 19169, 15724) draws chunks 2, 2, 1 for the
    // copy-compare pass and 1, 2, 1 for the clean pass, which continues the sequence.
    UseDrive("", 10);
    Set().ccRandom = 1;
    Set().ccSectorsPerTransfer = 4;
    Drive(1)->ClearCommands();
    ASSERT_EQ(1, Run({CopyCompare}));
    const std::vector<Xfer> copyPass = {{true, 8, 2},  {true, 8, 2},  {true, 4, 4},
                                        {false, 8, 2}, {false, 8, 2}, {false, 4, 4}};
    EXPECT_EQ(copyPass, Transfers(10));
    std::vector<uint8_t> want(512, 0xA5);
    want[511] = 9;  // bytes 508..511: the sector's LBA, big-endian
    want[508] = want[509] = want[510] = 0;
    EXPECT_EQ(want, Sector(9));
    EXPECT_EQ(std::vector<uint8_t>(512, 0), Sector(0));  // chunk 0 was never drawn
    EXPECT_EQ(StatusTexts().back(), "CopyCompare [ Read(  66 % )]");

    // A fresh engine thread starts the sequence again; the clean pass continues it.
    Drive(1)->ClearCommands();
    ASSERT_EQ(1, Run({CopyCompare, CleanCopyCompare}));
    auto xfers = Transfers(10);
    ASSERT_EQ(12u, xfers.size());
    xfers.erase(xfers.begin(), xfers.begin() + 6);
    EXPECT_EQ(
        (std::vector<Xfer>{
            {true, 4, 4}, {true, 8, 2}, {true, 4, 4}, {false, 4, 4}, {false, 8, 2}, {false, 4, 4}}),
        xfers);
    want.assign(512, 0);
    want[511] = 5;
    EXPECT_EQ(want, Sector(5));
}

TEST_F(CopyCompareTest, RandomOrderReachesNoChunkAbove32767) {
    UseDrive("", 40000);
    Set().ccRandom = 1;
    Set().ccSectorsPerTransfer = 1;
    Set().ccSchedule = "C";
    ASSERT_EQ(1, Run());
    uint64_t highest = 0;
    for (uint64_t lba = 0; lba < 40000; ++lba)
        if (Sector(lba)[0] == 0x0F) highest = lba;
    EXPECT_EQ(32767u, highest);
}

TEST_F(CopyCompareTest, InjectedFaultsFailWithTheirCodes) {
    constexpr int kNone = -1;
    const struct {
        const char* benchFault;
        int commandFault;  // a sim::Fault::Kind on the first transfer, or kNone
        int failMode;
        const char* schedule;
        uint8_t transport;
        int subCode, errorClass;
        unsigned mismatches;
        const char* debug;
    } cases[] = {
        // A corrupted sector: the first differing byte fails mode 0 ...
        {"corrupt lba=500 sectors=1", kNone, 0, "12", TRANSPORT_SCSI, SUB_COMPARE, 0, 0,
         "CopyCompare Compare Fail!"},
        {"corrupt lba=500 sectors=1", kNone, 0, "1", TRANSPORT_ATA, SUB_COMPARE, 0, 0,
         "CopyCompare Compare Fail!"},
        // ... also on the last and the first sector of an 8-sector transfer (496..503, 504..)
        // and on the span's very first and last sectors.
        {"corrupt lba=503 sectors=1", kNone, 0, "12", TRANSPORT_SCSI, SUB_COMPARE, 0, 0,
         "CopyCompare Compare Fail!"},
        {"corrupt lba=504 sectors=1", kNone, 0, "12", TRANSPORT_SAT, SUB_COMPARE, 0, 0,
         "CopyCompare Compare Fail!"},
        {"corrupt lba=0 sectors=1", kNone, 0, "1", TRANSPORT_SCSI, SUB_COMPARE, 0, 0,
         "CopyCompare Compare Fail!"},
        {"corrupt lba=999 sectors=1", kNone, 0, "1", TRANSPORT_ATA, SUB_COMPARE, 0, 0,
         "CopyCompare Compare Fail!"},
        // ... mode 1 counts one byte a pass over both passes ...
        {"corrupt lba=500 sectors=1", kNone, 1, "12", TRANSPORT_SAT, SUB_COMPARE_N_BYTES, 0, 2, ""},
        // ... and mode 2 fails when no pass came through clean.
        {"corrupt lba=500 sectors=1", kNone, 2, "12", TRANSPORT_SCSI, SUB_COMPARE_N_BYTES, 0, 0,
         ""},
        // A drive that keeps only the first 600 sectors it claims.
        {"dropwrites lba=600", kNone, 0, "1", TRANSPORT_SAT, SUB_COMPARE, 0, 0,
         "CopyCompare Compare Fail!"},
        // Unreadable sectors, on every transport, each with the class of its kind.
        {"readerror lba=7 sectors=1", kNone, 0, "1", TRANSPORT_SCSI, SUB_READ, ERRCLASS_OTHER, 0,
         "CopyCompare Read Fail!"},
        {"readerror lba=7 sectors=1", kNone, 0, "1", TRANSPORT_SAT, SUB_READ, ERRCLASS_OTHER, 0,
         "CopyCompare Read Fail!"},
        {"readerror lba=7 sectors=1", kNone, 0, "1", TRANSPORT_ATA, SUB_READ, ERRCLASS_OTHER, 0,
         "CopyCompare Read Fail!"},
        // Writes that time out or lose the drive.
        {"", sim::Fault::kTimeout, 0, "1", TRANSPORT_SAT, SUB_WRITE, ERRCLASS_TIMEOUT, 0,
         "CopyCompare Write Fail!"},
        {"", sim::Fault::kGone, 0, "1", TRANSPORT_SCSI, SUB_WRITE, ERRCLASS_NO_DEVICE, 0,
         "CopyCompare Write Fail!"},
        {"", sim::Fault::kGone, 0, "1", TRANSPORT_ATA, SUB_WRITE, ERRCLASS_NO_DEVICE, 0,
         "CopyCompare Write Fail!"},
        {"", sim::Fault::kTimeout, 0, "1", TRANSPORT_ATA, SUB_WRITE, ERRCLASS_TIMEOUT, 0,
         "CopyCompare Write Fail!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.benchFault + std::string(" mode ") + std::to_string(c.failMode) + " type " +
                     std::to_string(c.transport));
        UseDrive(std::string("FAULT1=") + c.benchFault + "\r\n", 1000, c.transport);
        if (c.commandFault != kNone)
            FaultAfterFlashInfo(static_cast<sim::Fault::Kind>(c.commandFault), 100);
        Set().ccFailMode = c.failMode;
        Set().ccSchedule = c.schedule;
        debug_.Clear();
        EXPECT_EQ(0, Run());
        EXPECT_EQ(c.subCode, engine_->subCode);
        EXPECT_EQ(c.errorClass, engine_->errorClass);
        EXPECT_EQ(c.mismatches, static_cast<unsigned>(Set().ccMismatchCount));
        EXPECT_EQ(c.debug[0] ? std::vector<std::string>{c.debug} : std::vector<std::string>{},
                  debug_.Lines());
        CloseDriveHandle(drive_);
        drive_ = kInvalidDriveHandle;
    }
}

TEST_F(CopyCompareTest, TransfersAreTriedSixTimesButTheFinalErrorsEndCopyCompareAtOnce) {
    // A write that fails three times is retried and the step passes.
    UseDrive("", 16);
    FaultAfterFlashInfo(sim::Fault::kCheckCondition, 3);
    ASSERT_EQ(1, Run());
    EXPECT_EQ(4u + 3, Transfers(16).size());
    CloseDriveHandle(drive_);

    // A read that keeps failing: six attempts.
    UseDrive("FAULT1=readerror lba=0 sectors=1\r\n", 16);
    ASSERT_EQ(0, Run());
    EXPECT_EQ(2u + 6, Transfers(16).size());
    CloseDriveHandle(drive_);

    // A time-out ends CopyCompare's attempts at once, but the clean-up pass tries six times.
    UseDrive("", 16);
    FaultAfterFlashInfo(sim::Fault::kTimeout, 1);
    ASSERT_EQ(0, Run());
    EXPECT_EQ(1u, Transfers(16).size());
    FaultAfterFlashInfo(sim::Fault::kTimeout, 100);
    debug_.Clear();
    ASSERT_EQ(0, Run({CleanCopyCompare}));
    EXPECT_EQ(SUB_WRITE, engine_->subCode);
    EXPECT_EQ(ERRCLASS_TIMEOUT, engine_->errorClass);
    EXPECT_EQ(6u, Transfers(16).size());
    EXPECT_EQ((std::vector<std::string>{"Clean CopyCompare Write Fail!"}), debug_.Lines());
}

// A backend that cannot tell how many bytes a read moved: every reply looks whole.
class ResidualBlindDevice : public mp::StorageDevice {
public:
    explicit ResidualBlindDevice(mp::StorageDevice* inner) : inner_(inner) {}
    void Scsi(const mp::ScsiRequest& request, mp::ScsiResult* result) override {
        inner_->Scsi(request, result);
        result->residual = 0;
    }
    void Ata(const mp::AtaRequest& request, mp::AtaResult* result) override {
        inner_->Ata(request, result);
    }
    bool Lock() override { return inner_->Lock(); }
    bool Unlock() override { return inner_->Unlock(); }
    bool Dismount() override { return inner_->Dismount(); }
    bool IsMounted() override { return inner_->IsMounted(); }
    bool QueryDescriptor(mp::StorageDescriptor* out) override {
        return inner_->QueryDescriptor(out);
    }
    int DeviceNumber() override { return inner_->DeviceNumber(); }

private:
    mp::StorageDevice* inner_;
};

TEST_F(CopyCompareTest, BytesThatNeverArrivedNeverCompareEqual) {
    // The clean pass expects zeros; every read back loses its last sector. A backend that
    // reports the residual fails the read after its six attempts; one that cannot still finds
    // the missing bytes unlike the pattern.
    for (const bool blind : {false, true}) {
        SCOPED_TRACE(blind);
        UseDrive("", 16);
        ResidualBlindDevice blindDrive(drive_);
        if (blind) Set().drive = &blindDrive;
        FaultAfterFlashInfo(sim::Fault::kShortTransfer, 100);
        EXPECT_EQ(0, Run({CleanCopyCompare}));
        EXPECT_EQ(blind ? SUB_COMPARE : SUB_READ, engine_->subCode);
        EXPECT_EQ(blind ? ERRCLASS_NONE : ERRCLASS_OTHER, engine_->errorClass);
        CloseDriveHandle(drive_);
        drive_ = kInvalidDriveHandle;
    }
    // One short read among the transfers is retried, and the drive passes.
    UseDrive("", 16);
    FaultAfterFlashInfo(sim::Fault::kShortTransfer, 3);
    EXPECT_EQ(1, Run({CleanCopyCompare}));
}

TEST_F(CopyCompareTest, UnreadableFlashInformationFailsBeforeAnyTransfer) {
    UseDrive("FAULT1=gone count=1000\r\n");
    EXPECT_EQ(0, Run());
    EXPECT_EQ(SUB_READ_FLASH_ID, engine_->subCode);
    EXPECT_EQ(ERRCLASS_NO_DEVICE, engine_->errorClass);
}

TEST_F(CopyCompareTest, SettingsThatCannotRunAreRefusedBeforeAnyTransfer) {
    const struct {
        int sectors;
        const char* schedule;
        int tableIndex, tableValue;
        int subCode;
    } cases[] = {
        {0, "1", 1, 0xA5, SUB_CC_LBA_COUNT},
        {-4, "1", 1, 0xA5, SUB_CC_LBA_COUNT},
        {256, "1", 1, 0xA5, SUB_CC_LBA_COUNT},
        {8, "9", 1, 0xA5, SUB_CC_EMPTY_FILE},
        {8, "1D", 1, 0xA5, SUB_CC_PATTERN},  // the test has no pattern D
        {8, "1a", 1, 0xA5, SUB_CC_PATTERN},
        {8, "3", 3, kPatternMalformed, SUB_CC_PATTERN},
        {8, "3", 3, kPatternAllBytes + 1, SUB_CC_PATTERN},  // "Customize1" in a byte's place
        {8, "0", 0, kPatternMalformed, SUB_CC_PATTERN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sectors) + " " + c.schedule);
        UseDrive();
        Put("empty.bin", "");
        engine_->configPath = Put("Config/CC.ini", "[CopyCmpPattern]\r\nCustomize1=empty.bin\r\n");
        Set().ccSectorsPerTransfer = c.sectors;
        Set().ccSchedule = c.schedule;
        Set().ccPatternTable[c.tableIndex] = c.tableValue;
        EXPECT_EQ(0, Run());
        EXPECT_EQ(c.subCode, engine_->subCode);
        EXPECT_EQ(0u, Drive(1)->WrittenSectors());
        EXPECT_EQ(0, engine_->stepCode);
        CloseDriveHandle(drive_);
        drive_ = kInvalidDriveHandle;
    }
    // The span: the whole drive at most, however the configuration gives it.
    const struct {
        int type, percent, tenMB;
        int result;
    } spans[] = {
        {0, 100, 0, 1},                       // every sector of the drive
        {0, 101, 0, 0},                       // beyond the capacity
        {0, -1, 0, 0},         {1, 0, 1, 0},  // 10 MB on a drive of 1099 sectors
        {1, 0, 2147483647, 0}, {1, 0, -1, 0},
    };
    for (const auto& c : spans) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.percent) + " " +
                     std::to_string(c.tenMB));
        UseDrive("", 10);
        Set().ccSpanType = c.type;
        Set().ccPercent = c.percent;
        Set().ccTenMBUnits = c.tenMB;
        EXPECT_EQ(c.result, Run());
        EXPECT_EQ(c.result ? 1099u : 0u, Drive(1)->WrittenSectors());
        if (!c.result) {
            EXPECT_EQ(SUB_CC_LBA_COUNT, engine_->subCode);
        }
        CloseDriveHandle(drive_);
        drive_ = kInvalidDriveHandle;
    }
    // Without a schedule the clean-up still runs its pass: a missing sector count is refused
    // as Start refuses it.
    UseDrive();
    Set().ccSectorsPerTransfer = 0;
    Set().ccSchedule = "";
    EXPECT_EQ(0, Run());
    EXPECT_EQ(SUB_CC_LBA_COUNT, engine_->subCode);
}

// Start's check and the step ask one question: a configuration Start accepts never fails the
// step on its settings after the drive was produced, and one it refuses the step refuses too.
TEST_F(CopyCompareTest, StartAndTheStepJudgeTheSettingsAlike) {
    const std::string table =
        "[CopyCmpPattern]\r\n0=0-255\r\n1=AA\r\n2=55\r\n3=Customize1\r\n4=0-255\r\n5=zz\r\n"
        "6=66\r\n7=77\r\n8=88\r\n9=Customize1\r\n10=Customize2\r\n11=Customize3\r\n"
        "12=CC\r\n13=DD\r\n14=EE\r\nCustomize1=Pattern\\data.bin\r\n"
        "Customize2=Pattern\\empty.bin\r\nCustomize3=Pattern\\missing.bin\r\n";
    const struct {
        const char* order;
        int sectors;
        const char* patterns;  // the table when not the full one
        int subCode;           // 0: both accept and the step passes
        const char* message;   // Start's text
    } cases[] = {
        {"012C9", 8, nullptr, 0, nullptr},
        {"1D", 8, nullptr, SUB_CC_PATTERN, "Value(Only support the patterns 0 ~ C of"},
        {"1E", 8, nullptr, SUB_CC_PATTERN, "Value(Only support the patterns 0 ~ C of"},
        {"3", 8, nullptr, SUB_CC_PATTERN, "[CopyCmpPattern] 3 Value"},  // "Customize1"
        {"4", 8, nullptr, SUB_CC_PATTERN, "[CopyCmpPattern] 4 Value"},  // "0-255"
        {"5", 8, nullptr, SUB_CC_PATTERN, "[CopyCmpPattern] 5 Value"},  // no number
        {"A", 8, nullptr, SUB_CC_EMPTY_FILE, "Customize2: the pattern file"},
        {"B", 8, nullptr, SUB_OPEN_CUSTOM_FILE, "Customize3: the pattern file"},
        {"3", 8, "[CopyCmpPattern]\r\n0=0-255\r\n1=AA\r\n2=55\r\n", SUB_CC_PATTERN,
         "Value(Only support the patterns 0 ~ 2 of"},
        {"1", 0, nullptr, SUB_CC_LBA_COUNT, "COPYCOMPARELBACOUNT Value(Only support 1 ~ 128)"},
        {"1", 200, nullptr, SUB_CC_LBA_COUNT, "COPYCOMPARELBACOUNT Value(Only support 1 ~ 128)"},
        {"", 0, nullptr, SUB_CC_LBA_COUNT, "COPYCOMPARELBACOUNT Value(Only support 1 ~ 128)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.order) + " " + std::to_string(c.sectors));
        UseDrive();
        Put("Pattern/data.bin", "\x12\x34\x56");
        Put("Pattern/empty.bin", "");
        const std::string config =
            Put("Config/CC.ini",
                "[TEST]\r\nTIMEOUT=600\r\nSERIALBEGIN=AA00000001\r\nCOPYCOMPARE="
                "1\r\nCOPYCOMPARETYPE=0\r\n"
                "COPYCOMPAREPERCENTAGE=1\r\nCOPYCOMPARELBACOUNT=" +
                    std::to_string(c.sectors) + "\r\nCOPYCOMPAREPATTERNORDER=" + c.order +
                    "\r\n[CID]\r\nAES=0\r\n" + (c.patterns ? c.patterns : table.c_str()));
        messages_.Clear();
        const int started = CheckConfigurationForStart(config);
        EXPECT_EQ(c.subCode == 0, started == 1);
        if (c.message) {
            ASSERT_EQ(1u, messages_.Entries().size());
            EXPECT_NE(std::string::npos, messages_.Entries()[0].text.find(c.message))
                << messages_.Entries()[0].text;
        }
        // The step with the settings as the port worker hands them on.
        CopyCompareSettings cc;
        ReadCopyCompareSettings(config, &cc);
        PortTestSetting& s = Set();
        s.ccSpanType = cc.type;
        s.ccPercent = cc.percentage;
        s.ccTenMBUnits = cc.percentageMb;
        s.ccSectorsPerTransfer = cc.lbaCount;
        memcpy(s.ccPatternTable, cc.patterns, sizeof s.ccPatternTable);
        s.ccPatternCount = cc.patternCount;
        s.ccSchedule = cc.patternOrder;
        engine_->configPath = config;
        EXPECT_EQ(c.subCode == 0 ? 1 : 0, Run({CopyCompare, CleanCopyCompare}));
        EXPECT_EQ(c.subCode, engine_->subCode);
        if (c.subCode != 0) {
            EXPECT_EQ(0u, Drive(1)->WrittenSectors());
        }
        CloseDriveHandle(drive_);
        drive_ = kInvalidDriveHandle;
    }
}

TEST_F(CopyCompareTest, PatternsFromTheTableAndFromFiles) {
    Put("Pattern/abc.bin", "ABC");
    std::string big(1024, 'x');
    big[0] = 'F';
    Put("long.bin", big);
    const auto file = [&](const char* text) {
        std::vector<uint8_t> v;
        for (int i = 0; i < 512; ++i) v.push_back(static_cast<uint8_t>(text[i % strlen(text)]));
        return v;
    };
    std::vector<uint8_t> ramp(512), longFile = file("x");
    for (int i = 0; i < 512; ++i) ramp[i] = static_cast<uint8_t>(i);
    longFile[0] = 'F';
    const struct {
        const char* schedule;
        int entry0;
        std::vector<uint8_t> sector;
    } cases[] = {
        {"0", kPatternAllBytes, ramp},
        {"0", 0x77, std::vector<uint8_t>(512, 0)},  // entry 0 names no byte: zeros
        {"C", kPatternAllBytes, std::vector<uint8_t>(512, 0x0F)},
        {"9", kPatternAllBytes, file("ABC")},  // 170 copies, then "AB"
        {"A", kPatternAllBytes, longFile},     // the first 512 bytes of the file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.schedule);
        UseDrive("", 16);
        engine_->configPath = Put("Config/CC.ini",
                                  "[CopyCmpPattern]\r\nCustomize1=Pattern\\ABC.BIN\r\n"
                                  "Customize2=" +
                                      Home() + "/long.bin\r\n");
        Set().ccSectorsPerTransfer = 1;
        Set().ccSchedule = c.schedule;
        Set().ccPatternTable[0] = c.entry0;
        ASSERT_EQ(1, Run());
        EXPECT_EQ(c.sector, Sector(15));
        CloseDriveHandle(drive_);
        drive_ = kInvalidDriveHandle;
    }
    // A missing pattern file is refused before the first pass writes anything.
    UseDrive("", 16);
    Set().ccSchedule = "1B";
    EXPECT_EQ(0, Run());
    EXPECT_EQ(SUB_OPEN_CUSTOM_FILE, engine_->subCode);
    EXPECT_EQ(0u, Drive(1)->WrittenSectors());
}

TEST_F(CopyCompareTest, SpansAndSchedulesThatEndEarly) {
    // Fail mode 2 passes after the first clean pass; the later patterns are not run.
    UseDrive("", 1000);
    Set().ccFailMode = 2;
    Set().ccSchedule = "12";
    ASSERT_EQ(1, Run());
    EXPECT_EQ(std::vector<uint8_t>(512, 0xA5), Sector(999));
    CloseDriveHandle(drive_);

    // A span in 10 MB units of 20480 sectors.
    UseDrive("", 30000);
    Set().ccSpanType = 1;
    Set().ccTenMBUnits = 1;
    Set().ccSectorsPerTransfer = 128;
    ASSERT_EQ(1, Run());
    EXPECT_EQ(std::vector<uint8_t>(512, 0xA5), Sector(20479));
    EXPECT_EQ(std::vector<uint8_t>(512, 0), Sector(20480));
    CloseDriveHandle(drive_);

    // Span 0: every pass still waits its second and opens its file, but transfers nothing;
    // the clean-up passes at once, whatever its settings.
    UseDrive("", 1000);
    Put("p.bin", "P");
    engine_->configPath = Put("Config/CC.ini", "[CopyCmpPattern]\r\nCustomize1=p.bin\r\n");
    Set().ccPercent = 0;
    Set().ccSchedule = "19";
    const uint64_t start = clock_.TickMs();
    ASSERT_EQ(1, Run());
    EXPECT_EQ(2000u, clock_.TickMs() - start);
    Set().ccSectorsPerTransfer = 0;
    ASSERT_EQ(1, Run({CleanCopyCompare}));
    EXPECT_EQ(2000u, clock_.TickMs() - start);
    EXPECT_EQ(0u, Drive(1)->WrittenSectors());
    CloseDriveHandle(drive_);

    // An empty schedule reads the flash information and passes without a transfer.
    UseDrive("", 1000);
    Set().ccSchedule = "";
    ASSERT_EQ(1, Run());
    EXPECT_TRUE(Transfers(1000).empty());
}

TEST_F(CopyCompareTest, ProgressTextsReachTheStatusCellOncePerPercent) {
    UseDrive("", 1000);
    Set().ccSectorsPerTransfer = 1;
    ASSERT_EQ(1, Run());
    const auto texts = StatusTexts();
    ASSERT_EQ(201u, texts.size());
    EXPECT_EQ("Copy Compare", texts[0]);
    EXPECT_EQ("CopyCompare [ Write (   0 % )]", texts[1]);
    EXPECT_EQ("CopyCompare [ Write (  99 % )]", texts[100]);
    EXPECT_EQ("CopyCompare [ Read(   0 % )]", texts[101]);
    EXPECT_EQ(BLACK, list_.CellAt(0, 2).fg);

    list_.ClearCalls();
    Set().ccSectorsPerTransfer = 128;
    Set().ccRandom = 1;
    ASSERT_EQ(1, Run({CleanCopyCompare}));
    std::vector<std::string> expected = {"Clean Copy Compare"};
    for (const char* phase : {"Write", "Read"})
        for (int percent : {0, 12, 25, 37, 50, 62, 75, 87})
            expected.push_back(std::string("Clean CopyCompare [ ") + phase + "(  " +
                               (percent < 10 ? " " : "") + std::to_string(percent) + " % )]");
    EXPECT_EQ(expected, StatusTexts());

    // With the Status column hidden nothing is written.
    g_ListColumnIndex[COL_STATUS] = -1;
    list_.ClearCalls();
    ASSERT_EQ(1, Run());
    EXPECT_TRUE(list_.Calls().empty());
}

// A port list that asks the engine to stop once the write phase reaches half the span.
class StoppingList : public mp::RecordingPortListSink {
public:
    TYXTest* engine = nullptr;
    int SetCellText(int row, int column, const std::string& text) override {
        if (text.find("Write (  50 %") != std::string::npos) engine->stopRequest = 1;
        return RecordingPortListSink::SetCellText(row, column, text);
    }
};

TEST_F(CopyCompareTest, StopRequestEndsTheStepBeforeTheNextTransfer) {
    UseDrive("", 1000);
    StoppingList list;
    list.engine = engine_.get();
    engine_->portList = &list;
    Drive(1)->ClearCommands();
    EXPECT_EQ(0, Run());
    EXPECT_EQ(STEP_TIMEOUT, engine_->stepCode);
    EXPECT_EQ(0, engine_->subCode);
    const auto xfers = Transfers(1000);
    ASSERT_EQ(64u, xfers.size());  // offsets 0 to 504: 504 is the first at 50 %
    EXPECT_EQ((Xfer{true, 504, 8}), xfers.back());
}

TEST_F(CopyCompareTest, TheSequenceNamesTheCopyCompareStepThatFailed) {
    mptest::RecordingMainPage page;
    g_MainDlgPtr = &page;
    EngineSteps steps = mptest::FakeSteps();
    steps.copyCompare = CopyCompare;
    steps.cleanCopyCompare = CleanCopyCompare;
    enum { kGood, kCorrupt, kGoneInCleanUp };
    const struct {
        int drive;
        int stepCode;
        const char* text;
        int errorClass;
    } cases[] = {
        {kGood, STEP_PASS, "Pass!  ", 0},
        {kCorrupt, STEP_COPY_COMPARE, "Copy Compare Fail(70)/(16) Compare Fail", 0},
        {kGoneInCleanUp, STEP_CLEAN_COPY_COMPARE, "Clean Copy Compare Fail(71)/(14) Write Fail",
         ERRCLASS_NO_DEVICE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        UseDrive(c.drive == kCorrupt ? "FAULT1=corrupt lba=3 sectors=1\r\n" : "", 16);
        if (c.drive == kGoneInCleanUp) {
            // The drive goes away at the first write of the clean-up: after a flash-information
            // read and four transfers of the copy compare and the clean-up's own read.
            uint8_t reply[1024];
            int errorClass = 0;
            const uint64_t before = Drive(1)->CommandCount();
            ASSERT_EQ(1, ReadFlashInfoReply(engine_.get(), reply, &errorClass));
            const uint64_t now = Drive(1)->CommandCount(), read = now - before;
            sim::Fault gone;
            gone.kind = sim::Fault::kGone;
            gone.atCommand = now + read + 4 + read + 1;
            Drive(1)->AddFault(gone);
        }
        mptest::FakeEngine e;
        e.steps = &steps;
        PortTestSetting s = Set();
        s.pretestOn = s.ispDownloadOn = s.checkRdtOn = s.qcOn = 0;
        s.copyCompareOn = 1;
        e.SetTestSetting(s, 1);
        e.portList = &list_;
        e.configPath = engine_->configPath;
        e.Begin();
        ASSERT_TRUE(mptest::WaitDone(e));
        EXPECT_EQ(c.stepCode, e.stepCode);
        EXPECT_EQ(c.text, list_.CellAt(0, COL_STATUS).text);
        EXPECT_EQ(c.errorClass, e.errorClass);
        EXPECT_EQ(c.stepCode == STEP_PASS ? STAGE_PASSED : STAGE_STARTED,
                  e.report.stepStates[c.stepCode == STEP_COPY_COMPARE ? STATE_COPY_COMPARE
                                                                      : STATE_CLEAN_COPY_COMPARE]);
        CloseDriveHandle(drive_);
        drive_ = kInvalidDriveHandle;
    }
    g_MainDlgPtr = nullptr;
}

}  // namespace
