/*
 * Builds the text of result records and writes it to the station's log files. SelectLogFiles or
 * OpenMesLog first chooses the paths, sets LogRecordNo to 0 and has the log prepared. A finished
 * port then calls WritePortResultLogs, which takes g_LogLock, numbers the record and runs the
 * writers of the active format. The writers get their text from the record builders, and a failed
 * write travels back through failedPath_. Paths, record number and failedPath_ are shared by the
 * ports; the opening methods take no lock themselves, so they belong before the ports start to
 * finish.
 */
#include "app/result_logs.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/app_startup.h"
#include "app/page_globals.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "engine/mp_engine.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/net_adapter.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace {

// InitResultLog reads an existing log whole, up to this limit of 64 * 1,048,576 = 67,108,864
// bytes.
constexpr size_t kMaxLogFile = 64u << 20;
// Sub codes that change how an error is written; in hexadecimal they are 04h, 35h and 70h. For the
// first one the records show the pretest code in its place.
constexpr int kSubPretest = 4, kSubCidMismatch = 53, kSubMixedGrade = 112;

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Output past 1023 characters is cut, so the builders use this for short pieces and join longer
// text, such as the bad-block list, with +.
std::string Format(const char* fmt, ...) {
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    return buf;
}

std::string DateTime(const SystemTime& t, const char* dateSep, const char* between) {
    return Format("%04d%s%02d%s%02d%s%02d:%02d:%02d", t.wYear, dateSep, t.wMonth, dateSep, t.wDay,
                  between, t.wHour, t.wMinute, t.wSecond);
}

std::string Serial(const TYXTest* e) {
    // The field may be full with no terminator, so the length is bounded by the array.
    return std::string(e->report.serialNumber,
                       strnlen(e->report.serialNumber, sizeof(e->report.serialNumber)));
}

// Serial plus its padding to 20 columns, as the fixed-column and bad-block records show it.
std::string PaddedSerial(const TYXTest* e) {
    // Two blanks follow the serial, then the fill: 12 characters give 12 + 2 + 8 = 22 columns, and
    // 20 characters also give 22. A longer serial gets the two blanks alone.
    std::string s = Serial(e) + "  ";
    const size_t len = Serial(e).size();
    if (len < 20) s.append(20 - len, ' ');
    return s;
}

// A pass is step code FFh with no sub code: FFh/50h is a port whose drive could not be opened.
bool Passed(const TYXTest* e) { return e->stepCode == 0xFF && e->subCode == 0; }

// Either switch chooses the tab-separated format. InitResultLog and WritePortResultLogs both ask
// here, so the header and the records of a file come from the same choice.
bool TabMode() { return g_ENEBRAK || g_ENABLEBARCODEWWN; }
bool PsidColumns() { return g_ShowBarcodePSIDMSID || g_ShowBarcodePSID; }

std::string Fixed(const char* text, size_t n) { return std::string(text, strnlen(text, n)); }

}  // namespace

const char* StepResultText(int state) { return state == 1 ? "Pass" : state == 2 ? "Fail" : "----"; }

// The columns must stay in step with TabRecord, which tests the same switches. The PPID and the
// PSID/MSID layouts both have a WritePPID column; the plain layout has none.
std::string ResultLogs::TabHeader() {
    if (g_ShowPPID)
        return "  No. \t Port.\t      StartTime    \t       EndTime     \tWorkOrder\tPartNumber\t"
               "WeekCode\tSerialNumber\t   PPID\t    WWN       \tPretest\t CheckPretest\t DL_ISP\t"
               " CheckISP\t WritePPID\t CopyCompare\t ClearCC\t QcCheck\t Result\t\r\n";
    if (PsidColumns())
        return "  No. \t Port.\t      StartTime    \t       EndTime     \tWorkOrder\tPartNumber\t"
               "WeekCode\tSerialNumber\t      WWN       \tPSID      \t     MSID    \tPretest\t "
               "CheckPretest\t DL_ISP\t CheckISP\t WritePPID\t CopyCompare\t ClearCC\t QcCheck\t"
               " Result\t\r\n";
    return "  No. \t Port.\t      StartTime    \t       EndTime     \tWorkOrder\tPartNumber\t"
           "WeekCode\tSerialNumber\t      WWN       \tPretest\t CheckPretest\t DL_ISP\t CheckISP\t"
           " CopyCompare\t ClearCC\t QcCheck\t Result\t\r\n";
}

