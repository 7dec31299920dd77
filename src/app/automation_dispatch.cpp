/*
 * Turns the PLC link's commands, the TCP host's commands and two COM start timers into scans,
 * starts and answers on the production page. A host start takes the run state first, clears the
 * old results and leaves scan and start to a thread; a PLC start goes straight to the Start
 * handler when the loaded ports are ready, or else waits on the timers and scans first. Both links
 * share one run state, so a start is turned away while a scan, a start or a job is in hand. On a
 * refusal the link gets its answer before the operator gets a message box.
 */
#include "app/automation_dispatch.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "app/page_globals.h"
#include "app/plc_link.h"
#include "app/port_job.h"
#include "app/port_worker.h"
#include "app/run_start.h"
#include "app/run_state.h"
#include "app/tcp_link.h"
#include "device/device_tables.h"
#include "device/drive_use.h"
#include "device/utilities.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/ui_bridge.h"

// Each text has one byte more than the 128 characters kept, which leaves room for the terminator.
char g_LotTexts[4][129] = {};

namespace {

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// The value comes through a plain function pointer, so a caller's lambda may capture nothing. The
// mask keeps each port to two hex digits: a value of -1 prints as 0xFF.
std::string PortTable(const char* name, int (*value)(int)) {
    std::string line = name;
    for (int p = 1; p <= 16; ++p) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%.2X ", value(p) & 0xFF);
        line += hex;
    }
    return line;
}

// Splits "@LOT" + separator + "a|b|...|z" + "+" into the four lot texts.
void StoreLotTexts(const std::string& command) {
    // Cleared first, so a command with fewer fields leaves empty texts and nothing of the previous
    // lot.
    std::memset(g_LotTexts, 0, sizeof g_LotTexts);
    // "@LOT", the separator and the closing "+" make six characters; with a shorter command the
    // subtraction below would wrap to a huge length.
    if (command.size() < 6) return;
    const std::string body = command.substr(5, command.size() - 6);
    const size_t first = body.find('|');
    const size_t second = first == std::string::npos ? first : body.find('|', first + 1);
    const size_t last = body.rfind('|');
    const auto put = [](int i, const std::string& text) {
        CopyBounded(g_LotTexts[i], sizeof g_LotTexts[i], text.substr(0, 128).c_str());
    };
    put(0, body.substr(0, first));
    if (first == std::string::npos) return;
    put(1,
        body.substr(first + 1, (second == std::string::npos ? body.size() : second) - first - 1));
    if (second == std::string::npos) return;
    // The third text is the last field, and the fourth takes what lies between the second bar and
    // the last one. "@LOT:A|B|C|D+" gives A, B, D and C in that order; "A|B|C" gives A, B and C
    // and leaves the fourth empty.
    put(2, body.substr(last + 1));
    if (second != last) put(3, body.substr(second + 1, last - second - 1));
}

}  // namespace

// Any outcome other than kBegan is turned into the link's refusal. The request owns the callback
// with `refused` moved into it, so it stays valid if the outcome is reported after this function
// has returned.
void StartAnswered(AutomationPage* page, std::function<void()> refused, bool followsScan) {
    StartRequest request;
    request.holdMessages = true;
    request.followsScan = followsScan;
    request.outcome = [refused = std::move(refused)](StartOutcome outcome) {
        if (outcome == StartOutcome::kBegan) return;
        mp::DebugOutput("The automation start was refused: the link is answered");
        if (refused) refused();
    };
    page->Start(std::move(request));
}

// The answer is composed from the refused command alone. It neither reads nor changes the stored
// port results, which belong to the run in hand at that moment.
void AutomationPage::SendRefusedStart(const std::string& command) {
    TcpLinkSocket().Send(ComposeRefusedTestDone(command));
}

// Unlike SendRefusedStart this overwrites the stored result codes, so it may only be used for a
// start that has already become the current one. The codes go in before SendTestDone.
void AnswerRefusedTcpStart(AutomationPage* page) {
    for (int p = 1; p <= g_TcpPortCount && p <= 16; ++p) SetPortResultCode(p, 255, 255);
    page->SendTestDone();
}

void AnswerRefusedPlcStart() { SendStartTestResult(1); }

// OnNetAutohandler has taken the run state before this thread starts. The scan has to be finished
// before the start is asked for, because the start builds on it.
int TCP_AUTOHANDLER_THREAD(AutomationPage* page) {
    page->ScanOnThisThread();
    page->StartOnUiThread();
    return 1;
}

