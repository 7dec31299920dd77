#include "app/ui/main_page.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/app_startup.h"
#include "app/config_summary.h"
#include "controls/ui_bridge_qt.h"
#include "device/utilities.h"
#include "platform/profile.h"

CMainPage::CMainPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mainPage"));
    g_MainDlgPtr = this;
    configList_ = new QComboBox(this);
    configList_->setObjectName(QStringLiteral("configList"));
    summary_ = new QPlainTextEdit(this);
    summary_->setObjectName(QStringLiteral("configSummary"));
    summary_->setReadOnly(true);
    bypassVolumes_ = new QLabel(this);
    bypassVolumes_->setObjectName(QStringLiteral("bypassVolumes"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(configList_);
    layout->addWidget(summary_, 1);
    layout->addWidget(bypassVolumes_);
    timers_ = std::make_unique<QtTimerService>([this](int id) { OnTimer(id); });
    connect(configList_, qOverload<int>(&QComboBox::activated), this,
            &CMainPage::OnSelchangeConfigList);
}

CMainPage::~CMainPage() {
    if (g_MainDlgPtr == this) g_MainDlgPtr = nullptr;
}

bool CMainPage::OnInitDialog() {
    ReadSettings(&settings_);
    WarnSettingConflicts();
    if (!CheckFatalSettingConflicts()) return false;
    ApplyDerivedSettings();
    LoadOptionCheckBoxes();
    for (auto& code : g_PortErrorCode) code = 0;
    for (auto& code : g_PortErrorSubCode) code = 0;

    if (LoadConfigNameList()) {
        FillConfigList();
        g_ConfigCurrentIndex = InitialConfigIndex();
        g_ConfigSelectedIndex = g_ENABLEQORMODE ? -1 : g_ConfigCurrentIndex;
        configList_->setCurrentIndex(g_ConfigSelectedIndex);
        if (g_ConfigCurrentIndex < g_ConfigNameCount) {
            ShowConfigSummary(g_ConfigNames[g_ConfigCurrentIndex]);
        }
    }
    ShowBypassVolumes();
    return true;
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
    bypassVolumes_->setText(QString::fromLocal8Bit(vol.c_str()));
}

void CMainPage::OnSelchangeConfigList(int index) {
    g_ConfigSelectedIndex = index;
    const std::string name = configList_->itemText(index).toStdString();
    ShowConfigSummary(name.c_str());
    if (name.empty()) return;
    // The configuration page that holds the selection makes it current; until it exists the
    // page keeps the name itself.
    CopyBounded(g_ConfigName, sizeof(g_ConfigName), name.c_str());
}

void CMainPage::SetPageTimer(int timerId, unsigned periodMs) {
    timers_->SetTimer(timerId, periodMs);
}

void CMainPage::KillPageTimer(int timerId) { timers_->KillTimer(timerId); }

void CMainPage::OnTimer(int timerId) {
    // The run-control timers are handled here once the run control exists.
    (void)timerId;
}