std::string ResultLogs::FixedHeader() {
    return "  No.    Port.        StartTime              EndTime         SerialNumber           Bad"
           " Blocks     Pretest   CheckPretest   DL_ISP   CheckISP   CopyCompare   ClearCC   "
           "QcCheck   Result  \r\n";
}

std::string ResultLogs::CsvHeader() {
    return "PortID,StartTime,EndTime,SerialNumber,Bad Blocks,Pretest,CheckPretest,DL_ISP,CheckISP,"
           "CopyCompare,ClearCC,QcCheck,Result\r\n";
}

std::string ResultLogs::TabRecord(const TYXTest* e) {
    const MpResultHeader& r = e->report;
    std::string s = Format("%06d\t%06d\t", r.logSequence, r.port);
    s += DateTime(r.startTime, "/", " ") + "\t" + DateTime(r.endTime, "/", " ") + "\t";
    // WorkOrder, PartNumber and WeekCode stay empty: the three tabs hold their columns so that the
    // serial lands under SerialNumber.
    s += "\t\t\t" + Serial(e) + "\t";
    if (g_ShowPPID) s += Fixed(r.ppid, sizeof(r.ppid)) + "\t";
    s += Fixed(r.wwnText, sizeof(r.wwnText)) + "\t";
    if (PsidColumns())
        s += Fixed(r.psid, sizeof(r.psid)) + "\t" + Fixed(r.msid, sizeof(r.msid)) + "\t";
    // The step states are written in two loops because WritePPID, which is no entry of stepStates,
    // sits between CheckISP and CopyCompare.
    for (int i = STATE_PRETEST; i <= STATE_CHECK_ISP_DOWNLOAD; ++i)
        s += std::string(StepResultText(r.stepStates[i])) + "\t";
    // The PSID/MSID layout has the WritePPID column but no state to show in it, so dashes keep the
    // later columns in place.
    if (g_ShowPPID)
        s += std::string(StepResultText(r.ppidState)) + "\t";
    else if (PsidColumns())
        s += "----\t";
    for (int i = STATE_COPY_COMPARE; i <= STATE_QC; ++i)
        s += std::string(StepResultText(r.stepStates[i])) + "\t";
    // A failure is written as step code and sub code run together: FFh with sub code 50h gives
    // FF50. With sub code 4 the pretest code takes the second place, so step 03h and pretest code
    // 1Ah give 031A. The masks keep each part at two digits when a code is negative or wider than
    // a byte.
    if (Passed(e))
        s += "Pass\t\r\n";
    else
        s += Format("%.2X%.2X\t\r\n", e->stepCode & 0xFF,
                    (e->subCode == kSubPretest ? e->pretestCode : e->subCode) & 0xFF);
    return s;
}

std::string ResultLogs::FixedRecord(const TYXTest* e, int withWord) {
    const MpResultHeader& r = e->report;
    std::string s = Format("%06d  %06d  ", r.logSequence, r.port);
    s += DateTime(r.startTime, "/", " ") + "   " + DateTime(r.endTime, "/", " ") + "   ";
    s += PaddedSerial(e);
    s += Format("    %05d       ", r.logBadBlockCount);
    // One frame for each step column, in FixedHeader's order. The blanks are counted for
    // four-character results, so a result text of another length would shift the rest of the line.
    static const char* const kFrames[7] = {"   %s   ",      "    %s       ", "  %s   ", "  %s     ",
                                           "    %s       ", "  %s   ",       "   %s   "};
    for (int i = 0; i < 7; ++i) {
        char cell[64];
        snprintf(cell, sizeof(cell), kFrames[i], StepResultText(r.stepStates[i]));
        s += cell;
    }
    // The MP log asks for the overall state as a word; the other fixed-column log asks for the
    // codes below, which tell why a drive failed.
    if (withWord) return s + Format("  %s  \r\n", StepResultText(r.resultState));
    if (Passed(e)) return s + "  Pass\r\n";
    const int main = e->stepCode & 0xFF;
    // Step 03h with pretest code 1Ah gives 03/1A. Step 03h with sub code 53 and error class 2
    // gives 03/35-02, and with sub code 112 and a grade text X it gives 03/70<X>.
    if (e->subCode == kSubPretest)
        return s + Format("  %.2X/%.2X\r\n", main, e->pretestCode & 0xFF);
    if (e->subCode == kSubCidMismatch)
        return s + Format("  %.2X/%.2X-%.2X\r\n", main, e->subCode, e->errorClass & 0xFF);
    if (e->subCode == kSubMixedGrade)
        return s + Format("  %.2X/%.2X<%s>\r\n", main, e->subCode, r.flashGradeText.c_str());
    return s + Format("  %.2X/%.2X\r\n", main, e->subCode & 0xFF);
}

