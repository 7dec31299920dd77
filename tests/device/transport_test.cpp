#include "device/transport.h"

#include <gtest/gtest.h>

#include <cstring>

#include "device/drive_handle.h"
#include "support/bench_fixture.h"

namespace {

constexpr char kOneDrive[] = "[DRIVE1]\nATTACH=DIRECT\nCAPACITY=1000000\nLETTER=E\n";

class TransportTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        LoadBench(kOneDrive);
        handle_ = OpenDriveById(1);
        ASSERT_NE(handle_, kInvalidDriveHandle);
    }
    void TearDown() override {
        CloseDriveHandle(handle_);
        BenchTest::TearDown();
    }
    void Inject(sim::Fault::Kind kind, uint8_t key = 0, uint8_t asc = 0) {
        sim::Fault f;
        f.kind = kind;
        f.senseKey = key;
        f.asc = asc;
        Drive(1)->AddFault(f);
    }
    DriveHandle handle_ = kInvalidDriveHandle;
    TransportStatus st_{};
};

TEST_F(TransportTest, ShortReadsGoBufferedAndCopyBackEvenOnFailure) {
    const uint8_t inquiry[6] = {0x12, 0, 0, 0, 7, 0};
    uint8_t buf[8];
    // Below 8 bytes: the buffered form copies its (empty) data area back on failure.
    std::memset(buf, 0xAA, sizeof(buf));
    Inject(sim::Fault::kCheckCondition, 0x05, 0x24);
    EXPECT_EQ(SPTISSD_ReadCMD(&st_, inquiry, 6, 7, buf, 30, handle_), 0);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(buf[i], 0) << i;
    EXPECT_EQ(buf[7], 0xAA);
    EXPECT_EQ(+st_.errorClass, ERRCLASS_OTHER);
    EXPECT_EQ(+st_.scsiStatus, 2);
    EXPECT_EQ(+st_.senseByte2, 0x05);

    // 8 bytes: the direct form leaves the caller's buffer alone when the command fails.
    std::memset(buf, 0xAA, sizeof(buf));
    Inject(sim::Fault::kCheckCondition, 0x05, 0x24);
    EXPECT_EQ(SPTISSD_ReadCMD(&st_, inquiry, 6, 8, buf, 30, handle_), 0);
    EXPECT_EQ(buf[0], 0xAA);

    // A good short read returns the drive's bytes.
    EXPECT_EQ(SPTISSD_ReadCMD(&st_, inquiry, 6, 7, buf, 30, handle_), 1);
    EXPECT_EQ(buf[3], 0x02);
    EXPECT_EQ(+st_.ioctlOk, 0);  // success leaves the record all zero
}

TEST_F(TransportTest, SatNonDataWithCheckConditionAndStatus50IsClassNone) {
    // FLUSH CACHE through SAT (12), non-data, CK_COND set.
    const uint8_t cdb[12] = {0xA1, 0x06, 0x20, 0, 0, 0, 0, 0, 0xE0, 0xE7, 0, 0};
    EXPECT_EQ(SPTISSD_ReadCMD(&st_, cdb, 12, 0, nullptr, 30, handle_), 0);
    EXPECT_EQ(+st_.ioctlOk, 1);
    EXPECT_EQ(+st_.scsiStatus, 2);
    EXPECT_EQ(+st_.errorClass, ERRCLASS_NONE);
    // The same answer on the data-out form is also class 0.
    EXPECT_EQ(SPTISSD_WriteCMD(&st_, cdb, 12, 0, nullptr, 30, handle_), 0);
    EXPECT_EQ(+st_.errorClass, ERRCLASS_NONE);
}

