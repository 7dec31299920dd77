// The production page's side of the start of a run: what the core run control asks of the
// page's widgets.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/page_globals.h"
#include "app/plc_link.h"
#include "app/run_settings.h"
#include "app/run_state.h"
#include "app/tcp_link.h"
#include "app/ui/main_page.h"
#include "config/config_globals.h"
#include "controls/color_label.h"
#include "controls/color_list_ctrl.h"
#include "controls/hover_button.h"
#include "device/side_loops.h"
#include "device/switch_block.h"
#include "platform/message_sink.h"

namespace {

class MainPageRunAdapter : public RunStartPage {
public:
    explicit MainPageRunAdapter(CMainPage* page) : page_(page) {}
    std::string SelectedConfigName() override { return page_->GetSelectedConfigName(); }
    std::string ApplyConfigSelection() override { return page_->ApplyConfigSelection(); }
    void StartTimer(int id, unsigned ms) override { page_->SetPageTimer(id, ms); }
    void StopTimer(int id) override { page_->KillPageTimer(id); }
    void ShowSpendText(const std::string& text) override { page_->ShowSpendLabel(text); }
    void HideLogModified() override { page_->HideLogModified(); }
    void FocusPorts() override { page_->FocusPortList(); }
    std::string PortCellText(int port, int column) override {
        return page_->PortCellText(port, column);
    }
    void SetPortStatus(int port, int colour, const std::string& text) override {
        page_->SetPortStatus(port, colour, text);
    }
    void SetRunButtons(int autoTestRunning) override { page_->SetRunButtons(autoTestRunning); }
    void BeginAutoTest(const SerialRuleSettings& serial, const std::string& configPath) override {
        page_->BeginAutoTest(serial, configPath);
    }
    void RunAside(std::function<void()> work, std::function<void()> then) override {
        page_->RunAside(std::move(work), std::move(then));
    }
    void ShowRunStarting(bool starting) override { page_->ShowRunStarting(starting); }

private:
    CMainPage* page_;
};

}  // namespace

RunStart& CMainPage::RunControl() {
    if (!run_) {
        runPage_ = std::make_unique<MainPageRunAdapter>(this);
        run_ = std::make_unique<RunStart>(runPage_.get());
    }
    return *run_;
}

std::string CMainPage::ApplyConfigSelection() {
    OnSelchangeConfigList(configList_->currentIndex());
    BuildConfigPath();
    return configPath_;
}

std::string CMainPage::PortCellText(int port, int logicalColumn) const {
    if (port < 1 || port > 16 || logicalColumn < 0 || logicalColumn > 9) return {};
    const int column = g_ListColumnIndex[logicalColumn];
    return column > 0 ? list_->GetItemText(port - 1, column) : std::string();
}

void CMainPage::SetPortStatus(int port, int colour, const std::string& text) {
    const int column = g_ListColumnIndex[COL_STATUS];
    if (port < 1 || port > 16 || column <= 0) return;
    list_->SetCellTextColor(colour, port - 1, column);
    list_->SetItemText(port - 1, column, text);
}

void CMainPage::HideLogModified() {
    Post([this] { logModified_->hide(); });
}

void CMainPage::ShowLogModified() {
    // A worker recreated the daily log: the red warning stays until the next Start.
    Post([this] {
        logModified_->SetText(QStringLiteral("Log File is Modified"))
            .SetFontName(QStringLiteral("Verdana"), 0)
            .SetTextColor(mp::Rgb(255, 0, 0))
            .SetFontBold(true)
            .SetTransparent(true)
            .SetFontSize(10);
        logModified_->show();
    });
}

void CMainPage::WriteExitSummary() {
    if (!g_MarwickLog) return;
    // The summary names what the last Start read from its configuration.
    const RunSettings& s = RunControl().Blocks().run;
    ResultLogs::ExitSummary run;
    ReadIspPieceVersion(s.ispType, run.firmwareVersion);
    std::memcpy(run.model, s.model, sizeof run.model - 1);
    run.pretestOption = s.pretestOption;
    run.firstRunStart = g_FirstStartTime;
    logs_.WriteExitSummary(run);
}

