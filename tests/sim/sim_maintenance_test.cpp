// The simulated controller's Clear SMART commands: DOWNLOAD MICROCODE with offsets checked
// piece by piece, the clear SMART value, a reset that comes back on its own, and a malformed
// fault key.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/sector_io.h"
#include "device/vendor_commands.h"
#include "platform/clock.h"
#include "sim/bench.h"
#include "support/bench_fixture.h"

namespace {

class SimMaintenanceTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        LoadBench("[DRIVE1]\nATTACH=DIRECT\nSTAGE=ISP\n");
        g_PortDriveId[1] = 1;
        ASSERT_TRUE(OpenPortDrive(1, &h_, 1));
    }
    void TearDown() override {
        ClosePortDrive(1, h_, 1);
        BenchTest::TearDown();
    }
    // One piece of blocks at a block offset, sub-command 3, on the SCSI transport.
    int Piece(uint32_t offset, uint8_t blocks, uint32_t length) {
        std::vector<uint8_t> data(std::max<uint32_t>(length, 1), static_cast<uint8_t>(offset));
        TransportStatus status{};
        return DownloadMicrocode(&status, h_, offset, 3, blocks, data.data(), length, 30,
                                 TRANSPORT_SCSI);
    }

    DriveHandle h_ = kInvalidDriveHandle;
};

}  // namespace

TEST_F(SimMaintenanceTest, MicrocodePiecesAreCheckedInOrder) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint32_t>> pieces;  // offset, blocks, length
        int lastAccepted;
        bool stored;
    } cases[] = {
        {"out_of_order", {{0, 128, 65536}, {256, 128, 65536}}, 0, false},
        {"count_and_length_differ", {{0, 128, 65536}, {128, 127, 65536}}, 0, false},
        {"past_the_end", {{0, 128, 65536}, {1500, 128, 65536}}, 0, false},
    };
    for (const auto& c : cases) {
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            const auto& p = c.pieces[i];
            const int want = i + 1 < c.pieces.size() ? 1 : c.lastAccepted;
            EXPECT_EQ(want, Piece(p[0], static_cast<uint8_t>(p[1]), p[2])) << c.name << " " << i;
        }
        EXPECT_EQ(c.stored, !Drive(1)->Maintenance().microcode.empty()) << c.name;
    }
    // A whole image after a refused one: 12 pieces of 128 blocks and a last one of 6.
    for (uint32_t offset = 0; offset < 1536; offset += 128) ASSERT_EQ(1, Piece(offset, 128, 65536));
    EXPECT_TRUE(Drive(1)->Maintenance().microcode.empty());
    ASSERT_EQ(1, Piece(1536, 6, 3072));
    const sim::MaintenanceState m = Drive(1)->Maintenance();
    ASSERT_EQ(0xC0C00u, m.microcode.size());
    EXPECT_EQ(128, m.microcode[128 * 512]);
    EXPECT_EQ(1536 & 0xFF, m.microcode[1536 * 512]);
    EXPECT_EQ(1, m.microcodeDownloads);
}

TEST_F(SimMaintenanceTest, ClearValueAndResetThatComesBackOnItsOwn) {
    TransportStatus status{};
    const uint8_t type = TRANSPORT_SCSI;
    EXPECT_EQ(0, SendClearSmart(&status, h_, 2, type));
    EXPECT_EQ(-1, Drive(1)->Maintenance().clearSmartValue);
    EXPECT_EQ(1, SendClearSmart(&status, h_, 1, type));
    EXPECT_EQ(1, Drive(1)->Maintenance().clearSmartValue);

    ASSERT_EQ(1, ResetCPU(&status, h_, type));  // the tunnel waits 1000 ms after it
    uint8_t sector[512];
    EXPECT_EQ(0, AtaVendorReadInfo(&status, h_, sector, type));  // still away
    mp::SleepMs(500);
    EXPECT_EQ(1, AtaVendorReadInfo(&status, h_, sector, type));
    uint8_t table[512];
    EXPECT_EQ(1, ReadIDTable(&status, h_, table, type));
}

TEST(SimMaintenanceKeys, MalformedFaultIsRefused) {
    mptest::TempFolder folder;
    const std::string path = folder.Put("bench.ini", "[DRIVE1]\nMAINTFAULT=PIECE\n");
    std::string error;
    EXPECT_FALSE(sim::Bench::Load(path, &error));
    EXPECT_NE(std::string::npos, error.find("MAINTFAULT")) << error;
}
