#include "app/port_worker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "app/page_globals.h"
#include "app/port_image_patch.h"
#include "app/result_logs.h"
#include "app/run_start.h"
#include "app/unproduced_drives.h"
#include "device/drive_handle.h"
#include "device/drive_use.h"
#include "device/switch_block.h"
#include "engine/mp_engine.h"
#include "engine/port_log.h"
#include "engine/result_codes.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"

namespace {

constexpr mp::ColorRef kLightYellow = mp::Rgb(255, 255, 192);
constexpr mp::ColorRef kGreen = mp::Rgb(0, 255, 0);
constexpr mp::ColorRef kRed = mp::Rgb(255, 0, 0);
constexpr int kPollMs = 200;
constexpr int kSubCodePretest = 4;

// The counters change on every worker thread; the status bar shows them as one set.
std::mutex g_CounterLock;

WorkerPage* PageOf(PortJob* job) { return static_cast<WorkerPage*>(job->owner); }

void ShowStatus(WorkerPage* page, int port, const char* text, int color) {
    const int column = g_ListColumnIndex[COL_STATUS];
    if (!page->portList || column <= 0) return;
    page->portList->SetCellText(port - 1, column, text);
    page->portList->SetCellTextColor(color, port - 1, column);
}

void SetButton(WorkerPage* page, int port, const char* caption, mp::ColorRef color) {
    if (page->portList) page->portList->SetButtonCaption(port, caption, color);
}

// A zeroed buffer of the slot's size with the slot copied in; null when it cannot be had.
uint8_t* CopyImage(const RunImage& slot) {
    if (slot.size <= 0) return nullptr;
    uint8_t* copy = new (std::nothrow) uint8_t[slot.size]();
    if (copy && slot.buffer)
        memcpy(copy, slot.buffer->data(),
               std::min(static_cast<size_t>(slot.size), slot.buffer->size()));
    return copy;
}

// An image the port only reads: the run's own buffer, which the worker's copy of the slot keeps
// alive, unless the buffer is shorter than the slot says (then a zero-padded copy the port owns).
const uint8_t* ReadOnlyImage(const RunImage& slot, std::unique_ptr<uint8_t[]>* own) {
    if (slot.size <= 0) return nullptr;
    if (slot.buffer && slot.buffer->size() >= static_cast<size_t>(slot.size))
        return slot.buffer->data();
    own->reset(CopyImage(slot));
    return own->get();
}

RunImage ImageOf(WorkerPage* page, int slot) {
    return page->image ? page->image(slot) : RunImage{};
}

void FillRunSettings(WorkerPage* page, PortJob* job, PortTestSetting* s) {
    const RunSettingBlocks& b = page->settings;
    s->eFuseOn = page->programEfuse;
    s->pretestOn = b.run.pretest;
    s->ispDownloadOn = b.run.downloadIsp;
    s->rdtFirmware = b.run.doRdt;
    s->checkRdtOn = b.run.checkRdt;
    s->qcOn = b.run.qc;
    s->skipCEBalance = b.run.adjustChannelCe;
    memcpy(s->restrictCE, b.run.restrictCe, sizeof(s->restrictCE));
    s->pretestOption = b.run.pretestOption;
    s->copyCompareOn = b.run.copyCompare;
    const CopyCompareSettings& cc = b.copyCompare;
    s->ccSpanType = cc.type;
    s->ccPercent = cc.percentage;
    s->ccTenMBUnits = cc.percentageMb;
    s->ccFailMode = cc.failCountMode;
    s->ccMismatchCount = cc.unused;
    s->ccRandom = cc.randomOrder;
    s->ccSectorsPerTransfer = cc.lbaCount;
    memcpy(s->ccPatternTable, cc.patterns, sizeof(s->ccPatternTable));
    s->ccPatternCount = cc.patternCount;
    s->ccSchedule.assign(cc.patternOrder, strnlen(cc.patternOrder, sizeof(cc.patternOrder)));
    // The page's QC record is a template: each port gets its own copy with its serial.
    s->qcSettings = b.qc;
    memset(s->qcSettings.serialNumber, 0, sizeof(s->qcSettings.serialNumber));
    memcpy(s->qcSettings.serialNumber, job->serial,
           strnlen(job->serial, sizeof(s->qcSettings.serialNumber)));
    memcpy(s->recordSerial, job->recordSerial, sizeof(s->recordSerial));
}

// A worker that ends before the engine ran: the port counts as failed in the exit code (the
// result word, never 255, which stands for a pass) and its drive is noted as not produced.
void MarkFailedBeforeEngine(int port, int resultWord, const char* text) {
    if (port < 1 || port > kMaxPorts) return;
    g_PortErrorCode[port - 1] = resultWord;
    NoteUnproducedDrive(port, text);
}

// A log of the port that is lost: the station says so (a message, and a line on standard
// error), and an unattended run counts the port as not produced.
void ReportLostLog(int port, const std::string& text) {
    NoteUnproducedDrive(port, text);
    mp::ShowMessage(text, "ERROR", mp::MB_OK | mp::MB_ICONERROR);
}

// Ends a worker whose buffers could not be had: drive closed, copies freed, red status text.
int FailBeforeEngine(WorkerPage* page, PortJob* job, DriveHandle drive, PortTestSetting* s,
                     const char* text, bool setCode) {
    ClosePortDrive(job->port, drive, 1);
    FreeSettingBuffers(s);
    if (setCode) SetPortResultCode(job->port, 0, 0x58);
    MarkFailedBeforeEngine(job->port, 0x58, text);
    ShowStatus(page, job->port, text, RED);
    return 0;
}

template <size_t N, size_t M>
void CopyText(char (&dest)[N], const char (&src)[M]) {
    memset(dest, 0, N);
    memcpy(dest, src, strnlen(src, M < N ? M : N));
}

void ConfigureEngine(WorkerPage* page, PortJob* job, TYXTest* e) {
    e->portList = page->portList;
    e->stopRequest = 0;
    e->configPath = page->configPath;
    memcpy(e->selectedFlashId, page->settings.flashId, 6);
    memcpy(e->referenceFlashId, g_RefFlashId, 6);
    memcpy(e->targetPPID, job->ppid, sizeof(e->targetPPID));
    memcpy(e->targetPSID, job->psid, sizeof(e->targetPSID));
    memcpy(e->targetMSID, job->msid, sizeof(e->targetMSID));
    CopyText(e->targetSerial, job->serial);
    CopyText(e->targetWWN, job->wwn);
    CopyText(e->targetModel, job->model);
    e->wwnFromList = job->wwnFromIndicator;
    e->modelGiven = job->modelGiven;
    e->wwnByRule = job->wwnGiven;
    e->psidGiven = job->psidGiven;
    e->msidGiven = job->msidGiven;
    e->transportType = job->transportType;
    e->intelL06B = g_IntelL06B;
    e->snChangerMode = g_ENSNINDICATOR;
    e->psidChangerMode = g_ENPSIDChange;
    e->initCardWithSNChanger = g_EnInitCardWithSNChanger;
    e->eraseSystemBlockMode = page->eraseSystemBlock;
    e->clearSmartMode = page->clearSmart;
    e->defaultWWN = g_ENABLEDEFAULTWWN;
    e->qcOnly = g_QCTestOnly;
    e->qcToolMode = g_BeQCTool;
    e->allowSLCNum = g_AllowSLCNum;
    e->frontBlockAddress = g_FrontBlockAddress;
    e->ppidOn = g_ShowPPID;
    e->flashIdCompareLength = g_CheckFlashIdCount;
    e->ispImageKind = page->settings.run.ispType;
    e->signedMode = g_Fennix;
}

void RecordResult(WorkerPage* page, PortJob* job, TYXTest* e) {
    const int p = job->port;
    const uint32_t bit = 1u << (p - 1);
    bool pass = e->stepCode == STEP_PASS;
    if (pass) {
        job->result = 1;
        g_PortResult[p] = 1;
        SetPortResultCode(p, 0, 0);
    } else {
        job->result = 0;
        g_PortResult[p] = 2;
        SetPortResultCode(p, e->stepCode,
                          e->subCode == kSubCodePretest ? e->pretestCode : e->subCode);
    }
    {
        std::lock_guard<std::mutex> hold(g_CounterLock);
        (pass ? g_RunCounters.pass : g_RunCounters.fail)++;
        g_RunCounters.test++;
    }
    if (pass) {
        SetButton(page, p, "O", kGreen);
        page->failMask &= ~bit;
    } else {
        SetButton(page, p, "X", kRed);
        page->failMask |= bit;
    }
}

void ShowCounters(WorkerPage* page) {
    if (!page->statusBar) return;
    RunCounters c;
    {
        std::lock_guard<std::mutex> hold(g_CounterLock);
        c = g_RunCounters;
    }
    char text[64];
    snprintf(text, sizeof(text), "Test Count : %d", c.test);
    page->statusBar(0, text);
    snprintf(text, sizeof(text), "Pass : %d", c.pass);
    page->statusBar(1, text);
    snprintf(text, sizeof(text), "Fail : %d", c.fail);
    page->statusBar(2, text);
    page->statusBar(3, page->firstSerial);
}

// How long a worker waits for its engine once the run's time-out has asked it to stop. An
// engine inside a command of a drive that stopped answering ends only with that command
// (the download's 3000 s); the port's result is then "time out" without it.
constexpr uint32_t kStopGraceMs = 10000;
std::atomic<uint32_t> g_StopGraceMs{kStopGraceMs};

// The port list as one port's engine sees it: it forwards to the page's list until the worker
// lets the engine go, then drops every write, so an engine that ends late never reaches a page
// that may be gone.
class PortListLink : public mp::PortListSink {
public:
    explicit PortListLink(mp::PortListSink* target) : target_(target) {}
    void Cut() {
        std::lock_guard<std::mutex> hold(lock_);
        target_ = nullptr;
    }
    int SetCellText(int row, int column, const std::string& text) override {
        std::lock_guard<std::mutex> hold(lock_);
        return target_ ? target_->SetCellText(row, column, text) : 0;
    }
    int SetCellTextColor(int colorIndex, int row, int column) override {
        std::lock_guard<std::mutex> hold(lock_);
        return target_ ? target_->SetCellTextColor(colorIndex, row, column) : 0;
    }
    int SetCellBkColor(int colorIndex, int row, int column) override {
        std::lock_guard<std::mutex> hold(lock_);
        return target_ ? target_->SetCellBkColor(colorIndex, row, column) : 0;
    }
    std::string GetCellText(int row, int column) override {
        std::lock_guard<std::mutex> hold(lock_);
        return target_ ? target_->GetCellText(row, column) : std::string();
    }
    void SetRowProgress(int row, int position) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (target_) target_->SetRowProgress(row, position);
    }
    void SetButtonCaption(int port, const std::string& text, mp::ColorRef color) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (target_) target_->SetButtonCaption(port, text, color);
    }
    void SetButtonBitmap(int port, int bitmap) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (target_) target_->SetButtonBitmap(port, bitmap);
    }

