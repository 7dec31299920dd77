#include "app/run_start.h"

#include <cstdio>
#include <cstring>

#include "app/auto_test.h"
#include "app/page_globals.h"
#include "app/port_worker.h"
#include "app/qc_run.h"
#include "app/run_state.h"
#include "app/start_checks.h"
#include "app/unproduced_drives.h"
#include "config/config_globals.h"
#include "config/css_image.h"
#include "config/parameter_page.h"
#include "device/device_tables.h"
#include "device/drive_letters.h"
#include "device/drive_use.h"
#include "device/run_globals.h"
#include "device/serial_rules.h"
#include "device/switch_block.h"
#include "device/utilities.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/ui_bridge.h"

mp::LocalDateTime g_FirstStartTime;
char g_TestReportEndTime[32] = {};
std::atomic<int> g_RunElapsedSeconds{0};
char g_RunTimeSummary[128] = {};
TestReportTexts g_TestReportTexts;

namespace {

PortWorkerStart g_PortWorkerStart;
std::mutex g_PortWorkerLock;

constexpr const char* kBuildCaption = "Please Check FW package";
constexpr const char* kScanFirstText =
    "The drives were scanned on another page. Please press Scan Drive here before Start.";
constexpr int kColourGreen = 8;
constexpr int kColourRed = 10;

void Message(const std::string& text, const char* caption = "", unsigned style = mp::MB_OK) {
    mp::ShowMessage(text, caption, style);
}

std::string Format(const char* format, int value) {
    char text[160];
    snprintf(text, sizeof text, format, value);
    return text;
}

// Copies at most size bytes of a fixed field into a terminated text of size + 1 bytes.
void CopyField(char* out, const char* field, size_t size) {
    memset(out, 0, size + 1);
    memcpy(out, field, strnlen(field, size));
}

std::string TimeText(const mp::LocalDateTime& t) {
    char text[32];
    snprintf(text, sizeof text, "%.4d/%.2d/%.2d %.2d:%.2d:%.2d", t.year, t.month, t.day, t.hour,
             t.minute, t.second);
    return text;
}

// The firmware tag lies 160 bytes into the CID block of the ISP image. The composed image
// tells where its CID section's body starts; an image without that table (a bare package)
// keeps the tag at the fixed place 1200.
size_t FirmwareTagOffset(const std::vector<uint8_t>& image) {
    constexpr size_t kTagInCid = 160, kFixedTagOffset = 1200;
    if (image.size() < kCssHeadSize) return kFixedTagOffset;
    for (int i = 0; i < kCssTableEntries; ++i) {
        if (CSSImage::EntryType(image.data(), i) != kCssCid) continue;
        const size_t off = CSSImage::EntryOffset(image.data(), i);
        if (off + kCssLayoutRecordSize > image.size()) break;
        return off + GetSectionLayout(image.data() + off).headerLen + kTagInCid;
    }
    return kFixedTagOffset;
}

std::string SettingFile() { return mp::ProgramPath("\\RAR_UD\\Setting.set"); }

// The production run's hold on its ports, from Start until the last worker has ended and
// the run-done poll has ended the run (its results are read and reported there), and whether
// a Start is still starting workers (the half-second stagger, the auto-test loop).
DriveRunHold g_RunPortsHold;
std::atomic<int> g_RunStarting{0};
std::atomic<int> g_RunEndPending{0};

// A test's hold on a start at one of its points.
std::mutex g_StartHookLock;
std::function<void(StartPoint)> g_StartHook;

// The ports a run may start on: those with a drive, or all of them for the auto-test loop,
// which starts each drive as it arrives.
std::vector<int> RunPorts() {
    std::vector<int> ports;
    for (int p = 1; p <= kMaxPorts; ++p)
        if (g_ENABLEAUTOTEST || HubConnect[p] == 1) ports.push_back(p);
    return ports;
}

}  // namespace

void SetPortWorkerStart(PortWorkerStart start) {
    std::lock_guard<std::mutex> hold(g_PortWorkerLock);
    g_PortWorkerStart = std::move(start);
}

// ---- images -------------------------------------------------------------------------------

void RunImageTable::Load(int index, const std::string& path) {
    auto data = std::make_shared<std::vector<uint8_t>>();
    ImageSlot slot;
    if (mp::ReadFileBytes(path, data.get(), SIZE_MAX) == mp::ReadResult::kOk) {
        slot.size = static_cast<int>(data->size());
        slot.buffer = std::move(data);
        slot.loaded = 1;
    }
    std::lock_guard<std::mutex> hold(lock_);
    slots_[index] = std::move(slot);
}

void RunImageTable::LoadCssImages(int ispType) {
    Load(SLOT_SHIM, mp::ProgramPath("\\CSS\\Shim4810.bin"));
    Load(SLOT_MP, mp::ProgramPath("\\CSS\\MP4810.bin"));
    if (g_ShowDownloadSPI) Load(SLOT_SPI, mp::ProgramPath("\\CSS\\SPI4810.bin"));
    Load(SLOT_ISP,
         mp::ProgramPath(ispType == 1 ? "\\CSS\\SelfTest4810.bin" : "\\CSS\\ISP4810.bin"));
    // The separate Linux download tool takes the same images; a copy that fails is skipped.
    static const char* const kCopies[] = {"Shim4810.bin", "MP4810.bin", "ISP4810.bin",
                                          "SelfTest4810.bin", "ISP4810_ori.bin"};
    for (const char* name : kCopies) {
        if (!strcmp(name, "ISP4810_ori.bin") && !g_IntelL06B) continue;
        mp::CopyFileReplace(mp::ProgramPath(std::string("\\CSS\\") + name),
                            mp::ProgramPath(std::string("\\File For Linux Tool\\") + name));
    }
    CopyMicroCodeForLinuxTool();
}

void RunImageTable::LoadSignedPackages(int ispType) {
    const std::string folder = "\\File For Linux Tool\\RSABin\\";
    Load(SLOT_MP, mp::ProgramPath(folder + "MPISPPKG_RSA.bin"));
    Load(SLOT_PRETEST, mp::ProgramPath(folder + "PRETPKG_RSA.bin"));
    Load(SLOT_ISP, mp::ProgramPath(folder + (ispType == 1 ? "RDTPKG_RSA.bin" : "ISPPKG_RSA.bin")));
}

