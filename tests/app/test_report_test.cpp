// The production test report's bytes and its unwritable file.
#include "app/test_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "device/switch_block.h"
#include "platform/file_io.h"
#include "support/station_fixture.h"

namespace {

class TestReportTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        data_ = std::make_unique<TestReportData>();
        // A global that outlives each test, so it is pinned to one value here.
        g_ControllerIcVersion = 2424;
    }
    std::unique_ptr<TestReportData> data_;  // too large for the stack
};

TEST_F(TestReportTest, ReportMatchesGoldenFile) {
    strcpy(data_->configName, "SSD256_25inch");
    strcpy(data_->startTime, "2026/03/07 09:05:01");
    strcpy(data_->firstSerial, "SN0000000001");
    data_->cardSizeMB = 244198;
    // The sample figures agree with each other: 14 + 2 = 16 in the counts, and 10 + 6 = 16 over
    // bins 0 and 15.
    data_->counts[0] = 14;
    data_->counts[1] = 2;
    data_->counts[2] = 16;
    data_->badBlockBins[0] = 10;
    data_->badBlockBins[15] = 6;
    data_->histogram[7][3] = 2;    // a row with ports 1..8
    data_->histogram[99][12] = 1;  // a row with counts only beyond port 8: printed once, zeros
    data_->histogram[99][20] = 4;
    strcpy(data_->rowNames[7], "DL ISP fail");
    const std::string actual = BuildTestReport(*data_);
    const std::string path = mptest::SourceFolder() + "/tests/app/golden/test_report.txt";
    // With MP_UPDATE_GOLDEN set, the file is rewritten before it is read back, so the comparison
    // then passes by construction; check the changed golden file by eye.
    if (getenv("MP_UPDATE_GOLDEN")) mp::WriteFileBytes(path, actual.data(), actual.size());
    // Starts empty, so a golden file that yields no text makes the comparison fail.
    std::string golden;
    mp::ReadFileText(path, &golden, 1 << 20);
    EXPECT_EQ(actual, golden);

    // The thread writes the same bytes over the file.
    g_TestReport.path = Home() + "/report.txt";
    strcpy(g_TestReport.configName, "SSD256_25inch");
    // The thread takes its report from g_TestReport, not from its argument, hence the null
    // pointer.
    EXPECT_EQ(TestReportThread(nullptr), 1);
    std::string written;
    ASSERT_EQ(mp::ReadFileText(g_TestReport.path, &written, 1 << 20), mp::ReadResult::kOk);
    // The expected text is built from g_TestReport, since data_ holds different figures.
    EXPECT_EQ(written, BuildTestReport(g_TestReport));
    EXPECT_TRUE(messages_.Entries().empty());
}

TEST_F(TestReportTest, UnwritableReportShowsItsPath) {
    // The parent folder is never created, so the file cannot be opened.
    g_TestReport.path = Home() + "/missing/report.txt";
    TestReportThread(nullptr);
    ASSERT_EQ(messages_.Entries().size(), 1u);
    EXPECT_EQ(messages_.Entries()[0].text, "open test report log file fail");
    EXPECT_EQ(messages_.Entries()[0].caption, g_TestReport.path);
    // Cleared because the global would carry the bad path into later tests.
    g_TestReport.path.clear();
}

}  // namespace
