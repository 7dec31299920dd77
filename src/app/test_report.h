// The one-page production test report: configuration, controller, pass and fail totals, the
// bad-block histogram and the failure counts per row and port. Nothing in the station arms
// its timer or names its file yet; it writes as soon as both are given.
#pragma once

#include <string>

constexpr int kReportRows = 4095;
constexpr int kReportColumns = 33;  // column = port 1..32; column 0 unused

struct TestReportData {
    std::string path;  // the report file (empty: none)
    char configName[64] = {};
    char firmware[64] = {};
    char flash[64] = {};
    char firstSerial[64] = {};
    char lastSerial[64] = {};
    char startTime[64] = {};
    char endTime[64] = {};  // g_ReportEndTime
    int cardSizeMB = 0;     // g_CardSizeMB
    int counts[3] = {};     // g_ReportCounts: pass, fail, total
    int badBlockBins[16] = {};
    int histogram[kReportRows][kReportColumns] = {};
    char rowNames[kReportRows][128] = {};
};

extern TestReportData g_TestReport;

// The report's text as it reaches the file (CR LF line ends).
std::string BuildTestReport(const TestReportData& data);
// Writes the report over its file; a file that cannot be opened is reported in a message box
// with the path as caption. Returns 1.
int TestReportThread(void* page);
