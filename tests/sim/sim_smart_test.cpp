// The simulated controller's SMART read (F0 3E): the attribute table of the bench file,
// answered only to SMART READ DATA, and refused like any command the bench refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/vendor_commands.h"
#include "device/vendor_tunnel.h"
#include "support/bench_fixture.h"

namespace {

class SimSmartTest : public mptest::BenchTest {
protected:
    // Sends F0 3E with the given byte 3 on physical drive 1; the reply in out.
    int Smart(uint8_t feature, uint8_t* out) {
        DriveHandle h = kInvalidDriveHandle;
        if (!OpenPortDrive(1, &h, 1)) return -1;
        uint8_t sector[512] = {0xF0, 0x3E, 0, feature};
        sector[11] = 1;
        TransportStatus status{};
        const int ok = TYX_VDR_CMD(&status, h, sector, 16, out, 512, 30, kDirDataIn, 0);
        ClosePortDrive(1, h, 1);
        return ok;
    }
    bool Logged(const char* text) {
        const auto log = Drive(1)->ControllerLog();
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
};

TEST_F(SimSmartTest, BenchTableAnsweredToReadDataOnly) {
    LoadBench("[DRIVE1]\nATTACH=DIRECT\nSMART=1:100:99:0 194:45:30:0504030201AB\n");
    g_PortDriveId[1] = 1;
    uint8_t reply[512];
    ASSERT_EQ(1, Smart(0xD0, reply));
    const uint8_t first[12] = {1, 0x32, 0, 100, 99, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(reply + 2, first, 12));
    const uint8_t second[12] = {194, 0x32, 0, 45, 30, 0xAB, 0x01, 0x02, 0x03, 0x04, 0x05, 0};
    EXPECT_EQ(0, std::memcmp(reply + 14, second, 12));
    EXPECT_EQ(0, reply[26]);  // the table ends
    uint8_t sum = 0;
    for (uint8_t b : reply) sum = static_cast<uint8_t>(sum + b);
    EXPECT_EQ(0, sum);

    EXPECT_EQ(0, Smart(0xDA, reply));  // SMART RETURN STATUS is not served
    EXPECT_TRUE(Logged("rejected: SMART sub-command other than READ DATA"));
}

TEST_F(SimSmartTest, RefusedByTheBenchAndMalformedKeys) {
    LoadBench("[DRIVE1]\nATTACH=DIRECT\nREJECT=3F 3E\n");
    g_PortDriveId[1] = 1;
    uint8_t reply[512];
    EXPECT_EQ(0, Smart(0xD0, reply));
    EXPECT_TRUE(Logged("rejected: the bench refuses this command"));

    std::string error;
    for (const char* bad : {"SMART=0:1:1:0", "SMART=1:300:1:0", "SMART=1:1:1:1000000000000",
                            "SMART=1:1:1", "IDWORDS=75:1", "IDWORDS=77:10000", "IDWORDS=77"}) {
        Put("bad.ini", std::string("[DRIVE1]\nATTACH=DIRECT\n") + bad + "\n");
        EXPECT_EQ(nullptr, sim::Bench::Load(Home() + "/bad.ini", &error)) << bad;
    }
}

}  // namespace