private:
    std::mutex lock_;
    mp::PortListSink* target_;
};

// Everything a port's engine reads while it runs: kept together, so that an engine the worker
// lets go keeps it until it has ended.
struct PortRun {
    PortTestSetting setting;
    RunImage images[IMAGE_SLOTS];
    std::unique_ptr<uint8_t[]> ownShim, ownMp, ownSpi, ownPretest;
    std::unique_ptr<TYXTest> engine;
    std::shared_ptr<PortListLink> list;
    DriveHandle drive = kInvalidDriveHandle;
    MpResultHeader started;  // the record as the engine began
};

// The result of a port whose engine did not end after the run's time-out, as every later scan
// and start keeps it while that engine runs on: time out, its exit bit and its not-produced line.
void KeepTimeOutResult(int port) {
    SetPortResultCode(port, STEP_TIMEOUT, 0);
    g_PortErrorCode[port - 1] = STEP_TIMEOUT;
    g_PortErrorSubCode[port - 1] = 0;
    NoteUnproducedDrive(port, "The engine did not end after the run's time-out");
}

std::atomic<int> g_LingeringEngines{0};
std::atomic<int> g_PortLetGo[kMaxPorts + 1];

// An engine that did not end after the run's time-out is left to finish on a thread of its own.
// Its drive stays open and held in its name until it has ended, so the run itself may end and
// the other ports be scanned and run again meanwhile, but nothing reaches this drive.
void LetEngineFinish(int port, std::unique_ptr<PortRun> run) {
    if (run->list) run->list->Cut();
    auto hold = std::make_unique<DriveActionHold>();
    hold->TryHold(0, DiskIdentityOf(run->drive), kLetGoEngineHolder);
    g_PortLetGo[port] = 1;
    ++g_LingeringEngines;
    std::thread([port, run = std::move(run), hold = std::move(hold)]() mutable {
        if (run->engine->thread.joinable()) run->engine->thread.join();
        ClosePortDrive(port, run->drive, 1);
        FreeSettingBuffers(&run->setting);
        run.reset();
        hold.reset();
        g_PortLetGo[port] = 0;
        char text[96];
        snprintf(text, sizeof text, "[PerPortWorker] : ( %d ) the engine let go has ended", port);
        mp::DebugOutput(text);
        --g_LingeringEngines;
        ReleaseRunPortsWhenDone();
    }).detach();
}