TEST_F(TransportTest, TimeoutAndDeviceGoneSetTheirErrorsAndClasses) {
    const uint64_t before = clock_.TickMs();
    Inject(sim::Fault::kTimeout);
    EXPECT_EQ(TestUnitReady(&st_, handle_), 0);
    EXPECT_EQ(+st_.lastError, 121u);
    EXPECT_EQ(+st_.errorClass, ERRCLASS_TIMEOUT);
    EXPECT_EQ(+st_.ioctlOk, 0);
    EXPECT_GE(clock_.TickMs() - before, 30000u);  // the time-out passes on the platform clock

    Inject(sim::Fault::kGone);
    uint8_t sector[512];
    const uint8_t read10[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(SPTISSD_ReadCMD(&st_, read10, 10, 512, sector, 30, handle_), 0);
    EXPECT_EQ(+st_.lastError, 55u);
    EXPECT_EQ(+st_.errorClass, ERRCLASS_NO_DEVICE);
    // The drive stays gone: further calls fail the same way and it cannot be reopened.
    EXPECT_EQ(TestUnitReady(&st_, handle_), 0);
    EXPECT_EQ(+st_.lastError, 55u);
    EXPECT_EQ(OpenDriveById(1), kInvalidDriveHandle);
}

TEST_F(TransportTest, DataInWithMissingBytesFailsButAShortInquiryIsWhole) {
    const uint8_t read10[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 2, 0};
    uint8_t sectors[1024];
    for (uint32_t missing : {1u, 512u}) {
        SCOPED_TRACE(missing);
        sim::Fault f;
        f.kind = sim::Fault::kShortTransfer;
        f.shortBytes = missing;
        Drive(1)->AddFault(f);
        EXPECT_EQ(SPTISSD_ReadCMD(&st_, read10, 10, sizeof sectors, sectors, 30, handle_), 0);
        EXPECT_EQ(+st_.ioctlOk, 1);
        EXPECT_EQ(+st_.scsiStatus, 0);
        EXPECT_EQ(+st_.lastError, 0u);  // not final: the callers' retry rules retry it
        EXPECT_EQ(+st_.errorClass, ERRCLASS_OTHER);
    }
    // The next read is whole again.
    EXPECT_EQ(SPTISSD_ReadCMD(&st_, read10, 10, sizeof sectors, sectors, 30, handle_), 1);

    // A target answers INQUIRY with what it has, often less than the allocation length.
    const uint8_t inquiry[6] = {0x12, 0, 0, 0, 96, 0};
    uint8_t reply[96];
    sim::Fault f;
    f.kind = sim::Fault::kShortTransfer;
    f.returnedBytes = 36;
    Drive(1)->AddFault(f);
    EXPECT_EQ(SPTISSD_ReadCMD(&st_, inquiry, 6, sizeof reply, reply, 30, handle_), 1);
    EXPECT_EQ(reply[3], 0x02);
}

TEST_F(TransportTest, WriteOfLengthZeroIsSentAsDataOut) {
    const uint8_t cdb[10] = {0x2A, 0, 0, 0, 0, 5, 0, 0, 0, 0};
    Drive(1)->ClearCommands();
    EXPECT_EQ(SPTISSD_WriteCMD(&st_, cdb, 10, 0, nullptr, 30, handle_), 1);
    const auto cmds = Drive(1)->Commands();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].direction, mp::DataDirection::kOut);
    EXPECT_EQ(cmds[0].length, 0u);
}

TEST_F(TransportTest, InvalidHandleFailsWithAClearRecord) {
    std::memset(&st_, 0x77, sizeof(st_));
    EXPECT_EQ(TestUnitReady(&st_, kInvalidDriveHandle), 0);
    const TransportStatus zero{};
    EXPECT_EQ(std::memcmp(&st_, &zero, sizeof(st_)), 0);
    EXPECT_EQ(SPTISSD_WriteNoStatus(nullptr, 0, 0, nullptr, 30, kInvalidDriveHandle), 0);
}

TEST(AlignedBuffer, RoundsUpToTheMask) {
    void* aligned = nullptr;
    void* raw = nullptr;
    ASSERT_TRUE(AllocAlignedBuffer(100, 3, &aligned, &raw));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 4, 0u);
    EXPECT_GE(aligned, raw);
    EXPECT_LT(static_cast<char*>(aligned) - static_cast<char*>(raw), 4);
    free(raw);
}

}  // namespace