bool AutomationRunActive() {
    if (!StationRunState().Idle() || g_MpRunActive) return true;
    for (int p = 1; p <= 16; ++p)
        if (g_PortJob[p].state == JOB_RUNNING) return true;
    return false;
}

int DownloadIni(AutomationPage* page, const std::string& name) {
    // The PLC names one file: never a path, so it can neither read from outside the share
    // folder nor overwrite anything outside the configuration folder.
    bool ok = false;
    if (mp::IsSafeFileComponent(name, 200) && !g_IniShareFolder.empty()) {
        const std::string source = mp::NativePath(g_IniShareFolder + "/" + name);
        const std::string target = mp::ProgramPath("\\Config\\" + name);
        mp::MakeFolders(mp::ProgramPath("\\Config"));
        ok =
            mp::FileExists(source) && mp::CopyFileReplace(source, target) && mp::FileExists(target);
        // The INI path in use and the name on the page change only after a complete copy, so a
        // failed download leaves the previous INI selected.
        if (ok) {
            CopyBounded(g_IniPathBuf, sizeof g_IniPathBuf, target.c_str());
            page->ShowIniName(target);
        }
    } else {
        mp::DebugOutput("DOWNLOADINI: refused file name \"" + name + "\"");
    }
    // The PLC is answered on every path. The return value is 1 in both cases and tells nothing
    // about success.
    SnedPLCCommand(ok ? "DOWNLOADINIOK" : "DOWNLOADINIFAIL");
    return 1;
}

// Only START_TEST and DOWNLOADINI are held back by a run; lot texts and CLOSE_AP are taken at any
// time. An ignored command is only logged, with no answer to the PLC from here.
void AutomationDispatch::OnPlcCommand(const std::string& command, const std::string& received) {
    // A scan, a start or a run under way: the PLC's start and INI download are ignored.
    const bool busy = AutomationRunActive();
    if ((command == "START_TEST" || command == "DOWNLOADINI") && busy)
        mp::DebugOutput(command + " ignored: a run is under way");
    if (command == "START_TEST" && !busy) PlcStartTest();
    if (command == "DOWNLOADINI" && !busy) DownloadIni(page_, received);
    if (Contains(command, "@LOT") && Contains(command, "+")) {
        StoreLotTexts(command);
        // The whole command is echoed as its acknowledgement.
        SnedPLCCommand(command.c_str());
    }
    if (command == "CLOSE_AP") page_->Cancel();
}

void AutomationDispatch::PlcStartTest() {
    comStartPending_ = false;
    if (RefusePlcStart()) return;
    for (int p = 1; p <= g_NumOfButton && p <= 16; ++p) {
        if (g_COMPORTStatus[p] == 1 && HubConnect[p] == 0) comStartPending_ = true;
    }
    if (comStartPending_) {
        mp::DebugOutput("Not ready, Trigger Timer()");
        // The first timer looks again every 2 seconds and the second ends the waiting after 20
        // seconds. Whichever leads to the start stops both.
        page_->SetTimer(kTimerComStartWait, 2000);
        page_->SetTimer(kTimerComStartFallback, 20000);
        return;
    }
    mp::DebugOutput("Fully ready, Start directly");
    page_->KillTimer(kTimerComStartFallback);
    mp::SleepMs(100);
    // No scan was made on this path, so the start does not claim to follow one; ScanThenStart
    // passes true because its scan holds the run state.
    StartAnswered(page_, AnswerRefusedPlcStart, false);
}