void RunImageTable::Free() {
    std::lock_guard<std::mutex> hold(lock_);
    for (ImageSlot& slot : slots_) slot = ImageSlot{};
}

ImageSlot RunImageTable::Slot(int index) const {
    std::lock_guard<std::mutex> hold(lock_);
    return index >= 0 && index < kImageSlots ? slots_[index] : ImageSlot{};
}

int CheckIspFirmwareTag(uint8_t flashMaker) {
    // A signed run composes no CSS images: its ISP package is built from the delivered ISP
    // piece, whose CID block (and tag) starts the file. Checking "\CSS\" there would judge a
    // stale image of an earlier unsigned build, or refuse every start of a fresh station.
    constexpr size_t kTagInPiece = 160;
    const std::string path = mp::ProgramPath(g_Fennix ? "\\Firmware\\4810\\OriginalFW\\ISP4810.bin"
                                                      : "\\CSS\\ISP4810.bin");
    std::vector<uint8_t> data;
    if (mp::ReadFileBytes(path, &data, SIZE_MAX) != mp::ReadResult::kOk) {
        Message("Can't open isp file - " + path, mp::kApplicationName);
        return 0;
    }
    std::string tag;
    const size_t at = g_Fennix ? kTagInPiece : FirmwareTagOffset(data);
    if (data.size() >= at + 8) tag.assign(data.begin() + at, data.begin() + at + 8);
    tag = tag.c_str();  // taken as text
    const auto has = [&](const char* word) { return tag.find(word) != std::string::npos; };
    if (!has("IMTLC") && !has("3DTLCRay") && !has("NonIMTLC")) {
        Message("Not support this FW Tag", mp::kApplicationName);
        return 0;
    }
    if (flashMaker == 0x2C || flashMaker == 0xB5 || flashMaker == 0x89) {
        if (has("NonIMTLC")) {
            Message("This package just support Non-IM flash", mp::kApplicationName);
            return 0;
        }
    } else if ((has("IMTLC") && !has("NonIMTLC")) || has("3DTLCRay")) {
        Message("This package just support IM flash", mp::kApplicationName);
        return 0;
    }
    return 1;
}

// ---- identity lists -------------------------------------------------------------------------

int PsidList::Load(const std::string& path) {
    path_ = path;
    std::vector<uint8_t> data;
    if (mp::ReadFileBytes(path, &data, 16u << 20) != mp::ReadResult::kOk) {
        Message("Can't find PSID file - " + path);
        return 0;
    }
    entries_.clear();
    size_t start = 0;
    for (size_t i = 0; i <= data.size(); ++i) {
        if (i < data.size() && data[i] != '\n') continue;
        std::string line(data.begin() + start, data.begin() + i);
        start = i + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        Entry e;
        memcpy(e.psid, line.data(), std::min<size_t>(line.size(), 32));
        entries_.push_back(e);
    }
    return 1;
}

int PsidList::TakeNext(char out[33]) {
    for (Entry& e : entries_) {
        if (e.taken) continue;
        e.taken = 1;
        memcpy(out, e.psid, 33);
        return 1;
    }
    return 0;
}

int PsidList::Save() const {
    if (entries_.empty()) return 0;
    std::string text;
    for (const Entry& e : entries_)
        if (!e.taken) text += std::string(e.psid) + "\n";
    // PSIDs are secrets: the file is kept owner-only.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt) mp::SleepMs(50);
        if (mp::WriteFileAtomic(mp::NativePath(path_), text.data(), text.size(), 0600)) return 1;
    }
    return 0;
}

int PsidList::Return(const char* psid) {
    for (Entry& e : entries_) {
        if (!e.taken || strncmp(e.psid, psid, 32) != 0) continue;
        e.taken = 0;
        return Save();
    }
    return 0;
}

void RunStart::LoadSnIndicator() {
    const std::string file = SettingFile();
    memset(indicator_.flag, 0, sizeof indicator_.flag);
    memset(indicator_.serial, 0, sizeof indicator_.serial);
    memset(indicator_.model, 0, sizeof indicator_.model);
    memset(indicator_.wwn, 0, sizeof indicator_.wwn);
    for (int p = 1; p <= 16; ++p) {
        memset(indicator_.serial[p], ' ', 20);
        memset(indicator_.model[p], ' ', 40);
        char key[40];
        snprintf(key, sizeof key, "PHYSICALDRIVE%d_SN", p);
        const std::string sn = mp::ProfileString(file, "SNINDICATOR", key, "DEFAULT", 20);
        if (sn == "DEFAULT") continue;
        indicator_.flag[p] = 1;
        memcpy(indicator_.serial[p], sn.data(), std::min<size_t>(sn.size(), 20));
        snprintf(key, sizeof key, "PHYSICALDRIVE%d_MD", p);
        const std::string md = mp::ProfileString(file, "SNINDICATOR", key, "", 40);
        if (!md.empty()) memcpy(indicator_.model[p], md.data(), std::min<size_t>(md.size(), 40));
        snprintf(key, sizeof key, "PHYSICALDRIVE%d_WWN", p);
        const std::string wwn = mp::ProfileString(file, "SNINDICATOR", key, "", 32);
        if (!wwn.empty()) {
            memset(indicator_.wwn[p], ' ', 32);
            memcpy(indicator_.wwn[p], wwn.data(), std::min<size_t>(wwn.size(), 32));
        }
    }
}

void RunStart::LoadPsidChangeList() {
    const std::string file = SettingFile();
    for (int p = 0; p <= 16; ++p) {
        indicator_.psidState[p] = 0;
        memset(indicator_.psid[p], 0, sizeof indicator_.psid[p]);
    }
    for (int p = 1; p <= 16; ++p) {
        char key[16];
        snprintf(key, sizeof key, "PSID%d", p);
        const std::string psid = mp::ProfileString(file, "SNINDICATOR", key, "DEFAULT", 32);
        if (psid == "DEFAULT")
            indicator_.psidState[p] = 1;
        else if (psid.size() == 32)
            memcpy(indicator_.psid[p], psid.data(), 32);
        else
            indicator_.psidState[p] = 2;
    }
}

// ---- checks ---------------------------------------------------------------------------------

