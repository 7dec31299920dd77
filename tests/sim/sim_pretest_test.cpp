/*
 * Checks how the defect keys of a bench file become a drive's configuration, and how the pretest
 * verdict and the bad plane map follow from it. The first test writes a small bench.ini, loads it
 * through sim::Bench and looks at the error text or the parsed configuration. The second fills a
 * DriveConfig by hand and needs no bench. Both give a defect as block, CE, channel and plane.
 */
#include "sim/sim_pretest.h"

#include <gtest/gtest.h>

#include "sim/bench.h"
#include "support/station_fixture.h"

namespace {

std::unique_ptr<sim::Bench> LoadDrive(const mptest::TempFolder& folder, const std::string& keys,
                                      std::string* error) {
    const std::string path = folder.Put("bench.ini", "[DRIVE1]\r\nATTACH=DIRECT\r\n" + keys);
    return sim::Bench::Load(path, error);
}

TEST(SimPretest, BenchKeysAreCheckedAndTheDefectMapCountsBadBlocks) {
    mptest::TempFolder folder;
    const struct {
        const char* keys;
        const char* errorKey;  // nullptr: loads
    } bad[] = {
        {"DEFECTS=1/2/3\r\n", "DEFECTS"},                // three fields
        {"DEFECTS=1/8/0/0\r\n", "DEFECTS"},              // CE 8
        {"DEFECTS=1/0/4/0\r\n", "DEFECTS"},              // channel 4
        {"DEFECTS=5-3/0/0/0\r\n", "DEFECTS"},            // backwards range
        {"DEFECTS=0-65535/0-7/0-3/0-3\r\n", "DEFECTS"},  // millions of planes
        {"CEMASKS=F G\r\n", "CEMASKS"},
        {"CEMASKS=10\r\n", "CEMASKS"},
        {"IDAFTERRESET=98 3C\r\n", "IDAFTERRESET"},
    };
    for (const auto& c : bad) {
        std::string error;
        EXPECT_FALSE(LoadDrive(folder, c.keys, &error)) << c.keys;
        EXPECT_NE(error.find(c.errorKey), std::string::npos) << error;
    }

    std::string error;
    // Planes of one block count once per CE and channel; BADBLOCKS follows unless it is given.
    auto bench =
        LoadDrive(folder, "DEFECTS=4/0/0/0-3, 4/0/1/0 7-9/3/2/1\r\nIDAFTERRESET=None\r\n", &error);
    ASSERT_TRUE(bench) << error;
    // Block 4 counts once on channel 0, for all four planes together, and once on channel 1;
    // blocks 7 to 9 add three: 1 + 1 + 3 = 5.
    EXPECT_EQ(bench->Drive(1)->Config().badBlocks, 5);
    EXPECT_TRUE(bench->Drive(1)->Config().pretest.idChangesOnReset);
    bench = LoadDrive(folder, "DEFECTS=4/0/0/0\r\nBADBLOCKS=40\r\n", &error);
    ASSERT_TRUE(bench) << error;
    EXPECT_EQ(bench->Drive(1)->Config().badBlocks, 40);
    EXPECT_EQ(sim::PretestVerdict(bench->Drive(1)->Config()), 0);
}

TEST(SimPretest, VerdictAndBadPlaneMap) {
    sim::DriveConfig c;
    c.pretest.badLimit = 1;
    c.pretest.defects = {{7, 2, 0, 0}, {7, 2, 0, 2}, {7, 2, 1, 0}, {7, 2, 1, 1}, {8, 2, 0, 3}};
    EXPECT_EQ(sim::PretestVerdict(c), sim::kVerdictTooMuchBad);  // CE 2 channel 0: 2 blocks
    uint8_t map[64];
    ASSERT_TRUE(sim::ReadBadPlaneMap(c, sim::kBadPlaneMapAddress + 7 * 32, map, sizeof map));
    // A block takes 32 bytes of the map, and CE 2 has its first two channels in byte 8. The low
    // four bits are the planes of channel 0, the high four those of channel 1: planes 0 and 2 give
    // 5, planes 0 and 1 give 3, together 35h.
    EXPECT_EQ(map[8], 0x35);
    EXPECT_EQ(map[32 + 8], 0x08);
    EXPECT_FALSE(sim::ReadBadPlaneMap(c, sim::kBadPlaneMapAddress - 512, map, sizeof map));
    c.pretestResult = 0x22;  // a verdict of the bench file wins
    EXPECT_EQ(sim::PretestVerdict(c), 0x22);
    // With the verdict set by the configuration, even the start of the map is refused.
    EXPECT_FALSE(sim::ReadBadPlaneMap(c, sim::kBadPlaneMapAddress, map, sizeof map));
}

}  // namespace
