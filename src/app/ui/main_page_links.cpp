// The production page's side of the automation links: the TCP auto-handler's controls and
// connect handling, the PLC link's opening, and the hand-over of both links' commands to the
// dispatch on the UI thread.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <cerrno>
#include <cstdio>

#include "app/page_globals.h"
#include "app/plc_link.h"
#include "app/run_state.h"
#include "app/tcp_link.h"
#include "app/ui/main_page.h"
#include "config/config_globals.h"
#include "device/serial_rules.h"
#include "device/switch_block.h"
#include "device/utilities.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace {

class MainPageAutomation : public AutomationPage {
public:
    explicit MainPageAutomation(CMainPage* page) : page_(page) {}
    bool ScanAndWait() override {
        if (!page_->BeginPageScan(true)) return false;
        page_->WaitScanFinished();
        return true;
    }
    void ScanOnThisThread() override { page_->ScanOnThisThread(); }
    void Start(StartRequest request) override { page_->OnButtonStart(std::move(request)); }
    void StartOnUiThread() override {
        // The Start handler reads and changes the page's widgets: it runs on the UI thread. A
        // refused start answers the host there, unless "@TIME_OUT+" answered it already.
        QPointer<CMainPage> page(page_);
        post_([this, page] {
            if (!page) return;
            StartAnswered(
                this,
                [this] {
                    if (!dispatch_ || !dispatch_->HostAnswered()) AnswerRefusedTcpStart(this);
                },
                true);
        });
    }
    bool StartTcpRun() override { return start_(); }
    void ClearPortCells() override { page_->ClearPortCells(); }
    void Cancel() override { page_->OnCancel(); }
    void SetTimer(int id, unsigned ms) override { page_->SetPageTimer(id, ms); }
    void KillTimer(int id) override { page_->KillPageTimer(id); }
    void StopAllPorts() override { stopAll_(); }
    void ShowIniName(const std::string& path) override { page_->ShowIniNameInCaption(path); }
    void SendTestDone() override { ::SendTestDone(); }
    void* JobOwner() override { return page_; }

    std::function<bool()> start_;
    std::function<void()> stopAll_;
    std::function<void(std::function<void()>)> post_;
    AutomationDispatch* dispatch_ = nullptr;

private:
    CMainPage* page_;
};

bool ParseIpv4(const std::string& text, char out[32]) {
    int a, b, c, d;
    char tail;
    if (std::sscanf(text.c_str(), "%d.%d.%d.%d%c", &a, &b, &c, &d, &tail) != 4) return false;
    for (int v : {a, b, c, d})
        if (v < 0 || v > 255) return false;
    std::snprintf(out, 32, "%d.%d.%d.%d", a, b, c, d);
    return true;
}

}  // namespace

AutomationDispatch& CMainPage::Automation() {
    if (!automation_) {
        auto page = std::make_unique<MainPageAutomation>(this);
        page->start_ = [this] { return StartTcpRun(); };
        page->stopAll_ = [this] {
            if (workerPage_) workerPage_->stopAll = 1;
        };
        page->post_ = [this](std::function<void()> fn) { poster_->Post(std::move(fn)); };
        MainPageAutomation* automation = page.get();
        automationPage_ = std::move(page);
        automation_ = std::make_unique<AutomationDispatch>(automationPage_.get());
        automation->dispatch_ = automation_.get();
    }
    return *automation_;
}

bool CMainPage::StartTcpRun() {
    if (!tcpThreadDone_) return false;
    if (tcpThread_.joinable()) tcpThread_.join();
    tcpThreadDone_ = false;
    AutomationPage* page = automationPage_.get();
    tcpThread_ = std::thread([this, page] {
        TCP_AUTOHANDLER_THREAD(page);
        tcpThreadDone_ = true;
    });
    return true;
}

void CMainPage::WaitTcpRunFinished() {
    poster_->WaitPumping([this] { return tcpThreadDone_.load(); });
    if (tcpThread_.joinable()) tcpThread_.join();
}

void CMainPage::CloseLinks() {
    TcpLinkSocket().Close();
    g_TcpConnected = 0;
    if (tcpThread_.joinable()) WaitTcpRunFinished();
    g_PlcLink.Close();
    g_PlcLinkOpen = 0;
}

void CMainPage::OnPlcCommand(const std::string& command, const std::string& received) {
    Automation().OnPlcCommand(command, received);
}

void CMainPage::OnNetAutohandler(const std::string& command, const std::string& text) {
    Automation().OnNetAutohandler(command, text);
}

// ---- TCP auto-handler ----

void CMainPage::LoadTcpEndpoint() {
    ReadTcpEndpoint();
    tcpGroup_->show();
    findChild<QLineEdit*>(QStringLiteral("tcpIp"))->setText(QString::fromLatin1(g_HostIpAddr));
    findChild<QLineEdit*>(QStringLiteral("tcpPort"))->setText(QString::number(g_HostPort));
}

void CMainPage::EnableTcpControls(int enable) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             findChild<QLineEdit*>(QStringLiteral("tcpIp")),
             findChild<QLineEdit*>(QStringLiteral("tcpPort")), start_btn_, quit_, scanBtn_, debug_,
             dramTest_, fixUsb_, autoTest_})
        w->setEnabled(enable != 0);
}