int RunStart::CheckBarcodeInputs() {
    if (g_EraseSystemBlock || g_ClearSmart || (!g_ENABLEBARCODE && !g_ENABLEBARCODEWWN)) return 1;
    static const uint8_t kNoPpid[24] = {};
    for (int p = 1; p <= 16; ++p) {
        if (HubConnect[p] != 1) continue;
        const int i = p - 1;
        const char* missing = nullptr;
        if (!g_BarcodeSN[i][0])
            missing = "Port %d Serial Number is empty in Barcode!";
        else if (g_ENABLEBARCODEWWN && !g_ENABLEDEFAULTWWN && !g_BarcodeWWN[i][0])
            missing = "Port %d WWN is empty in Barcode!";
        else if (g_ShowPPID) {
            if (!memcmp(g_BarcodePPID[i], kNoPpid, 24))
                missing = "Port %d PPID is empty in Barcode!";
        } else if (g_ShowBarcodePSID) {
            if (!g_BarcodePSID[i][0]) missing = "Port %d PSID is empty in Barcode!";
        } else if (g_ShowBarcodePSIDMSID) {
            if (!g_BarcodePSID[i][0])
                missing = "Port %d PSID is empty in Barcode!";
            else if (!g_BarcodeMSID[i][0])
                missing = "Port %d MSID is empty in Barcode!";
        }
        if (missing) {
            Message(Format(missing, p), "WARNING!!");
            return 0;
        }
    }
    return 1;
}

void RunStart::ClearBarcodeInputs() {
    memset(g_BarcodeSN, 0, sizeof g_BarcodeSN);
    memset(g_BarcodeWWN, 0, sizeof g_BarcodeWWN);
    memset(g_BarcodePPID, 0, sizeof g_BarcodePPID);
    memset(g_BarcodePSID, 0, sizeof g_BarcodePSID);
    memset(g_BarcodeMSID, 0, sizeof g_BarcodeMSID);
}

int RunStart::CheckPsidLength() {
    const RunSettings& s = blocks_.run;
    if ((g_EnInitCardWithSNChanger && g_ENPSIDChange) || g_SkipFillPSID || g_ShowBarcodePSIDMSID ||
        g_ShowBarcodePSID || (g_EnableLoadPSID && s.enLoadPsidFile) || strlen(s.psid) == 32)
        return 1;
    Message("Please check PSID length whether is 32!!\n", "ERROR");
    return 0;
}

int RunStart::CheckMsidLength() {
    const size_t n = strlen(blocks_.run.msid);
    if (g_ShowBarcodePSIDMSID || n == 16 || n == 32) return 1;
    Message("Please check MSID length whether is 16 or 32!!\n", "ERROR");
    return 0;
}

// ---- building the images --------------------------------------------------------------------

int RunStart::BuildFirmwareImages() {
    CParameterPage* param = g_ParameterPage;
    if (!param) {
        Message("Merge bin Fail.", mp::kApplicationName);
        return 0;
    }
    param->LoadWwn16FromFile(0);
    wwn16Backup_ = param->m_Wwn16Backup;
    // Nothing is composed for a flash part the database cannot describe.
    if (!param->CheckFlashPartForBuild()) return 0;
    if (!param->CombineAllFWBin()) {
        Message("Merge bin Fail.", mp::kApplicationName);
        return 0;
    }
    if (!param->GenerateCSSBin()) {
        Message("Generate bin Fail.", mp::kApplicationName);
        return 0;
    }
    if (g_ENABLEBARCODEWWN && !param->PatchCSSISPWWN()) {
        Message("Create ./File For Linux Tool/ISP7300 bin Fail.", mp::kApplicationName);
        return 0;
    }
    const ConfigValues range = ReadSerialRange(configPath_, g_SN16 != 0);
    g_TestReportTexts = {g_ConfigName,       mp::ProfileString(configPath_, "TEST", "FWNAME", ""),
                         param->m_FlashName, range.SERIALBEGIN,
                         range.SERIALEND,    TimeText(mp::LocalNow())};
    return 1;
}

int RunStart::BuildSignedPackages() {
    CParameterPage* param = g_ParameterPage;
    if (param) {
        param->LoadWwn16FromFile(0);
        wwn16Backup_ = param->m_Wwn16Backup;
    }
    if (!param || !param->GenerateRSABin()) {
        Message("Generage bin Fail.", mp::kApplicationName);
        return 0;
    }
    const ConfigValues range = ReadSerialRange(configPath_, g_SN16 != 0);
    g_TestReportTexts = {g_ConfigName,       "",
                         param->m_FlashName, range.SERIALBEGIN,
                         range.SERIALEND,    TimeText(mp::LocalNow())};
    return 1;
}

// ---- the Start handler ----------------------------------------------------------------------

void RunStart::StopAutoTest() {
    autoTestRunning_ = 0;
    g_RunStarting = 0;
    // Jobs already running go on to their end: the run winds down with them.
    StationRunState().RunWindsDown();
    ReleaseRunPortsWhenDone();
    page_->StopTimer(kTimerElapsed);
    page_->ShowSpendText(g_RunTimeSummary);
    page_->StopTimer(kTimerAutoTestPoll);
    images_.Free();  // workers keep the buffers they took
    page_->SetRunButtons(0);
    snprintf(g_TestReportEndTime, sizeof g_TestReportEndTime, "%s",
             TimeText(mp::LocalNow()).c_str());
}

void RunStart::LoadIdentityLists(int indicatorInUse) {
    if (indicatorInUse) {
        LoadSnIndicator();
        int any = 0;
        for (int p = 1; p <= 16; ++p) any |= indicator_.flag[p];
        if (!any) Message("ALL SN Changer will not execute because all PHYSICALDRIVEx_SN=DEFAULT");
    }
    if (g_ENPSIDChange) LoadPsidChangeList();
}

// The refusals every granted start shares, then the run's hold on its ports.
int RunStart::MayStart() {
    // Another page's scan left the port tables without this page's port choice and probes.
    if (g_PortTablesFromSideScan) {
        Message(kScanFirstText);
        return 0;
    }
    if (page_->SelectedConfigName().empty()) {
        Message("Please selected one List No. First");
        return 0;
    }
    // From here the run owns its ports until its last worker has ended; while a page action,
    // a side scan, a Device Detail analysis or the engineering window holds a drive it waits.
    if (StartRefusedForHeldDrive()) return 0;
    // A port whose engine was let go at the last run's time-out keeps its drive: the run goes
    // on without it.
    for (int p = 1; p <= kMaxPorts; ++p) {
        if (HubConnect[p] != 1 || !PortEngineLetGo(p)) continue;
        HubConnect[p] = 0;
        NoteLetGoPort(p);
        page_->SetPortStatus(p, kColourRed, kLetGoPortText);
    }
    std::string holder;
    if (!g_RunPortsHold.TryHold(RunPorts(), kProductionRunHolder, &holder)) {
        mp::DebugOutput("Start refused: a port is held by " + holder);
        Message(kDeviceBusyText);
        return 0;
    }
    g_RunStarting = 1;
    return 1;
}

