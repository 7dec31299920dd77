/*
 * Runs whole MP jobs of the older engine on scripted steps and checks the log line that the end
 * block adds to a text file per configuration. SetUp switches the log on and fixes two different
 * dates: the program start, which names the day folder, and the clock, which fills the line. Run
 * waits until its job is done, so a test can read the station's files straight after it.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "legacy/legacy_engine.h"
#include "legacy/legacy_test_steps.h"

namespace {

namespace fs = std::filesystem;

class LegacyDailyLogTest : public legacytest::LegacyEngineTest {
protected:
    void SetUp() override {
        LegacyEngineTest::SetUp();
        g_SaveLogFile = 1;
        g_AppStartTime = mp::LocalDateTime{2024, 1, 2, 23, 59, 0};
        std::tm later{};  // the run ends on a later day than the program started
        later.tm_year = 2024 - 1900;
        later.tm_mon = 0;
        later.tm_mday = 3;
        later.tm_hour = 10;
        later.tm_min = 20;
        later.tm_sec = 30;
        // With -1 mktime works out daylight saving itself, so the line shows 10:20:30 in whatever
        // time zone the test runs.
        later.tm_isdst = -1;
        clock_.SetUnixSeconds(mktime(&later));
    }
    // One MP run of configuration name through the end block; every step passes except that the
    // format fails with A6h.
    void Run(const char* config) {
        TY6395Test t;
        t.Steps = &legacytest::RecordingSteps();
        t.Job.PortNumber = 2;
        t.Job.RowIndex = 1;
        t.Job.DoFormat = 1;
        strcpy(t.Job.ConfigName, config);
        strcpy(t.Job.SerialNumber, "SN0001");
        // These two results are traceable in the line: 37 bad blocks is its fourth field, the
        // format's A6h its sixth.
        script_.Set("DeviceInitial", [](TY6395Test* e) {
            e->Job.BadBlockCount = 37;
            return 1;
        });
        script_.Fail("Format", 0xA6);
        ASSERT_EQ(1, t.Begin());
        ASSERT_TRUE(legacytest::WaitDone(t));
    }
    bool DebugMentions(const std::string& text) {
        for (const auto& l : debug_.Lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    legacytest::StepScript script_;
};

TEST_F(LegacyDailyLogTest, LinesGoToTheFolderOfTheProgramsStartDate) {
    // The log makes the day folder but not its parent, so the parent has to be there first.
    Put("Log file/.keep", "");
    Run("ABC");
    Run("ABC");
    const std::string line = "ABC ; 2024/01/03 ; 10:20:30 ; 37 ; 0 ; a6 ; SN0001\r\n";
    EXPECT_EQ(line + line, Read("Log file/20240102/ABC_All.txt"));
}

TEST_F(LegacyDailyLogTest, LogPathSettingReplacesTheProgramFolder) {
    Put("logs/.keep", "");
    const std::string root = Home() + "/logs";
    strcpy(g_ENABLELOGPATH, root.c_str());
    Run("ABC");
    EXPECT_EQ("ABC ; 2024/01/03 ; 10:20:30 ; 37 ; 0 ; a6 ; SN0001\r\n",
              Read("logs/20240102/ABC_All.txt"));
}

TEST_F(LegacyDailyLogTest, OnlyTheDayFolderIsCreated) {
    Run("ABC");  // no "Log file" folder in the station
    EXPECT_FALSE(fs::exists(Home() + "/Log file"));
    EXPECT_TRUE(DebugMentions("20240102/ABC_All.txt")) << "the path that failed is named";
    EXPECT_EQ(1, g_TestReport.counts[1]) << "the result is counted all the same";
}

TEST_F(LegacyDailyLogTest, ConfigurationNamesThatLeaveTheFolderWriteNothing) {
    Put("Log file/.keep", "");
    // Three names would point outside the day folder and the empty one gives no file name. The
    // messages are cleared after each, or an earlier name's message would satisfy the next check.
    for (const char* name : {"../x", "..", "a/b", ""}) {
        Run(name);
        EXPECT_TRUE(DebugMentions("names no file")) << name;
        debug_.Clear();
    }
    // The search covers the whole station folder, since "../x" would land beside the day folder
    // and not in it.
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(Home()))
        files += e.is_regular_file() && e.path().filename() != ".keep";
    EXPECT_EQ(0u, files);
}

}  // namespace