// A record the worker writes in the engine's place; a log that cannot be written is reported.
void WriteFailRecord(WorkerPage* page, int port, TYXTest* record) {
    std::string failedPath;
    if (!page->logs->WritePortResultLogs(port, record, &failedPath))
        ReportLostLog(port, "Result log cannot be written: " + failedPath);
}

// A port that failed without its engine's verdict: its result, the counters and its button.
void CountFailedPort(WorkerPage* page, PortJob* job) {
    const int p = job->port;
    job->result = 0;
    g_PortResult[p] = 2;
    {
        std::lock_guard<std::mutex> hold(g_CounterLock);
        g_RunCounters.fail++;
        g_RunCounters.test++;
    }
    SetButton(page, p, "X", kRed);
    page->failMask |= 1u << (p - 1);
}

// The daily-log record of a port whose engine was let go: the run as it started, ended by the
// time-out. The engine's own record is still its thread's and is not read.
void WriteTimeOutRecord(WorkerPage* page, int port, const MpResultHeader& started) {
    if (!page->logs) return;
    auto record = std::make_unique<TYXTest>();
    record->report = started;
    record->report.endTime = LocalSystemTime();
    record->report.resultState = 2;
    record->stepCode = STEP_TIMEOUT;
    record->subCode = 0;
    memcpy(record->referenceFlashId, g_RefFlashId, 6);
    WriteFailRecord(page, port, record.get());
}

