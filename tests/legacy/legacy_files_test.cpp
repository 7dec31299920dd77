/*
 * Checks the file helpers that ports share: turning a fixed-size field into a file name, appending
 * text records from many threads at once, and writing a whole binary image. The helpers return 1
 * on success and 0 on failure.
 */
#include "legacy/legacy_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/station_fixture.h"

namespace {

TEST(LegacyFiles, NamesAreBoundedToTheirFieldAndStayInTheirFolder) {
    char serial[21];
    memset(serial, 'S', sizeof(serial));  // a full field without terminator
    // Starts non-empty so that a refusal is seen to clear the output, not merely leave it alone.
    std::string name = "?";
    EXPECT_EQ(1, LegacyFileName(serial, sizeof(serial), &name));
    EXPECT_EQ(std::string(21, 'S'), name);
    for (const char* bad : {"../x", "..", "a/b", "a\\b", "", "a\nb"}) {
        char field[66] = {};
        strcpy(field, bad);
        EXPECT_EQ(0, LegacyFileName(field, sizeof(field), &name)) << bad;
        EXPECT_EQ("", name);
    }
}

class LegacyFilesTest : public mptest::StationTest {};

// Each port writes its own letter, so a record broken up by another port shows as mixed letters.
// The newline is stored as two bytes, making 302 per record and 8 * 50 * 302 = 120800 in all.
TEST_F(LegacyFilesTest, RecordsOfManyPortsArriveWhole) {
    const std::string path = Home() + "/shared.txt";
    std::vector<std::thread> ports;
    for (int p = 1; p <= 8; ++p)
        ports.emplace_back([&path, p] {
            const std::string record = std::string(300, static_cast<char>('A' + p)) + "\n";
            for (int i = 0; i < 50; ++i) EXPECT_EQ(1, AppendLegacyTextRecord(path, record));
        });
    for (auto& t : ports) t.join();
    const std::string text = Read("shared.txt");
    ASSERT_EQ(8u * 50 * 302, text.size());
    for (size_t at = 0; at < text.size(); at += 302) {
        EXPECT_EQ(std::string(300, text[at]), text.substr(at, 300)) << at;
        EXPECT_EQ("\r\n", text.substr(at + 300, 2)) << "written in text mode";
    }
    const std::string image(4096, 'I');
    EXPECT_EQ(1, WriteLegacySharedFile(Home() + "/isp.bin", image.data(), image.size()));
    EXPECT_EQ(image, Read("isp.bin"));
    // The folder "none" does not exist, and the write reports failure.
    EXPECT_EQ(0, WriteLegacySharedFile(Home() + "/none/isp.bin", image.data(), image.size()));
}

}  // namespace
