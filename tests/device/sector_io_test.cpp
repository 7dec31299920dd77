/*
 * Runs the sector read, write and microcode calls against a simulated drive and then inspects the
 * command that the drive recorded. The transport type and the LBA together decide which command
 * form goes out, so the tests choose addresses on both sides of the 28-bit and 32-bit limits.
 * Injected faults show how a refusal or a timeout reaches the caller through the return value and
 * TransportStatus.
 */
#include "device/sector_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/device_tables.h"
#include "support/bench_fixture.h"

namespace {

// Big enough for LBAs above 2^32; the store is sparse.
constexpr char kBigDrive[] = "[DRIVE1]\nATTACH=DIRECT\nCAPACITY=8589934592\n";

class SectorIoTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        // The bench has to be loaded before the open, as drive 1 comes from it.
        LoadBench(kBigDrive);
        handle_ = OpenDriveById(1);
        ASSERT_NE(handle_, kInvalidDriveHandle);
    }
    void TearDown() override {
        CloseDriveHandle(handle_);
        BenchTest::TearDown();
    }
    sim::CommandRecord LastCommand() {
        const auto c = Drive(1)->Commands();
        // An empty history gives a default record, because back() on an empty vector is undefined.
        return c.empty() ? sim::CommandRecord{} : c.back();
    }
    DriveHandle handle_ = kInvalidDriveHandle;
    TransportStatus st_{};
};

TEST_F(SectorIoTest, EachTransportRoundTripsSectors) {
    const uint64_t lbas[] = {0, 0x0FFFFFFF, 0x10000000, 0xFFFFFFFF, 0x100000000};
    for (uint8_t type : {TRANSPORT_SCSI, TRANSPORT_SAT, TRANSPORT_ATA}) {
        for (uint64_t lba : lbas) {
            std::vector<uint8_t> out(1024), in(1024, 0);
            // Adding the type shifts the whole pattern, so data left at the same LBA by the
            // previous transport cannot pass for a write that never arrived.
            for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(i * 7 + type + lba);
            // The address travels as two 32-bit halves: 0x100000000 becomes lo 0 and hi 1. With
            // 1024 bytes, two sectors move, so the starts at 0x0FFFFFFF and 0xFFFFFFFF also cross
            // their limits.
            const uint32_t lo = uint32_t(lba), hi = uint32_t(lba >> 32);
            ASSERT_EQ(WriteLBA(&st_, handle_, lo, hi, out.data(), 1024, 30, type), 1)
                << int(type) << " " << lba;
            ASSERT_EQ(ReadLBA(&st_, handle_, lo, hi, in.data(), 1024, 30, type), 1);
            EXPECT_EQ(in, out) << int(type) << " " << lba;
        }
    }
}

struct FormCase {
    uint8_t type;
    uint64_t lba;
    std::vector<uint8_t> expectPrefix;  // leading CDB bytes (or ATA registers)
    bool ata;
};

