// Entry point of the Qt test programs: one QApplication for the whole run (offscreen).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    // The offscreen screen is the smallest one the station is used on, 1280x800, so that a
    // window's default size is judged as the operator would see it.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || std::strcmp(platform, "offscreen") == 0) {
        const std::string config = std::string(argv[0]) + ".screen.json";
        std::ofstream(config) << R"({"screens": [{"name": "bench", "x": 0, "y": 0, )"
                              << R"("width": 1280, "height": 800, "logicalDpi": 96}]})";
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
