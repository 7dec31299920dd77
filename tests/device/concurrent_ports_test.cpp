/*
 * Runs the device layer from parallel threads, each identifying its drive and then writing,
 * reading back and comparing sectors in rounds. The workers report through one shared atomic
 * counter, which is judged after all have been joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "device/drive_handle.h"
#include "device/flash_info.h"
#include "device/sector_io.h"
#include "device/vendor_commands.h"
#include "platform/file_io.h"
#include "support/bench_fixture.h"

namespace {

using mptest::BenchTest;

// Sixteen workers at once, each on its own drive and handle, as a production run does.
TEST_F(BenchTest, SixteenPortsWorkAtOnce) {
    benchPath_ = Home() + "/bench16.ini";
    ASSERT_TRUE(
        mp::CopyFileReplace(mptest::SourceFolder() + "/station/bench/bench16.ini", benchPath_));
    ReloadBench();
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int index = 1; index <= 16; ++index) {
        const int number = bench_->NumberOfDrive(index);
        workers.emplace_back([number, index, &failures] {
            DriveHandle h = OpenDriveById(static_cast<uint8_t>(number));
            if (h == kInvalidDriveHandle) {
                ++failures;
                return;
            }
            const uint8_t type = QueryTransportType(h);
            TransportStatus st{};
            for (int round = 0; round < 20; ++round) {
                FlashInfoReply r;
                if (!ReadFlashID(&st, h, r.bytes, 1024, type) || r.FirmwareMode() > 4) ++failures;
                uint8_t out[4096], in[4096];
                // The value is cut to a byte: port 2 starts at 32, port 16 at 256, which becomes
                // 0. Within one round no two ports share a pattern, so data from another port's
                // same round fails the compare.
                std::memset(out, index * 16 + round, sizeof(out));
                if (!WriteLBA(&st, h, 5000 + round * 8, 0, out, sizeof(out), 30, type) ||
                    !ReadLBA(&st, h, 5000 + round * 8, 0, in, sizeof(in), 30, type) ||
                    std::memcmp(in, out, sizeof(in)) != 0)
                    ++failures;
            }
            CloseDriveHandle(h);
        });
    }
    for (auto& t : workers) t.join();
    EXPECT_EQ(failures, 0);
    // Each round covers its own 8 sectors (4096 bytes), from 5000 up to 5159, so one drive gets
    // 160.
    EXPECT_EQ(Drive(7)->WrittenSectors(), 20u * 8u);
}

}  // namespace