void AutomationDispatch::OnNetAutohandler(const std::string& command, const std::string& text) {
    mp::DebugOutput("--- WM_NET_AUTOHANDLER :  CMD = " + command + ", Output = " + text);
    if (Contains(command, "@START_TEST")) {
        // A scan, a start or a run in hand: this start is answered at once as refused, and the
        // request, the jobs and the results of the one in hand stay as they are.
        if (AutomationRunActive() || !StationRunState().BeginScan(true)) {
            mp::DebugOutput("@START_TEST refused: a run is under way (" +
                            std::string(RunPhaseName(StationRunState().Phase())) + ")");
            page_->SendRefusedStart(command);
            return;
        }
        // Recorded only once the state is taken; done earlier, a refused command would replace the
        // requested ports of the run in hand.
        RecordRequestedPorts(command);
        hostAnswered_ = false;
        // A drive in another user's hands: the host's cycle ends at once, every requested
        // port without a result, as at "@TIME_OUT+"; the operator reads why after that.
        std::string holder;
        if (AnyDriveActionHeld(&holder, kLetGoEngineHolder)) {
            StationRunState().DropFollowingStart();
            mp::DebugOutput("Start refused: a drive is in use by " + holder);
            AnswerRefusedTcpStart(page_);
            mp::ShowMessage(kDeviceBusyText);
            return;
        }
        // Old codes, jobs and cells go before the thread starts, so the new cycle cannot report a
        // result left by the last one.
        for (auto& code : g_PortResultCode) code = 0;
        ResetPortJobs(page_->JobOwner());
        page_->ClearPortCells();
        if (!page_->StartTcpRun()) {
            StationRunState().DropFollowingStart();
            mp::DebugOutput("@START_TEST refused: the last one still runs");
            AnswerRefusedTcpStart(page_);
        }
        return;
    }
    if (Contains(command, "@TIME_OUT+")) {
        // A start in hand starts no worker; a run's workers are asked to stop.
        StationRunState().RequestStop();
        page_->StopAllPorts();
        for (int p = 1; p <= g_TcpPortCount && p <= 16; ++p) {
            g_PortJob[p].timedOut = 1;
            SetPortResultCode(p, 255, 255);
        }
        // The run's timers stop before the answer goes out, so none of them can fire later for a
        // cycle that has been closed here.
        page_->KillTimer(kTimerElapsed);
        page_->KillTimer(kTimerRunDonePoll);
        page_->KillTimer(kTimerRunTimeout);
        RunEnded();
        // Stays set until the next accepted @START_TEST clears it.
        hostAnswered_ = true;
        page_->SendTestDone();
    }
}

void AutomationDispatch::ScanThenStart() {
    // Asked again here because up to 20 seconds may have passed since START_TEST was checked, and
    // a drive may have been taken in the meantime.
    if (RefusePlcStart()) return;
    // The run state may have been taken meanwhile (a start from the page or the host).
    if (!page_->ScanAndWait()) {
        mp::DebugOutput("The COM start was refused: a run is under way");
        AnswerRefusedPlcStart();
        return;
    }
    mp::SleepMs(10);
    StartAnswered(page_, AnswerRefusedPlcStart, true);
}

// When this returns true the PLC already has its answer, so the caller must simply return. When it
// returns false nothing has been sent or shown.
bool AutomationDispatch::RefusePlcStart() {
    // A drive in another user's hands: the PLC gets the refused start's acknowledgement, then
    // the operator sees why.
    std::string holder;
    if (!AnyDriveActionHeld(&holder, kLetGoEngineHolder)) return false;
    mp::DebugOutput("Start refused: a drive is in use by " + holder);
    AnswerRefusedPlcStart();
    mp::ShowMessage(kDeviceBusyText);
    return true;
}

bool AutomationDispatch::OnTimer(int timerId) {
    if (timerId == kTimerComStartWait) {
        mp::DebugOutput(">>>>> Goto 0x1000 Timer\n");
        mp::DebugOutput(
            PortTable("HubConnect ", [](int p) { return static_cast<int>(HubConnect[p]); }));
        mp::DebugOutput(
            PortTable("COM status ", [](int p) { return static_cast<int>(g_COMPORTStatus[p]); }));
        // One loaded port that is not ready is enough to keep waiting; the timer stays armed and
        // the next tick checks all ports again.
        for (int p = 1; p <= g_NumOfButton && p <= 16; ++p)
            if (g_COMPORTStatus[p] == 1 && HubConnect[p] != 1) return true;
        // Both timers are stopped before the scan, which takes time and may end in a message box,
        // so neither can start the same request again.
        page_->KillTimer(kTimerComStartWait);
        page_->KillTimer(kTimerComStartFallback);
        comStartPending_ = false;
        mp::DebugOutput("[0x1000] : Receive Start , Fully Arrival , Start by Timer");
        ScanThenStart();
        return true;
    }
    // The same start as above without looking at the ports: those still not ready no longer hold
    // it back.
    if (timerId == kTimerComStartFallback) {
        mp::DebugOutput(">>>>> Goto 0x999 Timer\n");
        comStartPending_ = false;
        page_->KillTimer(kTimerComStartFallback);
        page_->KillTimer(kTimerComStartWait);
        mp::DebugOutput("[0x999] : Receive Start , Timeout , Start by Timer");
        ScanThenStart();
        return true;
    }
    return false;
}
