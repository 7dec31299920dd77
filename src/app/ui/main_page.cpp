#include "app/ui/main_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/app_startup.h"
#include "app/config_summary.h"
#include "app/device_watch.h"
#include "app/message_echo.h"
#include "app/page_globals.h"
#include "app/page_layout.h"
#include "app/plc_link.h"
#include "app/run_start.h"
#include "app/run_state.h"
#include "app/ui/barcode_dlg.h"
#include "controls/color_label.h"
#include "controls/color_list_ctrl.h"
#include "controls/hover_button.h"
#include "controls/text_fit.h"
#include "device/device_tables.h"
#include "device/port_map.h"
#include "device/side_loops.h"
#include "device/utilities.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"

CColorListCtrl* g_MainPortList = nullptr;

namespace {

// True when the last scan left a drive on some port for the run to produce.
bool AnyPortHasDrive() {
    for (int p = 1; p <= 16; ++p) {
        if (HubConnect[p] == 1) return true;
    }
    return false;
}

constexpr int kTimerSecond = 2;          // the page's 1 s timer
constexpr int kTimerDeviceWatch = 2016;  // looks for drives that came or went

// Dialog units of the page's template to pixels (Calibri 9).
QRect Dlu(int left, int top, int width, int height) {
    auto x = [](int v) { return v * 7 / 4; };
    auto y = [](int v) { return v * 15 / 8; };
    return QRect(x(left), y(top), x(width), y(height));
}

const char* const kColumnTitles[10] = {"Item",         "Progress",  "Status/ Pretest error code",
                                       "Capacity",     "Serial",    "VID/PID",
                                       "Flash",        "Bad Block", "INQUIRY",
                                       "Write Protect"};

// The two port-button bitmaps: an empty socket and a socket holding a device.
QPixmap MakeButtonBitmap(bool device) {
    // A little wider than the template's 30 units so that a capacity caption fits.
    const QRect r(0, 0, 72, 45);
    QPixmap pixmap(r.size());
    pixmap.fill(QColor(190, 190, 190));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.setBrush(device ? QColor(0, 70, 140) : QColor(110, 110, 110));
    p.drawRoundedRect(r.adjusted(3, 3, -3, -3), 6, 6);
    if (device) {
        p.setBrush(QColor(200, 170, 40));
        p.drawRect(QRect(r.width() / 4, r.height() - 10, r.width() / 2, 4));
    }
    return pixmap;
}

}  // namespace

// The page's five-part status bar. Texts may be written from any thread; painting happens on
// the UI thread.
class CPageStatusBar : public QWidget {
public:
    explicit CPageStatusBar(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("statusBar"));
        setMinimumHeight(25);
    }
    void SetText(int part, const std::string& text) {
        if (part < 0 || part > 4) return;
        std::lock_guard<std::mutex> g(lock_);
        texts_[part] = text;
    }
    std::string Text(int part) const {
        std::lock_guard<std::mutex> g(lock_);
        return part >= 0 && part <= 4 ? texts_[part] : std::string();
    }
    void SetIcon(int id) { icon_ = id; }
    int Icon() const { return icon_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        int edges[4];
        StatusBarEdges(width(), edges);
        int left = 0;
        for (int part = 0; part < 5; ++part) {
            const int right = part < 4 ? edges[part] : width();
            QRect cell(left + 1, 2, right - left - 3, height() - 4);
            p.setPen(palette().color(QPalette::Mid));
            p.drawRect(cell);
            QRect textRect = cell.adjusted(4, 0, -2, 0);
            if (part == 4 && icon_) {
                // 162 connected (green), 163 disconnected (red).
                p.setBrush(icon_ == 162 ? QColor(0, 170, 0) : QColor(200, 0, 0));
                p.drawEllipse(QRect(textRect.left(), cell.center().y() - 6, 12, 12));
                p.setBrush(Qt::NoBrush);
                textRect.setLeft(textRect.left() + 16);
            }
            p.setPen(palette().color(QPalette::WindowText));
            p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                       QString::fromLocal8Bit(Text(part).c_str()));
            left = right;
        }
    }

private:
    mutable std::mutex lock_;
    std::string texts_[5];
    std::atomic<int> icon_{0};
};

MainPageDialogs& CMainPage::Dialogs() {
    static MainPageDialogs dialogs;
    return dialogs;
}

CMainPage::CMainPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mainPage"));
    g_MainDlgPtr = this;
    g_ConfigSelectedIndex = 0;
    g_ConfigCurrentIndex = 0;
    g_ConfigNameCount = 0;
    poster_ = std::make_unique<QtUiDispatcher>();
    timers_ = std::make_unique<QtTimerService>([this](int id) { OnTimer(id); });
    ops_ = DefaultScanDeviceOps();
    start_ = [](CMainPage* page, StartRequest r) {
        page->RunControl().OnButtonStart(std::move(r));
    };
    qcStart_ = [](CMainPage* page, StartRequest r) { page->RunControl().StartQcRun(std::move(r)); };
    // A new station window starts on an idle station; the run state tells the page of each
    // change, from whatever thread made it.
    StationRunState().Reset();
    QPointer<CMainPage> watcher(this);
    StationRunState().SetListener([watcher](RunPhase) {
        QMetaObject::invokeMethod(
            qApp,
            [watcher] {
                if (watcher && !watcher->destroying_) watcher->OnRunPhaseChanged();
            },
            Qt::QueuedConnection);
    });
    autoTestLoop_ = std::make_unique<AutoTestLoop>(this, &scan_, &ops_);
    autoTestLoop_->serialCell = [this](int port) { return PortCellText(port, COL_SERIAL); };
    AutoRunLoop::Hooks autoRun;
    autoRun.scan = [this] {
        // The start that follows takes the run over from this scan.
        if (!StationRunState().BeginScan(true)) return false;
        ScanOnThisThread();
        return true;
    };
    // The Start handler reaches the page's widgets: it runs on the UI thread while the loop
    // waits for it to be granted or refused.
    autoRun.dropStart = [] { StationRunState().DropFollowingStart(); };
    autoRun.start = [this] {
        poster_->Invoke([this] {
            StartRequest request;
            request.followsScan = true;
            OnButtonStart(std::move(request));
        });
    };
    autoRun.setButtonText = [this](const std::string& text) {
        const QString t = QString::fromLocal8Bit(text.c_str());
        Post([this, t] { standby_->setText(t); });
    };
    autoRunLoop_ = std::make_unique<AutoRunLoop>(std::move(autoRun));
    bitmapNoDevice_ = MakeButtonBitmap(false);
    bitmapDevice_ = MakeButtonBitmap(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(190, 190, 190));
    // The style's disabled text is this very grey: a disabled box or label would vanish into
    // the page. A darker grey still reads as disabled.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, QColor(110, 110, 110));
    setPalette(pal);
    setAutoFillBackground(true);
    BuildControls();
}

void CMainPage::EndStart() {
    // A start whose work is beside the window goes no further: no worker starts, and every
    // drive keeps its serial. The work may still ask the other pages (the configuration's
    // load): they are still there while it ends.
    destroying_ = true;
    if (aside_.joinable()) {
        poster_->WaitPumping([this] { return asideDone_.load(); });
        aside_.join();
    }
    if (run_) run_->CallOffStart();
}

