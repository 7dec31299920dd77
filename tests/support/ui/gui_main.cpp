// Entry point of the Qt test programs: one QApplication for the whole run (offscreen), with
// the watchdog over its UI thread.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/ui/ui_watchdog.h"

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    mptest::WatchedApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
