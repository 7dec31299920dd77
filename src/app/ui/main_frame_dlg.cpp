#include "app/ui/main_frame_dlg.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <cstdio>

#include "app/app_startup.h"
#include "app/ui/main_page.h"
#include "app/ui/main_tab_ctrl.h"
#include "controls/text_fit.h"
#include "controls/ui_bridge_qt.h"
#include "device/device_tables.h"
#include "platform/message_sink.h"
#include "platform/ui_bridge.h"

std::function<void()> CMainFrameDlg::s_ignoreVolumeDialog;

CMainFrameDlg::CMainFrameDlg(QWidget* parent) : QDialog(parent) {
    mp::SetStationClosing(false);  // a new station window: its boxes wait for their answers
    setObjectName(QStringLiteral("mainFrame"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    setWindowTitle(QString::fromLatin1(kFrameTemplateCaption));
    resize(1010, 690);
    SetLockedEditLook(this);
    tabs_ = new CMainTabCtrl(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
}

CMainFrameDlg::~CMainFrameDlg() {
    WaitVolumeCheck();
    // A start in hand reads the configuration pages beside the window: it ends before they go.
    if (auto* page = tabs_ ? qobject_cast<CMainPage*>(tabs_->PageAt(0)) : nullptr) page->EndStart();
    // The pages go before the signing library they may still reach.
    delete tabs_;
    tabs_ = nullptr;
    if (g_Fennix) signLib_.Unload();
    // The station has closed: nothing of it is left to show a box.
    mp::SetStationClosing(false);
}

bool CMainFrameDlg::OnInitDialog() {
    // First: an unattended start must answer the signing set-up's messages itself.
    ReadUnattendedSwitches();
    if (const std::string problem = ToolSettingsProblem(); !problem.empty())
        std::fprintf(stderr, "%s\n", problem.c_str());
    ReadFrameSettings(&settings_);
    g_BoardPortNonZero = 1;  // until a scan meets a board or bridge that reports port 0
    if (g_Fennix && !StartSignedFirmwareMode(&signLib_)) {
        startupFailed_ = true;
        reject();
        return false;
    }
    if (!tabs_->CreatePages(height())) {
        startupFailed_ = true;
        reject();
        return false;
    }
    OpenAtPagesSize();
    setWindowTitle(QString::fromLatin1(
        ComposeFrameCaption(kFrameTemplateCaption, settings_.titleBarSuffix).c_str()));
    if (g_ENABLEMAXWINDOWS) setWindowState(windowState() | Qt::WindowMaximized);
    volumeCheckDone_ = false;
    volumeCheck_ = std::thread([this] { BypassVolumeCheckThread(); });
    return true;
}

void CMainFrameDlg::OpenAtPagesSize() {
    // The window opens at the size its pages need (each page is sized to its texts), but
    // never larger than the screen's free area: a page that needs more scrolls.
    QSize want = size().expandedTo(tabs_->sizeHint());
    if (const QScreen* shown = screen()) {
        // The title bar and borders come on top of the window's own size; before the window
        // is shown the style's title bar and border stand for them.
        QSize decoration = frameGeometry().size() - geometry().size();
        if (decoration.isEmpty()) {
            const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
            decoration =
                QSize(2 * border, style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * border);
        }
        want = want.boundedTo(shown->availableGeometry().size() - decoration);
    }
    resize(want);
}

int CMainFrameDlg::RunModal() {
    if (!OnInitDialog()) return QDialog::Rejected;
    // The close came while a start-up box was up, before the window was there to close.
    if (mp::StationClosing()) {
        std::fprintf(stderr, "The station was asked to close while it started: it closes\n");
        done(QDialog::Rejected);
        return QDialog::Rejected;
    }
    return exec();
}

void CMainFrameDlg::CloseStationOnSignal() {
    // An open question box refuses a plain close: the boxes end first, then the window.
    mp::SetStationClosing(true);
    QtMessageSink::CloseOpenWindows(nullptr);
    QApplication::closeAllWindows();
}

void CMainFrameDlg::done(int result) {
    // A box still open would keep the window's loop (and the process) waiting for a click that
    // nobody may give: a host's close or a service stop has no operator. The boxes end with the
    // answer nobody gave, and any box asked for later (a refused start the host sent before)
    // is answered at once.
    mp::SetStationClosing(true);
    QtMessageSink::CloseOpenWindows(this);
    QDialog::done(result);
}

void CMainFrameDlg::BypassVolumeCheckThread() {
    if (g_SETTINGBYPASSVOLUMES && !ReadBypassVolumeMap() && s_ignoreVolumeDialog) {
        // The dialog is a window: it runs on the UI thread while this thread waits for it.
        mp::InvokeOnUi(s_ignoreVolumeDialog);
    }
    volumeCheckDone_ = true;
}

void CMainFrameDlg::WaitVolumeCheck() {
    if (!volumeCheck_.joinable()) return;
    if (mp::UiDispatcher* ui = mp::GetUiDispatcher()) {
        ui->WaitPumping([this] { return volumeCheckDone_.load(); });
    }
    volumeCheck_.join();
}
