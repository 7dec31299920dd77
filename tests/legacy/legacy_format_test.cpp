// The older engine's format step: the disk tools it runs (through a recording runner), the
// re-identification that keeps them off any other disk, the letter tables, the simulated bench
// end to end, and the disk-level commands trim, standby and the first-50-MiB read-back.
#include "legacy/legacy_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/page_globals.h"
#include "app/test_report.h"
#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/format_backend.h"
#include "device/storage_backend.h"
#include "legacy/legacy_result.h"
#include "legacy/legacy_test_steps.h"
#include "platform/clock.h"
#include "platform/disk_formatter.h"
#include "platform/ui_bridge.h"
#include "sim/sim_drive.h"
#include "sim/sim_formatter.h"
#include "support/bench_fixture.h"

namespace {

using Argv = std::vector<std::string>;

// Bench drive 1 sits at port 1; drive 2, the one formatted, at port 3 as physical disk 2.
std::string TwoDrives(const std::string& attach, const std::string& drive2Keys) {
    return "[DRIVE1]\nATTACH=" + attach + "\nPORT=1\nLETTER=E\n[DRIVE2]\n" + drive2Keys +
           "ATTACH=" + attach + "\nPORT=3\nCAPACITY=1048576\n";
}

int AttachOf(const std::string& attach) {
    if (attach == "BOARD") return ATTACH_TESTER_BOARD;
    if (attach == "BRIDGE") return ATTACH_GENESYS_BRIDGE;
    return ATTACH_DIRECT;
}

class LegacyFormatStepTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        memcpy(columns_, g_ListColumnIndex, sizeof(columns_));
        for (int i = 0; i < 10; ++i) g_ListColumnIndex[i] = i;
        Reset();
    }
    void TearDown() override {
        if (engine_) CloseDriveHandle(engine_->Job.DeviceHandle);
        engine_.reset();
        SetDeviceFormatter(nullptr);
        Reset();
        memcpy(g_ListColumnIndex, columns_, sizeof(columns_));
        BenchTest::TearDown();
    }
    static void Reset() {
        g_AttachKind = g_TesterBoardKind = g_BoardPortNonZero = g_SaveLogFile = 0;
        g_ENABLELOGPATH[0] = 0;
        memset(g_DiskLetterSlots, 0xFF, sizeof(g_DiskLetterSlots));
        memset(g_TestReport.counts, 0, sizeof(g_TestReport.counts));
        memset(g_TestReport.histogram, 0, sizeof(g_TestReport.histogram));
    }
    // Loads the bench and opens port 3's drive (by its letter, else by its disk number) into a
    // new engine, with the tables a scan leaves: drive id, disk 2, and new letters for disks
    // without one.
    void Load(const std::string& attach, const std::string& drive2Keys, uint8_t driveId) {
        if (engine_) CloseDriveHandle(engine_->Job.DeviceHandle);
        engine_.reset();
        InstallBench(nullptr);
        bench_.reset();
        LoadBench(TwoDrives(attach, drive2Keys));
        g_AttachKind = AttachOf(attach);
        g_PortDriveId[1] = 'E';
        g_PortDiskNumber[1] = 1;
        g_PortDriveId[3] = driveId;
        g_PortDiskNumber[3] = 2;
        g_NewDiskLetter[2] = 'K';
        engine_ = std::make_unique<TY6395Test>();
        engine_->Job.PortNumber = 3;
        engine_->Job.RowIndex = 2;
        engine_->Job.PortList = &list_;
        ASSERT_EQ(1, OpenPortDrive(3, &engine_->Job.DeviceHandle, 0));
    }
    TY6395Job& Job() { return engine_->Job; }

    int columns_[10];
    std::unique_ptr<TY6395Test> engine_;
    mp::RecordingPortListSink list_;
};

const Argv kPartition = {"sfdisk", "--quiet", "--wipe", "always",  "--wipe-partitions",
                         "always", "--label", "dos",    "/dev/sdc"};
const Argv kRescan = {"partx", "--update", "/dev/sdc"};
const Argv kNtfs = {"mkfs.ntfs", "--quick", "/dev/sdc1"};
const Argv kReadBack = {"blkid", "-p", "-o", "value", "-s", "TYPE", "/dev/sdc1"};

