// The LTS record of simulated drives: run time and verdict, and the failures, each message
// after the drive's close.
#include "results/lts_info.h"

#include <gtest/gtest.h>

#include <cstring>

#include "device/device_tables.h"
#include "results/drive_messages.h"
#include "support/bench_fixture.h"

namespace {

class LtsInfoTest : public mptest::BenchTest {};

// Every case gets its own drive on one bench, with drive and port numbers both starting at 1. A
// failed or absent record is still a successful read: the outcome lies in the verdict, and no
// message is raised.
TEST_F(LtsInfoTest, RecordsOfTheBenchGiveRunTimeAndVerdict) {
    struct Case {
        // The second number is ten times the seconds, cut toward zero: 12345 gives 1234 and -12345
        // gives -1234. Both 9 and -9 come to 0, which counts as no run time, and then pass and
        // signature are false whatever the key says.
        const char* keys;
        bool hasRunTime;
        int seconds;
        bool pass, signature;
        const char* text;
    } cases[] = {
        {"LTS=1 12345", true, 1234, true, true, "LTS PASS !"},
        {"LTS=0 600", true, 60, false, true, "LTS Fail !"},
        {"LTS=1 600 NOSIG", true, 60, true, false, "LTS Info is not exist !"},
        {"LTS=1 9", false, 0, false, false, "LTS Info is not exist!"},
        {"LTS=1 -9", false, 0, false, false, "LTS Info is not exist!"},
        {"LTS=1 -12345", true, -1234, true, true, "LTS PASS !"},
        {"", false, 0, false, false, "LTS Info is not exist!"},  // no record: zeros
    };
    std::string bench;
    for (size_t i = 0; i < std::size(cases); ++i)
        bench += "[DRIVE" + std::to_string(i + 1) + "]\nATTACH=DIRECT\n" + cases[i].keys + "\n";
    LoadBench(bench);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int port = static_cast<int>(i + 1);
        HubConnect[port] = 1;
        g_PortDriveId[port] = static_cast<uint8_t>(port);
        const Case& c = cases[i];
        uint8_t record[kLtsRecordBytes];
        // A non-zero fill, so that bytes the read leaves untouched cannot pass for the zeros of a
        // drive without a record.
        std::memset(record, 0xEE, sizeof record);
        ASSERT_EQ(1, ReadLtsRecordOfPort(port, record)) << c.keys;
        const LtsVerdict v = DecodeLtsRecord(record);
        EXPECT_EQ(c.hasRunTime, v.hasRunTime) << c.keys;
        if (c.hasRunTime) {
            EXPECT_EQ(c.seconds, v.runTimeSeconds) << c.keys;
        }
        EXPECT_EQ(c.pass, v.pass) << c.keys;
        EXPECT_EQ(c.signature, v.signature) << c.keys;
        EXPECT_EQ(c.text, v.text) << c.keys;
        EXPECT_EQ(1, Drive(port)->unlockCalls.load()) << c.keys;
    }
    EXPECT_TRUE(messages_.Entries().empty());
}

TEST_F(LtsInfoTest, FailuresCloseTheDriveBeforeTheirMessage) {
    LoadBench("[DRIVE1]\nATTACH=DIRECT\nLTS=1 12345\n");
    HubConnect[1] = 1;
    g_PortDriveId[1] = 1;
    auto drive = Drive(1);
    // Notes with each message how many closes came before it, which is how the order of close and
    // message is tested.
    mptest::CloseCountingSink sink(drive, &messages_);
    struct Case {
        const char* name;
        int port;
        const char* reject;  // sub-commands the drive refuses
        int failOpens;
        const char* text;
        // 1 where the drive was opened before the failure, 0 where no open succeeded.
        int closes;
    } cases[] = {
        {"lts refused", 1, "BE", 0, kLtsReadFailText, 1},
        {"flash id refused", 1, "20", 0, kLtsFlashIdFailText, 1},
        {"no port", 0, "", 0, kLtsOpenFailText, 0},
        {"open fails", 1, "", 1000, kLtsOpenFailText, 0},
    };
    for (const auto& c : cases) {
        drive->MutableConfig().rejectSubs.clear();
        // Reads two hex digits at a time; the step is 3 when a separator follows and 2 at the end,
        // so "BE" stops on its terminator.
        for (const char* p = c.reject; p[0] && p[1]; p += p[2] ? 3 : 2)
            drive->MutableConfig().rejectSubs.push_back(
                static_cast<uint8_t>(std::strtoul(std::string(p, 2).c_str(), nullptr, 16)));
        drive->FailOpens(c.failOpens);
        sink.Clear();
        uint8_t record[kLtsRecordBytes];
        EXPECT_EQ(0, ReadLtsRecordOfPort(c.port, record)) << c.name;
        ASSERT_EQ(1u, sink.entries.size()) << c.name;
        EXPECT_EQ(c.text, sink.entries[0].text) << c.name;
        EXPECT_EQ("", sink.entries[0].caption) << c.name;
        EXPECT_EQ(c.closes, sink.entries[0].closesBefore) << c.name;
        // Equal to closesBefore, so no further close came after the message.
        EXPECT_EQ(c.closes, sink.Closes()) << c.name;
    }
    // The last case leaves 1000 failing opens set on the drive.
    drive->FailOpens(0);
}

}  // namespace
