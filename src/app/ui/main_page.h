// The production page ("Test", or "QC" in the QC-station mode), always the first tab: the
// port list with one row per port, a port button and a use check box per port, the run
// controls, the configuration list and its summary, the option check boxes and the status bar.
//
// The scan runs on a thread of its own so the window stays responsive while 16 drives are
// probed; everything the scan writes onto the page goes through the thread-safe ScanPage
// methods below. The run itself (Start) belongs to the run control, which plugs into
// OnButtonStart.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/auto_run.h"
#include "app/auto_test.h"
#include "app/automation_dispatch.h"
#include "app/device_watch.h"
#include "app/drive_scan.h"
#include "app/port_worker.h"
#include "app/result_logs.h"
#include "app/run_globals.h"
#include "app/run_start.h"
#include "app/run_state.h"
#include "app/run_timers.h"
#include "app/switch_block.h"
#include "controls/ui_bridge_qt.h"

// The automatic start with [OPTION] OpenMP: once, 2 s after the page opened.
constexpr int kTimerAutoStart = 1537;

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class CColorListCtrl;
class CColorLabel;
class CHoverButton;
class CPageStatusBar;

// The production page's port list (null while no page exists).
extern CColorListCtrl* g_MainPortList;

// Dialogs and pages that the page's buttons open; each subsystem installs its entry when it
// exists. An empty entry makes its button do nothing.
struct MainPageDialogs {
    std::function<void(QWidget* owner, int port)> ssdInformation;
    std::function<void(QWidget* owner)> engineering;            // behind the access lock
    std::function<void(QWidget* owner, int snAndWwn)> barCode;  // default: the bar-code dialog
    std::function<void(QWidget* owner)> errorCodeDefine;
    std::function<void(QWidget* owner)> trainingWindows;
    // The Device Detail window of a row: (owner, row, main code, sub code, status text).
    std::function<void(QWidget* owner, int row, int code, int subCode, const std::string&)>
        deviceDetail;
    // The configuration page that makes the list's selection current (copies the name into
    // g_ConfigName, writes [INITIAL] LISTNO, reloads): the Parameter page, or the QC Setting
    // page on a QC station.
    std::function<void()> selectConfig;
};

class CMainPage : public QWidget, public IMainPage, public ScanPage {
    Q_OBJECT
public:
    explicit CMainPage(QWidget* parent = nullptr);
    ~CMainPage() override;

    // The start-up sequence. False when the station must end (a fatal setting conflict, or a
    // fixed-port folder or file that cannot be created); the message has been shown.
    bool OnInitDialog();

    // IMainPage
    void FillConfigList() override;
    void RestoreConfigSelection() override;
    void ShowConfigSummary(const char* configName) override;
    void ShowBypassVolumes() override;
    void KillPageTimer(int timerId) override;

    // ScanPage (any thread)
    void FocusPortList() override;
    void ShowSpendLabel(const std::string& text) override;
    void EnableRunControls(int enable, int keepStart) override;
    void PortTablesChangedElsewhere() override;
    void SetScanButtonText(const std::string& text) override;
    void ReadPortCheckBoxes(int enable[17]) override;
    void UpdatePortView(int port, int setStatus, int statusColour, const std::string& statusText,
                        int setButton, const std::string& caption, mp::ColorRef captionColour,
                        int captionHeight, int bitmapId) override;
    void LoadButtonBitmap(int port, int bitmapId) override;
    void SetPortCell(int port, int logicalColumn, const std::string& text) override;

    // Commands.
    // The scan (Scan Drive, R, Fix USB Port): started on the scan thread; returns at once. A
    // scan asked for while one runs is refused silently, one during a start or a run with
    // "Thread is running".
    void OnButtonScanusb();
    // Takes the run state for a scan and starts it on the scan thread: false when refused.
    // startFollows: the start asked for after it takes the run over from the scan.
    // automatic: a refused scan is kept and runs once the run state allows (AutoScan).
    bool BeginPageScan(bool startFollows, bool automatic = false);
    // The scan on the calling thread (the automation links' threads), under the run state
    // the caller took for it (BeginScan with a start to follow).
    void ScanOnThisThread();
    // UI thread: processes events until the scan thread has finished.
    void WaitScanFinished();
    // Start of a run: the run control installs its handler here. Without one, nothing runs.
    virtual void OnButtonStart(StartRequest request = {});
    void OnButtonQc(StartRequest request = {});
    void OnButtonFixUsbPort();
    void OnButtonPort(int port);
    // "Bar Code" (0) and "Bar Code    SN & WWN" (1): the bar-code dialog in that mode.
    void OnButtonBarCode(int snAndWwn);
    void OnButtonDebug();
    void OnButtonDramTest();
    void OnButtonForceRomCode();
    // The device-change message: with [OPTION] AutoScan a change of device nodes (7) scans.
    void OnDeviceChange(int wParam);
    // Timer side of the device watch: raises the device-change message when drives came or
    // went since the last look.
    void CheckDeviceChange();
    void OnCancel();
    // The window closes: a start in hand goes no further (its work beside the window ends
    // first, while the pages it reads are still there). Nothing starts on this page after it.
    void EndStart();