void CMainPage::SetRunButtons(int autoTestRunning) {
    EnableRunControls(autoTestRunning ? 0 : 1, 1);
    Post([this, autoTestRunning] {
        start_btn_->setText(autoTestRunning ? QStringLiteral("STOP") : StartCaption());
        scanBtn_->setText(autoTestRunning ? QString() : QStringLiteral("Scan Drive"));
    });
}

void CMainPage::RunAside(std::function<void()> work, std::function<void()> then) {
    // The window paints, ticks and takes every other door's event meanwhile; each of those
    // asks the run state, which says a start is under way. The start goes on only from the
    // queued call that brings the work's result back, never from inside another handler.
    if (aside_.joinable()) aside_.join();  // the last piece's, which has handed its result back
    asideDone_ = false;
    QPointer<CMainPage> self(this);
    QtUiDispatcher* poster = poster_.get();
    aside_ =
        std::thread([this, self, poster, work = std::move(work), then = std::move(then)]() mutable {
            work();
            poster->Post([self, then = std::move(then)] {
                if (self && !self->destroying_) then();
            });
            asideDone_ = true;
        });
}

namespace {
const QString kStartingCaption = QStringLiteral("Starting...");
}  // namespace

std::vector<QWidget*> CMainPage::RunSettingControls() const {
    std::vector<QWidget*> controls{configList_,       programEfuseBox_, enableLog_,  autoTest_,
                                   eraseSystemBlock_, clearSmart_,      qcTestOnly_, sataInterface_,
                                   updateTester_,     enableCom_,       comPort_};
    for (int p = 1; p <= 16; ++p) controls.push_back(portChecks_[p]);
    return controls;
}

void CMainPage::OnRunPhaseChanged() {
    RunState& state = StationRunState();
    // The configuration, the port choice and the options a run reads stay as they were from
    // the start's grant to the run's end.
    const bool locked = state.RunUnderWay();
    if (locked && lockedByRun_.empty()) {
        for (QWidget* w : RunSettingControls()) {
            lockedByRun_.push_back({w, w->isEnabled()});
            w->setEnabled(false);
        }
    } else if (!locked && !lockedByRun_.empty()) {
        for (auto& [w, was] : lockedByRun_)
            if (w) w->setEnabled(was);
        lockedByRun_.clear();
    }
    if (!state.Idle()) return;
    // A host that went away during the run: its controls come back with the run's end.
    if (tcpControlsPending_ && !g_TcpConnected) {
        tcpControlsPending_ = false;
        EnableTcpControls(1);
        RunControl().Images().Free();
    }
    // A device change the run state kept: the scan runs now.
    if (state.TakePendingScan(AnySideLoopRunning())) BeginPageScan(false, true);
}

void CMainPage::ShowRunStarting(bool starting) {
    QTabBar* tabs = nullptr;
    for (QWidget* w = parentWidget(); w && !tabs; w = w->parentWidget())
        if (auto* tabWidget = qobject_cast<QTabWidget*>(w)) tabs = tabWidget->tabBar();
    if (starting) {
        shutByStart_.clear();
        startTextBeforeStart_ = start_btn_->text();
        for (QWidget* w : std::initializer_list<QWidget*>{start_btn_, scanBtn_, debug_, fixUsb_,
                                                          connect_, standby_, dramTest_, forceRom_,
                                                          qc_, barCode_, barCodeSnWwn_, tabs}) {
            if (!w) continue;
            shutByStart_.push_back({w, w->isEnabled()});
            w->setEnabled(false);
        }
        start_btn_->setText(kStartingCaption);
        OnRunPhaseChanged();
        return;
    }
    // The auto-test loop's start leaves Start as its STOP button and the controls it shuts
    // shut.
    const bool autoTest = RunControl().AutoTestRunning() != 0;
    for (auto& [w, was] : shutByStart_) {
        if (!w) continue;
        if (autoTest &&
            (w == scanBtn_ || w == debug_ || w == fixUsb_ || w == connect_ || w == standby_))
            continue;
        w->setEnabled(was || (autoTest && w == start_btn_));
    }
    shutByStart_.clear();
    if (start_btn_->text() == kStartingCaption) start_btn_->setText(startTextBeforeStart_);
    OnRunPhaseChanged();
}