TEST_F(LegacyFormatStepTest, RunsThePartitionAndNtfsToolsOnThePortsDisk) {
    for (const char* attach : {"DIRECT", "BRIDGE"}) {
        SCOPED_TRACE(attach);
        Load(attach, "LETTER=F\n", 'F');
        for (int n = 0; n < kMaxDisks; ++n) g_NewDiskLetter[n] = static_cast<uint8_t>('Z' - n);
        mp::RecordingToolRunner runner;
        mp::LinuxFormatter formatter(&runner);
        SetDeviceFormatter(&formatter);
        const uint64_t start = mp::TickMs();

        ASSERT_EQ(1, engine_->Format());
        std::vector<Argv> commands;
        for (const auto& c : runner.calls) commands.push_back(c.argv);
        EXPECT_EQ((std::vector<Argv>{kPartition, kRescan, kNtfs, kReadBack}), commands);
        EXPECT_GE(mp::TickMs() - start, kLegacyFormatSettleMs);
        EXPECT_EQ(LEGACY_FORMAT_FAIL, Job().ErrorCode);
        EXPECT_STREQ("Format", Job().StatusText);
        // The letter tables: the new letters copied, the letter in the disk's first slot and
        // as the port's drive id; the drive reopened.
        for (int n = 0; n < kMaxDisks; ++n) EXPECT_EQ('Z' - n, g_DiskLetter[n]) << n;
        EXPECT_EQ('F', g_DiskLetterSlots[2][0]);
        EXPECT_EQ('F', g_PortDriveId[3]);
        ASSERT_NE(kInvalidDriveHandle, Job().DeviceHandle);
        EXPECT_EQ(2, Job().DeviceHandle->DeviceNumber());
    }
}

// Where the system does not letter the new volume (Linux), the port keeps reaching its drive by
// the disk number instead of a letter that names no disk or another one.
TEST_F(LegacyFormatStepTest, KeepsTheDriveIdWhereTheNewLetterNamesAnotherDisk) {
    for (const uint8_t newLetter : {'K', 'E'}) {  // no disk; drive 1's letter
        SCOPED_TRACE(newLetter);
        Load("DIRECT", "", 2);
        g_NewDiskLetter[2] = newLetter;
        mp::RecordingToolRunner runner;
        mp::LinuxFormatter formatter(&runner);
        SetDeviceFormatter(&formatter);
        ASSERT_EQ(1, engine_->Format()) << Job().SubErrorCode;
        EXPECT_EQ(newLetter, g_DiskLetterSlots[2][0]);
        EXPECT_EQ(2, g_PortDriveId[3]);
        ASSERT_NE(kInvalidDriveHandle, Job().DeviceHandle);
        EXPECT_EQ(2, Job().DeviceHandle->DeviceNumber());
    }
}