std::string ResultLogs::CsvRecord(const TYXTest* e) {
    const MpResultHeader& r = e->report;
    // The CSV line carries no record number and ends with the overall state as a word; the error
    // codes do not appear in it.
    std::string s = Format("%d,", r.port);
    s += DateTime(r.startTime, "/", "-") + "," + DateTime(r.endTime, "/", "-") + ",";
    s += Serial(e) + "," + Format("%d,", r.logBadBlockCount);
    for (int i = 0; i < 7; ++i) s += std::string(StepResultText(r.stepStates[i])) + ",";
    return s + StepResultText(r.resultState) + "\r\n";
}

std::string ResultLogs::BadBlockHeader() {
    return "ID\t\t        BadBlock\tCapacity\t SN\t\tTime\t\t\tBadBlockNumber\r\n";
}

std::string ResultLogs::BadBlockRecord(const TYXTest* e) {
    const MpResultHeader& r = e->report;
    const uint8_t* id = e->referenceFlashId;
    // The six ID bytes are followed by a fixed 0000 and the match count: bytes 01h to 06h with a
    // count of 8 give 0102030405060000*8.
    std::string s = Format("%.2X%.2X%.2X%.2X%.2X%.2X0000*%d  ", id[0], id[1], id[2], id[3], id[4],
                           id[5], r.flashIdMatchCount);
    s += Format("    %05d       ", r.logBadBlockCount);
    s += Format("%llu        ", static_cast<unsigned long long>(e->capacity));
    s += PaddedSerial(e);
    s += DateTime(r.endTime, "-", " ") + "    ";
    return s + Fixed(r.superBlockBadList, sizeof(r.superBlockBadList)) + "\r\n";
}

// Reads MacAddress, so SelectLogFiles has to run first; with no address known, both Mac Addr lines
// end empty.
std::string ResultLogs::DriveReport(const TYXTest* e) const {
    const MpResultHeader& r = e->report;
    const char* result = r.resultState == 1 ? "PASS" : r.resultState == 2 ? "FAIL" : "----";
    std::string s = "SN:                " + Serial(e) + "\r\n";
    s += std::string("Result:            ") + result + "\r\n";
    const int main = e->stepCode & 0xFF;
    // The parts run together and end with #: a pass is 00#, and step 03h with sub code 53 and
    // error class 2 is 033502#.
    if (Passed(e))
        s += "Error Code:        00#\r\n";
    else if (e->subCode == kSubPretest)
        s += Format("Error Code:        %.2X%.2X#\r\n", main, e->pretestCode & 0xFF);
    else if (e->subCode == kSubCidMismatch)
        s += Format("Error Code:        %.2X%.2X%.2X#\r\n", main, e->subCode, e->errorClass & 0xFF);
    else
        s += Format("Error Code:        %.2X%.2X#\r\n", main, e->subCode & 0xFF);
    s += "Mac Addr:          " + MacAddress + "\r\n\r\n\r\n";
    s += "Mac Addr:          " + MacAddress + "\r\n";
    s += std::string("Rivten Version:    ") + g_ToolVersion + "\r\n";
    s += "Firmware Version:  " + Fixed(e->firmwareRevision, sizeof(e->firmwareRevision)) + "\r\n";
    s += "Model Name:        " + Fixed(r.modelName, sizeof(r.modelName)) + "\r\n";
    s += Format("Manufacture Date:  %04d/%02d/%02d\r\n", r.startTime.wYear, r.startTime.wMonth,
                r.startTime.wDay);
    s += Format("Pretest Type:      pretest%d\r\n", e->setting.pretestOption);
    const uint8_t* id = e->referenceFlashId;
    s += Format("Flash ID:          %.2X%.2X%.2X%.2X%.2X%.2X\r\n", id[0], id[1], id[2], id[3],
                id[4], id[5]);
    s += Format("Capacity:          %llu\r\n", static_cast<unsigned long long>(e->capacity));
    s += Format("BadBlock:          %d\r\n", e->badBlockCount);
    return s + "BadBlock Addr:     " + Fixed(r.superBlockBadList, sizeof(r.superBlockBadList)) +
           "\r\n";
}

