// The MES link of the bar-code dialog: the factory's MES client program is started once per
// scanned serial number and its answer is read from the last line of the client's daily log.
#include <cstdio>
#include <string>
#include <vector>

#include "app/barcode_entry.h"
#include "app/run_globals.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/profile.h"

namespace {

// The report and error texts are fields of 260 bytes; a longer answer is cut there.
constexpr size_t kTextField = 259;
// The client's log is read whole; a log larger than this is not a log the client writes.
constexpr size_t kMaxMesLogBytes = 16u << 20;

std::string Bounded(const std::string& text) { return text.substr(0, kTextField); }

void ShowError(const std::string& text, const char* caption = "ERROR") {
    mp::ShowMessage(text, caption, mp::MB_ICONERROR);
}

std::string Quoted(const char* fmt, const std::string& value) {
    std::vector<char> buf(value.size() + 128);
    std::snprintf(buf.data(), buf.size(), fmt, value.c_str());
    return buf.data();
}

bool IsWwnText(const std::string& s) {
    if (s.empty() || s.size() > 16) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

}  // namespace

int BarCodeEntry::CheckFileExists(const std::string& path) {
    if (mp::FileExists(path)) return 1;
    ShowError(Quoted("Can't find '%s', please check!", path));
    return 0;
}

int BarCodeEntry::PrepareMes() {
    settingsPath_ = mp::ProgramPath("\\RAR_UD\\Setting.set");
    std::string folder = mp::ProfileString(settingsPath_, "MES", "MESAPPDIR", "", 259);
    folder = folder.empty() ? mp::ProgramFolder() : mp::DriveLetterPath(folder);
    mesProgram_ = mp::NativePath(folder + "\\MIDShell.exe");
    mesSettings_ = mp::NativePath(folder + "\\MESAPP.ini");
    if (!CheckFileExists(mesProgram_) || !CheckFileExists(mesSettings_)) return 0;
    mesHost_ = mp::ProfileString(mesSettings_, "SERVER", "HOST", "", 519);
    if (mesHost_.empty()) {
        ShowError("Can't find MES Host IP position");
        return 0;
    }
    const std::string logFolder = mp::ProfileString(mesSettings_, "SERVER", "LOGPATH", "", 519);
    if (logFolder.empty()) {
        ShowError("Not assign any Folder path to save log file");
        return 0;
    }
    // The name is fixed now: a dialog left open over midnight keeps reading this day's log.
    const mp::LocalDateTime now = mp::LocalNow();
    char name[32];
    std::snprintf(name, sizeof(name), "%04d%02d%02d.log", now.year, now.month, now.day);
    mesLogPath_ = mp::DriveLetterPath(logFolder + "\\" + name);
    return 1;
}

int BarCodeEntry::RequestWwnFromMes(int row) {
    if (row < 0 || row >= RowCount()) return 0;
    const int port = rowPort_[row];
    const std::string serial = std::string(serial_[port - 1]).substr(0, 20);
    // The request goes as arguments of the client, never through a shell: the scanned text
    // is one argument whatever characters it holds.
    mp::ProcessResult run;
    if (!mesProgram_.empty()) {
        run = mp::RunProcess(
            {mesProgram_, "{name=GET_WWN}", "{value=SN:" + serial + "@IP:" + mesHost_ + "}"},
            mesTimeoutMs_);
    }
    if (!run.started) {
        ShowError("Create process to get WWN information failed!!");
        return 0;
    }
    int ok;
    if (run.timedOut) {
        // A client that never ends would hold the window for good; it is ended and the port
        // is treated as one without an answer.
        ShowError("The MES program did not answer in time!");
        mesError_ = "MES time-out";
        ok = 0;
    } else {
        ok = ParseMesLog(port, serial);
    }
    if (ok) {
        cells_[row][FIELD_WWN] = std::string(wwn_[port - 1]);
        return 1;
    }
    cells_[row][FIELD_WWN] = mesError_;
    HubConnect[port] = 0;
    return 0;
}

int BarCodeEntry::ParseMesLog(int port, const std::string& serial) {
    mesReport_.clear();
    mesError_.clear();
    std::string log;
    if (mp::ReadFileText(mesLogPath_, &log, kMaxMesLogBytes) != mp::ReadResult::kOk) {
        ShowError(Quoted("Can't open '%s' log file", mesLogPath_));
        mesError_ = "Can't open Log file";
        return 0;
    }
    std::string last;
    size_t start = 0;
    while (start <= log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.pop_back();
        if (!line.empty()) last = line;
        start = end + 1;
    }
    if (last.empty()) {
        ShowError(Quoted("Can't find any Log string at '%s' file", mesLogPath_));
        mesError_ = "Can't find any Log string";
        return 0;
    }
    std::string report;
    const size_t r = last.find("MES_R");
    if (r == std::string::npos) {
        // Not an answer of the client: what follows the time stamp is its message.
        const size_t blank = last.find(' ');
        mesReport_ = Bounded(blank == std::string::npos ? last : last.substr(blank + 1));
        mp::ShowMessage(mesReport_, "MES ERROR", mp::MB_ICONERROR);
        return 0;
    }
    report = last.substr(r);
    mesReport_ = Bounded(report);
    const size_t g = report.find("GET_WWN");
    if (g == std::string::npos) {
        ShowError(Quoted("Can't find [GET_WWN] of  %s", mesReport_));
        mesError_ = "Can't find [GET_WWN] string";
        return 0;
    }
    const std::string t = report.substr(g);
    const size_t open = t.find('[');
    const size_t close = open == std::string::npos ? open : t.find(']', open + 1);
    if (close == std::string::npos) {
        ShowError(Quoted("Can't find [SN] information of  %s", mesReport_));
        mesError_ = "Can't find [SN] information";
        return 0;
    }
    const std::string returned = t.substr(open + 1, close - open - 1);
    if (returned != serial) {
        const std::string text = "SN is not match!\r\n Input : " + serial +
                                 "\r\n Output : " + Bounded(returned) + "\r\n";
        ShowError(text);
        mesError_ = "SN is not match";
        return 0;
    }
    const size_t e = report.find("MES_ERROR");
    if (e != std::string::npos) {
        mp::ShowMessage(mesReport_, "MES ERROR", mp::MB_ICONERROR);
        std::string reason = report.substr(e);
        const size_t colon = reason.find(':');
        if (colon != std::string::npos) {
            reason = reason.substr(colon + 1);
            const size_t stop = reason.find("]}");
            if (stop != std::string::npos) reason.resize(stop);
        }
        mesError_ = Bounded(reason);
        return 0;
    }
    const size_t okAt = report.find("MES_OK:");
    if (okAt == std::string::npos) {
        mp::ShowMessage(Quoted("Can't find [MES_OK:xxxxxxxx] of  %s", mesReport_), "MES ERROR",
                        mp::MB_ICONERROR);
        mesError_ = "Can't find [MES_OK:xxxxxxxx]";
        return 0;
    }
    const std::string rest = report.substr(okAt + 7);
    const size_t stop = rest.find("]}");
    if (stop == std::string::npos) {
        mp::ShowMessage(Quoted("Can't find end point ']}' of  %s", mesReport_), "MES ERROR",
                        mp::MB_ICONERROR);
        mesError_ = "Can't find end point ']}' of report string";
        return 0;
    }
    const std::string wwn = rest.substr(0, stop);
    // The WWN goes into the drive as it is: only what fits its field and is hex is taken.
    if (!IsWwnText(wwn)) {
        mp::ShowMessage(Quoted("The WWN of  %s is invalid", mesReport_), "MES ERROR",
                        mp::MB_ICONERROR);
        mesError_ = "Invalid WWN";
        return 0;
    }
    snprintf(wwn_[port - 1], sizeof(wwn_[port - 1]), "%s", wwn.c_str());
    return 1;
}
