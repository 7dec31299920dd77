// Result-log records and their files: byte-exact formats against golden files, record
// numbering across a restart, a log deleted mid-run, a day change and a log that cannot be
// written.
#include "app/result_logs.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/app_startup.h"
#include "app/page_globals.h"
#include "app/switch_block.h"
#include "engine/mp_engine.h"
#include "platform/file_io.h"
#include "support/station_fixture.h"

namespace {

// The date is fixed at 7 March 2026, so start and end times don't depend on when the test runs and
// the golden files stay byte-exact. It is the same day as the 20260307 in the report file names
// that the Marwick test expects.
SystemTime At(int h, int m, int s) {
    SystemTime t;
    t.wYear = 2026;
    t.wMonth = 3;
    t.wDay = 7;
    t.wHour = static_cast<uint16_t>(h);
    t.wMinute = static_cast<uint16_t>(m);
    t.wSecond = static_cast<uint16_t>(s);
    return t;
}

// One finished drive: its record number, port, serial, codes.
struct Drive {
    // The step decides the outcome: Fill treats 0xFF as a pass and any other value as a failure.
    // The other three codes are copied through unchanged, third into errorClass.
    int no, port;
    const char* serial;
    int step, sub, third, pretest;
    const char* grade;
};

// Derives nearly every field from the record number, so the drives differ from each other and a
// value printed in the wrong column shows up in the golden files. Drive 2, for example, starts at
// 09:05:02, ends at 09:17:42 and has 6 bad blocks in the report but 14 in the test itself.
void Fill(TYXTest* e, const Drive& d) {
    e->report.logSequence = d.no;
    e->report.port = static_cast<uint8_t>(d.port);
    e->report.startTime = At(9, 5, d.no);
    e->report.endTime = At(9, 17, 40 + d.no);
    snprintf(e->report.serialNumber, sizeof(e->report.serialNumber), "%s", d.serial);
    snprintf(e->report.wwnText, sizeof(e->report.wwnText), "5000000000000%03d", d.no);
    // All 24 characters are copied without a terminating zero, unlike the snprintf fields around
    // it.
    memcpy(e->report.ppid, "PPID0123456789ABCDEFGHIJ", 24);
    snprintf(e->report.psid, sizeof(e->report.psid), "PSID%d", d.no);
    snprintf(e->report.msid, sizeof(e->report.msid), "MSID%d", d.no);
    e->report.logBadBlockCount = static_cast<uint16_t>(d.no * 3);
    const bool pass = d.step == 0xFF;
    // A pass sets all seven states to 1. A failure gives 1, 1, 2, 0, 0, 0, 0: two steps done, the
    // third failed, the rest not reached.
    for (int i = 0; i < 7; ++i) e->report.stepStates[i] = pass ? 1 : (i < 2 ? 1 : i == 2 ? 2 : 0);
    e->report.resultState = pass ? 1 : 2;
    e->report.ppidState = pass ? 1 : 0;
    e->report.flashGradeText = d.grade;
    e->stepCode = d.step;
    e->subCode = d.sub;
    e->errorClass = d.third;
    e->pretestCode = d.pretest;
    // Marwick fields: capacities beyond 2^31 sectors are written in full.
    e->capacity = static_cast<uint64_t>(d.no) * 1000000000ull;
    e->badBlockCount = static_cast<uint16_t>(d.no * 7);
    // The last byte carries the record number, 0xF1 for drive 1 up to 0xF5 for drive 5.
    const uint8_t id[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, static_cast<uint8_t>(0xF0 + d.no)};
    memcpy(e->referenceFlashId, id, 6);
    e->report.flashIdMatchCount = 8;
    snprintf(e->firmwareRevision, sizeof(e->firmwareRevision), "S0%d23", d.no);
    snprintf(e->report.modelName, sizeof(e->report.modelName), "SSD MODEL %d", d.no);
    e->setting.pretestOption = d.no % 3;
    // Written for failed drives only, drive 2 getting "CH0/CE1/Plane0 Block22". A passing drive
    // keeps what the field held before, so a TYXTest reused after a failure would carry the old
    // list along.
    if (!pass) snprintf(e->report.superBlockBadList, 64, "CH0/CE1/Plane0 Block%d", d.no * 11);
}

// The golden files hold one record per row in this order, so a changed, added or moved row means
// rewriting them. The file tests also pick rows by index: kDrives[0] as a passing drive and
// kDrives[1] as a failing one.
const Drive kDrives[] = {
    {1, 1, "SN0000000001", 0xFF, 0, 0, 0, ""},
    {2, 2, "SN0000000002", 0x30, 4, 0, 0x13, ""},           // pretest code in place of the sub
    {3, 3, "SN0000000003", 0x41, 53, 0x1F, 0, ""},          // QC CID mismatch with its option
    {4, 14, "SN0000000004", 0x22, 112, 0, 0, "B47R/B37R"},  // flash of mixed grades
    {5, 16, "ABCDEFGHIJKLMNOPQRST", 0xFF, 0, 0, 0, ""},     // 20 characters: no padding
};

// The golden file's bytes; MP_UPDATE_GOLDEN=1 rewrites it with what the writers produce.
std::string Golden(const std::string& name, const std::string& actual) {
    const std::string path = mptest::SourceFolder() + "/tests/app/golden/" + name;
    // With the variable set, the file is written first and then read back, so the caller's
    // comparison holds whatever the writers produced. The rewritten files have to be checked by
    // eye before they count as expected output.
    if (getenv("MP_UPDATE_GOLDEN")) mp::WriteFileBytes(path, actual.data(), actual.size());
    std::string text;
    mp::ReadFileText(path, &text, 1 << 20);
    return text;
}

// Gives each test its own station folder and a ResultLogs whose two callbacks only count. Other
// ResultLogs objects created inside tests have no callbacks set here, so they don't affect the
// counters.
class ResultLogsTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ResetSwitchBlock();
        g_AppStartTime = mp::LocalNow();
        // Only the Marwick test calls CreateLogFolders; the other tests that write logs need this
        // folder to be there already.
        ASSERT_TRUE(mp::MakeFolders(Home() + "/Log file"));
        logs_.showLogModified = [this] { ++modified_; };
        logs_.reportWriteFailure = [this](const std::string&) { ++failed_; };
    }
    // Joins the records of all drives, made by any callable that takes a TYXTest*. Each drive gets
    // a fresh TYXTest, because Fill leaves the bad block list alone on a pass: with a shared
    // object, drive 5 would show the Block44 of drive 4.
    template <typename F>
    std::string Records(F record) {
        std::string all;
        for (const Drive& d : kDrives) {
            TYXTest e;
            Fill(&e, d);
            all += record(&e);
        }
        return all;
    }
    ResultLogs logs_;
    int modified_ = 0;
    int failed_ = 0;
};