CMainPage::~CMainPage() {
    EndStart();
    StationRunState().SetListener(nullptr);
    if (autoRunLoop_->Running()) {
        autoRunLoop_->Quit();
        poster_->WaitPumping([this] { return !autoRunLoop_->Running(); });
    }
    autoRunLoop_->Join();
    KillPageTimer(kTimerAutoTestPoll);
    // Workers still waiting for their turn in a staggered start are not started any more.
    if (run_) run_->StopStarting();
    autoTestLoop_->StopStarting();
    autoTestLoop_->WaitDetection();
    CloseLinks();
    SetPortWorkerStart(nullptr);
    if (workerPage_) {
        // Workers still running read this page: ask them to stop and wait until they have.
        workerPage_->stopAll = 1;
        while (AnyPortJobRunning()) {
            QApplication::processEvents();
            mp::SleepMs(10);
        }
    }
    // A run the window closes on before its run-done poll has seen it end (an unattended start
    // stopped at its first port) ends here: its ports are free for the next station window.
    EndRunWithStation();
    if (scanThread_.joinable()) {
        WaitScanFinished();
        scanThread_.join();
    }
    if (initialised_) OnDestroy();
    if (g_MainDlgPtr == this) g_MainDlgPtr = nullptr;
    if (g_MainDlg == this) g_MainDlg = nullptr;
}

void CMainPage::Post(std::function<void()> fn) {
    if (poster_->IsUiThread()) {
        fn();
        return;
    }
    QPointer<CMainPage> self(this);
    poster_->Post([self, fn = std::move(fn)] {
        if (self) fn();
    });
}