bool StartRefusedForHeldDrive() {
    std::string holder;
    // An engine let go at a run's time-out keeps only its own port out of the run.
    if (!AnyDriveActionHeld(&holder, kLetGoEngineHolder)) return false;
    mp::DebugOutput("Start refused: a drive is in use by " + holder);
    Message(kDeviceBusyText);
    return true;
}

void ReleaseRunPortsWhenDone() {
    // An engine left to finish after the run's time-out holds its own drive (LetEngineFinish):
    // the run's other ports are free once the run has ended. The run's phase ends with it.
    StationRunState().EndRunIf(
        [] {
            return g_RunStarting.load() == 0 && g_RunEndPending.load() == 0 && !AnyPortJobRunning();
        },
        [] { g_RunPortsHold.Release(); });
}

void RunEnded() {
    g_RunEndPending = 0;
    StationRunState().RunWindsDown();
    ReleaseRunPortsWhenDone();
}

void EndRunWithStation() {
    g_RunStarting = 0;
    RunEnded();
}

void SetStartPointHook(std::function<void(StartPoint)> hook) {
    std::lock_guard<std::mutex> hold(g_StartHookLock);
    g_StartHook = std::move(hook);
}

namespace {
void AtStartPoint(StartPoint point) {
    std::function<void(StartPoint)> hook;
    {
        std::lock_guard<std::mutex> hold(g_StartHookLock);
        hook = g_StartHook;
    }
    if (hook) hook(point);
}

// Shows a message on the installed sink, whatever route the calling thread has.
int ShowOnSink(const std::string& text, const std::string& caption, unsigned style) {
    if (mp::MessageSink* sink = mp::GetMessageSink())
        return sink->ShowMessage(text, caption, style);
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    return mp::UnansweredReply(style);
}
}  // namespace

void RunStart::Messages::Begin(bool hold) {
    std::lock_guard<std::mutex> g(lock_);
    hold_ = hold;
    held_.clear();
}

int RunStart::Messages::Show(const std::string& text, const std::string& caption, unsigned style) {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (hold_) {
            held_.push_back({text, caption, style});
            mp::DebugOutput("Held back until the link is answered: " + text);
            return mp::UnansweredReply(style);
        }
    }
    // Work beside the window shows its boxes on the UI thread, as the start itself would.
    mp::UiDispatcher* ui = mp::GetUiDispatcher();
    if (!ui || ui->IsUiThread()) return ShowOnSink(text, caption, style);
    int answer = mp::UnansweredReply(style);
    ui->Invoke([&] { answer = ShowOnSink(text, caption, style); });
    return answer;
}

void RunStart::Messages::Release() {
    std::vector<Held> held;
    {
        std::lock_guard<std::mutex> g(lock_);
        hold_ = false;
        held.swap(held_);
    }
    for (Held& m : held) mp::PostToUi([m] { ShowOnSink(m.text, m.caption, m.style); });
}

void RunStart::Piece(const std::function<void()>& fn) {
    mp::ScopedMessageForward route(
        [this](const std::string& text, const std::string& caption, unsigned style) {
            return messages_.Show(text, caption, style);
        });
    fn();
}

void RunStart::Aside(std::function<void()> work, std::function<void()> then) {
    page_->RunAside([this, work = std::move(work)] { Piece(work); },
                    [this, then = std::move(then)] { Piece(then); });
}

bool RunStart::CalledOff() const {
    return StationRunState().StopRequested() || mp::StationClosing();
}

bool RunStart::Grant(StartRequest* request) {
    const auto tell = [&](StartOutcome outcome, const char* text) {
        // A link hears its answer before the operator reads why.
        if (request->holdMessages && request->outcome) request->outcome(outcome);
        if (text) Message(text);
        if (!request->holdMessages && request->outcome) request->outcome(outcome);
    };
    // A start asked for while the station closes (a host's start queued behind a box) would
    // run drives nobody reports: it is not begun.
    if (mp::StationClosing()) {
        if (request->followsScan) StationRunState().DropFollowingStart();
        tell(StartOutcome::kCalledOff, nullptr);
        return false;
    }
    // The auto test's STOP: Start reads "STOP" while the loop runs.
    if (autoTestRunning_ && !starting_) {
        StopAutoTest();
        tell(StartOutcome::kRefused, nullptr);
        return false;
    }
    // A start in hand, a scan, or a run of any kind (the host's too): this start waits for
    // none of them.
    if (starting_ || !StationRunState().BeginStart(request->followsScan)) {
        if (request->followsScan) StationRunState().DropFollowingStart();
        tell(StartOutcome::kRefused, "Thread is running");
        return false;
    }
    starting_ = true;
    request_ = std::move(*request);
    messages_.Begin(request_.holdMessages);
    page_->ShowRunStarting(true);
    return true;
}

void RunStart::Finish(StartOutcome outcome) {
    if (!starting_) return;
    if (outcome == StartOutcome::kBegan) {
        StationRunState().StartBegan();
        // The auto-test loop starts its workers later: its hold lasts until the loop stops; a
        // staggered start lets its hold go when its last worker has started.
        if (!autoTestRunning_ && !starterRunning_) g_RunStarting = 0;
    } else {
        // Nothing of this start runs: its timers stop and its hold goes.
        page_->StopTimer(kTimerElapsed);
        if (runTimeoutTimer_) page_->StopTimer(kTimerRunTimeout);
        runTimeoutTimer_ = 0;
        g_RunStarting = 0;
        StationRunState().StartRefused();
    }
    ReleaseRunPortsWhenDone();
    starting_ = false;
    page_->ShowRunStarting(false);
    StartRequest request = std::move(request_);
    request_ = StartRequest{};
    if (request.outcome) request.outcome(outcome);
    messages_.Release();
}

void RunStart::CallOffStart() {
    if (!starting_) return;
    GiveBackIdentities(ready_, true);
    ready_.clear();
    Finish(StartOutcome::kCalledOff);
}