// Compares text built in memory, with no log file involved. The record makers are static except
// DriveReport, which needs an instance and is therefore called on one with a known MacAddress.
TEST_F(ResultLogsTest, RecordFormatsMatchGoldenFiles) {
    const std::string code = ResultLogs::FixedHeader() +
                             Records([](TYXTest* e) { return ResultLogs::FixedRecord(e, 0); });
    EXPECT_EQ(code, Golden("log_fixed_code.txt", code));
    const std::string word = ResultLogs::FixedHeader() +
                             Records([](TYXTest* e) { return ResultLogs::FixedRecord(e, 1); });
    EXPECT_EQ(word, Golden("log_fixed_word.txt", word));
    const std::string csv =
        ResultLogs::CsvHeader() + Records([](TYXTest* e) { return ResultLogs::CsvRecord(e); });
    EXPECT_EQ(csv, Golden("log_csv.csv", csv));
    ResultLogs marwick;
    marwick.MacAddress = "0011223344AA";
    // Set before the bad block and drive report texts are built, so that the tool version is a
    // fixed one in whatever they print.
    snprintf(g_ToolVersion, sizeof(g_ToolVersion), "V2.10");
    const std::string bad = ResultLogs::BadBlockHeader() +
                            Records([](TYXTest* e) { return ResultLogs::BadBlockRecord(e); });
    EXPECT_EQ(bad, Golden("log_bad_block.txt", bad));
    // The "=====" line is added by the test to separate the reports in one golden file;
    // DriveReport itself doesn't write it.
    const std::string reports =
        Records([&](TYXTest* e) { return marwick.DriveReport(e) + "=====\r\n"; });
    EXPECT_EQ(reports, Golden("drive_reports.txt", reports));
    const struct {
        int ppid, psidMsid;
        const char* golden;
    } tabs[] = {{0, 0, "log_tab_plain.txt"},
                {1, 0, "log_tab_ppid.txt"},
                {0, 1, "log_tab_psid.txt"},
                {1, 1, "log_tab_ppid_psid.txt"}};
    // Header and records are both built after the two switches are set, so their columns belong to
    // the same combination. All four combinations have their own golden file.
    for (const auto& t : tabs) {
        g_ShowPPID = t.ppid;
        g_ShowBarcodePSIDMSID = t.psidMsid;
        const std::string tab =
            ResultLogs::TabHeader() + Records([](TYXTest* e) { return ResultLogs::TabRecord(e); });
        EXPECT_EQ(tab, Golden(t.golden, tab)) << t.golden;
    }
}

