#include "sim/bench.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "device/drive_handle.h"
#include "device/drive_probe.h"
#include "device/sector_io.h"
#include "device/vendor_commands.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "support/bench_fixture.h"
#include "support/engine_harness.h"

namespace {

using mptest::BenchTest;

TEST_F(BenchTest, WrittenSectorsAndStagePersistBesideTheBenchFile) {
    LoadBench("[DRIVE1]\nATTACH=DIRECT\nCAPACITY=100000\n");
    DriveHandle h = OpenDriveById(1);
    ASSERT_NE(h, kInvalidDriveHandle);
    uint8_t out[1024], in[1024];
    for (int i = 0; i < 1024; ++i) out[i] = uint8_t(i ^ 0x3C);
    TransportStatus st;
    ASSERT_EQ(WriteLBA(&st, h, 777, 0, out, 1024, 30, TRANSPORT_SCSI), 1);
    Drive(1)->SetStage(2);
    CloseDriveHandle(h);

    ReloadBench();
    EXPECT_EQ(Drive(1)->Stage(), 2);
    EXPECT_EQ(Drive(1)->WrittenSectors(), 2u);
    h = OpenDriveById(1);
    ASSERT_EQ(ReadLBA(&st, h, 777, 0, in, 1024, 30, TRANSPORT_SAT), 1);
    EXPECT_EQ(std::memcmp(in, out, sizeof(in)), 0);
    CloseDriveHandle(h);
}

TEST_F(BenchTest, FaultsFromTheBenchFile) {
    LoadBench(
        "[DRIVE1]\nCAPACITY=1000\nFAILOPEN=1\nFAULT1=check at=2 sense=03/11/00\n"
        "FAULT2=short at=3 bytes=512\n");
    EXPECT_EQ(OpenDriveById(1), kInvalidDriveHandle);
    DriveHandle h = OpenDriveById(1);
    ASSERT_NE(h, kInvalidDriveHandle);
    TransportStatus st;
    uint8_t buf[1024];
    EXPECT_EQ(TestUnitReady(&st, h), 1);                                // command 1
    EXPECT_EQ(ReadLBA(&st, h, 0, 0, buf, 512, 30, TRANSPORT_SCSI), 0);  // command 2
    EXPECT_EQ(+st.senseByte2, 0x03);
    EXPECT_EQ(+st.errorClass, ERRCLASS_OTHER);
    // A short transfer: the call succeeds, the missing bytes are reported as residual.
    const uint8_t read10[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 2, 0};
    mp::ScsiRequest req;
    req.cdb = read10;
    req.cdbLength = 10;
    req.direction = mp::DataDirection::kIn;
    req.data = buf;
    req.length = 1024;
    mp::ScsiResult res;
    h->Scsi(req, &res);
    EXPECT_TRUE(res.callOk);
    EXPECT_EQ(res.residual, 512u);
    CloseDriveHandle(h);
}

// A drive that has stopped answering holds the command in hand for its time-out; when the drive
// loses its power meanwhile (pulled, or its board port switched off) the command ends at once,
// the device gone, as on a real link.
TEST_F(BenchTest, PowerLostEndsTheCommandOfASilentDrive) {
    // The board drive first: pulling the other drive renumbers the drives after it.
    LoadBench(
        "[DRIVE1]\nATTACH=BOARD\nCAPACITY=1000\nFAULT1=timeout at=1 count=1\n"
        "[DRIVE2]\nCAPACITY=1000\nFAULT1=timeout at=1 count=1\n");
    // Time-outs far beyond any test: only the power can end these commands.
    constexpr uint32_t kDays = 40u * 24u * 3600u;
    const auto silentRead = [](int id, mp::ScsiResult* res) {
        DriveHandle h = OpenDriveById(id);
        ASSERT_NE(h, kInvalidDriveHandle);
        uint8_t buf[512];
        const uint8_t read10[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0};
        mp::ScsiRequest req;
        req.cdb = read10;
        req.cdbLength = 10;
        req.direction = mp::DataDirection::kIn;
        req.data = buf;
        req.length = sizeof buf;
        req.timeoutSeconds = kDays;
        h->Scsi(req, res);
        CloseDriveHandle(h);
    };
    for (int id : {1, 2}) {
        SCOPED_TRACE(id);
        mp::ScsiResult res;
        std::thread command([&] { silentRead(id, &res); });
        const bool held = mptest::WaitReal([&] { return Drive(id)->SilentCommandsInHand() == 1; });
        if (id == 2) {
            Drive(2)->SetPresent(false);
        } else if (DriveHandle h = OpenDriveById(1); h != kInvalidDriveHandle) {
            // The board switches the port's power off (F1 81 01 06) on another handle.
            const uint8_t powerOff[16] = {0xF1, 0x81, 0x01, 0x06};
            mp::ScsiRequest req;
            req.cdb = powerOff;
            req.cdbLength = 16;
            mp::ScsiResult off;
            h->Scsi(req, &off);
            CloseDriveHandle(h);
        } else {
            ADD_FAILURE() << "the board drive did not open a second handle";
            Drive(1)->SetPresent(false);
        }
        command.join();
        EXPECT_TRUE(held) << "the silent drive did not hold its command";
        EXPECT_FALSE(res.callOk);
        EXPECT_EQ(mp::kErrDeviceGone, res.error);
        EXPECT_EQ(0, Drive(id)->SilentCommandsInHand());
    }
}

TEST_F(BenchTest, PageChangesFromTheBenchFile) {
    // A byte set and bits inverted: the model's first character and the DRAM byte.
    LoadBench("[DRIVE1]\nSTAGE=ISP\nMODEL=SSD\nCHANGE1=IDTABLE 55 ^01\nCHANGE2=PARAMETER 12 35\n");
    DriveHandle h = OpenDriveById(1);
    ASSERT_NE(h, kInvalidDriveHandle);
    TransportStatus st;
    uint8_t page[512];
    ASSERT_EQ(ReadIDTable(&st, h, page, QueryTransportType(h)), 1);
    char model[41] = {};
    GetIdentifyModel(page, model);
    EXPECT_EQ(std::string(model, 3), "RSD");
    ASSERT_EQ(ReadParameter(&st, h, page, QueryTransportType(h)), 1);
    EXPECT_EQ(page[12], 0x35);
    CloseDriveHandle(h);
}

TEST(BenchFile, RejectsBadEntries) {
    mptest::TempFolder folder;
    std::string error;
    const std::string bad = folder.Put("b.ini", "[DRIVE1]\nATTACH=FLOPPY\n");
    EXPECT_FALSE(sim::Bench::Load(bad, &error));
    EXPECT_NE(error.find("ATTACH"), std::string::npos);
    const std::string badId = folder.Put("c.ini", "[DRIVE1]\nFLASHID=98 3C\n");
    EXPECT_FALSE(sim::Bench::Load(badId, &error));
    for (const char* change : {"CID 5", "CID x 1", "BOOT 5 1", "CID 5 ^0", "CID 5 1FF",
                               "CID 5 FAIL", "STORED 5 FAIL", "ISP1 1049600 00", "ISP2 5 FAILED"}) {
        const std::string badChange =
            folder.Put("d.ini", std::string("[DRIVE1]\nCHANGE3=") + change + "\n");
        EXPECT_FALSE(sim::Bench::Load(badChange, &error)) << change;
        EXPECT_NE(error.find("CHANGE3"), std::string::npos) << change;
    }
    EXPECT_FALSE(sim::Bench::Load(folder.Path() + "/missing.ini", &error));
}

// Numbers stay with their disk, as on Linux: a drive that leaves takes its number with it, and
// one put back is a new disk (a new identity) with a number nobody held.
TEST_F(BenchTest, NumbersStayWithTheirDisk) {
    LoadBench("[DRIVE1]\nCAPACITY=1000\n[DRIVE2]\nCAPACITY=1000\n[DRIVE3]\nCAPACITY=1000\n");
    EXPECT_EQ(bench_->NumberOfDrive(2), 2);
    mp::DiskDescription first;
    ASSERT_TRUE(bench_->DescribeDisk(1, &first));
    bench_->Unplug(1);
    EXPECT_EQ(bench_->NumberOfDrive(2), 2);
    EXPECT_EQ(bench_->NumberOfDrive(3), 3);
    EXPECT_EQ(bench_->NumberOfDrive(1), -1);
    uint32_t error = 0;
    EXPECT_FALSE(bench_->Open("\\\\.\\PhysicalDrive1", &error));
    bench_->Plug(1);
    EXPECT_EQ(bench_->NumberOfDrive(1), 4);
    mp::DiskDescription again;
    ASSERT_TRUE(bench_->DescribeDisk(4, &again));
    EXPECT_NE(first.identity, again.identity);
    EXPECT_EQ(first.place, again.place);
}

// A drive whose reset brings it back as a new device: the handle opened before answers "device
// gone", and after the reset's time the drive is there again at its place under a new number.
TEST_F(BenchTest, ResetReturnsTheDriveAsANewDevice) {
    LoadBench("[DRIVE1]\nSTAGE=ISP\nRESETRETURN=NEW\nRESETMS=1000\n[DRIVE2]\nSTAGE=ISP\n");
    uint32_t error = 0;
    auto before = bench_->Open("\\\\.\\PhysicalDrive1", &error);
    ASSERT_TRUE(before);
    TransportStatus st{};
    ASSERT_TRUE(ResetCPU(&st, before.get(), TRANSPORT_SCSI));
    EXPECT_FALSE(TestUnitReady(&st, before.get()));
    EXPECT_EQ(st.lastError, mp::kErrDeviceGone);
    mp::SleepMs(1000);
    EXPECT_EQ(bench_->NumberOfDrive(1), 3);
    mp::DiskDescription was, now;
    before->Describe(&was);
    ASSERT_TRUE(bench_->DescribeDisk(3, &now));
    EXPECT_NE(was.identity, now.identity);
    EXPECT_EQ(was.place, now.place);
    EXPECT_FALSE(TestUnitReady(&st, before.get()));  // the old node stays gone
}

}  // namespace

namespace {

TEST(SampleBench, LoadsSixteenDrivesAndTheForeignDisk) {
    std::string error;
    mptest::TempFolder folder;
    const std::string copy = folder.Path() + "/bench16.ini";
    ASSERT_TRUE(mp::CopyFileReplace(mptest::SourceFolder() + "/station/bench/bench16.ini", copy));
    auto bench = sim::Bench::Load(copy, &error);
    ASSERT_TRUE(bench) << error;
    EXPECT_EQ(bench->DriveCount(), 18);
    const auto& c5 = bench->Drive(5)->Config();
    EXPECT_EQ(c5.attach, sim::Attach::kBoard);
    EXPECT_EQ(c5.flashId[0], 0x2C);
    EXPECT_EQ(c5.pagesPerBlock, 192);
    EXPECT_EQ(bench->Drive(15)->Stage(), 2);
    EXPECT_EQ(bench->Drive(17)->Config().attach, sim::Attach::kUsbDisk);
}

}  // namespace