// The port's result when its engine did not end after the run's time-out: time out, as a
// stopped engine reports it, and the drive named as not produced.
void RecordTimeOut(WorkerPage* page, PortJob* job, const MpResultHeader& started) {
    const int p = job->port;
    KeepTimeOutResult(p);
    CountFailedPort(page, job);
    ResultTextInput in;
    in.stepCode = STEP_TIMEOUT;
    ShowStatus(page, p, FormatTestResult(in).c_str(), RED);
    WriteTimeOutRecord(page, p, started);
}

// A run whose record of the image written to the drive was lost is not reported as good: the
// drive counts as failed in its ISP download step, and its Status cell says so in place of the
// engine's pass line.
void FailForLostRecord(TYXTest* e) {
    if (e->lostRecordFile.empty() || e->stepCode != STEP_PASS) return;
    e->stepCode = STEP_DL_ISP;
    e->subCode = 0;
    e->report.resultState = 2;
    e->report.stepStates[STATE_ISP_DOWNLOAD] = 2;
    const int row = e->setting.row;
    if (row >= 0 && row < 16) g_PortErrorCode[row] = STEP_DL_ISP;
    ShowTestResult(e);
}

// A port whose drive cannot be opened: its result word, exit bit and not-produced line, a
// failure in the counters and on its button, and a record in the daily log naming the serial the
// run gave it. A drive changed since the scan says so: the ports want a rescan.
void RecordOpenFailure(WorkerPage* page, PortJob* job) {
    const int p = job->port;
    const char* text = PortDriveChanged(p) ? "Drive changed, Rescan!" : "Open handle fail !!";
    SetPortResultCode(p, 0xFF, 0x50);
    MarkFailedBeforeEngine(p, 0xFF50, text);
    ShowStatus(page, p, text, RED);
    CountFailedPort(page, job);
    ShowCounters(page);
    if (!page->logs) return;
    auto record = std::make_unique<TYXTest>();
    PortTestSetting setting;
    FillRunSettings(page, job, &setting);
    record->SetTestSetting(setting, p);
    ConfigureEngine(page, job, record.get());
    InitReportRecord(record.get(), job->wwn, job->model);
    record->report.endTime = record->report.startTime;
    record->report.resultState = 2;
    record->stepCode = 0xFF;
    record->subCode = 0x50;
    WriteFailRecord(page, p, record.get());
}

