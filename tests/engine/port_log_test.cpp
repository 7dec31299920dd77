#include "engine/port_log.h"

#include <gtest/gtest.h>

#include "device/switch_block.h"
#include "platform/file_io.h"
#include "support/station_fixture.h"

namespace {

class PortLogTest : public mptest::StationTest {
protected:
    void TearDown() override {
        g_ENDEBUGLOG = 0;
        StationTest::TearDown();
    }
};

TEST_F(PortLogTest, WritesOnlyWithDebugLoggingOn) {
    Put("Log file/keep", "");
    g_ENDEBUGLOG = 0;
    EXPECT_EQ(WritePortLog(kInvalidPortLog, "x", 1), 1);  // off: nothing to write, no failure

    g_ENDEBUGLOG = 1;
    EXPECT_EQ(WritePortLog(kInvalidPortLog, "x", 1), 0);
    Put("Log file/TY7300_Port3.log", "left from the last run\r\n");
    PortLogHandle log = CreatePortLog(Home(), 3);
    ASSERT_NE(log, kInvalidPortLog);
    EXPECT_EQ(WritePortLog(log, "Start to TY7300 thread !!\r\nignored", 27), 1);
    EXPECT_EQ(WritePortLogf(log, "[%s]: %d\r\n", "Step", 7), 1);
    // Lines longer than the 1024-byte buffer are cut, not overrun.
    EXPECT_EQ(WritePortLogf(log, "%s", std::string(2000, 'a').c_str()), 1);
    ClosePortLog(log);
    EXPECT_EQ(Read("Log file/TY7300_Port3.log"),
              "Start to TY7300 thread !!\r\n[Step]: 7\r\n" + std::string(1023, 'a'));
}

TEST_F(PortLogTest, PathAndMissingFolder) {
    EXPECT_EQ(PortLogPath("/st", 16), "/st/Log file/TY7300_Port16.log");
    // The folder is found whatever its letter case; a missing folder is a failed create.
    EXPECT_EQ(CreatePortLog(Home(), 1), kInvalidPortLog);
    Put("LOG FILE/x", "");
    PortLogHandle log = CreatePortLog(Home(), 1);
    ASSERT_NE(log, kInvalidPortLog);
    ClosePortLog(log);
    EXPECT_TRUE(mp::FileExists(Home() + "/LOG FILE/TY7300_Port1.log"));
}

}  // namespace
