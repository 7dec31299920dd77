// The serial-number and LTS checks and the original-bad copy against the simulated older
// controller (its serial from the bench's SERIAL key, its LTS record from the LTS key).
#include "legacy/legacy_lts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "legacy/legacy_device_test.h"

namespace {

class LegacyLtsTest : public legacytest::LegacyDeviceTest {
protected:
    void SetSerial(const char* serial) {
        std::memset(Job().SerialNumber, 0, sizeof(Job().SerialNumber));
        std::strncpy(Job().SerialNumber, serial, sizeof(Job().SerialNumber) - 1);
    }
    bool Exists(const std::string& relative) {
        return std::filesystem::exists(Home() + "/" + relative);
    }
};

TEST_F(LegacyLtsTest, SerialComparedPairSwapped) {
    const struct {
        const char* drive;     // the bench serial, as the IDENTIFY page carries it
        const char* expected;  // the job's serial
        int result;
    } cases[] = {
        {"ABCD", "ABCD", 1},
        {"BADC", "ABCD", 0},      // stored unswapped
        {"ABCDEFGH", "ABCD", 1},  // the page may carry more
        // Page bytes 20..23 hold B A <4th> <3rd>: byte 22 meets the terminator, byte 23 the C.
        {"ABC", "ABC", 1},
        {"ABCX", "ABC", 1},
        {"ABXC", "ABC", 0},
        {"ZZZZ", "", 1},  // an empty serial passes once the page was read
        {"AB", "ABCD", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.drive) + " / " + c.expected);
        Load(std::string("SERIAL=") + c.drive + "\n");
        SetSerial(c.expected);
        EXPECT_EQ(c.result, LegacyCheckSN(engine_.get()));
        EXPECT_EQ(0x72, Job().ErrorCode);
        EXPECT_STREQ("Check S/N", Job().StatusText);
    }
    Load("SERIAL=ABCD\nLEGACYFAILSUB=3F 1 10\n");
    SetSerial("ABCD");
    EXPECT_EQ(0, LegacyCheckSN(engine_.get()));
}

TEST_F(LegacyLtsTest, LtsOutcomesAndReport) {
    const struct {
        const char* keys;
        int result, code;
        const char* status;
        const char* firstLine;  // nullptr: no report
        const char* seconds;
    } cases[] = {
        {"LTS=1 1000\n", 1, 0x76, "SAVE LTS File", "LTS result ==> PASS!", "100"},
        {"LTS=0 1000\n", 0, 0x75, "Check LTS", "LTS result ==> Fail!", "100"},
        {"LTS=1 1000 NOSIG\n", 0, 0x75, "Check LTS", "LTS Info is not exist !", "100"},
        {"LTS=1 0\n", 0, 0x75, "LTS not Exist!", nullptr, nullptr},
        {"", 0, 0x75, "LTS not Exist!", nullptr, nullptr},
        {"LTS=1 1000\nLEGACYFAILSUB=BE 1 10\n", 0, 0x75, "Check LTS", nullptr, nullptr},
        {"LTS=1 1000\nLEGACYFAILSUB=20 1 10\n", 0, 0x75, "Check LTS", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        std::filesystem::remove_all(Home() + "/Log file/LTS");
        Put("Log file/LTS/.keep", "");
        Load(c.keys);
        SetSerial("SN01");
        EXPECT_EQ(c.result, LegacyCheckLTS(engine_.get()));
        EXPECT_EQ(c.code, Job().ErrorCode);
        EXPECT_STREQ(c.status, Job().StatusText);
        if (!c.firstLine) {
            EXPECT_FALSE(Exists("Log file/LTS/SN01_lts.txt"));
            continue;
        }
        const std::string text = Read("Log file/LTS/SN01_lts.txt");
        ASSERT_EQ(514u, text.size());
        const std::string lines =
            std::string(c.firstLine) + "\r\nTotal Run Time is " + c.seconds + " seconds.\r\n";
        EXPECT_EQ(lines, text.substr(0, lines.size()));
        EXPECT_EQ(std::string(514 - lines.size(), '\0'), text.substr(lines.size()));
    }
}

TEST_F(LegacyLtsTest, ReportNeedsItsFolderAndASafeSerial) {
    Load("LTS=1 1000\n");
    SetSerial("SN01");
    EXPECT_EQ(0, LegacyCheckLTS(engine_.get()));  // no "Log file\LTS"
    EXPECT_EQ(0x76, Job().ErrorCode);
    EXPECT_FALSE(Exists("Log file/LTS"));
    Put("Log file/LTS/.keep", "");
    for (const char* serial : {"../x", "a/b", ".."}) {
        SCOPED_TRACE(serial);
        SetSerial(serial);
        EXPECT_EQ(0, LegacyCheckLTS(engine_.get()));
        EXPECT_EQ(0x76, Job().ErrorCode);
    }
    EXPECT_FALSE(Exists("Log file/x_lts.txt"));
    EXPECT_FALSE(Exists("Log file/LTS/a"));
    EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(Home() + "/Log file/LTS"),
                                std::filesystem::directory_iterator()));
}

}  // namespace