std::string ResultLogs::ExitSummaryText(const ExitSummary& run) const {
    std::string version(run.firmwareVersion, strnlen(run.firmwareVersion, 8));
    // Without a blank, find returns npos and substr keeps the whole text. With one, "V1.2 A"
    // becomes "V1.2".
    version = version.substr(0, version.find(' '));
    const mp::LocalDateTime& f = run.firstRunStart;
    const mp::LocalDateTime now = mp::LocalNow();
    RunCounters c = g_RunCounters;
    std::string s = "\r\n\r\n\r\nMac Addr:               " + MacAddress + "\r\n";
    s += std::string("Rivten Version:         ") + g_ToolVersion + "\r\n";
    s += "Firmware Version:       " + version + "\r\n";
    s += "Model Name:             " + Fixed(run.model, sizeof(run.model)) + "\r\n";
    s += Format("Manufacture Date:       %04d/%02d/%02d\r\n", f.year, f.month, f.day);
    s += Format("Pretest Type:           pretest%d\r\n", run.pretestOption);
    s += Format("Rivten Start Time:      %04d-%02d-%02d %02d:%02d:%02d\r\n", f.year, f.month, f.day,
                f.hour, f.minute, f.second);
    s += Format("Rivten Exit Time:       %04d-%02d-%02d %02d:%02d:%02d\r\n", now.year, now.month,
                now.day, now.hour, now.minute, now.second);
    s += Format("Total Products:         %d\r\n", c.test);
    s += Format("Non-Defective Products: %d\r\n", c.pass);
    s += Format("Defective Products:     %d\r\n", c.fail);
    return s;
}

int ResultLogs::WriteExitSummary(const ExitSummary& run) {
    if (!mp::FileExists(LogFilePath)) return 0;
    // The text is built before the lock is taken, so a finishing port waits for the append alone.
    // A return of 0 covers both a missing log and a failed append.
    const std::string text = ExitSummaryText(run);
    std::lock_guard<std::mutex> hold(g_LogLock);
    return mp::AppendFileBytes(LogFilePath, text.data(), text.size()) ? 1 : 0;
}

void ResultLogs::InitBadBlockLog() {
    // An existing log is left as it is. No record number is recovered from it, since bad-block
    // lines carry none.
    if (mp::FileExists(LogFilePath)) return;
    const std::string header = BadBlockHeader();
    mp::WriteFileBytes(LogFilePath, header.data(), header.size());
}

int ResultLogs::WriteDriveReport(TYXTest* e) {
    const SystemTime& t = e->report.startTime;
    // The serial names the file: a character no file name may carry (a separator, ':', a
    // control character) is written as '_', so the report stays inside its folder and is
    // never skipped.
    std::string serial = Serial(e);
    for (char& c : serial) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':') c = '_';
    }
    // Serial AB:12 with a run started on 5 March 2024 gives AB_12_20240305.txt. A second run of
    // the same drive on that day has the same name and so replaces the report.
    const std::string path = mp::ProgramPath("\\Log file\\Log file") + "/" + serial +
                             Format("_%04d%02d%02d.txt", t.wYear, t.wMonth, t.wDay);
    const std::string text = DriveReport(e);
    if (!mp::WriteFileBytes(path, text.data(), text.size())) {
        mp::DebugOutput("Result log cannot be written: " + path);
        // WritePortResultLogs takes a non-empty failedPath_ as its sign of failure. It still holds
        // g_LogLock while the callback runs, so the callback must not take that lock.
        failedPath_ = path;
        if (reportWriteFailure) reportWriteFailure(path);
        return 0;
    }
    return 1;
}

int ResultLogs::WriteBadBlockLogRecord(TYXTest* e) {
    return AppendRecord(LogFilePath, BadBlockHeader(), BadBlockRecord(e), false);
}

