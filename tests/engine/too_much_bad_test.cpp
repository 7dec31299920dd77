/*
 * Checks the text and counts that BuildTooMuchBadReport makes from a bad-plane bitmap. Each test
 * fills a map, runs it through Report and compares the whole text, or the part DetailPart cuts
 * out, along with the count array. Small maps pin down the bit layout and line order, and a full
 * map exercises the size limit.
 */
#include "engine/too_much_bad.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::string Report(const std::vector<uint8_t>& map, int blocks, int* counts) {
    std::string text;
    BuildTooMuchBadReport(map.data(), blocks, counts, &text);
    return text;
}

// Returns what follows the detail heading. A missing heading gives a marker text, so it can't be
// mistaken for an empty detail list.
std::string DetailPart(const std::string& report) {
    const std::string head =
        "<< Too Much Bad Information : Detail Block >>\r\n" + std::string(59, '-') + "\r\n";
    const size_t at = report.find(head);
    return at == std::string::npos ? "<no detail heading>" : report.substr(at + head.size());
}

TEST(TooMuchBadReport, PlanesInChannelAndPlaneOrder) {
    std::vector<uint8_t> map(kBadPlaneMapSize);
    // Each block takes 32 bytes, 4 per CE. The low nibble 5 (0101) marks planes 0 and 2, the high
    // nibble 3 (0011) planes 0 and 1.
    map[7 * 32 + 4 * 2] = 0x35;  // block 7, CE 2: channel 0 planes 0 and 2, channel 1 planes 0, 1
    int counts[kBadPlaneCounts] = {};
    const std::string report = Report(map, kBadPlaneMapBlocks, counts);
    EXPECT_EQ(DetailPart(report),
              "CH0/CE2/Plane0 Block7\r\nCH0/CE2/Plane2 Block7\r\n"
              "CH1/CE2/Plane0 Block7\r\nCH1/CE2/Plane1 Block7\r\n");
    // Counts are indexed by channel * 8 + CE.
    EXPECT_EQ(counts[0 * 8 + 2], 2);
    EXPECT_EQ(counts[1 * 8 + 2], 2);
    EXPECT_NE(report.find("CE2  0002    0002    0000    0000\r\n"), std::string::npos);
}

TEST(TooMuchBadReport, EmptyMapGivesZeroTableAndNoDetail) {
    std::vector<uint8_t> map(kBadPlaneMapSize);
    int counts[kBadPlaneCounts] = {};
    const std::string report = Report(map, kBadPlaneMapBlocks, counts);
    std::string want = "<< Too Much Bad Information : Total Count >>\r\n" + std::string(59, '-') +
                       "\r\n     CH0     CH1     CH2     CH3\r\n";
    for (int ce = 0; ce < 8; ++ce)
        want += "CE" + std::to_string(ce) + "  0000    0000    0000    0000\r\n";
    want += "\r\n<< Too Much Bad Information : Detail Block >>\r\n" + std::string(59, '-') + "\r\n";
    EXPECT_EQ(report, want);
}

TEST(TooMuchBadReport, DetailStopsAtTheLimitAndBlockCountBoundsTheScan) {
    // Every plane of every block bad: the builder stops scanning once the detail part reaches
    // 65,536 characters, finishing only the CE it is in.
    std::vector<uint8_t> map(kBadPlaneMapSize, 0xFF);
    int counts[kBadPlaneCounts] = {};
    const std::string detail = DetailPart(Report(map, kBadPlaneMapBlocks, counts));
    EXPECT_GE(detail.size(), kTooMuchBadDetailLimit);
    // The overshoot is at most one CE: 4 channels of 4 planes, 16 lines of under 32 characters.
    EXPECT_LT(detail.size(), kTooMuchBadDetailLimit + 16 * 32);
    int total = 0;
    for (int c : counts) total += c;
    EXPECT_EQ(total % 16, 0);  // whole CEs only

    // The first two blocks only, and a block count above the map is cut to the map.
    int two[kBadPlaneCounts] = {};
    EXPECT_EQ(DetailPart(Report(map, 2, two)).find("Block2\r\n"), std::string::npos);
    // Channel 0, CE 0: 2 blocks of 4 bad planes.
    EXPECT_EQ(two[0], 8);
    std::vector<uint8_t> small(kBadPlaneMapSize);
    small[1023 * 32] = 1;
    int all[kBadPlaneCounts] = {};
    EXPECT_EQ(DetailPart(Report(small, 5000, all)), "CH0/CE0/Plane0 Block1023\r\n");
}

}  // namespace
