// Entry point of the Qt test programs: one QApplication for the whole run (offscreen), with
// the watchdog over its UI thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/ui/ui_watchdog.h"

int main(int argc, char** argv) {
    // The offscreen screen is the smallest one the station is used on, 1280x800, so that a
    // window's default size is judged as the operator would see it. Each test process writes
    // its own description (processes of one program run side by side) and removes it once the
    // platform has read it.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::string config;
    if (!platform || std::strcmp(platform, "offscreen") == 0) {
        config = (std::filesystem::temp_directory_path() /
                  ("mp_screen_" + std::to_string(getpid()) + ".json"))
                     .string();
        std::ofstream(config) << R"({"screens": [{"name": "bench", "x": 0, "y": 0, )"
                              << R"("width": 1280, "height": 800, "logicalDpi": 96}]})";
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
    }
    mptest::WatchedApplication app(argc, argv);
    if (!config.empty()) {
        std::remove(config.c_str());
        // Programs the tests start get the plain platform.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