void ResultLogs::CreateLogFolders() {
    std::vector<const char*> folders = {"\\Log file\\4810"};
    if (g_MarwickLog) folders.push_back("\\Log file\\Log file");
    for (const char* f : {"\\File For Linux Tool", "\\QC", "\\RDT File"}) folders.push_back(f);
    // This entry has to come after its parent folder in the list, because the loop below creates a
    // folder only when the parent already exists.
    if (g_Fennix) folders.push_back("\\File For Linux Tool\\RSABin");
    for (const char* f : folders) {
        const std::string path = mp::ProgramPath(f);
        if (mp::FolderExists(path)) continue;
        const size_t slash = path.find_last_of('/');
        // A folder whose parent is missing is skipped: without "\Log file" no 4810 folder is made.
        if (slash != std::string::npos && mp::FolderExists(path.substr(0, slash)))
            mp::MakeFolders(path);
    }
}

std::string ResultLogs::MesFolder() {
    char dir[260] = {};
    GetPrivateProfileString("MES", "MESLOGDIR", "", dir, sizeof(dir),
                            mp::ProgramPath("\\RAR_UD\\Setting.set").c_str());
    // Without a configured folder the logs go to the program's own log folder, which is not
    // created here.
    if (!dir[0]) return mp::ProgramPath("\\Log file");
    const std::string folder = mp::NativePath(dir);
    // A folder that cannot be made is shown to the operator, but its path is still returned, so
    // the callers get no failure sign from here.
    if (!mp::FolderExists(folder) && !mp::MakeFolders(folder)) {
        mp::ShowMessage(std::string("Can't create 'MESLOGDIR' folder, please help to create it "
                                    "manually.\r\nPath = ") +
                            dir + "\r\n",
                        "ERROR");
    }
    return folder;
}

// Sets path and number without opening the log. OpenMesLog follows it with InitResultLog; after a
// day change AppendRecord supplies the header when it creates the new file.
void ResultLogs::ReopenMesLog() {
    const mp::LocalDateTime t = mp::LocalNow();
    LogFilePath = MesFolder() + Format("/%04d%02d%02d_000.txt", t.year, t.month, t.day);
    LogRecordNo = 0;
}

void ResultLogs::OpenMesLog() {
    ReopenMesLog();
    InitResultLog();
}

void ResultLogs::SelectLogFiles() {
    const std::string folder = mp::ProgramPath("\\Log file");
    const mp::LocalDateTime t = mp::LocalNow();
    const std::string day = Format("%04d%02d%02d", t.year, t.month, t.day);
    if (g_MarwickLog) {
        // Cleared first so that no earlier address remains. The lookup must come before the paths,
        // since the MarwickLog file name starts with the address.
        MacAddress.clear();
        mp::FirstAdapterMac(&MacAddress);
    }
    // On 5 March 2024 the MP log is 20240305_TYX.txt with a .csv twin, and the plain log is
    // 20240305.txt. The MarwickLog name adds the time after the address and day, so at 14:30:07 it
    // ends in _20240305143007.txt and a later opening gets a file of its own.
    if (g_ENABLE_MP_LOG) {
        LogFilePath = folder + "/" + day + "_TYX.txt";
        CsvFilePath = folder + "/" + day + "_TYX.csv";
    } else if (g_MarwickLog) {
        LogFilePath = folder + "/" + MacAddress +
                      Format("_%s%02d%02d%02d.txt", day.c_str(), t.hour, t.minute, t.second);
    } else {
        LogFilePath = folder + "/" + day + ".txt";
    }
    // The zero has to be set before InitResultLog, which raises the number but never lowers it.
    LogRecordNo = 0;
    if (g_MarwickLog)
        InitBadBlockLog();
    else
        InitResultLog();
}

void ResultLogs::InitResultLog() {
    std::string text;
    // A log that can be read is not written to here; it is searched for the highest record number.
    if (mp::ReadFileText(LogFilePath, &text, kMaxLogFile) == mp::ReadResult::kOk) {
        bool header = false;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(pos, end - pos);
            pos = end + 1;
            // Lines are ignored until the heading, known by the word Pretest, has passed. Headings
            // repeated further down are skipped by the word Result.
            if (!header) {
                header = line.find("Pretest") != std::string::npos;
                continue;
            }
            if (line.find("Result") != std::string::npos) continue;
            // The leading digits are the record number: 000123 gives 123. Six digits at most keep
            // n within 999999, and a line that starts with no digit gives 0 and changes nothing.
            int n = 0;
            for (size_t i = 0; i < 6 && i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
                n = n * 10 + (line[i] - '0');
            // The highest number is kept, not the last one, so new records are numbered above the
            // old ones even if the lines are out of order.
            if (n > LogRecordNo) LogRecordNo = n;
        }
        return;
    }
    const std::string header = TabMode() ? TabHeader() : FixedHeader();
    mp::WriteFileBytes(LogFilePath, header.data(), header.size());
}

