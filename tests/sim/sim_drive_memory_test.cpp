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

// A drive keeps what was written to it from one run to the next: a sector it already held and
// then had rewritten reads back rewritten after the bench is loaded again.
TEST_F(BenchTest, ARewrittenSectorIsFoundRewrittenByTheNextRun) {
    LoadBench("[DRIVE1]\nATTACH=DIRECT\nCAPACITY=100000\n");
    TransportStatus st;
    const std::vector<uint8_t> first(512, 0x11), second(512, 0x22);
    std::vector<uint8_t> back(512);
    for (const auto* data : {&first, &second}) {
        DriveHandle h = OpenDriveById(1);
        ASSERT_NE(h, kInvalidDriveHandle);
        ASSERT_EQ(1, WriteLBA(&st, h, 100, 0, data->data(), 512, 30, TRANSPORT_SCSI));
        CloseDriveHandle(h);
        ReloadBench();
        h = OpenDriveById(1);
        ASSERT_NE(h, kInvalidDriveHandle);
        ASSERT_EQ(1, ReadLBA(&st, h, 100, 0, back.data(), 512, 30, TRANSPORT_SCSI));
        EXPECT_EQ(*data, back);
        CloseDriveHandle(h);
    }
}

// One transfer over sectors the drive holds and sectors it never saw: each sector is read and
// written in its own place (new ones added, changed ones replaced, equal ones kept), and writes
// the drive drops leave what it held.
TEST_F(BenchTest, ATransferOverHeldAndNewSectorsTakesEachInPlace) {
    LoadBench("[DRIVE1]\nATTACH=DIRECT\nCAPACITY=100000\n");
    DriveHandle h = OpenDriveById(1);
    ASSERT_NE(h, kInvalidDriveHandle);
    const auto sector = [](int lba, int salt) {
        std::vector<uint8_t> s(512);
        for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(lba * 7 + i + salt);
        return s;
    };
    TransportStatus st;
    // Held before the transfer: 10 and 14 (to be replaced) and 12 (written again unchanged).
    for (int lba : {10, 12, 14})
        ASSERT_EQ(1, WriteLBA(&st, h, lba, 0, sector(lba, 2).data(), 512, 30, TRANSPORT_SCSI));
    std::vector<uint8_t> span;
    for (int lba = 8; lba < 16; ++lba) {
        const auto s = sector(lba, lba == 12 ? 2 : 3);
        span.insert(span.end(), s.begin(), s.end());
    }
    ASSERT_EQ(1, WriteLBA(&st, h, 8, 0, span.data(), span.size(), 30, TRANSPORT_SCSI));
    EXPECT_EQ(8u, Drive(1)->WrittenSectors());

    // Read 6..17: two never-written sectors on each side read as zeros.
    std::vector<uint8_t> back(12 * 512), want(12 * 512, 0);
    std::copy(span.begin(), span.end(), want.begin() + 2 * 512);
    ASSERT_EQ(1, ReadLBA(&st, h, 6, 0, back.data(), back.size(), 30, TRANSPORT_SCSI));
    EXPECT_EQ(want, back);

    // Writes from 12 on are dropped: a transfer over 10..13 changes 10 and 11 only.
    sim::Fault drop;
    drop.kind = sim::Fault::kDropWrites;
    drop.lba = 12;
    Drive(1)->AddFault(drop);
    std::vector<uint8_t> again(4 * 512, 0xC3);
    ASSERT_EQ(1, WriteLBA(&st, h, 10, 0, again.data(), again.size(), 30, TRANSPORT_SCSI));
    std::copy(again.begin(), again.begin() + 2 * 512, want.begin() + 4 * 512);
    ASSERT_EQ(1, ReadLBA(&st, h, 6, 0, back.data(), back.size(), 30, TRANSPORT_SCSI));
    EXPECT_EQ(want, back);
    EXPECT_EQ(8u, Drive(1)->WrittenSectors());
    CloseDriveHandle(h);
}

}  // namespace