void CMainPage::BeginAutoTest(const SerialRuleSettings& serial, const std::string& configPath) {
    // The loop's workers read the worker page: it takes this start's settings unless workers
    // of an earlier loop still read it.
    if (!AnyPortJobRunning()) {
        workerPageFilled_ = true;
        FillWorkerPage();
    }
    ClearPortCells();
    autoTestLoop_->Begin(serial, configPath, workerPage_.get());
    SetPageTimer(kTimerAutoTestPoll, 1000);
}

void CMainPage::InstallPortWorkers() {
    QVector<CHoverButton*> buttons;
    QVector<const QPixmap*> bitmaps{&bitmapNoDevice_, &bitmapDevice_};
    for (int p = 1; p <= 16; ++p) buttons.push_back(buttons_[p]);
    portSink_ = std::make_unique<PortListBridge>(list_, buttons, bitmaps);
    workerPage_ = std::make_unique<WorkerPage>();
    runTimers_.page = workerPage_.get();
    runTimers_.timers = timers_.get();
    runTimers_.showElapsed = [this](const std::string& text) { ShowSpendLabel(text); };
    runTimers_.closePage = [this] { OnCancel(); };
    runTimers_.sendTestDone = [] { SendTestDone(); };

    // The result logs' files are chosen once, at start-up: the MES daily file for the tab log,
    // otherwise the station's own daily log (whose format the customer switches choose).
    logs_.CreateLogFolders();
    if (g_ENEBRAK || g_ENABLEBARCODEWWN)
        logs_.OpenMesLog();
    else
        logs_.SelectLogFiles();
    if (g_ENABLE_MP_LOG)
        enableLog_->setText(QStringLiteral("Enable Pentra Log"));
    else if (g_MarwickLog)
        enableLog_->setText(QStringLiteral("Enable Marwick Log"));
    logs_.showLogModified = [this] { ShowLogModified(); };

    WorkerPage* wp = workerPage_.get();
    SetPortWorkerStart([this, wp](PortJob* job) {
        // The first job of a run takes the run's settings; later jobs of the same run find
        // them in place (workers of the run are already reading them).
        if (!workerPageFilled_.exchange(true)) FillWorkerPage();
        return StartPortWorker(job, wp);
    });
}

void CMainPage::FillWorkerPage() {
    WorkerPage* wp = workerPage_.get();
    RunStart* run = &RunControl();
    wp->portList = portSink_.get();
    wp->timers = timers_.get();
    wp->parameterPage = g_ParameterPage;
    wp->logs = &logs_;
    wp->image = [run](int slot) {
        const ImageSlot s = run->Images().Slot(slot);
        return RunImage{s.buffer, s.size};
    };
    wp->settings = run->Blocks();
    wp->configPath = run->ConfigPath();
    wp->programEfuse = programEfuse_;
    wp->eraseSystemBlock = eraseSystemBlock_->isChecked() ? 1 : 0;
    wp->clearSmart = clearSmart_->isChecked() ? 1 : 0;
    // A stop asked before the first worker (the host's time-out) holds for the whole run.
    wp->stopAll = StationRunState().StopRequested() ? 1 : 0;
    wp->failMask = 0;
    wp->statusBar = [this](int part, const std::string& text) { SetStatusText(part, text); };
    wp->sendPlc = [](const char* command) { SnedPLCCommand(command); };
    wp->steps = engineSteps_;
    wp->firstSerial.clear();
    runTimers_.elapsedSeconds = 0;
    runTimers_.summary = RunTimeSummary(0);
}