TEST_F(ResultLogsTest, NumberingContinuesAfterRestartAndAfterTheLogIsDeleted) {
    g_SaveLogFile = 1;
    logs_.SelectLogFiles();
    EXPECT_EQ(logs_.LogRecordNo, 0);
    std::string text;
    ASSERT_EQ(mp::ReadFileText(logs_.LogFilePath, &text, 1 << 20), mp::ReadResult::kOk);
    EXPECT_EQ(text, ResultLogs::FixedHeader());
    for (int port : {4, 9}) {
        TYXTest e;
        Fill(&e, kDrives[1]);
        logs_.WritePortResultLogs(port, &e);
        // Fill put port 2 into the report; the write replaces it with the port it was called for,
        // 4 and then 9.
        EXPECT_EQ(e.report.port, port);
    }
    // Creating the log and appending to it normally must not raise the warning.
    EXPECT_EQ(modified_, 0);
    // A restart on the same day: numbering continues after the highest number; a stray
    // "Result" line is not counted.
    mp::AppendFileBytes(logs_.LogFilePath, "999999 Result\r\n", 15);
    // A new object stands for the restarted program: it can learn the last number only from the
    // file. Two records were written, so it finds 2 and not the 999999 of the stray line.
    ResultLogs again;
    again.SelectLogFiles();
    EXPECT_EQ(again.LogRecordNo, 2);

    // The log deleted while the station runs: the next record recreates it with its header,
    // keeps counting and raises the warning.
    mp::RemoveFile(logs_.LogFilePath);
    // This goes through the first object, which still has its count of 2 in memory although the
    // file is gone. The record is therefore number 3, whatever logSequence Fill had set; the 8
    // characters compared are six digits and two blanks.
    TYXTest e;
    Fill(&e, kDrives[0]);
    logs_.WritePortResultLogs(1, &e);
    ASSERT_EQ(mp::ReadFileText(logs_.LogFilePath, &text, 1 << 20), mp::ReadResult::kOk);
    EXPECT_EQ(text.substr(0, ResultLogs::FixedHeader().size()), ResultLogs::FixedHeader());
    EXPECT_EQ(text.substr(ResultLogs::FixedHeader().size(), 8), "000003  ");
    EXPECT_EQ(modified_, 1);
}

// The day change is noticed by the write itself, as SelectLogFiles is not called again. The new
// file starts with the header and numbers from 000001, and the switch raises the same callback as
// a deleted log, once.
TEST_F(ResultLogsTest, NewDayGoesToTheDailyMesFile) {
    g_SaveLogFile = 1;
    logs_.SelectLogFiles();
    TYXTest e;
    Fill(&e, kDrives[0]);
    logs_.WritePortResultLogs(1, &e);
    clock_.Advance(24ull * 3600 * 1000);
    logs_.WritePortResultLogs(1, &e);
    // Read after the clock was advanced, so the expected name carries the new day.
    const mp::LocalDateTime t = mp::LocalNow();
    char name[32];
    snprintf(name, sizeof(name), "/Log file/%04d%02d%02d_000.txt", t.year, t.month, t.day);
    EXPECT_EQ(logs_.LogFilePath, Home() + name);
    std::string text;
    ASSERT_EQ(mp::ReadFileText(logs_.LogFilePath, &text, 1 << 20), mp::ReadResult::kOk);
    EXPECT_EQ(text.substr(ResultLogs::FixedHeader().size(), 8), "000001  ");
    EXPECT_EQ(modified_, 1);
}