void CMainPage::BuildControls() {
    setMinimumSize(Dlu(0, 0, 667, 379).size() + QSize(0, 25));
    auto button = [this](const char* name, const char* text, QRect r) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(r);
        return b;
    };
    auto check = [this](const char* name, const char* text, QRect r) {
        auto* c = new QCheckBox(QString::fromLatin1(text), this);
        c->setObjectName(QString::fromLatin1(name));
        c->setGeometry(r);
        return c;
    };

    list_ = new CColorListCtrl(10, this);
    list_->setObjectName(QStringLiteral("portList"));
    list_->setGeometry(Dlu(7, 7, 570, 159));
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(list_, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { OnDblclkPortList(row); });
    connect(list_, &QWidget::customContextMenuRequested, this, &CMainPage::OnRclickPortList);

    for (int p = 1; p <= 16; ++p) {
        const int col = (p - 1) % 8, rowTop = (p - 1) < 8 ? 169 : 218;
        auto* group = new QGroupBox(QString::number(p), this);
        group->setObjectName(QStringLiteral("portGroup%1").arg(p));
        group->setGeometry(Dlu(7 + col * 64, rowTop, 54, 47));
        portGroups_[p] = group;
        auto* b = new CHoverButton(group);
        b->setObjectName(QStringLiteral("portButton%1").arg(p));
        b->move(Dlu(6, 8, 0, 0).topLeft());
        b->LoadBitmaps(&bitmapNoDevice_);
        connect(b, &QAbstractButton::clicked, this, [this, p] { OnButtonPort(p); });
        buttons_[p] = b;
        auto* c = new QCheckBox(group);
        c->setObjectName(QStringLiteral("portCheck%1").arg(p));
        c->move(Dlu(23, 34, 0, 0).topLeft());
        connect(c, &QCheckBox::toggled, this, [this, p](bool on) { portChecked_[p] = on; });
        portChecks_[p] = c;
    }

    // The caption is two lines, as the multi-line button of the station's layout wraps it.
    start_btn_ = button("buttonStart", "Start\n\r(Space Key)", Dlu(592, 34, 56, 24));
    quit_ = button("buttonQuit", "Quit", Dlu(592, 62, 56, 23));
    scanBtn_ = button("buttonScan", "Scan Drive", Dlu(592, 103, 56, 23));
    scanBtn_->setDefault(true);
    debug_ = button("buttonDebug", "Debug", Dlu(592, 133, 56, 15));
    standby_ = button("buttonStandby", "Standby", Dlu(592, 153, 56, 12));
    qc_ = button("buttonQc", "QC", Dlu(592, 5, 56, 21));
    configList_ = new QComboBox(this);
    configList_->setObjectName(QStringLiteral("configList"));
    configList_->setGeometry(Dlu(527, 172, 129, 12));
    spendLabel_ = new QLabel(QStringLiteral("Initial Card Spend Time"), this);
    spendLabel_->setObjectName(QStringLiteral("spendLabel"));
    spendLabel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    spendLabel_->setGeometry(Dlu(527, 188, 129, 13));
    fixUsb_ = button("buttonFixUsbPort", "Fix USB Port", Dlu(530, 202, 121, 18));
    errorCode_ = button("buttonErrorCodeDefine", "Error Code Define", Dlu(530, 221, 121, 18));
    forceRom_ = button("buttonForceRomCode", "Force ROM Code", Dlu(530, 241, 121, 14));
    training_ =
        button("buttonShowTrainingWindows", "Show Training Windows", Dlu(530, 257, 121, 14));
    summary_ = new QPlainTextEdit(this);
    summary_->setObjectName(QStringLiteral("configSummary"));
    summary_->setReadOnly(true);
    summary_->setGeometry(Dlu(126, 287, 245, 31));
    logModified_ = new CColorLabel(this);
    logModified_->setObjectName(QStringLiteral("logModifiedLabel"));
    logModified_->SetText(QStringLiteral("Log File Is Modified"));
    logModified_->setGeometry(Dlu(14, 278, 86, 18));
    beta_ = new CColorLabel(this);
    beta_->setObjectName(QStringLiteral("betaLabel"));
    beta_->SetText(QStringLiteral("Beta"));
    beta_->setGeometry(Dlu(187, 325, 111, 32));

    comGroup_ = new QGroupBox(QStringLiteral("   Enable COM Port"), this);
    comGroup_->setObjectName(QStringLiteral("groupComPort"));
    comGroup_->setGeometry(Dlu(12, 302, 99, 35));
    // The box sits in the group's title, before its text (the title's leading blanks), from
    // where the style puts that title: its indicator ends before the title's first letter.
    enableCom_ = check("checkEnableComPort", "", Dlu(11, 305, 8, 8));
    {
        QStyleOptionGroupBox title;
        title.initFrom(comGroup_);
        title.text = comGroup_->title();
        title.lineWidth = 1;
        title.textAlignment = comGroup_->alignment();
        title.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect label = comGroup_->style()->subControlRect(QStyle::CC_GroupBox, &title,
                                                               QStyle::SC_GroupBoxLabel, comGroup_);
        const QString blanks = comGroup_->title().left(3);
        const int textLeft = label.left() + comGroup_->fontMetrics().horizontalAdvance(blanks);
        const int box = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, enableCom_);
        enableCom_->resize(box, std::max(box, enableCom_->sizeHint().height()));
        // Where the blanks are narrower than the box, it reaches over the frame's corner.
        enableCom_->move(comGroup_->x() + textLeft - box - 2,
                         comGroup_->y() + label.center().y() - enableCom_->height() / 2);
    }
    comPortLabel_ = new QLabel(QStringLiteral("COM Port :"), this);
    comPortLabel_->setObjectName(QStringLiteral("labelComPort"));
    comPortLabel_->setGeometry(Dlu(18, 318, 37, 8));
    comPort_ = new QComboBox(this);
    comPort_->setObjectName(QStringLiteral("comboComPort"));
    comPort_->setGeometry(Dlu(60, 316, 46, 12));
    dramTest_ = button("buttonDramTest", "DRAM TEST", Dlu(78, 340, 60, 18));
    updateTester_ = check("checkUpdateTester", "Update Tester", Dlu(3, 344, 67, 10));

    tcpGroup_ = new QGroupBox(QStringLiteral("TCP/IP AutoHandler Set"), this);
    tcpGroup_->setObjectName(QStringLiteral("groupTcp"));
    tcpGroup_->setGeometry(Dlu(387, 269, 134, 48));
    auto* ip = new QLineEdit(tcpGroup_);
    ip->setObjectName(QStringLiteral("tcpIp"));
    ip->setGeometry(Dlu(30, 10, 100, 15));
    auto* port = new QLineEdit(tcpGroup_);
    port->setObjectName(QStringLiteral("tcpPort"));
    port->setGeometry(Dlu(30, 30, 45, 14));
    connect_ = new QPushButton(QStringLiteral("Connect"), tcpGroup_);
    connect_->setObjectName(QStringLiteral("buttonConnect"));
    connect_->setGeometry(Dlu(80, 30, 50, 14));
    auto* ipLabel = new QLabel(QStringLiteral("IP :"), tcpGroup_);
    ipLabel->setGeometry(Dlu(8, 12, 18, 8));
    auto* portLabel = new QLabel(QStringLiteral("Port :"), tcpGroup_);
    portLabel->setGeometry(Dlu(8, 32, 18, 8));
    barCode_ = button("buttonBarCode", "Bar Code", Dlu(467, 319, 50, 14));
    barCodeSnWwn_ = button("buttonBarCodeSnWwn", "Bar Code    SN && WWN", Dlu(373, 336, 144, 14));
    workOrder_ = new QLabel(QStringLiteral("Work Order Number : "), this);
    workOrder_->setObjectName(QStringLiteral("labelWorkOrder"));
    workOrder_->setGeometry(Dlu(390, 322, 72, 8));

    programEfuseBox_ = check("checkProgramEfuse", "Program eFuse", Dlu(529, 282, 75, 10));
    enableLog_ = check("checkEnableLog", "Enable Log", Dlu(529, 292, 88, 10));
    autoTest_ = check("checkAutoTest", "Auto Test", Dlu(529, 302, 50, 10));
    eraseSystemBlock_ = check("checkEraseSystemBlock", "Erase System Block", Dlu(529, 312, 84, 10));
    clearSmart_ =
        check("checkClearSmart", "Clear S.M.A.R.T. and Un-format", Dlu(529, 322, 128, 10));
    qcTestOnly_ = check("checkQcTestOnly", "QC Test Only", Dlu(529, 331, 63, 10));
    sataInterface_ =
        check("checkSataInterface", "Drive connect to Sata interface", Dlu(529, 350, 129, 10));

    for (QWidget* hidden : std::initializer_list<QWidget*>{
             debug_, standby_, qc_, fixUsb_, forceRom_, training_, logModified_, beta_, dramTest_,
             updateTester_, tcpGroup_, barCode_, barCodeSnWwn_, workOrder_, programEfuseBox_,
             eraseSystemBlock_, clearSmart_}) {
        hidden->hide();
    }

    statusBar_ = new CPageStatusBar(this);
    statusBar_->setGeometry(0, Dlu(0, 0, 0, 379).height(), Dlu(0, 0, 667, 0).width(), 25);

    connect(start_btn_, &QPushButton::clicked, this, [this] { OnButtonStart(); });
    connect(quit_, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(scanBtn_, &QPushButton::clicked, this, [this] { OnButtonScanusb(); });
    connect(debug_, &QPushButton::clicked, this, [this] { OnButtonDebug(); });
    connect(qc_, &QPushButton::clicked, this, [this] { OnButtonQc(); });
    connect(standby_, &QPushButton::clicked, this, [this] { OnButtonStandby(); });
    connect(fixUsb_, &QPushButton::clicked, this, [this] { OnButtonFixUsbPort(); });
    connect(dramTest_, &QPushButton::clicked, this, [this] { OnButtonDramTest(); });
    connect(forceRom_, &QPushButton::clicked, this, [this] { OnButtonForceRomCode(); });
    connect(errorCode_, &QPushButton::clicked, this, [this] {
        if (Dialogs().errorCodeDefine) Dialogs().errorCodeDefine(this);
    });
    connect(training_, &QPushButton::clicked, this, [this] {
        if (Dialogs().trainingWindows) Dialogs().trainingWindows(this);
    });
    connect(barCode_, &QPushButton::clicked, this, [this] { OnButtonBarCode(0); });
    connect(barCodeSnWwn_, &QPushButton::clicked, this, [this] { OnButtonBarCode(1); });
    connect(configList_, qOverload<int>(&QComboBox::activated), this,
            &CMainPage::OnSelchangeConfigList);
    connect(comPort_, qOverload<int>(&QComboBox::activated), this, &CMainPage::OnSelchangeComPort);
    connect(connect_, &QPushButton::clicked, this, [this] {
        // The operator's press replaces any retry of the automatic connect.
        tcpAutoConnectPending_ = false;
        KillPageTimer(kTimerTcpAutoConnect);
        OnButtonConnect();
    });
    connect(autoTest_, &QCheckBox::clicked, this, [this] { OnCheckAutoTest(); });
    connect(enableLog_, &QCheckBox::clicked, this, [this] { OnCheckEnableLog(); });
    connect(clearSmart_, &QCheckBox::clicked, this, [this] { OnCheckClearSmart(); });
    connect(eraseSystemBlock_, &QCheckBox::clicked, this, [this] { OnCheckEraseSystemBlock(); });
    connect(qcTestOnly_, &QCheckBox::clicked, this, [this] { OnCheckQcTestOnly(); });
    connect(programEfuseBox_, &QCheckBox::clicked, this, [this] { OnCheckProgramEfuse(); });
    connect(sataInterface_, &QCheckBox::clicked, this, [this] { OnCheckSataInterface(); });
    connect(updateTester_, &QCheckBox::clicked, this, [this] { OnCheckUpdateTester(); });
    connect(enableCom_, &QCheckBox::clicked, this, [this] { OnCheckEnableComPort(); });
    setMouseTracking(true);
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

bool CMainPage::OnInitDialog() {
    // 2-5: start-up state of the run control.
    g_MainDlg = this;
    g_TcpConnected = 0;
    for (int p = 0; p <= 16; ++p) {
        HubConnect[p] = 0;
        g_PortDriveId[p] = 0xFF;
        g_PortResult[p] = 0;
        useFlag_[p] = 1;
        if (p >= 1) portChecks_[p]->setChecked(true);
    }
    g_AttachKind = 0;
    g_BridgeIoMode = 0;
    g_TesterFeatureFlag = 0;
    g_LongVendorWrite = 0;
    g_EraseSystemBlock = 0;
    g_ForceRomCode = 0;
    g_ClearSmart = 0;
    g_BarCodeReady = 0;
    g_AppStartTime = mp::LocalNow();
    for (int r = 0; r < 16; ++r) {
        g_PortErrorCode[r] = 0;
        g_PortErrorSubCode[r] = 0;
    }

    // 6-7: the settings.
    layoutFile_ = mp::ProgramPath("\\default.ini");
    ReadSettings(&settings_);
    WarnSettingConflicts();
    programEfuse_ = 0;
    if (settings_.enProgramEfuse) {
        programEfuseBox_->show();
        programEfuse_ = mp::ProfileInt(layoutFile_, "MAIN", "PROGRAMEFUSE", 0);
        programEfuseBox_->setChecked(programEfuse_ != 0);
    }
    updateTester_->hide();
    if (g_EnAutoRunTest) {
        standby_->setText(QStringLiteral("AutoRun Test"));
        standby_->show();
    }

    // 9: the fixed USB port map.
    g_FixedPortCount = 0;
    if (g_ENABLESORTUSB) {
        fixUsb_->show();
        scan_.portInfoRootPath = settings_.portInfoRootPath;
        if (!LoadFixUsbPortMap(settings_.portInfoRootPath)) return false;
    }

    // 10-15: fatal conflicts, then the controls that the switches show.
    if (!CheckFatalSettingConflicts()) return false;
    // A port count the page cannot show is refused here, before any drive is touched.
    if (const std::string problem = NumOfButtonProblem(layoutFile_); !problem.empty()) {
        mp::ShowMessage(problem, "ERROR", mp::MB_OK | mp::MB_ICONSTOP);
        return false;
    }
    ApplyDerivedSettings();
    if (g_ShowPPID) {
        barCodeSnWwn_->setText(QStringLiteral("Bar Code    SN && WWN && PPID"));
    } else if (g_ShowBarcodePSIDMSID) {
        barCodeSnWwn_->setText(QStringLiteral("Bar Code    SN && WWN && PSID/MSID"));
    } else if (g_ShowBarcodePSID) {
        barCodeSnWwn_->setText(QStringLiteral("Bar Code    SN && WWN && PSID"));
    }
    barCode_->setVisible(g_ENABLEBARCODE != 0);
    barCodeSnWwn_->setVisible(g_ENABLEBARCODEWWN != 0);
    training_->setVisible(g_ShowTrainingWindow != 0);
    debug_->setVisible(g_ENDBGMODE != 0);
    tcpGroup_->setVisible(g_ENABLENETCONNECT != 0);
    if (g_ENABLENETCONNECT) LoadTcpEndpoint();
    if (g_ENABLEERASESYSTEMBLOCK) ShowEraseSystemBlock();
    if (g_ENAUTOBATCHMODE) autoTest_->setText(QStringLiteral("Auto Batch Test"));
    if (g_ENABLECLEARSMARTFEATURE) clearSmart_->show();
    if (g_QCTestOnly) qcTestOnly_->setChecked(true);
    if (g_ENABLEPATAPASSTHROUGHUDMA) sataInterface_->setChecked(true);
    if (g_BeQCTool) ApplyQcStationLayout();

    // 16-17: timer, counters, status bar.
    for (auto& progress : g_PortProgress) progress = 0;
    SetPageTimer(kTimerSecond, 1000);
    deviceWatch_.Reset();
    SetPageTimer(kTimerDeviceWatch, 1000);
    firstPaint_ = true;
    g_RunCounters = RunCounters();
    g_MpRunActive = 0;
    statusBar_->SetText(0, "Test Count : 0");
    statusBar_->SetText(1, "Pass : 0");
    statusBar_->SetText(2, "Fail : 0");
    statusBar_->SetText(3, "");
    statusBar_->SetText(4, "DisConnected");
    statusBar_->SetIcon(163);
    ShowBypassVolumes();

    BuildPortList();
    SetupComPortControls();
    ShowIniNameInCaption(layoutFile_);
    for (int p = g_NumOfButton + 1; p <= 16; ++p) {
        portGroups_[p]->hide();
        portChecks_[p]->setChecked(false);
        useFlag_[p] = 0;
    }
    for (int p = 1; p <= 16; ++p) {
        const QPoint centre = buttons_[p]->rect().center();
        buttons_[p]->SetCaption(
            {QStringLiteral("N"), centre.x() + 7, centre.y() + 5, kCaptionYellow, 40});
    }
    FitPageTexts();
    initialised_ = true;
    InstallPortWorkers();

    // 23-24: the configuration list; without configurations the page stays usable but
    // selects nothing and neither scans nor starts by itself.
    if (!LoadConfigNameList()) {
        // Unattended, the automatic start still comes: it is refused and ends the station.
        if (IsUnattendedRun()) SetPageTimer(kTimerAutoStart, 2000);
        return true;
    }
    FillConfigList();
    g_ConfigCurrentIndex = InitialConfigIndex();
    missingInitialConfig_ = MissingInitialConfig();
    g_ConfigSelectedIndex = g_ENABLEQORMODE ? -1 : g_ConfigCurrentIndex;
    configList_->setCurrentIndex(g_ConfigSelectedIndex);
    ShowConfigSummary(GetSelectedConfigName().c_str());

    // 25-27.
    for (int p = 1; p <= g_NumOfButton; ++p) {
        HubConnect[p] = 0;
        g_PortDriveId[p] = 0xFF;
    }
    for (int p = 0; p <= 16; ++p) {
        HubConnect[p] = 0;
        g_PortResult[p] = 0;
    }
    g_DramTestRequested = 0;
    g_ScanDone = 0;
    g_LegacyListFlag = 0;
    std::memset(g_PortSerial, 0, sizeof(g_PortSerial));
    if (g_ENABLEQORMODE || g_ENABLEQORTALVIK) autoTest_->hide();
    if (g_ENABLEQORTALVIK) workOrder_->show();
    if (g_ENABLEQORMODE) qorScanArmed_ = true;
    g_BarcodeRescanPending = 0;
    for (int& filled : g_BarcodeSlotFilled) filled = 0;
    LoadOptionBoxes();

    // 28-29.
    if (g_OpenScan) OnButtonScanusb();
    if (g_OpenMP) SetPageTimer(kTimerAutoStart, 2000);
    return true;
}

void CMainPage::BuildPortList() {
    for (int i = 0; i < 10; ++i) {
        CopyBounded(g_ListColumnTitle[i], sizeof(g_ListColumnTitle[i]), kColumnTitles[i]);
        g_ListColumnIndex[i] = i;
    }
    list_->SetDotFocusFrame(false);
    g_ListFontSize = mp::ProfileInt(layoutFile_, "TEST", "FONTSIZE", 16);
    list_->SetFontHeight(g_ListFontSize);
    g_NumOfButton = ReadNumOfButton(layoutFile_);
    QStringList titles;
    QVector<uint8_t> percents;
    for (const char* title : kColumnTitles) {
        titles << QString::fromLatin1(title);
        percents << 10;
    }
    list_->InitColumns(&titles, &percents);
    g_MainPortList = list_;
    for (int r = 0; r < g_NumOfButton; ++r) {
        QStringList cells;
        cells << QStringLiteral("Port %1").arg(r + 1);
        for (int c = 1; c < 10; ++c) cells << QString();
        list_->InsertRow(&cells, static_cast<unsigned>(-1));
        list_->CreateRowProgress(r);
    }
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int c = 1; c <= 9; ++c) {
        g_ListColumnWidth[c] = ColumnWidth(layoutFile_, c);
        if (ColumnShown(layoutFile_, c)) {
            list_->setColumnWidth(g_ListColumnIndex[c], g_ListColumnWidth[c]);
        } else {
            list_->RemoveColumn(c, g_ListColumnIndex, 10);
        }
    }
    list_->SetFontHeight(g_ListFontSize);
    FitPortColumns();
    // A failure reason with its sub code is longer than any column the layout file sets.
    list_->SetColumnsFollowTexts(true);
    // Status takes the width the others leave, so that Serial and Bad Block stay in view; a
    // longer reason ends in "..." and its cell's tooltip holds it whole.
    const int status = g_ListColumnIndex[COL_STATUS];
    int statusWidth = status >= 0 ? HeaderWidthNeeded(list_, status) : 0;
    if (status >= 0) {
        // The Item column's share of the list is more than its port names need: Status has the
        // rest, so a passed drive's verdict with its firmware revision is whole at the window's
        // default size and nothing after Status moves.
        const int item = g_ListColumnIndex[COL_ITEM];
        const int needed = std::max(HeaderWidthNeeded(list_, item),
                                    CellWidthNeeded(list_, QStringLiteral("Port 16")));
        if (const int spare = list_->columnWidth(item) - needed; spare > 0) {
            list_->setColumnWidth(item, needed);
            statusWidth += spare;
        }
    }
    list_->SetElideColumn(status, statusWidth);
    for (auto& progress : g_PortProgress) progress = 0;
    list_->RepositionProgress();
    for (int p = g_NumOfButton + 1; p <= 16; ++p) portGroups_[p]->hide();
    // Rows as tall as their font's letters: the list grows to hold every port's row above the
    // scroll bar of the columns after Bad Block, and what lies below it moves down by as much.
    const int rows = list_->horizontalHeader()->sizeHint().height() + 2 * list_->frameWidth() +
                     g_NumOfButton * list_->verticalHeader()->defaultSectionSize() +
                     list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list_);
    if (const int extra = rows - list_->height(); extra > 0) {
        // The port buttons and the controls beside them move down by all of it; the block
        // under them (configuration summary, COM port, options) only by what the gap above it
        // cannot take, so that the page keeps its height.
        const int bottom = list_->geometry().bottom();
        int band = bottom;
        for (int p = 1; p <= 16; ++p) band = std::max(band, portGroups_[p]->geometry().bottom());
        int lower = height();
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // The log warning shows up during a run.
            if (child->y() > band && (!child->isHidden() || child == logModified_))
                lower = std::min(lower, child->y());
        }
        const int lowerExtra = std::max(0, extra - std::max(0, lower - band - 1));
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child == list_ || child == statusBar_ || child->y() <= bottom) continue;
            child->move(child->x(), child->y() + (child->y() > band ? lowerExtra : extra));
        }
        list_->resize(list_->width(), rows);
    }
}