TEST_F(SectorIoTest, CommandFormFollowsTransportAndLba) {
    // In the 28-bit forms DEVICE is 0xE0 plus the top four LBA bits: 0x0ABCDEF1 gives F1, DE, BC
    // and then EA.
    const FormCase cases[] = {
        // SAT: 28-bit LBAs in the 12-byte form with the top bits in DEVICE.
        {TRANSPORT_SAT, 0x0FFFFFFF, {0xA1, 0x14, 0x0E, 0, 1, 0xFF, 0xFF, 0xFF, 0xEF, 0xC8}, false},
        {TRANSPORT_SAT,
         0x10000000,
         {0x85, 0x15, 0x0E, 0, 0, 0, 1, 0x10, 0, 0, 0, 0, 0, 0xE0, 0x25},
         false},
        // SCSI: READ(10) up to 2^32 - 1, READ(16) above.
        {TRANSPORT_SCSI, 0xFFFFFFFF, {0x28, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1, 0}, false},
        {TRANSPORT_SCSI, 0x100000000, {0x88, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, false},
        // ATA pass-through: registers FEATURES, COUNT, LBA low/mid/high, DEVICE, COMMAND.
        {TRANSPORT_ATA, 0x0ABCDEF1, {0, 1, 0xF1, 0xDE, 0xBC, 0xEA, 0xC8}, true},
        {TRANSPORT_ATA, 0x10000000, {0, 1, 0, 0, 0, 0xE0, 0x25}, true},
    };
    for (const auto& c : cases) {
        uint8_t buf[512];
        ASSERT_EQ(
            ReadLBA(&st_, handle_, uint32_t(c.lba), uint32_t(c.lba >> 32), buf, 512, 30, c.type),
            1);
        const auto rec = LastCommand();
        EXPECT_EQ(rec.ata, c.ata);
        // Must stop the test on a short CDB, as the next check would otherwise read past its end.
        ASSERT_GE(rec.cdb.size(), c.expectPrefix.size());
        EXPECT_EQ(std::vector<uint8_t>(rec.cdb.begin(), rec.cdb.begin() + c.expectPrefix.size()),
                  c.expectPrefix)
            << int(c.type) << " " << std::hex << c.lba;
    }
    // 48-bit ATA: the high LBA bytes travel in the previous task file.
    uint8_t buf[512];
    // The registers compared above are all zero for this LBA, since its only set byte, 0x10, lies
    // above them; ext48 shows that the extended form was used.
    ReadLBA(&st_, handle_, 0x10000000, 0, buf, 512, 30, TRANSPORT_ATA);
    EXPECT_TRUE(LastCommand().ext48);
}

TEST_F(SectorIoTest, SwitchForcesAtaPassThroughForEveryType) {
    // The switch outranks the caller's choice: the read asks for SCSI and still goes out as ATA.
    g_ENABLEPATAPASSTHROUGHUDMA = 1;
    uint8_t buf[512];
    ASSERT_EQ(ReadLBA(&st_, handle_, 8, 0, buf, 512, 30, TRANSPORT_SCSI), 1);
    EXPECT_TRUE(LastCommand().ata);
}

TEST_F(SectorIoTest, AtaWriteWithErrorStatusFailsWith81) {
    sim::Fault f;
    f.kind = sim::Fault::kCheckCondition;  // on the ATA path: the drive aborts, status 51h
    Drive(1)->AddFault(f);
    uint8_t buf[512] = {};
    int cur[7] = {0, 1, 0, 0, 0, 0xE0, 0xCA};
    int prev[7] = {};
    // Cleared first, so that the class found afterwards must come from this call.
    st_.errorClass = 0;
    EXPECT_EQ(PATAWrite(&st_, cur, prev, 512, buf, ATA_MODE_DMA28, 30, handle_), 0);
    // 81 is 0x51 in decimal, the same status that cur[6] holds. ioctlOk stays 1 because the
    // request itself went through. The unary plus passes a copy, so no reference to the field is
    // bound.
    EXPECT_EQ(+st_.lastError, 81u);
    EXPECT_EQ(+st_.ioctlOk, 1);
    // The drive refused the command: the class the SCSI path gives a refused command.
    EXPECT_EQ(+st_.errorClass, ERRCLASS_OTHER);
    // The register array is also output: the slot that carried the command returns the drive's
    // status.
    EXPECT_EQ(cur[6], 0x51);
}

TEST_F(SectorIoTest, AtaReadOfLengthZeroIsDataInWithoutBuffer) {
    int cur[7] = {0, 0, 0, 0, 0, 0xE0, 0xE7};
    EXPECT_EQ(PATARead(&st_, cur, nullptr, 0, nullptr, ATA_MODE_PIO28, 30, handle_), 1);
    const auto rec = LastCommand();
    EXPECT_TRUE(rec.ata);
    EXPECT_EQ(rec.direction, mp::DataDirection::kIn);
    EXPECT_EQ(rec.length, 0u);
    EXPECT_EQ(cur[6], 0x50);
}

TEST_F(SectorIoTest, FinalErrorsReachTheCaller) {
    sim::Fault f;
    f.kind = sim::Fault::kTimeout;
    // One fault is queued here and one more in each pass, so the first read starts with two
    // waiting.
    Drive(1)->AddFault(f);
    uint8_t buf[512];
    for (uint8_t type : {TRANSPORT_SCSI, TRANSPORT_ATA}) {
        Drive(1)->AddFault(f);
        EXPECT_EQ(ReadLBA(&st_, handle_, 0, 0, buf, 512, 30, type), 0);
        EXPECT_EQ(+st_.lastError, 121u);
    }
}

TEST_F(SectorIoTest, DownloadMicrocodeAndVendorAtaCommandsUseTheirForms) {
    uint8_t data[512] = {};
    ASSERT_EQ(DownloadMicrocode(&st_, handle_, 0x1234, 0x0E, 1, data, 512, 30, TRANSPORT_SAT), 1);
    auto rec = LastCommand();
    // The 0x1234 argument is sent low byte first, as 0x34 and 0x12, after the subcommand 0x0E and
    // the count 1.
    EXPECT_EQ(std::vector<uint8_t>(rec.cdb.begin(), rec.cdb.begin() + 10),
              (std::vector<uint8_t>{0xA1, 0x0A, 0x03, 0x0E, 1, 0x34, 0x12, 0, 0xE0, 0x92}));
    ASSERT_EQ(DownloadMicrocode(&st_, handle_, 0x1234, 0x0E, 1, data, 512, 30, TRANSPORT_ATA), 1);
    EXPECT_TRUE(LastCommand().ata);
}

}  // namespace