    // The automation links (main_page_links.cpp).
    // "Connect"/"STOP": connects to the auto-handler host, or disconnects.
    void OnButtonConnect();
    // The link is closed (STOP, or the host went away): status, button and controls follow.
    void DropTcpLink();
    void LoadTcpEndpoint();
    void ShowTcpStatus(const std::string& text, int kind);  // 0 connected, 1 and 2 not
    void EnableTcpControls(int enable);
    int PrepareTcpRun();
    void OpenPlcLink();
    void OnSelchangeComPort(int index);
    // A PLC reception and an auto-handler command (UI thread).
    void OnPlcCommand(const std::string& command, const std::string& received);
    void OnNetAutohandler(const std::string& command, const std::string& text);
    AutomationDispatch& Automation();
    // UI thread: processes events until the auto-handler thread has finished.
    void WaitTcpRunFinished();

    // Services.
    void ClearPortCells();
    void ShowIniNameInCaption(const std::string& path);
    std::string GetSelectedConfigName();
    void BuildConfigPath();
    const std::string& ConfigPath() const { return configPath_; }
    void SetStatusText(int part, const std::string& text);  // any thread
    std::string StatusText(int part) const;

    // What the start of a run uses of the page (main_page_run.cpp).
    RunStart& RunControl();
    std::string ApplyConfigSelection();  // re-applies the list's selection; the config path
    std::string PortCellText(int port, int logicalColumn) const;
    void SetPortStatus(int port, int colour, const std::string& text);
    void HideLogModified();
    void ShowLogModified();  // any thread
    // MarwickLog: the run summary appended to the bad-block log when the page ends.
    void WriteExitSummary();
    void SetRunButtons(int autoTestRunning);
    // The auto-test start's page side (the loop itself is AutoTestLoop).
    void BeginAutoTest(const SerialRuleSettings& serial, const std::string& configPath);
    // The start's file work: on a thread of its own while the window answers; then is
    // handed back to the UI thread as a queued call.
    void RunAside(std::function<void()> work, std::function<void()> then);
    // While a granted start reads and builds: Start reads "Starting...", the run's other
    // doors on the page are shut and the other tabs wait (the image build uses the Parameter
    // page's data).
    void ShowRunStarting(bool starting);
    // The run state changed: the page's settings stay locked while a run is under way, and an
    // automatic scan kept meanwhile runs once the run state allows it (UI thread).
    void OnRunPhaseChanged();
    AutoTestLoop& AutoTest() { return *autoTestLoop_; }
    // "AutoRun Test": starts the AutoRun loop, or asks it to end after the run in progress.
    void OnButtonStandby();
    AutoRunLoop& AutoRun() { return *autoRunLoop_; }

    // Run-control hooks and test seams. The page's own run control is the default handler.
    using StartHandler = std::function<void(CMainPage*, StartRequest)>;
    void SetStartHandler(StartHandler handler) { start_ = std::move(handler); }
    // A scripted handler that knows no request: the scan a start follows is let go first.
    void SetStartHandler(std::function<void(CMainPage*)> handler) {
        start_ = [handler = std::move(handler)](CMainPage* page, StartRequest request) {
            if (request.followsScan) StationRunState().DropFollowingStart();
            handler(page);
        };
    }
    void SetQcStartHandler(StartHandler h) { qcStart_ = std::move(h); }
    void SetScanDeviceOps(ScanDeviceOps ops) { ops_ = std::move(ops); }
    // The engines' step table of the next run (null: the production steps).
    void SetEngineSteps(const EngineSteps* steps) { engineSteps_ = steps; }
    static MainPageDialogs& Dialogs();

    const MainPageSettingMembers& Settings() const { return settings_; }
    ScanPageState& ScanState() { return scan_; }
    CColorListCtrl* PortList() const { return list_; }
    CHoverButton* PortButton(int port) const;
    int SelectedPort() const { return selectedPort_; }
    int ProgramEfuse() const { return programEfuse_; }
    int UseFlag(int port) const { return port >= 1 && port <= 16 ? useFlag_[port] : 0; }
    void SetPageTimer(int timerId, unsigned periodMs);
    bool IsPageTimerRunning(int timerId) const;

protected:
    virtual void OnTimer(int timerId);
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // "Start (Space Key)", or "Start (Rescan)" while another page's scan left the tables.
    static QString StartCaption();
    void BuildControls();
    void BuildPortList();
    void SetupComPortControls();
    void ApplyQcStationLayout();
    void ShowEraseSystemBlock();
    void LoadOptionBoxes();
    void RefreshPlcStatus();
    void ShowPlcControls();
    void OnDestroy();
    void OnSelchangeConfigList(int index);
    void OnCheckAutoTest();
    void OnCheckEnableLog();
    void ExcludeOtherBoxes(QCheckBox* keep);
    void OnCheckClearSmart();
    void OnCheckEraseSystemBlock();
    void OnCheckQcTestOnly();
    void OnCheckProgramEfuse();
    void OnCheckSataInterface();
    void OnCheckUpdateTester();
    void OnCheckEnableComPort();
    void OnDblclkPortList(int row);
    void OnRclickPortList(const QPoint& pos);
    void WriteSetting(const char* section, const char* key, int value);
    void Post(std::function<void()> fn);