void CMainPage::FitPortColumns() {
    // Every header and the texts a column holds (20-character serials, the step and progress
    // texts of the status cell) fit their column; a wider column set in default.ini stays.
    const struct {
        int logical;
        const char* sample;
    } samples[] = {{COL_STATUS, "Clean CopyCompare [ Write ( 100 % )]"},
                   {COL_SERIAL, "AAAAAAAAAAAAAAAAAAAA"},
                   {COL_CAPACITY, "976762 MB(romcode)"}};
    for (int c = 0; c <= 9; ++c) {
        const int column = g_ListColumnIndex[c];
        if (column < 0) continue;
        int needed = HeaderWidthNeeded(list_, column);
        for (const auto& sample : samples) {
            if (sample.logical == c)
                needed =
                    std::max(needed, CellWidthNeeded(list_, QString::fromLatin1(sample.sample)));
        }
        if (list_->columnWidth(column) < needed) list_->setColumnWidth(column, needed);
    }
}

void CMainPage::FitPageTexts() {
    FitControlTexts(this);
    // The page is at least as large as what it holds, and remembers where each control sits
    // so that a larger window gives the port list the room (see resizeEvent).
    QRect used = Dlu(0, 0, 667, 379);
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child != statusBar_) used = used.united(child->geometry());
    }
    const int statusHeight = statusBar_->height();
    setMinimumSize(used.right() + 8, used.bottom() + 3 + statusHeight);
    baseSize_ = minimumSize();
    baseGeometry_.clear();
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        baseGeometry_.push_back({child, child->geometry()});
    LayoutToSize(size());
}