TEST_F(LegacyFormatStepTest, RefusesBeforeAnyToolRuns) {
    const struct {
        const char* name;
        const char* keys;
        void (*arrange)(TY6395Job*);
        int sub;
        size_t runs;
    } cases[] = {
        {"a drive id that is a disk number, no new letter", "",
         [](TY6395Job*) { g_NewDiskLetter[2] = 0; }, kFormatSubNoLetter, 0},
        {"no such file system", "LETTER=F\n", [](TY6395Job* j) { j->FormatFileSystem = 2; },
         kFormatSubRefused, 0},
        {"the disk number names another drive", "LETTER=F\n",
         [](TY6395Job*) { g_PortDiskNumber[3] = 1; }, kFormatSubRefused, 0},
        {"the disk number names the disk of /", "LETTER=F\n",
         [](TY6395Job*) { g_PortDiskNumber[3] = 0; }, kFormatSubRefused, 0},
        {"no disk has the number", "LETTER=F\n", [](TY6395Job*) { g_PortDiskNumber[3] = 9; },
         kFormatSubRefused, 0},
        {"a volume of the disk is mounted", "LETTER=F\nMOUNTED=1\n", [](TY6395Job*) {},
         kFormatSubRefused, 0},
        {"device-mapper, md or a swap area holds the disk", "LETTER=F\nHELD=1\n", [](TY6395Job*) {},
         kFormatSubRefused, 0},
        {"exFAT asked, the volume reads back NTFS", "LETTER=F\n",
         [](TY6395Job* j) { j->FormatFileSystem = 1; }, kFormatSubWrongFs, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A drive without a letter is known by its disk number.
        Load("DIRECT", c.keys, *c.keys ? 'F' : 2);
        c.arrange(&Job());
        const uint8_t driveId = g_PortDriveId[3];
        mp::RecordingToolRunner runner;
        mp::LinuxFormatter formatter(&runner);
        SetDeviceFormatter(&formatter);

        EXPECT_EQ(0, engine_->Format());
        EXPECT_EQ(LEGACY_FORMAT_FAIL, Job().ErrorCode);
        EXPECT_EQ(c.sub, Job().SubErrorCode);
        EXPECT_EQ(c.runs, runner.calls.size());
        // The drive is left closed and the tables as they were.
        EXPECT_EQ(kInvalidDriveHandle, Job().DeviceHandle);
        EXPECT_EQ(driveId, g_PortDriveId[3]);
        EXPECT_EQ(0xFF, g_DiskLetterSlots[2][0]);
    }
}

TEST_F(LegacyFormatStepTest, AToolThatCannotStartOrFailsFailsTheStep) {
    const struct {
        bool missing;
        int sub;
        bool timingOut;
    } cases[] = {{true, kFormatSubToolNotRun, false},
                 {false, kFormatSubWrongFs, false},
                 {false, kFormatSubWrongFs, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing ? "missing" : c.timingOut ? "timing out" : "failing");
        Load("DIRECT", "LETTER=F\n", 'F');
        mp::RecordingToolRunner runner;
        (c.missing     ? runner.missing
         : c.timingOut ? runner.timingOut
                       : runner.failing)
            .insert("mkfs.ntfs");
        mp::LinuxFormatter formatter(&runner);
        SetDeviceFormatter(&formatter);
        EXPECT_EQ(0, engine_->Format());
        EXPECT_EQ(c.sub, Job().SubErrorCode);
        EXPECT_EQ(3u, runner.calls.size());  // no read-back after a tool that did not do its work
    }
}

// The drive leaves after the partition table and another disk takes its name: the step stops
// before the next tool with the refusal's sub code and says why.
TEST_F(LegacyFormatStepTest, AnotherDiskUnderTheDrivesNameIsRefusedBetweenTools) {
    Load("DIRECT", "LETTER=F\n", 'F');
    mp::RecordingToolRunner runner;
    runner.swapAfterRuns = 1;
    mp::LinuxFormatter formatter(&runner);
    SetDeviceFormatter(&formatter);
    EXPECT_EQ(0, engine_->Format());
    EXPECT_EQ(kFormatSubRefused, Job().SubErrorCode);
    ASSERT_EQ(1u, runner.calls.size());
    EXPECT_EQ("sfdisk", runner.calls[0].argv[0]);
    EXPECT_EQ(kInvalidDriveHandle, Job().DeviceHandle);
}

// The bench's own disk tools: the drive gets its partition table and file system, the tables
// their letter, and the bench serves the new letter.
TEST_F(LegacyFormatStepTest, FormatsABenchDriveEndToEnd) {
    const struct {
        const char* attach;
        int fileSystem;
        const char* name;
    } cases[] = {{"DIRECT", 0, "NTFS"}, {"BRIDGE", 1, "exFAT"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attach);
        // The drive has no letter: the port knows it by its disk number.
        Load(c.attach, "", 2);
        Job().FormatFileSystem = c.fileSystem;
        ASSERT_EQ(1, engine_->Format()) << Job().SubErrorCode;
        EXPECT_EQ('K', g_PortDriveId[3]);
        EXPECT_EQ('K', g_DiskLetter[2]);
        EXPECT_EQ('K', g_DiskLetterSlots[2][0]);
        EXPECT_NE(mp::kDriveNoRootDir, DeviceStorage().DriveTypeOfLetter('K'));
        EXPECT_EQ(1, engine_->CheckFileSystem());

        uint8_t mbr[512], boot[512];
        ASSERT_TRUE(Drive(2)->ReadSector(0, mbr));
        EXPECT_EQ(0x07, mbr[446 + 4]);
        EXPECT_EQ(sim::kSimPartitionStart, mbr[446 + 8] | mbr[446 + 9] << 8);
        ASSERT_TRUE(Drive(2)->ReadSector(sim::kSimPartitionStart, boot));
        EXPECT_EQ(0, memcmp(boot + 3, c.fileSystem ? "EXFAT   " : "NTFS    ", 8));
        // The other file system does not pass the check.
        Job().FormatFileSystem = 1 - c.fileSystem;
        EXPECT_EQ(0, engine_->CheckFileSystem());
    }
}

TEST_F(LegacyFormatStepTest, ATestBoardFormatsItsExistingVolume) {
    Load("BOARD", "LETTER=F\n", 'F');
    mp::RecordingToolRunner runner;
    mp::LinuxFormatter formatter(&runner);
    SetDeviceFormatter(&formatter);
    ASSERT_EQ(1, engine_->Format());
    ASSERT_EQ(2u, runner.calls.size());
    EXPECT_EQ((Argv{"mkfs.ntfs", "--quick", "--force", "/dev/sdc"}), runner.calls[0].argv);
    EXPECT_EQ('F', g_PortDriveId[3]);
    EXPECT_EQ('F', g_DiskLetterSlots[2][0]);
}

// Through the engine's thread: a failed format's end block reopens the drive, so the fail lamp
// reaches the board; a passed one ends with the pass lamp.
TEST_F(LegacyFormatStepTest, TheEngineRunsTheFormatAndLightsTheResult) {
    legacytest::StepScript script;
    LegacySteps steps = legacytest::RecordingSteps();
    steps.format = LegacyFormatStep;
    const uint8_t kFail[] = {0xF1, 0x81, 0x01, 0x04, 0, 1, 0};
    const uint8_t kPass[] = {0xF1, 0x81, 0x01, 0x04, 1, 0, 0};
    for (const int fileSystem : {2, 0}) {
        SCOPED_TRACE(fileSystem);
        Load("BOARD", "LETTER=F\n", 'F');
        Job().DoFormat = 1;
        Job().FormatFileSystem = fileSystem;
        engine_->Steps = &steps;
        ASSERT_EQ(1, engine_->Begin());
        ASSERT_TRUE(legacytest::WaitDone(*engine_)) << "the engine never set Done";
        ASSERT_NE(kInvalidDriveHandle, Job().DeviceHandle);
        std::vector<uint8_t> last;
        for (const auto& c : Drive(2)->Commands())
            if (c.cdb.size() >= 7 && c.cdb[0] == 0xF1 && c.cdb[1] == 0x81 && c.cdb[3] == 4)
                last = c.cdb;
        ASSERT_FALSE(last.empty());
        EXPECT_EQ(0, memcmp(last.data(), fileSystem ? kFail : kPass, 7));
        EXPECT_EQ(fileSystem ? 1 : 0, Drive(2)->Lamps().fail);
        EXPECT_EQ(fileSystem ? LEGACY_FORMAT_FAIL : 0, Job().ErrorCode);
        if (fileSystem) {
            EXPECT_EQ("Format Fail(A6)", list_.CellAt(2, COL_STATUS).text);
        }
    }
}

TEST_F(LegacyFormatStepTest, TrimAndStandbyGoToTheDrive) {
    Load("DIRECT", "LETTER=F\nSIGNATURE=TY6395A1\n", 'F');
    Drive(2)->ClearCommands();
    EXPECT_EQ(1, engine_->TrimDevice());
    EXPECT_EQ(0xA7, Job().ErrorCode);
    EXPECT_EQ(1, engine_->SendStandby());
    EXPECT_EQ(0xA8, Job().ErrorCode);
    std::vector<int> sent;
    for (const auto& c : Drive(2)->Commands())
        if (c.cdb[0] == 0x2A && c.data.size() >= 16 && c.data[0] == 0xF0) sent.push_back(c.data[1]);
    EXPECT_EQ((std::vector<int>{0x80, 0x81}), sent);
}

TEST_F(LegacyFormatStepTest, VerifiesTheFirst50MiB) {
    const struct {
        const char* name;
        int pattern;
        int written;  // 0 none, 1 the offset pattern over the span, 2 one bit off, 3 unplugged
        int result, sub;
    } cases[] = {
        {"a blank drive against 00h", 0, 0, 1, 0},
        {"a blank drive against 5Ah", 0x5A, 0, 0, 3},
        {"the offset pattern", 256, 1, 1, 0},
        {"the offset pattern, one byte off", 256, 2, 0, 3},
        {"a drive that has gone", 0, 3, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Load("DIRECT", "LETTER=F\n", 'F');
        Job().First50MBPattern = c.pattern;
        if (c.written == 3) bench_->Unplug(2);
        if (c.written == 1 || c.written == 2) {
            uint8_t sector[512];
            for (int i = 0; i < 512; ++i) sector[i] = static_cast<uint8_t>(i);
            for (uint32_t lba = 0; lba < kLegacyFirst50MBBytes / 512; ++lba)
                ASSERT_TRUE(Drive(2)->WriteSector(lba, sector));
            if (c.written == 2) {
                uint8_t sector[512];
                Drive(2)->ReadSector(102399, sector);
                sector[511] ^= 1;
                Drive(2)->WriteSector(102399, sector);
            }
        }
        EXPECT_EQ(c.result, engine_->VerifyFirst50MB());
        EXPECT_EQ(c.sub, Job().SubErrorCode);
    }
}

}  // namespace