TEST_F(ResultLogsTest, UnwritableLogIsReportedAndTheResultKept) {
    g_SaveLogFile = 1;
    // The path is set by hand in place of SelectLogFiles. Its folder doesn't exist, so the log
    // can't be created there.
    logs_.LogFilePath = Home() + "/no such folder/log.txt";
    TYXTest e;
    Fill(&e, kDrives[1]);
    logs_.WritePortResultLogs(2, &e);
    // One failed write gives exactly one callback, and the failure also leaves a line in the debug
    // log.
    EXPECT_EQ(failed_, 1);
    EXPECT_EQ(e.stepCode, 0x30);  // the port's own result is untouched
    EXPECT_FALSE(debug_.Lines().empty());
}

TEST_F(ResultLogsTest, MarwickModeWritesTheDriveReportAndTheBadBlockLog) {
    // Has to be on before SelectLogFiles, which in this mode picks a log name starting with the
    // MAC address and an underscore.
    g_MarwickLog = 1;
    logs_.CreateLogFolders();
    logs_.SelectLogFiles();
    const std::string name = logs_.LogFilePath.substr(logs_.LogFilePath.rfind('/') + 1);
    EXPECT_EQ(name.substr(0, logs_.MacAddress.size() + 1), logs_.MacAddress + "_");
    TYXTest e;
    Fill(&e, kDrives[1]);
    // One call writes two files: the drive's own report in the inner "Log file" folder and a
    // record in the bad block log at LogFilePath. The expected texts are made from e after this
    // call, so they include anything the write stored in it.
    logs_.WritePortResultLogs(2, &e);
    std::string text;
    ASSERT_EQ(
        mp::ReadFileText(Home() + "/Log file/Log file/SN0000000002_20260307.txt", &text, 1 << 20),
        mp::ReadResult::kOk);
    EXPECT_EQ(text, logs_.DriveReport(&e));
    ASSERT_EQ(mp::ReadFileText(logs_.LogFilePath, &text, 1 << 20), mp::ReadResult::kOk);
    EXPECT_EQ(text, ResultLogs::BadBlockHeader() + ResultLogs::BadBlockRecord(&e));
    // The summary at the end goes after the records; the version is cut at its first blank.
    ResultLogs::ExitSummary run;
    // Fills eight characters with no terminating zero; the blank after S1234 is what ends the
    // version in the summary.
    memcpy(run.firmwareVersion, "S1234 XY", 8);
    snprintf(run.model, sizeof(run.model), "SSD MODEL");
    run.pretestOption = 2;
    run.firstRunStart = mp::ToLocal(1773000000);
    // In order: passed, failed and total, as the summary lines below show.
    g_RunCounters = RunCounters{3, 1, 4};
    snprintf(g_ToolVersion, sizeof(g_ToolVersion), "V2.10");
    const std::string summary = logs_.ExitSummaryText(run);
    EXPECT_NE(summary.find("Firmware Version:       S1234\r\n"), std::string::npos);
    EXPECT_NE(summary.find("Total Products:         4\r\nNon-Defective Products: 3\r\n"
                           "Defective Products:     1\r\n"),
              std::string::npos);
    EXPECT_EQ(logs_.WriteExitSummary(run), 1);
    ASSERT_EQ(mp::ReadFileText(logs_.LogFilePath, &text, 1 << 20), mp::ReadResult::kOk);
    EXPECT_EQ(text, ResultLogs::BadBlockHeader() + ResultLogs::BadBlockRecord(&e) + summary);
    // A serial that is no file name (empty, a path, a drive letter) still gets its report,
    // under a name that keeps it inside the report folder.
    const struct {
        const char* serial;
        const char* file;
    } kNames[] = {{"../../x", ".._.._x"}, {"", ""}, {"C:\\SN1", "C__SN1"}};
    // Slashes, backslashes and colons each become an underscore, so "C:\SN1" gives C__SN1. An
    // empty serial leaves just "_20260307.txt".
    for (const auto& name : kNames) {
        SCOPED_TRACE(name.serial);
        snprintf(e.report.serialNumber, sizeof(e.report.serialNumber), "%s", name.serial);
        EXPECT_EQ(logs_.WriteDriveReport(&e), 1);
        ASSERT_EQ(mp::ReadFileText(Home() + "/Log file/Log file/" + name.file + "_20260307.txt",
                                   &text, 1 << 20),
                  mp::ReadResult::kOk);
        EXPECT_EQ(text, logs_.DriveReport(&e));
    }
    // Taken literally, "../../x" would climb out of both "Log file" folders and put the report
    // here.
    EXPECT_FALSE(mp::FileExists(Home() + "/x_20260307.txt"));
}

}  // namespace
