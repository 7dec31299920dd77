// The training window of simulated drives: the table text (golden), the read the drive gets,
// and the failures, each message while the drive is still open.
#include "results/training_window.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "device/device_tables.h"
#include "results/drive_messages.h"
#include "results/golden_file.h"
#include "support/bench_fixture.h"

namespace {

class TrainingWindowTest : public mptest::BenchTest {
protected:
    void UseDrive(const std::string& keys) {
        LoadBench("[DRIVE1]\nATTACH=DIRECT\n" + keys + "\n");
        HubConnect[1] = 1;
        g_PortDriveId[1] = 1;
    }
};

TEST_F(TrainingWindowTest, TableOfTheRecordIsChannelMajor) {
    uint8_t record[32];
    for (int i = 0; i < 32; ++i) record[i] = static_cast<uint8_t>(i);
    const std::string text = TrainingWindowText(record);
    EXPECT_EQ(mptest::ResultsGolden("training_window_00_1f.txt", text), text);
    EXPECT_NE(std::string::npos, text.find("CE0  0x00  0x08  0x10  0x18\r\n"));
    EXPECT_NE(std::string::npos, text.find("CE7  0x07  0x0F  0x17  0x1F\r\n"));
    size_t lines = 0;
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    EXPECT_EQ(11u, lines);  // title, empty line, CH line, 8 CE lines
    EXPECT_EQ("\r\n", text.substr(text.size() - 2));
}

TEST_F(TrainingWindowTest, ReadsPageTwoOfTheInfoBlock) {
    std::string keys = "TRAINING=";
    for (int i = 0; i < 32; ++i) keys += " " + std::to_string(10 + i % 8 * 10 + i / 8);
    // The information reply names the block high byte first.
    UseDrive("INFOBLOCK=0102\n" + keys);
    std::string text;
    ASSERT_EQ(1, ReadTrainingWindowOfPort(1, &text))
        << ::testing::PrintToString(Drive(1)->ControllerLog());
    EXPECT_TRUE(messages_.Entries().empty());
    // Channel ch, CE ce holds 10 + ce * 10 + ch (written as hexadecimal digits).
    EXPECT_NE(std::string::npos, text.find("CE0  0x10  0x11  0x12  0x13\r\n")) << text;
    EXPECT_NE(std::string::npos, text.find("CE7  0x80  0x81  0x82  0x83\r\n")) << text;
    // One read of 64 sectors: page 2, read mode 11h, channel and CE 0.
    bool seen = false;
    for (const std::string& line : Drive(1)->ControllerLog())
        seen = seen || line.rfind("F0 0A len=32768", 0) == 0;
    EXPECT_TRUE(seen);
    EXPECT_EQ(1, Drive(1)->unlockCalls.load());
}

TEST_F(TrainingWindowTest, FailuresShowTheirMessageWhileTheDriveIsOpen) {
    struct Case {
        const char* name;
        const char* keys;
        int port;
        int failOpens;
        const char* text;
        const char* caption;
        int closesBefore, closes;
    } cases[] = {
        {"flash info refused", "REJECT=20", 1, 0, kTrainingInfoFailText, "", 0, 1},
        {"page refused", "REJECT=0A", 1, 0, kTrainingReadFailText, "", 0, 1},
        {"no port", "", 0, 0, kTrainingNoDeviceText, "MPStation", 0, 0},
        {"open fails", "", 1, 1000, kTrainingOpenFailText, "MPStation", 0, 0},
    };
    for (const auto& c : cases) {
        UseDrive(c.keys);
        Drive(1)->FailOpens(c.failOpens);
        mptest::CloseCountingSink sink(Drive(1), &messages_);
        sink.Clear();
        std::string text = "before";
        EXPECT_EQ(0, ReadTrainingWindowOfPort(c.port, &text)) << c.name;
        EXPECT_EQ("before", text) << c.name;
        ASSERT_EQ(1u, sink.entries.size()) << c.name;
        EXPECT_EQ(c.text, sink.entries[0].text) << c.name;
        EXPECT_EQ(c.caption, sink.entries[0].caption) << c.name;
        EXPECT_EQ(c.closesBefore, sink.entries[0].closesBefore) << c.name;
        EXPECT_EQ(c.closes, sink.Closes()) << c.name;
        Drive(1)->FailOpens(0);
    }
}

}  // namespace
