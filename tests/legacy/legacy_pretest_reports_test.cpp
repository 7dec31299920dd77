// A pretest that fails on the simulated older controller leaves its failure data in the
// controller's layouts; the check of the result reads them and writes the port's report. A
// passed pretest leaves the bench's defect map as the original bad-block table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "legacy/legacy_check_pretest.h"
#include "legacy/legacy_device_test.h"
#include "legacy/legacy_rdt.h"
#include "sim/bench.h"

namespace {

// A text as the reports store it: every line end written in text mode.
std::string Stored(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

class LegacyPretestFailDataTest : public legacytest::LegacyDeviceTest {};

// Channels 1 and 3 and CEs 0 and 2 in use; the SLC report lists the failing logical positions
// and, in its physical form, where the maps put them (255 beyond them).
TEST_F(LegacyPretestFailDataTest, SlcFailureWritesItsReportPair) {
    RunPretest(
        "LEGACYPRETESTRESULT=14\nLEGACYPRETESTMAPS=0A 05\nLEGACYPRETESTFAILAT=0/0 1/1 3/7\n");
    EXPECT_EQ(0, engine_->CheckPretest());
    EXPECT_EQ(0x31, Job().ErrorCode);
    EXPECT_STREQ(" /0x14,IM N.F. Not Support SLC mode,See Log file", Job().FailDetailText);
    const std::string title =
        "Pretest Fail case 0x14, Not Support IM SLC Mode within CH/CE \r\n\r\n";
    EXPECT_EQ(Stored(title + "CH 0, CE 0 not Support SLC Mode\r\n"
                             "CH 1, CE 1 not Support SLC Mode\r\n"
                             "CH 3, CE 7 not Support SLC Mode\r\n"),
              File("Log file/PRETFail_NotSupportIMSLC_Port1.txt"));
    EXPECT_EQ(Stored(title + "CH 1, CE 0 not Support SLC Mode\r\n"
                             "CH 3, CE 2 not Support SLC Mode\r\n"
                             "CH 255, CE 255 not Support SLC Mode\r\n"),
              File("Log file/PRETFail_NotSupportIMSLC_Port1_Phy.txt"));
    EXPECT_NE("<missing>", File("FlashIDBuf.bin"));
}

// The read-retry table failure names its physical channel and CE and dumps the two sectors the
// controller holds.
TEST_F(LegacyPretestFailDataTest, ReadRetryFailureDumpsTheControllersTable) {
    RunPretest("LEGACYPRETESTRESULT=15\nLEGACYPRETESTMAPS=0A 05\nLEGACYPRETESTFAILAT=1/1\n");
    EXPECT_EQ(0, engine_->CheckPretest());
    EXPECT_STREQ(" /0x15,Hynix Read Retry Table Fail : CH=3, CE=2", Job().FailDetailText);
    const std::string report = File("Log file/PRETFail_HynixRRTableFail_Port1.txt");
    const std::string head =
        "\r\n Pretest Fail case 0x15, Hynix Retry Table fail : CH=3, CE=2 \r\n\r\n"
        "OFFT  00  01  02  03  04  05  06  07  :  08  09  0A  0B  0C  0D  0E  0F\r\n" +
        std::string(71, '=') + "\r\n";
    ASSERT_EQ(head, report.substr(0, head.size()));
    EXPECT_EQ(head.size() + 64 * 75, report.size()) << "64 lines of 16 bytes, binary line ends";
    EXPECT_EQ("0000  00  01  02  03  04  05  06  07  :  80  81  82  83  84  85  86  87  \r\n",
              report.substr(head.size(), 75));
    EXPECT_EQ("03F0  FC  FD  FE  FF  00  01  02  03  :  7C  7D  7E  7F  80  81  82  83  \r\n",
              report.substr(report.size() - 75));
}

// The training failure: a closed window, a fail pattern and an address at the failing position,
// the open windows of the others; the logical CE 1 on channel 2 is physical CE 1 on channel 2.
TEST_F(LegacyPretestFailDataTest, TrainingFailureReportsItsWindows) {
    RunPretest("LEGACYPRETESTRESULT=11\nLEGACYPRETESTFAILAT=2/1\n");
    EXPECT_EQ(0, engine_->CheckPretest());
    EXPECT_STREQ(" /0x11,TrainADJFail!,See Log file", Job().FailDetailText);
    const std::string report = File("Log file/PRETFail_AdjTrainFail_Port1.txt");
    EXPECT_NE(std::string::npos, report.find(Stored("CE0  0x20  0x28  0x30  0x38  \r\n"
                                                    "CE1  0x21  0x29  0x00  0x39  \r\n"
                                                    "CE2  0x00  0x00  0x00  0x00  \r\n")))
        << report;
    EXPECT_NE(std::string::npos, report.find(Stored("CE1  0x00  0x00  0xB4  0x00  \r\n")));
    EXPECT_NE(std::string::npos,
              report.find(Stored("CE1  0x00000000  0x00000000  0x00021000  0x00000000  \r\n")));
    // Positions no logical value reaches stay F0h in the physical form.
    EXPECT_NE(std::string::npos, File("Log file/PRETFail_AdjTrainFail_Port1_Phy.txt")
                                     .find(Stored("CE2  0xF0  0xF0  0xF0  0xF0  \r\n")));
}

// Too many bad blocks: the window is the defect map's, counted per logical position.
TEST_F(LegacyPretestFailDataTest, BadBlockWindowComesFromTheDefectMap) {
    RunPretest("LEGACYPRETESTRESULT=13\nDEFECTS=5-9/1/2/0-1 7/0/0/1 300/1/2/0\n");
    EXPECT_EQ(0, engine_->CheckPretest());
    const std::string report = File("Log file/PRETFail_BadBlockWindow_Port1.txt");
    EXPECT_NE(std::string::npos, report.find(Stored("CE0  001  000  000  000  \r\n"))) << report;
    EXPECT_NE(std::string::npos, report.find(Stored("CE1  000  000  011  000  \r\n"))) << report;
}

// A passed pretest: the original half of the table area holds the defect map, two bytes per CE
// and block, channels 0 and 1 in the first, 2 and 3 in the second byte, a plane per bit.
TEST_F(LegacyPretestFailDataTest, PassLeavesTheDefectMapAsOriginalTable) {
    RunPretest("DEFECTS=5/1/2/0-1 7/0/0/1 7/0/3/0\n");
    ASSERT_EQ(1, engine_->CheckPretest());
    std::vector<uint8_t> table(kLegacyBadTableBytes, 0xEE);
    ASSERT_EQ(1, LegacyReadBadTable(engine_.get(), table.data(), 0, 0)) << Job().SubErrorCode;
    std::vector<uint8_t> expected(kLegacyBadTableBytes, 0);
    expected[16 * 5 + 2 * 1 + 1] = 0x03;
    expected[16 * 7 + 0] = 0x02;
    expected[16 * 7 + 1] = 0x10;
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 4096, table.begin()));
}

TEST(LegacyPretestFailAtKey, RejectsPositionsOutsideTheController) {
    mptest::TempFolder folder;
    for (const char* value : {"4/0", "0/8", "1-2", "1/2x", "-1/0"}) {
        SCOPED_TRACE(value);
        const std::string bench =
            folder.Put("b.ini", std::string("[DRIVE1]\nSIGNATURE=TY6395A1\nLEGACYPRETESTFAILAT=") +
                                    value + "\n");
        std::string error;
        EXPECT_FALSE(sim::Bench::Load(bench, &error));
        EXPECT_NE(std::string::npos, error.find("LEGACYPRETESTFAILAT")) << error;
    }
}

}  // namespace
