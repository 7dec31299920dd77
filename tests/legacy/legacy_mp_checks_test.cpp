// An MP run of the older engine on a simulated drive in ROM code through the ISP download, the
// reset, the disk checks and both copy-compare tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "device/run_globals.h"
#include "legacy/legacy_copy_compare.h"
#include "legacy/legacy_device_test.h"
#include "legacy/legacy_test_steps.h"
#include "platform/ui_bridge.h"

namespace {

class LegacyMpChecksTest : public legacytest::LegacyDeviceTest {};

TEST_F(LegacyMpChecksTest, MpRunPassesThroughDiskChecksAndCopyCompare) {
    Put("CID/MPRUN.ini", "[CID]\nAES=1\n");
    Load("LEGACYSTRAPS=02\n");
    const int savedStatus = g_ListColumnIndex[COL_STATUS];
    g_ListColumnIndex[COL_STATUS] = 2;
    SetLegacyCopyCompareSeed(7);
    std::vector<uint8_t> mpisp = mpsim::MakeLegacyMpispImage(), isp = mpsim::MakeLegacyIspImage();
    TY6395Job& j = Job();
    j.MPISPImage = mpisp.data();
    j.MPISPImageSize = static_cast<int>(mpisp.size());
    j.ISPImage = isp.data();
    j.ISPImageSize = static_cast<int>(isp.size());
    strcpy(j.ConfigName, "MPRUN");
    j.DoWriteCID = 1;
    j.CheckAESPin = 1;
    legacytest::SmallCopyCompare(&j);
    j.CopyCompareRandomOrder = 1;
    mp::RecordingPortListSink list;
    j.PortList = &list;
    j.RowIndex = 0;

    ASSERT_EQ(1, engine_->Begin());
    ASSERT_TRUE(legacytest::WaitDone(*engine_, 120)) << "the engine never set Done";
    g_ListColumnIndex[COL_STATUS] = savedStatus;
    SetLegacyCopyCompareSeed(0);
    EXPECT_EQ(0, j.ErrorCode) << list.CellAt(0, 2).text;
    EXPECT_EQ(0xF0, j.StageCode);
    EXPECT_EQ(2, Drive(1)->Stage());  // the ISP runs

    // The steps in their order, each seen in the status cell.
    std::vector<std::string> texts;
    for (const auto& call : list.Calls())
        if (call.rfind("text 0 2 ", 0) == 0) texts.push_back(call.substr(9));
    const char* steps[] = {"Write CID", "Check ISP running", "Verify Disk Size", "CopyCompare",
                           "Clean CopyCompare"};
    auto at = texts.begin();
    for (const char* step : steps) {
        at = std::find(at, texts.end(), step);
        EXPECT_NE(texts.end(), at) << step;
    }
    int strapReads = 0;
    for (const auto& c : Drive(1)->Commands())
        strapReads += c.data.size() >= 3 && c.data[0] == 0xF0 && c.data[1] == 0xCC;
    EXPECT_EQ(1, strapReads);
    // The clean test leaves the span zeros with each sector's number.
    std::vector<uint8_t> s(512);
    for (uint64_t lba : {0ull, 20479ull}) {
        ASSERT_TRUE(Drive(1)->ReadSector(lba, s.data()));
        EXPECT_TRUE(std::all_of(s.begin(), s.begin() + 508, [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(uint8_t(lba), s[511]);
    }
    EXPECT_FALSE(Drive(1)->ReadSector(20480, s.data()));
}

}  // namespace
