// The start of a production run on the production page, in core code: the checks in their
// order, the firmware images of the run, the run settings, and one port job per drive with the
// identity it is to receive. The page's widgets are reached through RunStartPage; the per-port
// worker through the worker-start function.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/port_job.h"
#include "app/run_settings.h"
#include "platform/clock.h"

// Page timers that the start sets.
enum RunTimerId {
    kTimerRunDonePoll = 768,   // 500 ms: ends the run when every job is done
    kTimerElapsed = 1145,      // 1000 ms: elapsed-time label
    kTimerRunTimeout = 1536,   // TIMEOUT x 1000 + 2000 ms: asks every engine to stop
    kTimerAutoTestPoll = 2454  // auto-test loop animation and poll
};

// The page's image table. A slot's buffer is shared: a worker that took a slot keeps its
// buffer alive, so freeing or reloading the table while a worker still copies from it never
// pulls the bytes from under it.
enum ImageSlotIndex { SLOT_SHIM = 0, SLOT_MP, SLOT_ISP, SLOT_SPI, SLOT_PRETEST, kImageSlots };
struct ImageSlot {
    int loaded = 0;
    std::shared_ptr<const std::vector<uint8_t>> buffer;
    int size = 0;
};
class RunImageTable {
public:
    // Unsigned images from "\CSS\" (the ISP slot holds the self-test image for ISP type 1),
    // then the copies for the Linux download tool. A file that cannot be read leaves its slot
    // empty.
    void LoadCssImages(int ispType);
    // Signed packages from "\File For Linux Tool\RSABin".
    void LoadSignedPackages(int ispType);
    void Free();
    ImageSlot Slot(int index) const;  // a snapshot the caller may keep
    int Loaded(int index) const { return Slot(index).loaded; }

private:
    void Load(int index, const std::string& path);
    mutable std::mutex lock_;
    ImageSlot slots_[kImageSlots];
};

// 1 when the ISP package's firmware tag (8 bytes at offset 1200 of "\CSS\ISP4810.bin") suits
// the flash maker; 0 after its message.
int CheckIspFirmwareTag(uint8_t flashMaker);

// What the start needs of the production page.
class RunStartPage {
public:
    virtual ~RunStartPage() = default;
    virtual std::string SelectedConfigName() = 0;  // empty when the list has no selection
    // Re-applies the list's selection (the Parameter page loads the configuration) and returns
    // the configuration path.
    virtual std::string ApplyConfigSelection() = 0;
    virtual void StartTimer(int timerId, unsigned periodMs) = 0;
    virtual void StopTimer(int timerId) = 0;
    virtual void ShowSpendText(const std::string& text) = 0;
    virtual void HideLogModified() = 0;
    virtual void FocusPorts() = 0;
    virtual std::string PortCellText(int port, int logicalColumn) = 0;
    virtual void SetPortStatus(int port, int colour, const std::string& text) = 0;
    virtual void SetRunButtons(int autoTestRunning) = 0;  // Start reads "STOP" while 1
    // The auto-test start's page side: LED fixture, cleared cells, the loop's tables, the
    // first detection pass and the loop's timer.
    virtual void BeginAutoTest(const SerialRuleSettings&, const std::string& /*configPath*/) {}
    // Runs work that reads and writes files for a while and reaches no widget, then `then`
    // on the UI thread. The page runs work on another thread and hands `then` back as a
    // queued call: its window goes on answering meanwhile, and no event is handled inside a
    // half-made start. The default runs both at once.
    virtual void RunAside(std::function<void()> work, std::function<void()> then) {
        work();
        then();
    }
    // From a granted start to its end: the window shows that the run is starting.
    virtual void ShowRunStarting(bool /*starting*/) {}
};

// The name the run's hold gives; Start refuses with kDeviceBusyText (device/drive_use.h) while
// another user holds a drive (a page action, a side scan, a Device Detail analysis, the
// engineering window).
inline constexpr const char* kProductionRunHolder = "the production run";
// The production run holds its ports from Start until its last worker has ended and the run
// has ended (the run-done poll, or "@TIME_OUT+"): each worker calls this when it ends, and the
// hold goes once nothing is starting or running and the run has ended.
void ReleaseRunPortsWhenDone();
// The run has ended: its results are read (the run-done poll has seen every job done, or the
// auto-handler gave up); the hold goes once no worker runs any more.
void RunEnded();
// The station window closes after its workers have ended: the run is over with it, and the
// ports it held are free for the next window of this process.
void EndRunWithStation();
// Start's refusal while an action holds a drive: true after its message.
bool StartRefusedForHeldDrive();