void CMainPage::LayoutToSize(const QSize& size) {
    if (baseGeometry_.empty()) return;
    const int extraW = std::max(0, size.width() - baseSize_.width());
    const int extraH = std::max(0, size.height() - baseSize_.height());
    const QRect list = std::find_if(baseGeometry_.begin(), baseGeometry_.end(), [this](auto& g) {
                           return g.first == list_;
                       })->second;
    for (const auto& [widget, base] : baseGeometry_) {
        if (!widget) continue;
        QRect r = base;
        if (widget == list_) {
            r.setWidth(base.width() + extraW);
            r.setHeight(base.height() + extraH);
        } else if (widget == statusBar_) {
            r = QRect(0, size.height() - base.height(), size.width(), base.height());
        } else {
            // Right of the list: moves right; below it: moves down.
            if (base.left() >= list.right()) r.translate(extraW, 0);
            if (base.top() >= list.bottom()) r.translate(0, extraH);
        }
        if (widget->geometry() != r) widget->setGeometry(r);
    }
}

void CMainPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutToSize(event->size());
}

void CMainPage::SetupComPortControls() {
    g_ENABLEPLCSHOW = mp::ProfileInt(layoutFile_, "EXTRA", "ENABLEPLCSHOW", 0);
    g_COMPORTIDX = mp::ProfileInt(layoutFile_, "EXTRA", "COMPORTIDX", 0);
    g_ENABLECOMPORT = mp::ProfileInt(layoutFile_, "EXTRA", "ENABLECOMPORT", 0);
    g_IniShareFolder = mp::ProfileString(layoutFile_, "EXTRA", "INISHAREFOLDER", "", 259);
    g_PlcLinkOpen = 0;
    comPort_->clear();
    for (int n = 1; n <= 20; ++n) {
        char text[16];
        std::snprintf(text, sizeof(text), "COM %.2d", n);
        comPort_->addItem(QString::fromLatin1(text));
    }
    comPort_->setCurrentIndex(g_COMPORTIDX >= 0 && g_COMPORTIDX < comPort_->count() ? g_COMPORTIDX
                                                                                    : 0);
    // The box's handler opens the link when it is enabled.
    enableCom_->setChecked(g_ENABLECOMPORT != 0);
    OnCheckEnableComPort();
    ShowPlcControls();
}

void CMainPage::ShowPlcControls() {
    const bool show = g_ENABLEPLCSHOW != 0;
    for (QWidget* w :
         std::initializer_list<QWidget*>{enableCom_, comGroup_, comPortLabel_, comPort_})
        w->setVisible(show);
}

void CMainPage::OnCheckEnableComPort() {
    const bool on = enableCom_->isChecked();
    comPortLabel_->setEnabled(on);
    comPort_->setEnabled(on);
    g_ENABLECOMPORT = on ? 1 : 0;
    // Kept in default.ini, where the next start reads it.
    if (initialised_) mp::WriteProfileString(layoutFile_, "EXTRA", "ENABLECOMPORT", on ? "1" : "0");
    if (on) OpenPlcLink();
    RefreshPlcStatus();
}

void CMainPage::RefreshPlcStatus() {
    if (g_ENABLECOMPORT) {
        statusBar_->SetText(4, g_PlcLinkOpen ? "Connecting" : "DisConnected");
        statusBar_->SetIcon(g_PlcLinkOpen ? 162 : 163);
    } else {
        if (g_PlcLinkOpen) g_PlcLink.Close();
        g_PlcLinkOpen = 0;
        statusBar_->SetText(4, "");
        statusBar_->SetIcon(0);
        ShowBypassVolumes();
    }
    statusBar_->update();
}