void RunStart::OnButtonStart(StartRequest request) {
    if (!Grant(&request)) return;
    qcStart_ = false;
    clearBarcodes_ = false;
    wwn16Backup_.clear();
    Piece([this] {
        // 1-3: bar-code inputs, the first start, counters.
        if (g_CheckBarcodeAllInput && !CheckBarcodeInputs()) return Finish(StartOutcome::kRefused);
        if (!firstStartRecorded_) {
            firstStartRecorded_ = 1;
            g_FirstStartTime = mp::LocalNow();
        }
        g_RunElapsedSeconds = 0;
        stopAll_ = 0;
        if (runTimeoutTimer_) {
            page_->StopTimer(kTimerRunTimeout);
            runTimeoutTimer_ = 0;
        }
        if (g_SupportHotKey) page_->FocusPorts();
        // 4-6: the serial-number indicator and PSID-change lists.
        LoadIdentityLists(g_ENSNINDICATOR || g_EnInitCardWithSNChanger);
        page_->ShowSpendText("Initial Card Spend Time");
        page_->HideLogModified();
        // 8-9 and the run's hold.
        if (!MayStart()) return Finish(StartOutcome::kRefused);
        // The selection's load and 10-19 read and build files for a while (seconds on a busy
        // station): beside the window. Nothing here touches a drive.
        passed_ = 0;
        Aside(
            [this] {
                AtStartPoint(StartPoint::kChecks);
                if (CalledOff()) return;
                configPath_ = page_->ApplyConfigSelection();
                passed_ = CheckAndBuildForStart();
            },
            [this] { AfterChecks(); });
    });
}

void RunStart::AfterChecks() {
    if (CalledOff()) return Finish(StartOutcome::kCalledOff);
    if (!passed_) return Finish(StartOutcome::kRefused);
    const RunSettings& s = blocks_.run;
    // 20: timers.
    if (!g_ENBELVORTEXFEATURE) page_->StartTimer(kTimerElapsed, 1000);
    if (s.timeout) {
        page_->StartTimer(kTimerRunTimeout, static_cast<unsigned>(s.timeout) * 1000u + 2000u);
        runTimeoutTimer_ = kTimerRunTimeout;
    }
    // 21: the way of running; every way loads the images beside the window.
    const int ispType = s.ispType;
    auto loadImages = [this, ispType] {
        if (g_Fennix)
            images_.LoadSignedPackages(ispType);
        else
            images_.LoadCssImages(ispType);
    };
    if (!g_TcpConnected && g_ENABLEAUTOTEST) return StartAutoTest(std::move(loadImages));
    Aside(std::move(loadImages), [this] { AfterImages(); });
}

void RunStart::AfterImages() {
    if (CalledOff()) return Finish(StartOutcome::kCalledOff);
    // The host's run takes the images unchecked: its workers report what is missing.
    if (!g_TcpConnected && !CheckLoadedImages()) return Finish(StartOutcome::kRefused);
    clearBarcodes_ = !g_TcpConnected && g_CheckBarcodeAllInput;
    StartAllPorts();
}

// Steps 10 to 19 of the Start handler: 1, or 0 after the refusal's message.
int RunStart::CheckAndBuildForStart() {
    if (!CheckConfigurationForStart(configPath_)) return 0;
    // 10-12: firmware, run settings, the package's flash tag.
    if (g_Fennix) {
        if (!BuildSignedPackages()) {
            Message("Build Fennix FW Bin Fail", kBuildCaption, mp::MB_ICONERROR);
            return 0;
        }
    } else if (!BuildFirmwareImages()) {
        Message("Build FW Bin Fail", kBuildCaption, mp::MB_ICONERROR);
        return 0;
    }
    ReadRunSettings(configPath_, &blocks_);
    if (!wwn16Backup_.empty())
        memcpy(blocks_.qc.cid.wwn16Backup, wwn16Backup_.data(), sizeof blocks_.qc.cid.wwn16Backup);
    const RunSettings& s = blocks_.run;
    // The part's line as the images were built with it: the database's, which the file gets
    // only when the operator saves.
    if (!g_Fennix && s.qcReadOk && g_ParameterPage && g_ParameterPage->m_FlashInfoKept[0])
        FlashIdOfLine(g_ParameterPage->m_FlashInfoKept, blocks_.flashId);
    if (!CheckIspFirmwareTag(blocks_.flashId[0])) return 0;
    if (!PrepareQcOnlyStart(configPath_, &blocks_)) return 0;
    // 13-19: identity sources.
    if (s.wwn16 && !LoadWWNIni()) {
        Message("Please Check the WWN.ini file!");
        return 0;
    }
    if (!PrepareFormatLetters()) return 0;
    if (g_EnableLoadPSID && s.enLoadPsidFile && !psids_.Load(mp::ProgramPath("\\psid.txt")))
        return 0;
    if ((g_ENABLEBARCODEWWN == 1 || g_ENABLEBARCODE == 1) && !g_EraseSystemBlock && !g_ClearSmart &&
        !g_BarCodeReady) {
        Message(g_ENABLEBARCODE ? "Please Check the Barcode SN whether is inputted !"
                                : "Please Check the Barcode SN/WWN whether is inputted !");
        return 0;
    }
    if ((g_ShowBarcodePSIDMSID || g_ShowBarcodePSID) && !(s.aes && s.tcg)) {
        Message(
            "Please check AES/Opal option in parameter page because you turn on "
            "ShowBarcodePSIDMSID/ShowBarcodePSID!",
            mp::kApplicationName);
        return 0;
    }
    if (g_EnInitCardWithSNChanger && g_ENPSIDChange == 1 && !s.tcg) {
        Message("OpalTCG is not enable but ENPSIDChange=1, please check.");
        return 0;
    }
    if (g_ENPSIDChange) {
        for (int p = 1; p <= 16; ++p) {
            if (HubConnect[p] != 1) continue;
            if (indicator_.psidState[p] == 2) {
                Message(Format("PSID%d length is not 32 bytes, please check.", p));
                return 0;
            }
            if (g_EnInitCardWithSNChanger && indicator_.psidState[p] == 1) {
                Message(Format("Port%d's PSID didn't assigned, please check.", p));
                return 0;
            }
        }
    }
    if (s.tcg && !(CheckPsidLength() && CheckMsidLength())) return 0;
    return 1;
}

// ---- port jobs ------------------------------------------------------------------------------