// Gives the port's run its copies of the run's images (the ISP one patched with the drive's
// identity). 0 when one is missing: the port has then ended before its engine.
int TakeRunImages(WorkerPage* page, PortJob* job, PortRun* run) {
    const bool signedMode = g_Fennix != 0;
    PortTestSetting& setting = run->setting;
    const DriveHandle drive = run->drive;
    const int p = job->port;
    // The run's images stay alive as long as these copies of the slots, which outlive the engine.
    RunImage* images = run->images;
    for (int i = 0; i < IMAGE_SLOTS; ++i) images[i] = ImageOf(page, i);
    std::unique_ptr<uint8_t[]>& ownShim = run->ownShim;
    std::unique_ptr<uint8_t[]>& ownMp = run->ownMp;
    std::unique_ptr<uint8_t[]>& ownSpi = run->ownSpi;
    std::unique_ptr<uint8_t[]>& ownPretest = run->ownPretest;
    if (!signedMode) {
        setting.shimImage = ReadOnlyImage(images[IMAGE_SHIM], &ownShim);
        if (!setting.shimImage)
            return FailBeforeEngine(page, job, drive, &setting, "Allocate Shim memory fail !!",
                                    false);
        setting.shimSize = images[IMAGE_SHIM].size;
    }
    // The MP image takes the drive's own RDT settings in one mode: then the port needs a copy.
    const bool patchMp = !signedMode && setting.pretestOption == 2 && page->parameterPage;
    if (patchMp) {
        ownMp.reset(CopyImage(images[IMAGE_MP]));
        setting.mpImage = ownMp.get();
    } else {
        setting.mpImage = ReadOnlyImage(images[IMAGE_MP], &ownMp);
    }
    if (!setting.mpImage)
        return FailBeforeEngine(page, job, drive, &setting, "Allocate MPISP memory fail !!", true);
    setting.mpSize = images[IMAGE_MP].size;
    if (patchMp)
        PatchMpFromDevice(page->parameterPage, drive, ownMp.get(),
                          static_cast<size_t>(setting.mpSize));
    if (g_ShowDownloadSPI) {
        setting.spiImage = ReadOnlyImage(images[IMAGE_SPI], &ownSpi);
        if (!setting.spiImage)
            return FailBeforeEngine(page, job, drive, &setting, "Allocate SPI Flash memory fail !!",
                                    true);
        setting.spiSize = images[IMAGE_SPI].size;
    }
    if (signedMode) {
        setting.dramSetHeader = new (std::nothrow) uint8_t[2]();
        if (!setting.dramSetHeader)
            return FailBeforeEngine(page, job, drive, &setting,
                                    "Allocate F DramSet header memory fail !!", true);
        if (page->parameterPage) BuildDramSetHeader(page->parameterPage, setting.dramSetHeader);
        setting.pretestImage = ReadOnlyImage(images[IMAGE_PRETEST], &ownPretest);
        if (!setting.pretestImage)
            return FailBeforeEngine(page, job, drive, &setting, "Allocate F Pretest memory fail !!",
                                    true);
        setting.pretestSize = images[IMAGE_PRETEST].size;
        setting.pretestHeader = new (std::nothrow) uint8_t[kPretestHeaderBytes]();
        if (!setting.pretestHeader)
            return FailBeforeEngine(page, job, drive, &setting,
                                    "Allocate F Pretest header memory fail !!", true);
        if (page->parameterPage)
            BuildPortPretestHeader(page->parameterPage, job, setting.pretestHeader);
    }
    setting.ispImage = CopyImage(images[IMAGE_ISP]);
    if (setting.ispImage) {
        setting.readBackIsp = new (std::nothrow) uint8_t[images[IMAGE_ISP].size]();
    }
    if (!setting.ispImage || !setting.readBackIsp)
        return FailBeforeEngine(page, job, drive, &setting, "Allocate ISP memory fail !!", true);
    setting.ispSize = images[IMAGE_ISP].size;
    if (!signedMode) {
        memset(setting.readBackIsp, 0, static_cast<size_t>(setting.ispSize));
        if (g_ENSNINDICATOR == 1 && !g_EnInitCardWithSNChanger &&
            !TakeDriveIsp(drive, setting.ispImage, setting.readBackIsp,
                          static_cast<size_t>(setting.ispSize))) {
            char text[128];
            snprintf(text, sizeof text,
                     "[PerPortWorker] : ( %d ) Read ISP from device fail, the ISP image is kept",
                     p);
            mp::DebugOutput(text);
        }
        PatchPortIdentity(page->parameterPage, job, setting.ispImage,
                          static_cast<size_t>(setting.ispSize));
    }

    return 1;
}

}  // namespace