void CMainPage::ShowTcpStatus(const std::string& text, int kind) {
    statusBar_->SetText(4, text);
    statusBar_->SetIcon(kind == 0 ? 162 : 163);
    statusBar_->update();
}

void CMainPage::ApplyQcStationLayout() {
    for (QCheckBox* box : {programEfuseBox_, updateTester_, autoTest_, eraseSystemBlock_,
                           clearSmart_, qcTestOnly_}) {
        box->hide();
        box->setChecked(false);
    }
    summary_->hide();
    barCode_->hide();
    barCodeSnWwn_->hide();
    start_btn_->hide();
    qc_->show();
    const QRect startRect = start_btn_->geometry();
    start_btn_->setGeometry(qc_->geometry());
    qc_->setGeometry(startRect);
}

void CMainPage::ShowEraseSystemBlock() {
    eraseSystemBlock_->show();
    eraseSystemBlock_->setChecked(true);
    g_EraseSystemBlock = 1;
}

void CMainPage::LoadOptionBoxes() {
    LoadOptionCheckBoxes();
    autoTest_->setChecked(g_ENABLEAUTOTEST != 0);
    OnCheckAutoTest();
    enableLog_->setChecked(g_SaveLogFile != 0);
    clearSmart_->setChecked(g_ClearSmart != 0);
}

void CMainPage::WriteSetting(const char* section, const char* key, int value) {
    // A key that cannot be written is not reported: the running switch still holds.
    mp::WriteProfileString(SettingFilePath(), section, key, value ? "1" : "0");
}

void CMainPage::OnCheckAutoTest() {
    g_ENABLEAUTOTEST = autoTest_->isChecked() ? 1 : 0;
    if (g_ENABLEAUTOTEST) {
        updateTester_->setChecked(false);
        updateTester_->setEnabled(false);
        g_UpdateTester = 0;
    } else {
        updateTester_->setEnabled(true);
    }
    WriteSetting("OPTION", "ENABLEAUTOTEST", g_ENABLEAUTOTEST);
}

void CMainPage::OnCheckUpdateTester() { g_UpdateTester = updateTester_->isChecked() ? 1 : 0; }

void CMainPage::OnCheckEnableLog() {
    g_SaveLogFile = enableLog_->isChecked() ? 1 : 0;
    WriteSetting("OPTION", "SaveLogFile", g_SaveLogFile);
}

void CMainPage::ExcludeOtherBoxes(QCheckBox* keep) {
    // "Clear S.M.A.R.T. and Un-format", "Erase System Block" and "QC Test Only" exclude each
    // other and "Program eFuse"; each cleared box's handler writes its switch and key.
    struct Box {
        QCheckBox* box;
        void (CMainPage::*handler)();
    };
    const Box boxes[] = {{programEfuseBox_, &CMainPage::OnCheckProgramEfuse},
                         {clearSmart_, &CMainPage::OnCheckClearSmart},
                         {eraseSystemBlock_, &CMainPage::OnCheckEraseSystemBlock},
                         {qcTestOnly_, &CMainPage::OnCheckQcTestOnly}};
    for (const Box& b : boxes) {
        if (b.box == keep) continue;
        b.box->setChecked(false);
        (this->*b.handler)();
    }
}

void CMainPage::OnCheckClearSmart() {
    g_ClearSmart = clearSmart_->isChecked() ? 1 : 0;
    WriteSetting("OPTION", "ClearSmart", g_ClearSmart);
    if (g_ClearSmart) ExcludeOtherBoxes(clearSmart_);
}

void CMainPage::OnCheckEraseSystemBlock() {
    g_EraseSystemBlock = eraseSystemBlock_->isChecked() ? 1 : 0;
    if (g_EraseSystemBlock) ExcludeOtherBoxes(eraseSystemBlock_);
}

void CMainPage::OnCheckQcTestOnly() {
    g_QCTestOnly = qcTestOnly_->isChecked() ? 1 : 0;
    WriteSetting("FUNCTION", "QCTestOnly", g_QCTestOnly);
    if (g_QCTestOnly) ExcludeOtherBoxes(qcTestOnly_);
}

void CMainPage::OnCheckProgramEfuse() {
    programEfuse_ = programEfuseBox_->isChecked() ? 1 : 0;
    mp::WriteProfileString(layoutFile_, "MAIN", "PROGRAMEFUSE", std::to_string(programEfuse_));
}

void CMainPage::OnCheckSataInterface() {
    g_ENABLEPATAPASSTHROUGHUDMA = sataInterface_->isChecked() ? 1 : 0;
}

void CMainPage::FillConfigList() {
    configList_->clear();
    for (int i = 0; i < g_ConfigNameCount; ++i) {
        configList_->addItem(QString::fromLocal8Bit(g_ConfigNames[i]));
    }
}

void CMainPage::RestoreConfigSelection() {
    configList_->setCurrentIndex(g_ConfigSelectedIndex);
    char name[65] = {};
    CopyBounded(name, sizeof(name), g_ConfigName);
    ShowConfigSummary(name);
}

void CMainPage::ShowConfigSummary(const char* configName) {
    summary_->setPlainText(
        QString::fromLocal8Bit(FormatConfigSummary(configName ? configName : "").c_str()));
}

void CMainPage::ShowBypassVolumes() {
    if (!g_SETTINGBYPASSVOLUMES) return;
    const std::string vol = mp::ProfileString(BypassVolumeMapPath(), "MAP", "VOL", "", 259);
    statusBar_->SetText(4, vol);
    statusBar_->SetIcon(0);
    statusBar_->update();
}

std::string CMainPage::GetSelectedConfigName() {
    const int index = configList_->currentIndex();
    g_ConfigSelectedIndex = index;
    return index < 0 ? std::string() : configList_->itemText(index).toStdString();
}

void CMainPage::BuildConfigPath() {
    configPath_ = mp::ProgramPath(std::string("\\Config\\") + g_ConfigName + ".ini");
}

void CMainPage::OnSelchangeConfigList(int) {
    // A start applies the selection from its helper thread: the list and the summary are the
    // UI thread's, the configuration page loads the file on the calling thread.
    std::string name;
    poster_->Invoke([&] {
        name = GetSelectedConfigName();
        ShowConfigSummary(name.c_str());
    });
    if (name.empty()) return;
    // The configuration page that holds the selection makes it current; without one the
    // page keeps the name itself.
    if (Dialogs().selectConfig) {
        Dialogs().selectConfig();
    } else {
        CopyBounded(g_ConfigName, sizeof(g_ConfigName), name.c_str());
    }
}

void CMainPage::ShowIniNameInCaption(const std::string& path) {
    setWindowTitle(QString::fromLocal8Bit(
        IniNameCaption(windowTitle().toLocal8Bit().toStdString(), path).c_str()));
}

std::string CMainPage::StatusText(int part) const { return statusBar_->Text(part); }

void CMainPage::SetStatusText(int part, const std::string& text) {
    statusBar_->SetText(part, text);
    QPointer<CPageStatusBar> bar(statusBar_);
    Post([bar] {
        if (bar) bar->update();
    });
}

CHoverButton* CMainPage::PortButton(int port) const {
    return port >= 1 && port <= 16 ? buttons_[port] : nullptr;
}

// ---- the scan side ----

void CMainPage::FocusPortList() {
    Post([this] { list_->setFocus(); });
}

