// The test board's port power cycle and command 03 against a simulated board.
#include "legacy/legacy_tester_tools.h"

#include <gtest/gtest.h>

#include <string>

#include "device/utilities.h"
#include "legacy/legacy_device_test.h"
#include "platform/clock.h"

namespace {

class LegacyTesterToolsTest : public legacytest::LegacyDeviceTest {
protected:
    // Runs the power cycle on a board drive with the extra keys; returns its result and the
    // virtual time it took in seconds.
    int Cycle(const std::string& keys, uint64_t* seconds) {
        Load(keys, "BOARD");
        const uint64_t start = mp::TickMs();
        const int result = engine_->ForceIDPowerCycle();
        *seconds = (mp::TickMs() - start) / 1000;
        return result;
    }
    int StatusReads() {
        int n = 0;
        for (const auto& c : Drive(1)->Commands())
            if (c.cdb.size() >= 16 && c.cdb[0] == 0xF0 && c.cdb[1] == 0x83 && c.cdb[6] == 1 &&
                c.cdb[7] == 1 && c.cdb[15] == 1 && c.length == 512)
                ++n;
        return n;
    }
};

TEST_F(LegacyTesterToolsTest, PowerCycleWaitsForThePortToReportReady) {
    const struct {
        const char* keys;
        int result;
        uint64_t seconds;
        int reads;
    } cases[] = {
        {"BOARDPORTREADY=1\n", 1, 3 + 5, 1},
        {"BOARDPORTREADY=3\n", 1, 3 + 3 * 5, 3},  // ready in poll 2
        {"BOARDPORTREADY=6\n", 1, 3 + 6 * 5, 6},
        {"BOARDPORTREADY=0\n", 0, 3 + 6 * 5, 6},    // valid but never ready
        {"BOARDSTATUSFAULT=1\n", 0, 3 + 6 * 5, 6},  // every status read fails
        // Six answers without AAh 55h: not ready, where a decisionless end once passed.
        {"BOARDSTATUSFAULT=2\n", 0, 3 + 6 * 5, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        uint64_t seconds = 0;
        EXPECT_EQ(c.result, Cycle(c.keys, &seconds));
        EXPECT_EQ(c.seconds, seconds);
        EXPECT_EQ(1, Drive(1)->PortPowerOffs());
        EXPECT_EQ(c.reads, StatusReads());
        EXPECT_STREQ("ForceID Power On", Job().StatusText);
    }
}

TEST_F(LegacyTesterToolsTest, PortCommandsSentToABareDriveAreNotTheBoards) {
    Load();
    uint64_t start = mp::TickMs();
    EXPECT_EQ(0, engine_->ForceIDPowerCycle());
    EXPECT_EQ(3000u + 6 * 5000u, mp::TickMs() - start);
    EXPECT_EQ(0, Drive(1)->PortPowerOffs());
}

TEST_F(LegacyTesterToolsTest, Command3GoesThroughTheVendorTunnel) {
    Load("", "BOARD");
    Drive(1)->ClearCommands();
    const uint64_t start = mp::TickMs();
    EXPECT_EQ(1, engine_->SendTesterCommand3());
    EXPECT_EQ(500u, mp::TickMs() - start);
    bool sent = false;
    for (const auto& c : Drive(1)->Commands())
        if (c.cdb[0] == 0x2A && c.data.size() >= 16 && c.data[0] == 0xF1 && c.data[1] == 0x81 &&
            c.data[2] == 1 && c.data[3] == 3 && c.data[4] == 1 && c.data[15] == 0)
            sent = true;
    EXPECT_TRUE(sent);
    EXPECT_EQ(0, Drive(1)->PortPowerOffs());
}

TEST(LegacyHexText, ReadsTheLeadingNumberAndBoundsTheCopy) {
    EXPECT_EQ(0, HexTextToInt("zz12"));  // no hexadecimal number at the start
    EXPECT_EQ(0, HexTextToInt(""));
    // A text longer than the buffer is cut at 259 characters: the digits after the cut are lost.
    std::string longText(255, '0');
    longText += "1234ABCD";
    EXPECT_EQ(0x1234, HexTextToInt(longText.c_str()));
}

}  // namespace
