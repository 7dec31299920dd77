// What drives the production page from outside the mouse: the PLC link's texts, the TCP
// auto-handler's commands and the COM start timers. Everything here runs on the UI thread;
// the page's side is reached through AutomationPage.
#pragma once

#include <functional>
#include <string>

// COM start timers: armed by "START_TEST" while a loaded port has no usable drive.
constexpr int kTimerComStartWait = 4096;      // 2000 ms: start once every loaded port is ready
constexpr int kTimerComStartFallback = 2457;  // 20,000 ms: start anyway
constexpr int kTimerTcpAutoConnect = 1280;    // 1 ms, once: the automatic connect

struct StartRequest;

class AutomationPage {
public:
    virtual ~AutomationPage() = default;
    // UI thread: takes the run state for a scan that a start follows and runs the scan;
    // false when the run state refused it. Finished when this returns.
    virtual bool ScanAndWait() = 0;
    // The auto-handler thread's scan, under the run state the command took for it.
    virtual void ScanOnThisThread() = 0;
    // UI thread: the Start handler for the link's request.
    virtual void Start(StartRequest request) = 0;
    // From another thread: the Start handler on the UI thread, for the scan it follows.
    virtual void StartOnUiThread() = 0;
    // Starts TCP_AUTOHANDLER_THREAD (scan, then start); false when one is still busy.
    virtual bool StartTcpRun() = 0;
    virtual void ClearPortCells() = 0;
    virtual void Cancel() = 0;  // ends the program
    virtual void SetTimer(int timerId, unsigned periodMs) = 0;
    virtual void KillTimer(int timerId) = 0;
    virtual void StopAllPorts() = 0;  // the page's stop-all flag
    virtual void ShowIniName(const std::string& path) = 0;
    virtual void SendTestDone() = 0;
    // The answer of a host's start that is refused: FFFF for each of its own port digits,
    // whatever the run in hand asked for.
    virtual void SendRefusedStart(const std::string& command);
    virtual void* JobOwner() = 0;  // what the job records name as their owner
};

// Runs the Start handler for an automation link, on the UI thread. A start the handler refuses
// is answered with `refused` before the operator reads why: the start's messages are shown
// only after the answer, so a host or PLC never waits on a box. followsScan: the start takes
// the run state of the scan made for it.
void StartAnswered(AutomationPage* page, std::function<void()> refused, bool followsScan);
// A refused start's answers: the host gets "@TEST_DONE" with FFFF for every asked port, the
// PLC its start acknowledgement with flag 1.
void AnswerRefusedTcpStart(AutomationPage* page);
void AnswerRefusedPlcStart();

// The auto-handler thread: the scan on this thread, then the Start handler. Returns 1.
int TCP_AUTOHANDLER_THREAD(AutomationPage* page);

// True while the run state is not idle (a scan, a start or a run of any kind) or any port's
// job still runs.
bool AutomationRunActive();

// Fetches "name" from the share folder into the configuration folder and answers the PLC
// ("DOWNLOADINIOK" / "DOWNLOADINIFAIL"). The name must be one plain file name. Returns 1.
int DownloadIni(AutomationPage* page, const std::string& name);

// The "@LOT" texts of the last lot command (128 characters each).
extern char g_LotTexts[4][129];

class AutomationDispatch {
public:
    explicit AutomationDispatch(AutomationPage* page) : page_(page) {}
    void OnPlcCommand(const std::string& command, const std::string& received);
    void OnNetAutohandler(const std::string& command, const std::string& text);
    // The COM start timers; false for any other id.
    bool OnTimer(int timerId);
    bool ComStartPending() const { return comStartPending_; }
    // The host's cycle was answered ("@TIME_OUT+"): a start it called off answers no more.
    bool HostAnswered() const { return hostAnswered_; }

private:
    void PlcStartTest();
    void ScanThenStart();
    // Start refused while an action holds a drive: true after the message and the PLC's answer.
    bool RefusePlcStart();
    AutomationPage* page_;
    bool comStartPending_ = false;
    bool hostAnswered_ = false;
};