void CMainPage::ShowSpendLabel(const std::string& text) {
    const QString t = QString::fromLocal8Bit(text.c_str());
    Post([this, t] {
        spendLabel_->setText(t);
        spendLabel_->show();
    });
}

QString CMainPage::StartCaption() {
    return g_PortTablesFromSideScan ? QStringLiteral("Start\n\r(Rescan)")
                                    : QStringLiteral("Start\n\r(Space Key)");
}

void CMainPage::PortTablesChangedElsewhere() {
    Post([this] { start_btn_->setText(StartCaption()); });
}

void CMainPage::EnableRunControls(int enable, int keepStart) {
    Post([this, enable, keepStart] {
        if (!keepStart) {
            start_btn_->setEnabled(enable);
            start_btn_->setText(StartCaption());
        }
        for (QPushButton* b : {scanBtn_, quit_, debug_, fixUsb_, connect_, standby_})
            b->setEnabled(enable);
    });
}

void CMainPage::SetScanButtonText(const std::string& text) {
    const QString t = QString::fromLocal8Bit(text.c_str());
    Post([this, t] { scanBtn_->setText(t); });
}

void CMainPage::ReadPortCheckBoxes(int enable[17]) {
    enable[0] = 0;
    for (int p = 1; p <= 16; ++p) enable[p] = portChecked_[p];
}

void CMainPage::UpdatePortView(int port, int setStatus, int statusColour,
                               const std::string& statusText, int setButton,
                               const std::string& caption, mp::ColorRef captionColour,
                               int captionHeight, int bitmapId) {
    if (port < 1 || port > 16) return;
    const int row = port - 1;
    if (setStatus) {
        for (int c = 2; c <= 9; ++c) {
            if (g_ListColumnIndex[c] > 0) list_->SetItemText(row, g_ListColumnIndex[c], "");
        }
        const int status = g_ListColumnIndex[COL_STATUS];
        if (status > 0) {
            list_->SetCellTextColor(statusColour, row, status);
            list_->SetItemText(row, status, statusText);
        }
    }
    if (!setButton) return;
    const QString text = QString::fromLocal8Bit(caption.c_str());
    Post([this, port, text, captionColour, captionHeight, bitmapId] {
        CHoverButton* b = buttons_[port];
        if (bitmapId == kBitmapNoDevice) b->LoadBitmaps(&bitmapNoDevice_);
        if (bitmapId == kBitmapDevice) b->LoadBitmaps(&bitmapDevice_);
        const QPoint centre = b->rect().center();
        b->SetCaption({text, centre.x(), centre.y(), captionColour, captionHeight});
    });
}

void CMainPage::LoadButtonBitmap(int port, int bitmapId) {
    if (port < 1 || port > 16) return;
    Post([this, port, bitmapId] {
        buttons_[port]->LoadBitmaps(bitmapId == kBitmapDevice ? &bitmapDevice_ : &bitmapNoDevice_);
    });
}

void CMainPage::SetPortCell(int port, int logicalColumn, const std::string& text) {
    if (port < 1 || port > 16 || logicalColumn < 0 || logicalColumn > 9) return;
    const int column = g_ListColumnIndex[logicalColumn];
    if (column > 0) list_->SetItemText(port - 1, column, text);
}

void CMainPage::ClearPortCells() {
    for (int r = 0; r < 16; ++r) {
        for (int c = 1; c <= 9; ++c) {
            if (g_ListColumnIndex[c] > 0) list_->SetItemText(r, g_ListColumnIndex[c], "");
        }
    }
}

void CMainPage::ScanOnThisThread() {
    RunDriveScan(this, &scan_, ops_);
    StationRunState().EndScan();
}

void CMainPage::OnButtonScanusb() { BeginPageScan(false); }

bool CMainPage::BeginPageScan(bool startFollows, bool automatic) {
    if (scanThread_.joinable() && scanFinished_) scanThread_.join();
    if (scanThread_.joinable()) {
        // A scan is running: an automatic scan is kept for after it (the device watch's next
        // tick runs it); any other request is refused at once by the scan itself.
        if (automatic)
            StationRunState().AutomaticScanMayRun(true);
        else
            RunDriveScan(this, &scan_, ops_);
        return false;
    }
    if (!StationRunState().BeginScan(startFollows)) {
        if (automatic) {
            StationRunState().AutomaticScanMayRun(true);  // kept until the run state allows
        } else if (!startFollows) {
            mp::DebugOutput(std::string("Scan refused: the run state is ") +
                            RunPhaseName(StationRunState().Phase()));
            mp::ShowMessage("Thread is running");
        }
        return false;
    }
    scanFinished_ = false;
    scanThread_ = std::thread([this] {
        ScanOnThisThread();
        scanFinished_ = true;
    });
    return true;
}

void CMainPage::WaitScanFinished() {
    poster_->WaitPumping([this] { return scanFinished_.load(); });
    QApplication::processEvents();
    list_->FlushPending();
}

namespace {

// A door the run state keeps shut while a scan, a start or a run is under way.
bool RefusedWhileBusy() {
    if (StationRunState().Idle()) return false;
    mp::ShowMessage("Thread is running");
    return true;
}

// A start this page cannot hand on: the scan it followed lets the run state go, and whoever
// asked hears the refusal.
void RefuseRequest(const StartRequest& request) {
    if (request.followsScan) StationRunState().DropFollowingStart();
    if (request.outcome) request.outcome(StartOutcome::kRefused);
}

}  // namespace

void CMainPage::OnButtonStart(StartRequest request) {
    // The run belongs to the run control; without its handler the button starts nothing. The
    // next run fills the worker page afresh unless workers still read it.
    if (!g_MpRunActive && !AnyPortJobRunning()) workerPageFilled_ = false;
    if (start_) {
        start_(this, std::move(request));
        return;
    }
    RefuseRequest(request);
}

void CMainPage::OnButtonStandby() {
    // The loop's own press stops it; a new loop waits for nothing in hand.
    if (!g_AutoRunActive && !autoRunLoop_->Running() && RefusedWhileBusy()) return;
    autoRunLoop_->OnButtonStandby();
}

void CMainPage::OnButtonQc(StartRequest request) {
    if (!g_ScanDone || !qcStart_) {
        RefuseRequest(request);
        return;
    }
    // A QC run's switch is set only for a start the run state may grant.
    if (!request.followsScan && RefusedWhileBusy()) return;
    g_QCTestOnly = 1;
    if (!g_MpRunActive && !AnyPortJobRunning()) workerPageFilled_ = false;
    qcStart_(this, std::move(request));
}

void CMainPage::OnButtonDramTest() {
    if (!g_ScanDone) return;
    // The request would outlive a refused start and change the next run.
    if (RefusedWhileBusy()) return;
    g_DramTestRequested = 1;
    OnButtonStart();
}

void CMainPage::OnButtonForceRomCode() {
    if (!g_ScanDone) return;
    if (RefusedWhileBusy()) return;
    g_ForceRomCode = 1;
    OnButtonStart();
}

void CMainPage::OnButtonFixUsbPort() {
    scan_.learnFixedPorts = 1;
    OnButtonScanusb();
}

void CMainPage::OnButtonPort(int port) {
    if (g_MpRunActive || port < 1 || port > 16) return;
    selectedPort_ = port;
    if (g_PortDeviceFound[port] && Dialogs().ssdInformation) Dialogs().ssdInformation(this, port);
}

void CMainPage::OnButtonBarCode(int snAndWwn) {
    if (Dialogs().barCode) {
        Dialogs().barCode(this, snAndWwn);
    } else {
        OpenBarCodeDialog(this, snAndWwn);
    }
}

