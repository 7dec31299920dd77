// A simulated drive keeps its written sectors in memory only up to a bound: a run that writes
// more (a copy compare over a whole 256 GB drive) gets write errors instead of taking the
// machine's memory.
#include <gtest/gtest.h>

#include <vector>

#include "device/drive_handle.h"
#include "device/sector_io.h"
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

}  // namespace