int StartInstalledPortWorker(PortJob* job) {
    PortWorkerStart start;
    {
        std::lock_guard<std::mutex> hold(g_PortWorkerLock);
        start = g_PortWorkerStart;
    }
    if (start && start(job)) return 1;
    // No worker could start: the port did not run, so its job ends unrun (result 0).
    mp::DebugOutput(Format("Port %d: no worker started", job->port));
    job->result = 0;
    job->state = JOB_DONE;
    return 0;
}

void RunStart::StartWorker(PortJob* job) { StartInstalledPortWorker(job); }

// The auto-test start: no overall time-out, the buttons of the loop, the serial settings the
// loop numbers its drives by, the images (the workers report missing ones), then the loop.
void RunStart::StartAutoTest(std::function<void()> loadImages) {
    if (runTimeoutTimer_) page_->StopTimer(kTimerRunTimeout);
    runTimeoutTimer_ = 0;
    // The configuration's reads and writes run beside the window, as the start's checks do.
    Aside(
        [this, loadImages = std::move(loadImages)] {
            ReadSerialSettings(configPath_, &blocks_.serial);
            if (g_ParameterPage) g_ParameterPage->UpdateSerialRange();
            WriteWwn16Backup();
            loadImages();
        },
        [this] {
            if (CalledOff()) return Finish(StartOutcome::kCalledOff);
            ++startsBegun_;
            autoTestRunning_ = 1;
            page_->SetRunButtons(1);
            page_->BeginAutoTest(blocks_.serial, configPath_);
            Finish(StartOutcome::kBegan);
        });
}

// The job's serial by the configuration's rule; 0 when the port gets no job, with *stop set
// when the whole start ends.
int RunStart::AssignSerial(int p, SerialRuleSettings& rule, const char* serialEnd, PortJob* job,
                           int* stop) {
    const bool indicatorInUse = g_ENSNINDICATOR || g_EnInitCardWithSNChanger;
    const auto fromCell = [&] {
        const std::string cell = page_->PortCellText(p, COL_SERIAL);
        CopyField(job->serial, cell.c_str(), 20);
    };
    if (g_BarCodeReady) {
        if (rule.rule == 2)
            fromCell();
        else
            CopyField(job->serial, g_BarcodeSN[p - 1], 20);
    } else if (indicatorInUse) {
        CopyField(job->serial, indicator_.serial[p], 20);
        return 1;
    } else if (RunWritesNoIdentity()) {
        // Nothing is written into the drive: no serial is drawn, the job keeps the one the
        // drive should hold where the rule tells it.
        SerialWithoutDrawing(rule, page_->PortCellText(p, COL_SERIAL), job->serial);
    } else {
        switch (rule.rule) {
            case 0:
            case 1: {
                // The range as read at the start; rule 0 advances it and writes each next serial
                // back, the one write a run makes in its configuration.
                CopyField(job->serial, rule.first, 20);
                if (IsSerialAtOrPastEnd(rule.first, serialEnd, 21)) {
                    Message("Caution! Current serial number is same as end serial number!  ",
                            "Please check the serial number setting");
                    *stop = 1;
                    return 0;
                }
                if (rule.rule == 0) {
                    serialBefore_[p] = rule.first;
                    IncrementSerialNumber(g_SN16, rule.first, rule.mask);
                    WritePrivateProfileString("TEST", "SERIALBEGIN", rule.first,
                                              configPath_.c_str());
                }
                break;
            }
            case 2:
                fromCell();
                break;
            case 3:
                if (rule.length > kSerialMaxLength) {
                    Message("Caution! SN length > 20 over standard!  ",
                            "Please check the SNLEN of *.ini");
                    return 0;
                }
                MakeRandomSerial(job->serial, rule.length, p);
                break;
            default:
                job->serial[0] = 0;
                return 1;
        }
    }
    if (g_SNALIGNRIGHT && rule.rule >= 0 && rule.rule <= 3) AlignSerialRight(job->serial);
    return 1;
}

// The accepted run's WWN list text, into the configuration before any worker's report reads it
// there; a file that holds it already is left as it is.
void RunStart::WriteWwn16Backup() const {
    if (wwn16Backup_.empty() ||
        mp::ProfileString(configPath_, "CID", "WWN16StrBackup") == wwn16Backup_)
        return;
    WritePrivateProfileString("CID", "WWN16StrBackup", wwn16Backup_.c_str(), configPath_.c_str());
}

void RunStart::StartAllPorts() {
    // Filling the jobs reads the configuration and writes each drive's serial back to it, a
    // synced file write per drive: beside the window. The workers start from the result.
    ready_.clear();
    for (std::string& serial : serialBefore_) serial.clear();
    barCodeReadyBefore_ = g_BarCodeReady;
    Aside([this] { FillPortJobs(&ready_); }, [this] { AfterJobFill(); });
}

void RunStart::AfterJobFill() {
    if (CalledOff()) {
        // Nothing started: every drive keeps the serial and PSID the fill drew for it.
        GiveBackIdentities(ready_, mp::StationClosing());
        ready_.clear();
        g_BarCodeReady = barCodeReadyBefore_;
        return Finish(StartOutcome::kCalledOff);
    }
    g_RunEndPending = 1;
    ++startsBegun_;
    page_->StartTimer(kTimerRunDonePoll, 500);
    std::vector<PortJob*> ready = std::move(ready_);
    ready_.clear();
    StartStaggered(std::move(ready));
    if (clearBarcodes_) ClearBarcodeInputs();
    Finish(StartOutcome::kBegan);
}

void RunStart::GiveBackIdentities(const std::vector<PortJob*>& jobs, bool stationClosed) {
    const char* reason = stationClosed ? "The station closed before this drive started"
                                       : "The run was stopped before this drive started";
    bool serialGiven = false;
    for (PortJob* job : jobs) {
        const int p = job->port;
        // The serials were drawn in port order: the first job not started has the serial the
        // configuration is to give next.
        if (!serialGiven && p >= 1 && p <= 16 && !serialBefore_[p].empty()) {
            WritePrivateProfileString("TEST", "SERIALBEGIN", serialBefore_[p].c_str(),
                                      configPath_.c_str());
            serialGiven = true;
        }
        if (job->psidGiven && g_EnableLoadPSID && blocks_.run.enLoadPsidFile)
            psids_.Return(job->psid);
        NoteUnproducedDrive(p, reason);
        page_->SetPortStatus(p, kColourRed, "Not started");
        job->result = 0;
        job->state = JOB_DONE;
    }
}

