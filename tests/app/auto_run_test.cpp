// The AutoRun standby loop: passes, the press that stops it after the run in progress, and a
// scan that finds no drive. The page's scan and Start are scripted; a run lasts until the loop
// has waited for it three times.
#include "app/auto_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "app/switch_block.h"
#include "device/device_tables.h"
#include "device/run_globals.h"
#include "platform/message_sink.h"
#include "support/station_fixture.h"

namespace {

// Ends the scripted run after the loop's third "Waiting" line.
class RunEndingSink : public mp::DebugSink {
public:
    void Write(const std::string& text) override {
        std::lock_guard<std::mutex> g(lock_);
        lines_.push_back(text);
        if (text == "[AutoRun]: Waiting .....\n" && ++waits_ % 3 == 0) g_MpRunActive = 0;
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> g(lock_);
        return lines_;
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
    int waits_ = 0;
};

class AutoRunTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        mp::SetDebugSink(&sink_);
        ResetSwitchBlock();
        g_AutoRunActive = 0;
        g_MpRunActive = 0;
    }
    void TearDown() override {
        loop_.Join();
        g_AutoRunActive = 0;
        g_MpRunActive = 0;
        g_FoundDeviceCount = 0;
        ResetSwitchBlock();
        StationTest::TearDown();
    }
    AutoRunLoop::Hooks Hooks() {
        AutoRunLoop::Hooks h;
        h.scan = [this] {
            g_FoundDeviceCount = drivesFound_;
            return true;
        };
        h.start = [this] {
            ++starts_;
            g_MpRunActive = 1;
            if (pressDuringRun_ == starts_) loop_.OnButtonStandby();
        };
        h.setButtonText = [this](const std::string& t) {
            std::lock_guard<std::mutex> g(textLock_);
            texts_.push_back(t);
        };
        return h;
    }
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> g(textLock_);
        return texts_;
    }

    RunEndingSink sink_;
    int drivesFound_ = 2;
    int starts_ = 0;
    int pressDuringRun_ = 0;
    std::mutex textLock_;
    std::vector<std::string> texts_;
    AutoRunLoop loop_{Hooks()};
};

TEST_F(AutoRunTest, RunsTheConfiguredPassesEachAfterTheLastRunEnded) {
    g_EnAutoRunTest = 3;
    const uint64_t t0 = mp::TickMs();
    loop_.OnButtonStandby();
    loop_.Join();
    EXPECT_EQ(3, starts_);
    EXPECT_EQ((std::vector<std::string>{"STOP", "AutoRun Test"}), Texts());
    EXPECT_EQ(0, g_AutoRunActive.load());
    // Per pass: 2 s after the start, three 1 s waits for the run, 1 s before the next pass.
    EXPECT_EQ(3u * 6000u, mp::TickMs() - t0);
    const auto lines = sink_.Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ("[AutoRun]: Test 1 ----------\n", lines[0]);
    EXPECT_EQ("[AutoRun]: Start to Scan device\n", lines[1]);
    EXPECT_EQ("[AutoRun]: Start to initial card\n", lines[2]);
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "[AutoRun]: Test 3 ----------\n"));

    // The loop ended by itself: the next press starts a new loop.
    loop_.OnButtonStandby();
    loop_.Join();
    EXPECT_EQ(6, starts_);
}

TEST_F(AutoRunTest, PressDuringARunEndsTheLoopAfterThatRun) {
    g_EnAutoRunTest = 3;
    pressDuringRun_ = 1;
    loop_.OnButtonStandby();
    loop_.Join();
    EXPECT_EQ(1, starts_);
    EXPECT_EQ(0, g_MpRunActive.load());  // the run was waited for
    EXPECT_EQ((std::vector<std::string>{"STOP", "Wait to exit ...", "AutoRun Test"}), Texts());
}

TEST_F(AutoRunTest, AScanWithoutDrivesEndsTheLoop) {
    g_EnAutoRunTest = 3;
    drivesFound_ = 0;
    loop_.OnButtonStandby();
    loop_.Join();
    EXPECT_EQ(0, starts_);
    const auto lines = sink_.Lines();
    EXPECT_EQ("[AutoRun]: Can't find device\n", lines.back());
    EXPECT_EQ((std::vector<std::string>{"STOP", "AutoRun Test"}), Texts());
}

}  // namespace