int LingeringEngineCount() { return g_LingeringEngines.load(); }

bool PortEngineLetGo(int port) {
    return port >= 1 && port <= kMaxPorts && g_PortLetGo[port].load() != 0;
}

void NoteLetGoPort(int port) {
    if (port < 1 || port > kMaxPorts) return;
    KeepTimeOutResult(port);
    std::fprintf(stderr,
                 "Port %d: the engine let go at the last run's time-out has not ended; its drive "
                 "is not scanned or started again until it has\n",
                 port);
    std::fflush(stderr);
}

void SetEngineStopGraceMs(uint32_t ms) { g_StopGraceMs = ms; }

void SetPortResultCode(int port, int mainCode, int subCode) {
    if (port < 1 || port > kMaxPorts) return;
    g_PortResultCode[port] = static_cast<uint16_t>(((mainCode & 0xFF) << 8) | (subCode & 0xFF));
}

void FreeSettingBuffers(PortTestSetting* s) {
    uint8_t** own[] = {&s->ispImage, &s->readBackIsp, &s->pretestHeader, &s->dramSetHeader};
    for (uint8_t** b : own) {
        delete[] * b;
        *b = nullptr;
    }
    s->shimImage = s->mpImage = s->spiImage = s->pretestImage = nullptr;
}