// The jobs in port order; ready gets those whose workers are to start (also when the start
// stops part-way: the ports before keep their jobs).
void RunStart::FillPortJobs(std::vector<PortJob*>* ready) {
    SerialRuleSettings& rule = blocks_.serial;
    char serialEnd[21] = {};
    if (g_BeQCTool) {
        rule.rule = 4;
    } else {
        if (g_ParameterPage) g_ParameterPage->UpdateSerialRange();
        ReadSerialSettings(configPath_, &rule);
        memcpy(serialEnd, rule.end, sizeof serialEnd);
    }
    const bool indicatorInUse = g_ENSNINDICATOR || g_EnInitCardWithSNChanger;
    const bool psidFromFile = g_EnableLoadPSID && blocks_.run.enLoadPsidFile;
    for (int p = 1; p <= 16; ++p) {
        // A stop, the host's time-out or a close: no further drive gets a job.
        if (CalledOff()) return;
        PortJob& job = g_PortJob[p];
        job.Reset(p, page_);
        if ((indicatorInUse && !indicator_.flag[p]) ||
            (g_ENPSIDChange && !g_EnInitCardWithSNChanger && indicator_.psidState[p] != 0)) {
            job.state = JOB_DONE;
            page_->SetPortStatus(p, kColourGreen, "Skip Case!");
            continue;
        }
        if (HubConnect[p] != 1) {
            if (page_->PortCellText(p, COL_STATUS).substr(0, 15).find("Ready") != std::string::npos)
                page_->SetPortStatus(p, kColourRed, "Disk Missing, Please Reinsert Again!");
            continue;
        }
        int stop = 0;
        if (!AssignSerial(p, rule, serialEnd, &job, &stop)) {
            if (stop) {
                EndUnstartedPorts(p, "The serial range was used up before this drive started");
                return;
            }
            job.state = JOB_DONE;  // no job for this port: it must not hold the run open
            continue;
        }
        if (RunWritesNoIdentity()) ReportedDriveSerial(p, job.recordSerial);
        // WWN: the bar code, then every rule switched on, in this order.
        if (g_BarCodeReady && g_ENABLEBARCODEWWN) {
            if (!g_ENABLEDEFAULTWWN) {
                job.wwnFromBarcode = 1;
                CopyField(job.wwn, g_BarcodeWWN[p - 1], 16);
            }
            job.wwnGiven = 1;
        }
        const int len = rule.length;
        char built[17] = {};
        const auto applyRule = [&](int (*make)(const char*, int, char*)) {
            job.wwnGiven = 1;
            memset(built, 0, sizeof built);
            if (make(job.serial, len, built)) CopyField(job.wwn, built, 16);
        };
        if (g_ENABLEGESTOWWN) applyRule(MakeGestoWWN);
        if (g_ENABLERXBWWN) applyRule(MakeRXBWWN);
        if (g_ENABLETRELBYWWN) {
            if (blocks_.run.enTrelbyWwn)
                applyRule(MakeTrelbyWWNFromDecimal);
            else if (blocks_.run.enMavroWwn)
                applyRule(MakeTrelbyWWNFromHex);
            else
                job.wwnGiven = 1;
        }
        // The indicator's WWN and model.
        const bool indicatorWwn = !g_SkipWWN && indicator_.wwn[p][0];
        if (g_ENSNINDICATOR == 1 && !g_EnInitCardWithSNChanger) {
            if (indicatorWwn) {
                job.wwnFromIndicator = 1;
                CopyField(job.wwn, indicator_.wwn[p], 32);
            }
            if (strncmp(indicator_.model[p], std::string(40, ' ').c_str(), 40) != 0) {
                job.modelGiven = 1;
                CopyField(job.model, indicator_.model[p], 40);
            }
        } else {
            if (g_EnInitCardWithSNChanger == 1 && indicatorWwn) {
                job.wwnFromIndicator = 1;
                CopyField(job.wwn, indicator_.wwn[p], 32);
            }
            CopyField(job.model, blocks_.run.model, 40);
        }
        if (g_ShowPPID == 1 && g_ENABLEBARCODEWWN == 1) memcpy(job.ppid, g_BarcodePPID[p - 1], 24);
        if (!psidFromFile) {
            if ((g_ShowBarcodePSIDMSID || g_ShowBarcodePSID) && g_ENABLEBARCODEWWN == 1) {
                CopyField(job.psid, g_BarcodePSID[p - 1], 32);
                job.psidGiven = 1;
                job.wwnGiven = 1;
            } else if (g_ENPSIDChange) {
                job.psidGiven = 1;
                CopyField(job.psid, indicator_.psid[p], 32);
            }
        } else {
            if (!psids_.TakeNext(job.psid)) {
                Message("Can't find valid PSID string");
                EndUnstartedPorts(p, "No PSID of psid.txt was left for this drive");
                return;
            }
            if (!psids_.Save()) {
                Message("Can't save psid.txt file");
                EndUnstartedPorts(p, "psid.txt could not be saved before this drive started");
                return;
            }
            job.psidGiven = 1;
        }
        if (g_ShowBarcodePSIDMSID == 1 && g_ENABLEBARCODEWWN == 1) {
            memcpy(job.msid, g_BarcodeMSID[p - 1], 32);
            job.msidGiven = 1;
        }
        if (formatRun_) AssignFreeDriveLetter(p);
        // Until its worker's turn comes (up to 7.5 s for the last of 16) the row would still
        // show the last run's verdict.
        page_->SetPortStatus(p, BLACK, kWaitingToStartText);
        if (ready->empty()) WriteWwn16Backup();
        ready->push_back(&job);
        if (ready->size() == 1) AtStartPoint(StartPoint::kJobFill);
    }
    g_BarCodeReady = 0;
}