void CMainPage::OnButtonDebug() {
    if (Dialogs().engineering) Dialogs().engineering(this);
}

void CMainPage::OnDblclkPortList(int row) {
    if (row < 0 || row >= 16) return;
    OnButtonPort(row + 1);
}

void CMainPage::OnRclickPortList(const QPoint& pos) {
    const int row = list_->rowAt(pos.y());
    const int column = list_->columnAt(pos.x());
    if (row < 0 || column < 0 || row >= 16) return;
    if (!HubConnect[row + 1] || g_ListColumnIndex[COL_STATUS] < 0) return;
    if (!Dialogs().deviceDetail) return;
    const std::string status =
        list_->GetItemText(row, g_ListColumnIndex[COL_STATUS]).substr(0, 1023);
    Dialogs().deviceDetail(this, row, g_PortErrorCode[row], g_PortErrorSubCode[row], status);
}

void CMainPage::CheckDeviceChange() {
    // 7: the device nodes changed, as the system's device-change message says it.
    if (deviceWatch_.Changed()) OnDeviceChange(7);
    // A kept automatic scan waits for a side page's loop too, which tells nobody its end.
    else if (StationRunState().ScanPending())
        OnRunPhaseChanged();
}

void CMainPage::OnDeviceChange(int wParam) {
    // 7: the device nodes changed. During a scan, a start, a run or a side page's loop the
    // scan is kept, without a box, and runs once the run state allows it.
    if (wParam != 7 || !g_AutoScan) return;
    if (StationRunState().AutomaticScanMayRun(AnySideLoopRunning())) BeginPageScan(false, true);
}

void CMainPage::OnCancel() {
    QWidget* top = window();
    if (top && top != this) top->close();
}

void CMainPage::SetPageTimer(int timerId, unsigned periodMs) {
    timers_->SetTimer(timerId, periodMs);
}

bool CMainPage::IsPageTimerRunning(int timerId) const { return timers_->IsTimerRunning(timerId); }

void CMainPage::KillPageTimer(int timerId) { timers_->KillTimer(timerId); }

void CMainPage::OnTimer(int timerId) {
    // The run's timers first; the automatic start fires once.
    if (runTimers_.OnTimer(timerId)) return;
    if (Automation().OnTimer(timerId)) return;
    if (timerId == kTimerTcpAutoConnect) {
        KillPageTimer(kTimerTcpAutoConnect);
        OnButtonConnect();
        return;
    }
    if (timerId == kTimerAutoStart) {
        // The automatic start ([OPTION] OpenMP): once, a scan, then the run.
        KillPageTimer(kTimerAutoStart);
        // Unattended, a start that was refused has nobody to fix what it said: the station
        // ends at once, and no port ran.
        const auto closeIfRefused = [this] {
            if (!IsUnattendedRun()) return;
            std::fprintf(stderr, "The automatic start was refused: the station closes\n");
            OnCancel();
        };
        // Unattended, nobody sees which configuration would stand in for a missing one, and
        // a line without a drive to produce has nothing to run: either ends at once, said so.
        if (IsUnattendedRun() && !missingInitialConfig_.empty()) {
            mp::ShowMessage(missingInitialConfig_, "ERROR");
            return closeIfRefused();
        }
        if (g_ENABLESORTUSB) scan_.learnFixedPorts = 1;
        // The scan and the start that follows it hold the run state together: no other door
        // takes the station in between. The start-up scan may still run: its drives are the
        // ones the start takes.
        const bool follows = !(scanThread_.joinable() && !scanFinished_);
        if (follows && !BeginPageScan(true)) return closeIfRefused();
        WaitScanFinished();
        mp::SleepMs(10);
        if (IsUnattendedRun() && !g_ENABLEAUTOTEST && !AnyPortHasDrive()) {
            if (follows) StationRunState().DropFollowingStart();
            mp::ShowMessage(g_FoundDeviceCount
                                ? "The start-up scan found no drive it could produce (see "
                                  "the not-produced log)"
                                : "The start-up scan found no drive",
                            "ERROR");
            return closeIfRefused();
        }
        StartRequest request;
        request.followsScan = follows;
        request.outcome = [closeIfRefused](StartOutcome outcome) {
            if (outcome != StartOutcome::kBegan) closeIfRefused();
        };
        if (g_BeQCTool)
            OnButtonQc(std::move(request));  // a QC station's start is its QC run
        else
            OnButtonStart(std::move(request));
        return;
    }
    if (timerId == kTimerAutoTestPoll) autoTestLoop_->OnTick();
    if (timerId == kTimerDeviceWatch) CheckDeviceChange();
}

void CMainPage::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (firstPaint_) {
        firstPaint_ = false;
        LoadOptionBoxes();
        // The start-up scan ([OPTION] OpenScan) may already run or be done: what it found
        // stays, or the automatic start would skip the ports it registered.
        if (!scanThread_.joinable()) {
            for (int p = 0; p <= 16; ++p) {
                HubConnect[p] = 0;
                g_PortResult[p] = 0;
            }
        }
        if (g_ENABLENETCONNECT && g_AUTOCONNECTNET) {
            tcpAutoConnectPending_ = true;
            SetPageTimer(kTimerTcpAutoConnect, 1);
        }
    }
    if (qorScanArmed_ && g_ENABLEQORMODE) {
        qorScanArmed_ = false;
        QPointer<CMainPage> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self) self->OnButtonScanusb();
            },
            Qt::QueuedConnection);
    }
}

bool CMainPage::eventFilter(QObject* watched, QEvent* event) {
    // The hot keys act wherever the focus is inside the page, edit fields included, and
    // whether or not the buttons are enabled.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (g_SupportHotKey && key == Qt::Key_R) {
            OnButtonScanusb();
            return true;
        }
        if (key == Qt::Key_Space) {
            OnButtonStart();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CMainPage::mouseMoveEvent(QMouseEvent* event) {
    if (g_BarcodeRescanPending && g_ENABLEQORMODE) {
        g_BarcodeRescanPending = 0;
        BeginPageScan(false, true);
    }
    QWidget::mouseMoveEvent(event);
}

void CMainPage::OnDestroy() {
    initialised_ = false;
    WriteExitSummary();
    // Column widths the operator dragged are kept for the next start.
    static const int kOrder[9] = {COL_STATUS,   COL_PROGRESS, COL_CAPACITY,
                                  COL_SERIAL,   COL_VIDPID,   COL_FLASH,
                                  COL_BADBLOCK, COL_INQUIRY,  COL_WRITEPROTECT};
    // One synced write for them all, none when the file holds them already: the window's
    // close does not wait on the disk for nothing.
    std::vector<mp::ProfileWrite> widths;
    bool changed = false;
    const mp::ProfileSnapshot stored(layoutFile_);
    for (int c : kOrder) {
        const int column = g_ListColumnIndex[c];
        if (column < 0) continue;
        g_ListColumnWidth[c] = list_->columnWidth(column);
        std::string width = std::to_string(g_ListColumnWidth[c]);
        char held[16] = {};
        stored.GetString("TEST", ColumnWidthKey(c), "", held, sizeof held);
        changed = changed || width != held;
        widths.push_back({"TEST", ColumnWidthKey(c), std::move(width)});
    }
    if (changed) mp::WriteProfileBatch(layoutFile_, widths);
    if (g_MainPortList == list_) g_MainPortList = nullptr;
}