int PerPortWorker(PortJob* job) {
    WorkerPage* page = PageOf(job);
    const int p = job->port;
    auto run = std::make_unique<PortRun>();
    PortTestSetting& setting = run->setting;
    DriveHandle& drive = run->drive;
    if (!OpenPortDrive(p, &drive, 1)) {
        RecordOpenFailure(page, job);
        return 0;
    }
    setting.drive = drive;
    SetButton(page, p, "", kLightYellow);
    FillRunSettings(page, job, &setting);

    // A QC run (QC Test Only, or the QC button of either station) reads its drive and
    // downloads nothing, so it takes no image: a line that signs its firmware has none in CSS/.
    if (!g_QCTestOnly && !TakeRunImages(page, job, run.get())) return 0;

    run->engine = std::make_unique<TYXTest>();
    std::unique_ptr<TYXTest>& engine = run->engine;
    engine->SetTestSetting(setting, p);
    ConfigureEngine(page, job, engine.get());
    if (page->steps) engine->steps = page->steps;
    if (page->portList) {
        run->list = std::make_shared<PortListLink>(page->portList);
        engine->portList = run->list.get();
    }

    if (page->timers) page->timers->SetTimer(PortProgressTimer(p), 1000);
    SetButton(page, p, "Init", kLightYellow);
    job->timeoutTimer = PortTimeoutTimer(p);
    if (page->timers) page->timers->SetTimer(job->timeoutTimer, kPortTimeoutMs);
    InitReportRecord(engine.get(), job->wwn, job->model);
    run->started = engine->report;
    engine->Begin();

    uint64_t stopAskedAt = 0;
    while (!engine->done.load()) {
        if (job->timedOut.load()) {
            // The port's own time-out only powers the fixture off; stopping the engine is the
            // overall run time-out's business.
            if (page->timers) page->timers->KillTimer(job->timeoutTimer);
            mp::DebugOutput("InitCard Thread TimeOut");
            if (g_PlcLinkOpen) {
                mp::DebugOutput("Send the Power Off Message");
                if (page->sendPlc) page->sendPlc("POWEROFF");
            }
        }
        if (page->stopAll.load()) {
            engine->stopRequest = 1;
            const uint64_t now = mp::TickMs();
            if (!stopAskedAt) stopAskedAt = now;
            if (now - stopAskedAt >= g_StopGraceMs.load()) {
                // The engine stops between steps, and this one has not reached the next step:
                // its drive has stopped answering. The run goes on to its end without it.
                char text[128];
                snprintf(text, sizeof text,
                         "[PerPortWorker] : ( %d ) the engine did not stop; its port times out", p);
                mp::DebugOutput(text);
                if (page->timers) {
                    page->timers->KillTimer(job->timeoutTimer);
                    page->timers->KillTimer(PortProgressTimer(p));
                }
                RecordTimeOut(page, job, run->started);
                LetEngineFinish(p, std::move(run));
                ShowCounters(page);
                return 1;
            }
        }
        mp::SleepMs(kPollMs);
    }
    if (engine->thread.joinable()) engine->thread.join();

    FailForLostRecord(engine.get());
    RecordResult(page, job, engine.get());
    std::string failedPath;
    if (page->logs && !page->logs->WritePortResultLogs(p, engine.get(), &failedPath))
        ReportLostLog(p, "Result log cannot be written: " + failedPath);
    if (!engine->lostRecordFile.empty())
        ReportLostLog(p, "Record file cannot be written: " + engine->lostRecordFile);
    if (g_ENDEBUGLOG) {
        // The engine's own log is its only trace of a failing drive: a full or read-only
        // folder must not leave it missing or empty unnoticed.
        const std::string portLog = PortLogPath(engine->toolFolder, p);
        if (mp::FileSize(portLog) <= 0) ReportLostLog(p, "Port log cannot be written: " + portLog);
    }

    ClosePortDrive(p, drive, 1);
    FreeSettingBuffers(&setting);
    run.reset();
    ShowCounters(page);
    if (g_PortProgress[p] > 0) {
        if (page->portList && g_ListColumnIndex[COL_PROGRESS] > 0)
            page->portList->SetRowProgress(p - 1, 0);
        g_PortProgress[p] = 0;
    }
    return 1;
}

int AUTO_BUILD_THREAD(PortJob* job) {
    WorkerPage* page = PageOf(job);
    const uint32_t bit = 1u << (job->port - 1);
    job->state = JOB_RUNNING;
    job->result = 0;
    job->timedOut = 0;
    page->failMask |= bit;
    page->runningMask |= bit;
    PerPortWorker(job);
    page->runningMask &= ~bit;
    job->state = JOB_DONE;  // last: the run-done poll reads the results after seeing it
    ReleaseRunPortsWhenDone();
    return 1;
}

int StartPortWorker(PortJob* job, WorkerPage* page) {
    job->owner = page;
    // Marked running before the thread exists, so a poll between here and the thread's first
    // step cannot take the port for finished.
    job->state = JOB_RUNNING;
    std::thread([job] { AUTO_BUILD_THREAD(job); }).detach();
    return 1;
}
