// The production page's side of the start of a run: what the core run control asks of the
// page's widgets.
#include <QComboBox>
#include <QPushButton>

#include "app/ui/main_page.h"
#include "controls/color_label.h"
#include "controls/color_list_ctrl.h"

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

void CMainPage::SetRunButtons(int autoTestRunning) {
    EnableRunControls(autoTestRunning ? 0 : 1, 1);
    Post([this, autoTestRunning] {
        start_btn_->setText(autoTestRunning ? QStringLiteral("STOP")
                                            : QStringLiteral("Start\n\r(Space Key)"));
        scanBtn_->setText(autoTestRunning ? QString() : QStringLiteral("Scan Drive"));
    });
}
