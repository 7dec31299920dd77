// A simulated drive keeps its written sectors in memory only up to a bound: a run that writes
// more (a copy compare over a whole 256 GB drive) gets write errors instead of taking the
// machine's memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "device/drive_handle.h"
#include "device/sector_io.h"
#include "sim/sector_pool.h"
#include "sim/sim_drive.h"
#include "support/bench_fixture.h"

namespace {

using mptest::BenchTest;

TEST_F(BenchTest, WrittenSectorsStayWithinTheDrivesMemoryBound) {
    LoadBench("[DRIVE1]\nATTACH=DIRECT\nCAPACITY=500118192\n");
    DriveHandle h = OpenDriveById(1);
    ASSERT_NE(h, kInvalidDriveHandle);
    constexpr uint32_t kSectors = 128;
    std::vector<uint8_t> data(kSectors * 512, 0x5A);
    TransportStatus st;
    const uint64_t limit = sim::SimDrive::kMaxStoredSectors;
    for (uint64_t lba = 0; lba < limit; lba += kSectors)
        ASSERT_EQ(1, WriteLBA(&st, h, lba, 0, data.data(), data.size(), 30, TRANSPORT_SCSI)) << lba;
    EXPECT_EQ(limit, Drive(1)->WrittenSectors());

    // One sector more: a write error (medium error, write fault); rewriting a kept one works.
    EXPECT_EQ(0, WriteLBA(&st, h, limit, 0, data.data(), 512, 30, TRANSPORT_SCSI));
    EXPECT_EQ(0x03, +st.senseByte2);
    EXPECT_EQ(1, WriteLBA(&st, h, limit - 1, 0, data.data(), 512, 30, TRANSPORT_SCSI));
    EXPECT_EQ(limit, Drive(1)->WrittenSectors());
    CloseDriveHandle(h);
}

// Drives that hold the same sectors (sixteen ports of one production) hold their content once,
// and a drive that rewrites a shared sector changes only its own copy.
TEST_F(BenchTest, IdenticalSectorsAreHeldOnceAndRewritesStayWithTheirDrive) {
    LoadBench(
        "[DRIVE1]\nATTACH=DIRECT\nCAPACITY=100000\n[DRIVE2]\nATTACH=DIRECT\nCAPACITY=100000\n");
    DriveHandle one = OpenDriveById(1), two = OpenDriveById(2);
    ASSERT_NE(one, kInvalidDriveHandle);
    ASSERT_NE(two, kInvalidDriveHandle);
    constexpr uint32_t kSectors = 64;
    std::vector<uint8_t> data(kSectors * 512);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + i / 512);
    TransportStatus st;
    const size_t before = sim::InternedSectorCount();
    ASSERT_EQ(1, WriteLBA(&st, one, 100, 0, data.data(), data.size(), 30, TRANSPORT_SCSI));
    ASSERT_EQ(1, WriteLBA(&st, two, 100, 0, data.data(), data.size(), 30, TRANSPORT_SCSI));
    EXPECT_EQ(before + kSectors, sim::InternedSectorCount());

    std::vector<uint8_t> changed(512, 0xEE), back(data.size());
    ASSERT_EQ(1, WriteLBA(&st, two, 100, 0, changed.data(), 512, 30, TRANSPORT_SCSI));
    ASSERT_EQ(1, ReadLBA(&st, one, 100, 0, back.data(), back.size(), 30, TRANSPORT_SCSI));
    EXPECT_EQ(data, back);
    ASSERT_EQ(1, ReadLBA(&st, two, 100, 0, back.data(), 512, 30, TRANSPORT_SCSI));
    EXPECT_TRUE(std::equal(changed.begin(), changed.end(), back.begin()));
    CloseDriveHandle(one);
    CloseDriveHandle(two);
}

}  // namespace