int CMainPage::PrepareTcpRun() {
    const std::string name = GetSelectedConfigName();
    const std::string config = mp::ProgramPath("\\Config\\" + name + ".ini");
    const int wwnList = GetPrivateProfileInt("CID", "WWN16", 1, config.c_str());
    if (configList_->currentIndex() < 0) {
        mp::ShowMessage("Please select one List No. First", "ERROR", mp::MB_OK);
        return 0;
    }
    if (wwnList && !LoadWWNIni()) {
        mp::ShowMessage("Please Check the WWN.ini file", "ERROR", mp::MB_OK);
        return 0;
    }
    const int ispType = GetPrivateProfileInt("TEST", "ISP_TYPE", 0, config.c_str());
    if (g_Fennix)
        RunControl().Images().LoadSignedPackages(ispType);
    else
        RunControl().Images().LoadCssImages(ispType);
    return 1;
}

void CMainPage::OnButtonConnect() {
    if (g_ENABLEBARCODE || g_ENABLEBARCODEWWN) {
        mp::ShowMessage("Can't use BarCode and AutoHandler in the same time.", "TCP Connect",
                        mp::MB_OK);
        return;
    }
    // The link changes how a run goes: it waits for a scan, a start or a run in hand.
    if (g_Scanning || g_MpRunActive || !StationRunState().Idle()) {
        // The automatic connect waits for the start-up scan or run in hand and tries again: a
        // box here would end its retries with nobody to read it.
        if (tcpAutoConnectPending_) {
            SetPageTimer(kTimerTcpAutoConnect, kTcpAutoConnectRetryMs);
            return;
        }
        mp::ShowMessage("Thread is running, please wait!", "TCP Connect", mp::MB_OK);
        return;
    }
    ClientSocket& socket = TcpLinkSocket();
    if (g_TcpConnected) {
        DropTcpLink();
        return;
    }
    const std::string ip =
        findChild<QLineEdit*>(QStringLiteral("tcpIp"))->text().trimmed().toStdString();
    char address[32] = {};
    // An address that is not four numbers cannot be connected to.
    if (!ParseIpv4(ip, address)) CopyBounded(address, sizeof address, "0.0.0.0");
    CopyBounded(g_HostIpAddr, sizeof g_HostIpAddr, address);
    g_HostPort = findChild<QLineEdit*>(QStringLiteral("tcpPort"))->text().trimmed().toInt();
    std::string failure;
    if (!socket.Connect(g_HostIpAddr, g_HostPort, &failure)) {
        ShowTcpStatus(failure, 2);
        // The automatic connect tries again until a host first answers (it may start after
        // the station); the operator's Connect ends the retries either way.
        if (tcpAutoConnectPending_) SetPageTimer(kTimerTcpAutoConnect, kTcpAutoConnectRetryMs);
        return;
    }
    tcpAutoConnectPending_ = false;
    QPointer<CMainPage> self(this);
    QtUiDispatcher* poster = poster_.get();
    socket.SetOwner(
        [self, poster](const std::string& command, const std::string& text) {
            poster->Post([self, command, text] {
                if (self) self->OnNetAutohandler(command, text);
            });
        },
        [self, poster] {
            poster->Post([self] {
                if (self && g_TcpConnected) self->DropTcpLink();
            });
        });
    static const std::string kGreeting = "TEST COMMAND";
    const long sent = socket.Send(kGreeting);
    if (sent == static_cast<long>(kGreeting.size())) {
        g_TcpConnected = 1;
        connect_->setText(QStringLiteral("STOP"));
        EnableTcpControls(0);
        ShowTcpStatus("Connecting", 0);
        WriteTcpEndpoint();
        PrepareTcpRun();
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "TCP Connect Error = %d", errno);
    ShowTcpStatus(text, 2);
    socket.Close();
}

void CMainPage::DropTcpLink() {
    TcpLinkSocket().Close();
    g_TcpConnected = 0;
    connect_->setText(QStringLiteral("Connect"));
    ShowTcpStatus("DisConnected", 1);
    // A host that goes away during a run leaves the run and its images to finish; the
    // controls come back with the run's end.
    if (g_MpRunActive || g_Scanning || !StationRunState().Idle()) {
        tcpControlsPending_ = true;
        return;
    }
    EnableTcpControls(1);
    RunControl().Images().Free();
}

// ---- PLC link ----

void CMainPage::OpenPlcLink() {
    g_PlcLinkOpen = 0;
    if (!g_ENABLECOMPORT) return;
    QPointer<CMainPage> self(this);
    QtUiDispatcher* poster = poster_.get();
    const int opened = g_PlcLink.Open(
        g_COMPORTIDX + 1, [self, poster](const std::string& command, const std::string& received) {
            poster->Post([self, command, received] {
                if (self) self->OnPlcCommand(command, received);
            });
        });
    g_PlcLinkOpen = opened;
    RefreshPlcStatus();
}

void CMainPage::OnSelchangeComPort(int index) {
    g_COMPORTIDX = index;
    mp::WriteProfileString(layoutFile_, "EXTRA", "COMPORTIDX", std::to_string(index));
    // A new port takes effect at once while the link is enabled.
    if (g_ENABLECOMPORT) OpenPlcLink();
}
