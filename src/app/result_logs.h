// The station's result logs: one record per finished drive in the daily log, in the format the
// customer switches choose (fixed-column, tab-separated, fixed-column with a CSV twin). Every
// record is composed whole in memory and appended in one write under g_LogLock, so sixteen
// ports finishing at once leave sixteen complete lines.
#pragma once

#include <functional>
#include <string>

#include "platform/clock.h"

class TYXTest;

class ResultLogs {
public:
    // Log folders under the program folder ("\Log file\4810", "\File For Linux Tool", "\QC",
    // "\RDT File"), one level at a time; "\Log file" itself belongs to the installation.
    void CreateLogFolders();
    // MES-folder daily file ("%04d%02d%02d_000.txt" in [MES] MESLOGDIR or "\Log file"),
    // numbering from 0, header written when the file is new.
    void OpenMesLog();
    // The daily log outside MES mode; numbering recovered or header written.
    void SelectLogFiles();
    // Recovers LogRecordNo from an existing log, or creates it with its header.
    void InitResultLog();
    // True (after storing now in g_AppStartTime) when the day of the month changed.
    bool IsNewLogDay();
    void ReopenMesLog();

    // MarwickLog: the bad-block log gets its header when it does not exist yet.
    void InitBadBlockLog();
    // MarwickLog: the drive's own report "\Log file\Log file\<serial>_<yyyymmdd>.txt"
    // (replaced), and its line in the bad-block log.
    int WriteDriveReport(TYXTest* e);
    int WriteBadBlockLogRecord(TYXTest* e);
    // MarwickLog, at the page's end: the run summary appended to an existing bad-block log
    // (a missing log is not created). The values are those of the last Start: the ISP
    // firmware version (cut at its first blank), [TEST] MODELSTRING and PRETEST_OPTION, and
    // the time of the first Start.
    struct ExitSummary {
        char firmwareVersion[9] = {};
        char model[41] = {};
        int pretestOption = 0;
        mp::LocalDateTime firstRunStart;
    };
    int WriteExitSummary(const ExitSummary& run);
    std::string ExitSummaryText(const ExitSummary& run) const;

    // Writers: 1 when the record reached the file.
    int WriteTextLogRecord(TYXTest* e, int withWord);
    int WriteTabLogRecord(TYXTest* e);
    int WriteCsvLogRecord(TYXTest* e);

    // The record step of a finished port (worker thread): under g_LogLock, day change, next
    // record number into the engine's report record, the active format's records. Returns 0
    // when a record could not be written, with the file's path in failedPath (the caller
    // reports it once the lock is free).
    int WritePortResultLogs(int port, TYXTest* e, std::string* failedPath = nullptr);

    // Record texts (no file access), for the writers and their tests.
    static std::string TabHeader();
    static std::string FixedHeader();
    static std::string CsvHeader();
    static std::string TabRecord(const TYXTest* e);
    static std::string FixedRecord(const TYXTest* e, int withWord);
    static std::string CsvRecord(const TYXTest* e);
    static std::string BadBlockHeader();
    static std::string BadBlockRecord(const TYXTest* e);
    std::string DriveReport(const TYXTest* e) const;

    std::string LogFilePath;  // native path
    std::string CsvFilePath;
    int LogRecordNo = 0;
    std::string MacAddress;  // MarwickLog: 12 upper-case hex digits, empty when unknown
    // Shows "Log File is Modified" (a writer had to create the log again).
    std::function<void()> showLogModified;
    // A record that could not be written: the station says so instead of losing it quietly.
    std::function<void(const std::string& path)> reportWriteFailure;

private:
    std::string failedPath_;  // the last record file that could not be written (under g_LogLock)
    int AppendRecord(const std::string& path, const std::string& header, const std::string& record,
                     bool warnOnCreate);
    std::string MesFolder();
};

// Result texts of a step or overall result 0, 1, 2.
const char* StepResultText(int state);