bool ResultLogs::IsNewLogDay() {
    const mp::LocalDateTime now = mp::LocalNow();
    const bool changed = now.day != g_AppStartTime.day;
    // The time is stored whether or not the day changed, so one change is reported once. The first
    // port to ask gets true and moves the log on; the next ones write to the path it set.
    g_AppStartTime = now;
    return changed;
}

int ResultLogs::AppendRecord(const std::string& path, const std::string& header,
                             const std::string& record, bool warnOnCreate) {
    std::string bytes;
    const bool created = !mp::FileExists(path);
    // Header and first record go out in the same append, so a log that was removed during the run
    // starts with its header again.
    if (created) bytes = header;
    bytes += record;
    if (!mp::AppendFileBytes(path, bytes.data(), bytes.size())) {
        mp::DebugOutput("Result log cannot be written: " + path);
        failedPath_ = path;
        if (reportWriteFailure) reportWriteFailure(path);
        return 0;
    }
    // The text and tab logs pass true because InitResultLog normally created them beforehand. The
    // CSV passes false: SelectLogFiles sets just its path, and the first record creates the file.
    if (created && warnOnCreate && showLogModified) showLogModified();
    return 1;
}

int ResultLogs::WriteTextLogRecord(TYXTest* e, int withWord) {
    return AppendRecord(LogFilePath, FixedHeader(), FixedRecord(e, withWord), true);
}

int ResultLogs::WriteTabLogRecord(TYXTest* e) {
    return AppendRecord(LogFilePath, TabHeader(), TabRecord(e), true);
}

int ResultLogs::WriteCsvLogRecord(TYXTest* e) {
    return AppendRecord(CsvFilePath, CsvHeader(), CsvRecord(e), false);
}

int ResultLogs::WritePortResultLogs(int port, TYXTest* e, std::string* failedPath) {
    // With no log switched on there is nothing to write, which counts as success.
    if (!g_ENEBRAK && !g_ENABLE_MP_LOG && !g_ENABLEBARCODEWWN && !g_SaveLogFile && !g_MarwickLog)
        return 1;
    // Ports finishing together are spread out before they queue for the lock.
    mp::SleepMs(static_cast<uint32_t>(port) * 100);
    while (!g_LogLock.try_lock()) mp::SleepMs(100);
    // The loop above already owns the mutex, so the guard adopts it and frees it on each return
    // below.
    std::lock_guard<std::mutex> hold(g_LogLock, std::adopt_lock);
    // This has to come before the numbering: ReopenMesLog sets LogRecordNo to 0, so the first
    // record of the new day becomes 1.
    if ((g_ENEBRAK || g_ENABLEBARCODEWWN || g_SaveLogFile) && IsNewLogDay()) ReopenMesLog();
    // Cleared under the lock, so the result below tells of this port's records and not of an
    // earlier port's failure.
    failedPath_.clear();
    // Number and port are stored before a writer runs, because the builders print them from the
    // report. The number is used up even when the write fails.
    e->report.logSequence = ++LogRecordNo;
    e->report.port = static_cast<uint8_t>(port);
    // The order of the tests is a priority: tab mode wins over the MP log, and that over
    // MarwickLog. With g_SaveLogFile alone the last branch writes the error codes in place of the
    // word.
    if (TabMode()) {
        WriteTabLogRecord(e);
    } else if (g_ENABLE_MP_LOG) {
        WriteTextLogRecord(e, 1);
        WriteCsvLogRecord(e);
    } else if (g_MarwickLog) {
        WriteDriveReport(e);
        WriteBadBlockLogRecord(e);
    } else {
        WriteTextLogRecord(e, 0);
    }
    // The writers' return values are not used, since failedPath_ carries the outcome. If both
    // records of a format fail, the path of the second remains.
    if (failedPath_.empty()) return 1;
    if (failedPath) *failedPath = failedPath_;
    return 0;
}
