// The test programs' UI watchdog: a handler that blocks the UI thread fails its test and leaves
// the UI thread's stack on standard error. The blocking test runs in a child run of this
// program with a 1 s limit; it is disabled in ordinary runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <string>
#include <thread>

#include "platform/process.h"

// Named, exported and kept out of line so that its frame can be found in the printed stack.
__attribute__((noinline)) void BlockingHandlerForTheWatchdog() {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
}

namespace {

TEST(UiWatchdogTest, DISABLED_HandlerBlocksTheUiThread) {
    QTimer::singleShot(0, QCoreApplication::instance(), [] { BlockingHandlerForTheWatchdog(); });
    QTest::qWait(50);
}

TEST(UiWatchdogTest, BlockedUiThreadFailsTheTestWithItsStack) {
    setenv("MPTEST_UI_WATCHDOG_SECONDS", "1", 1);
    mp::ProcessIo io;
    const mp::ProcessResult r =
        mp::RunProcessIo({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                          "--gtest_filter=UiWatchdogTest.DISABLED_HandlerBlocksTheUiThread"},
                         &io, 60000);
    unsetenv("MPTEST_UI_WATCHDOG_SECONDS");
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_FALSE(r.timedOut);
    EXPECT_NE(0, r.exitCode) << io.output;
    EXPECT_NE(std::string::npos,
              io.errors.find("UI thread blocked inside one event for over 1 s in "
                             "UiWatchdogTest.DISABLED_HandlerBlocksTheUiThread"))
        << io.errors;
    EXPECT_NE(std::string::npos, io.errors.find("BlockingHandlerForTheWatchdog")) << io.errors;
    EXPECT_NE(std::string::npos, io.output.find("[  FAILED  ]")) << io.output;
}

}  // namespace