// The status of a port whose job is filled and whose worker waits for its turn.
inline constexpr const char* kWaitingToStartText = "Waiting to start";

// Starts a port's worker with its job; 1 when a worker runs. The per-port worker installs it.
using PortWorkerStart = std::function<int(PortJob*)>;
void SetPortWorkerStart(PortWorkerStart start);
// Starts the job on the installed worker; without one (or when it refuses) the job ends unrun
// (state done, result 0) and 0 is returned.
int StartInstalledPortWorker(PortJob* job);

// Serial-number indicator and PSID lists of the tool settings file.
struct SnIndicator {
    int flag[17] = {};
    char serial[17][21] = {};
    char model[17][41] = {};
    char wwn[17][33] = {};
    int psidState[17] = {};  // 1 "DEFAULT", 0 kept, 2 wrong length
    char psid[17][33] = {};
};

// PSIDs of "psid.txt": one a line, taken in file order.
class PsidList {
public:
    int Load(const std::string& path);  // 1, or 0 after its message
    int TakeNext(char out[33]);         // 1 and the first entry not yet taken, marked taken
    int Save() const;                   // rewrites the file with the entries not yet taken
    // Gives a taken PSID back (its drive failed before it was written): 1 when found.
    int Return(const char* psid);
    void Free() { entries_.clear(); }
    size_t Size() const { return entries_.size(); }

private:
    struct Entry {
        int taken = 0;
        char psid[33] = {};
    };
    std::string path_;
    std::vector<Entry> entries_;
};

// How a start ended, as the one who asked for it hears it.
enum class StartOutcome {
    kBegan,      // the drives went to their workers (or the auto-test loop began)
    kRefused,    // a check refused it; nothing was touched
    kCalledOff,  // a stop, the host's time-out or a close came first: no worker started
};

// Who asked for a start and what it hears back.
struct StartRequest {
    // Once, on the UI thread, when the start has ended.
    std::function<void(StartOutcome)> outcome;
    // A link's start: its messages are shown only after outcome has answered the link, and a
    // question is declined meanwhile (nobody is asked before the link has its answer).
    bool holdMessages = false;
    // The start follows the scan made for it and takes the run state from that scan.
    bool followsScan = false;
};

// Points of a start where a test may hold it (the hook runs on the thread doing the work).
enum class StartPoint { kChecks, kJobFill };
void SetStartPointHook(std::function<void(StartPoint)> hook);

class RunStart {
public:
    explicit RunStart(RunStartPage* page) : page_(page) {}
    ~RunStart();
    RunStart(const RunStart&) = delete;
    RunStart& operator=(const RunStart&) = delete;

    // The Start handler. It returns once the start is refused or its file work is handed
    // aside; the start goes on from the queued calls that bring that work's results back.
    void OnButtonStart(StartRequest request = {});
    // The QC button's start: no bar-code or firmware-build steps, no overall time-out.
    void StartQcRun(StartRequest request = {});
    // True from a start's grant to its end.
    bool Starting() const { return starting_; }
    // One job per drive, filled beside the window; the workers start from its result.
    void StartAllPorts();
    void StopAutoTest();  // the STOP path
    // The page closes: workers not started yet are not started (their drives are named as
    // not produced). Returns when no start is in progress.
    void StopStarting();
    // The page closes during a start whose work beside the window has ended: the start ends
    // without a worker, every drive keeping its serial.
    void CallOffStart();
    // Returns when every worker of the last start has been started (tests, benchmarks).
    void WaitForStarts();
    static constexpr uint32_t kPortStartStaggerMs = 500;

    void LoadSnIndicator();
    void LoadPsidChangeList();
    int CheckBarcodeInputs();
    int CheckPsidLength();
    int CheckMsidLength();
    void ClearBarcodeInputs();