    MainPageSettingMembers settings_;
    std::string layoutFile_;
    std::string configPath_;
    bool initialised_ = false;
    bool firstPaint_ = false;
    // Controls and columns sized to their texts; the page grows with its window.
    void FitPortColumns();
    void FitPageTexts();
    void LayoutToSize(const QSize& size);
    QSize baseSize_;
    std::vector<std::pair<QPointer<QWidget>, QRect>> baseGeometry_;
    // The automatic connect ([FUNCTION] AUTOCONNECTNET) retries until its first success.
    bool tcpAutoConnectPending_ = false;
    bool tcpControlsPending_ = false;  // the link dropped during a run
    static constexpr unsigned kTcpAutoConnectRetryMs = 3000;
    bool qorScanArmed_ = false;
    // Why the configuration the tool settings named at start is not the one selected (the
    // list does not hold it); the unattended start is refused with it.
    std::string missingInitialConfig_;
    int selectedPort_ = 0;
    int programEfuse_ = 0;
    int useFlag_[17] = {};
    std::atomic<int> portChecked_[17] = {};

    CColorListCtrl* list_ = nullptr;
    CHoverButton* buttons_[17] = {};
    QGroupBox* portGroups_[17] = {};
    QCheckBox* portChecks_[17] = {};
    QPixmap bitmapNoDevice_, bitmapDevice_;
    CPageStatusBar* statusBar_ = nullptr;
    QPushButton *start_btn_ = nullptr, *quit_ = nullptr, *scanBtn_ = nullptr, *debug_ = nullptr,
                *standby_ = nullptr, *qc_ = nullptr, *fixUsb_ = nullptr, *errorCode_ = nullptr,
                *forceRom_ = nullptr, *training_ = nullptr, *dramTest_ = nullptr,
                *barCode_ = nullptr, *barCodeSnWwn_ = nullptr, *connect_ = nullptr;
    QComboBox* configList_ = nullptr;
    QComboBox* comPort_ = nullptr;
    QLabel* spendLabel_ = nullptr;
    QLabel* comPortLabel_ = nullptr;
    QLabel* workOrder_ = nullptr;
    QGroupBox* comGroup_ = nullptr;
    QGroupBox* tcpGroup_ = nullptr;
    CColorLabel* logModified_ = nullptr;
    CColorLabel* beta_ = nullptr;
    QPlainTextEdit* summary_ = nullptr;
    QCheckBox *enableCom_ = nullptr, *updateTester_ = nullptr, *programEfuseBox_ = nullptr,
              *enableLog_ = nullptr, *autoTest_ = nullptr, *eraseSystemBlock_ = nullptr,
              *clearSmart_ = nullptr, *qcTestOnly_ = nullptr, *sataInterface_ = nullptr;

    std::unique_ptr<QtTimerService> timers_;
    std::unique_ptr<QtUiDispatcher> poster_;
    ScanDeviceOps ops_;
    DeviceWatch deviceWatch_;
    ScanPageState scan_;
    std::thread scanThread_;
    std::atomic<bool> scanFinished_{true};
    std::unique_ptr<RunStartPage> runPage_;
    std::unique_ptr<RunStart> run_;
    // The run's workers read the page through one WorkerPage, filled at the first job of a run
    // and kept until the page ends.
    void InstallPortWorkers();
    void FillWorkerPage();
    std::unique_ptr<PortListBridge> portSink_;
    std::unique_ptr<WorkerPage> workerPage_;
    std::atomic<bool> workerPageFilled_{false};
    // What a start shut, as it was before, and the settings a run keeps locked.
    std::vector<std::pair<QPointer<QWidget>, bool>> shutByStart_, lockedByRun_;
    QString startTextBeforeStart_;
    std::vector<QWidget*> RunSettingControls() const;
    // The start's work beside the window.
    std::thread aside_;
    std::atomic<bool> asideDone_{true};
    bool destroying_ = false;
    RunTimers runTimers_;
    ResultLogs logs_;
    StartHandler start_;
    StartHandler qcStart_;
    const EngineSteps* engineSteps_ = nullptr;

    // The automation links.
    void CloseLinks();
    bool StartTcpRun();
    std::unique_ptr<AutomationPage> automationPage_;
    std::unique_ptr<AutomationDispatch> automation_;
    std::thread tcpThread_;
    std::atomic<bool> tcpThreadDone_{true};
    // Last, so both loops end before anything they reach goes.
    std::unique_ptr<AutoTestLoop> autoTestLoop_;
    std::unique_ptr<AutoRunLoop> autoRunLoop_;
};