// The ports' workers start half a second apart. The first starts here (it takes the run's
// settings on the page); the others on a thread of its own, so the window goes on answering,
// repainting and taking STOP or Quit while the line comes up. A job waiting for its turn is
// running already: nothing else takes its port, and the run does not end before it.
void RunStart::StartStaggered(std::vector<PortJob*> jobs) {
    if (jobs.empty()) return;
    for (PortJob* job : jobs) job->state = JOB_RUNNING;
    StartWorker(jobs.front());
    if (jobs.size() == 1) return;
    if (starter_.joinable()) starter_.join();  // the last run's, ended with its run
    stopStarting_ = false;
    starterRunning_ = true;
    jobs.erase(jobs.begin());
    starter_ = std::thread([this, jobs = std::move(jobs)] {
        for (size_t i = 0; i < jobs.size(); ++i) {
            const auto stopped = [this] {
                return stopStarting_ || StationRunState().StopRequested() || mp::StationClosing();
            };
            for (uint32_t waited = 0; waited < kPortStartStaggerMs && !stopped();
                 waited += kStaggerPieceMs)
                mp::SleepMs(kStaggerPieceMs);
            if (stopped()) {
                // Nothing starts after a stop, the host's time-out or a close: the drives not
                // reached keep their serials.
                const std::vector<PortJob*> rest(jobs.begin() + static_cast<long>(i), jobs.end());
                GiveBackIdentities(rest, stopStarting_ || mp::StationClosing());
                break;
            }
            StartWorker(jobs[i]);
        }
        starterRunning_ = false;
        g_RunStarting = 0;
        ReleaseRunPortsWhenDone();
    });
}

void RunStart::StopStarting() {
    stopStarting_ = true;
    if (starter_.joinable()) starter_.join();
}

void RunStart::WaitForStarts() {
    if (starter_.joinable()) starter_.join();
}

RunStart::~RunStart() { StopStarting(); }

// A start that stops part-way leaves the ports it did not reach without a job: each such port
// ends at once (so the run ends when the ports already started have, and the host hears of
// it), and each drive there is named as not produced.
void RunStart::EndUnstartedPorts(int from, const std::string& reason) {
    const bool indicatorInUse = g_ENSNINDICATOR || g_EnInitCardWithSNChanger;
    for (int p = from; p <= 16; ++p) {
        PortJob& job = g_PortJob[p];
        if (p > from) job.Reset(p, page_);
        job.state = JOB_DONE;
        const bool skipped =
            (indicatorInUse && !indicator_.flag[p]) ||
            (g_ENPSIDChange && !g_EnInitCardWithSNChanger && indicator_.psidState[p] != 0);
        if (HubConnect[p] != 1 || skipped) continue;
        NoteUnproducedDrive(p, reason);
        page_->SetPortStatus(p, kColourRed, "Not started");
    }
}

int RunStart::CheckLoadedImages() {
    const char* missing = nullptr;
    if (!g_Fennix && !images_.Loaded(SLOT_SHIM))
        missing = "Open Shim file fail";
    else if (!images_.Loaded(SLOT_MP))
        missing = "Open MPISP file fail";
    else if (!images_.Loaded(SLOT_ISP))
        missing = "Open ISP file fail";
    else if (g_Fennix && !images_.Loaded(SLOT_PRETEST))
        missing = "Open F Pretest file fail";
    if (!missing) return 1;
    Message(missing, "ERROR");
    images_.Free();
    page_->StopTimer(kTimerElapsed);
    if (runTimeoutTimer_) page_->StopTimer(kTimerRunTimeout);
    runTimeoutTimer_ = 0;
    page_->ShowSpendText(g_RunTimeSummary);
    return 0;
}

// Formatting the finished drives takes two tool settings together: [FUNCTION] ENABLEFORMAT
// offers it on this station and [OPTION] FormatDisk asks for it.
int RunStart::PrepareFormatLetters() {
    const std::string settings = SettingFile();
    formatRun_ = mp::ProfileInt(settings, "FUNCTION", "ENABLEFORMAT", 0) != 0 &&
                 mp::ProfileInt(settings, "OPTION", "FormatDisk", 0) != 0;
    if (!formatRun_) return 1;
    // The format step gives a drive without a letter the one chosen here for its disk.
    memcpy(g_NewDiskLetter, g_DiskLetter, sizeof g_NewDiskLetter);
    if (IsVistaOrLater() != 1) {
        formatRun_ = 0;
        Message("Format function is only enable at Win7 or later version OS", "ERROR");
        return 0;
    }
    return 1;
}

void RunStart::StartQcRun(StartRequest request) {
    if (!Grant(&request)) return;
    qcStart_ = true;
    clearBarcodes_ = false;
    wwn16Backup_.clear();
    Piece([this] {
        formatRun_ = 0;  // a QC run formats nothing
        if (!firstStartRecorded_) {
            firstStartRecorded_ = 1;
            g_FirstStartTime = mp::LocalNow();
        }
        g_RunElapsedSeconds = 0;
        stopAll_ = 0;
        if (g_SupportHotKey) page_->FocusPorts();
        LoadIdentityLists(g_ENSNINDICATOR);  // the SN changer alone does not count here
        page_->ShowSpendText("Initial Card Spend Time");
        if (!MayStart()) return Finish(StartOutcome::kRefused);
        configPath_ = page_->ApplyConfigSelection();
        RunSettings& s = blocks_.run;
        s.timeout = GetPrivateProfileInt("TEST", "TIMEOUT", 1, configPath_.c_str());
        memset(s.model, 0, sizeof s.model);
        GetPrivateProfileString("TEST", "MODELSTRING", "SSD DISK", s.model, sizeof s.model,
                                configPath_.c_str());
        s.pretestOption = GetPrivateProfileInt("TEST", "PRETEST_OPTION", 0, configPath_.c_str());
        s.ispType = GetPrivateProfileInt("TEST", "ISP_TYPE", 0, configPath_.c_str());
        blocks_.qc.cid = CidCheckSettings{};
        blocks_.qc.dram = DramCheckSettings{};
        if (!ReadQcSettings(configPath_, &blocks_.qc, &blocks_.qc.cid, &blocks_.qc.dram))
            return Finish(StartOutcome::kRefused);
        if (RefuseCheckSnWithoutSerials(configPath_, blocks_.qc))
            return Finish(StartOutcome::kRefused);
        s.wwn16 = GetPrivateProfileInt("CID", "WWN16", 1, configPath_.c_str());
        if (s.wwn16 && !LoadWWNIni()) {
            Message("Please Check the WWN.ini file!");
            return Finish(StartOutcome::kRefused);
        }
        if (!g_ENBELVORTEXFEATURE) page_->StartTimer(kTimerElapsed, 1000);
        // A QC run reads its drives and downloads nothing: it needs no images (a line that
        // signs its firmware builds none in CSS/), so it neither loads nor checks them.
        if (!g_TcpConnected && g_ENABLEAUTOTEST) return StartAutoTest([] {});
        StartAllPorts();
    });
}