    RunSettingBlocks& Blocks() { return blocks_; }
    RunImageTable& Images() { return images_; }
    PsidList& Psids() { return psids_; }
    SnIndicator& Indicator() { return indicator_; }
    int AutoTestRunning() const { return autoTestRunning_; }
    // How many starts have begun a run (reached the ports or the auto-test loop).
    int StartsBegun() const { return startsBegun_; }
    int StopAll() const { return stopAll_; }
    int RunTimeoutTimer() const { return runTimeoutTimer_; }
    const std::string& ConfigPath() const { return configPath_; }

private:
    // The start's messages: shown as they come, or held back for a link until it has its
    // answer. Any thread.
    class Messages {
    public:
        void Begin(bool hold);
        int Show(const std::string& text, const std::string& caption, unsigned style);
        void Release();

    private:
        struct Held {
            std::string text, caption;
            unsigned style;
        };
        std::mutex lock_;
        bool hold_ = false;
        std::vector<Held> held_;
    };
    // Runs a piece of the start with its messages routed through the start.
    void Piece(const std::function<void()>& fn);
    // Work beside the window, then the next piece on the UI thread.
    void Aside(std::function<void()> work, std::function<void()> then);
    // The grant: run state, "Starting...", the request. false when refused.
    bool Grant(StartRequest* request);
    // The start ends: the run state, the page and the one who asked hear how.
    void Finish(StartOutcome outcome);
    // A stop, the host's time-out or a close came during the start.
    bool CalledOff() const;
    void AfterChecks();
    void AfterImages();
    void AfterJobFill();
    // Gives the serials and PSIDs drawn for these jobs back (their workers never started), each
    // drive named as not produced because the station closed or the run was stopped.
    void GiveBackIdentities(const std::vector<PortJob*>& jobs, bool stationClosed);

    int CheckAndBuildForStart();
    void FillPortJobs(std::vector<PortJob*>* ready);
    int BuildFirmwareImages();
    int BuildSignedPackages();
    int AssignSerial(int port, SerialRuleSettings& rule, const char* serialEnd, PortJob* job,
                     int* stop);
    void StartWorker(PortJob* job);
    void EndUnstartedPorts(int from, const std::string& reason);
    void StartStaggered(std::vector<PortJob*> jobs);
    static constexpr uint32_t kStaggerPieceMs = 20;
    void StartAutoTest(std::function<void()> loadImages);
    int CheckLoadedImages();
    // [FUNCTION] ENABLEFORMAT with [OPTION] FormatDisk: the letter table copied for the format
    // step and the system check; 0 when the start is refused.
    int PrepareFormatLetters();
    void LoadIdentityLists(int indicatorInUse);
    int MayStart();  // 0 after the missing image's message and clean-up
    void WriteWwn16Backup() const;

    RunStartPage* page_;
    RunSettingBlocks blocks_;
    RunImageTable images_;
    PsidList psids_;
    SnIndicator indicator_;
    std::string configPath_;
    int firstStartRecorded_ = 0;
    int stopAll_ = 0;
    int runTimeoutTimer_ = 0;
    int autoTestRunning_ = 0;
    int startsBegun_ = 0;
    std::thread starter_;
    std::atomic<bool> stopStarting_{false};
    std::atomic<bool> starterRunning_{false};
    int formatRun_ = 0;                  // the drives of this run are formatted: each gets a letter
    std::atomic<bool> starting_{false};  // a start is between its grant and its end
    StartRequest request_;
    Messages messages_;
    int passed_ = 0;
    bool qcStart_ = false;
    bool clearBarcodes_ = false;  // the bar-code inputs are used up by this run
    std::vector<PortJob*> ready_;
    // The configuration's next serial before each port drew its own (rule 0), by port.
    std::string serialBefore_[17];
    int barCodeReadyBefore_ = 0;
    // The WWN list's text the images were built with ("" with the list off): the run's checks
    // take it, the configuration only once the run is accepted.
    std::string wwn16Backup_;
};

// What a successful firmware build records for the test report.
struct TestReportTexts {
    std::string configName, firmwareName, flashName, firstSerial, lastSerial, buildTime;
};
extern TestReportTexts g_TestReportTexts;
extern mp::LocalDateTime g_FirstStartTime;
extern std::atomic<int> g_RunElapsedSeconds;  // the elapsed-time timer counts it
extern char g_RunTimeSummary[128];            // the run-time text of the elapsed-time label
extern char g_TestReportEndTime[32];
