/*
 * Edits nine on/off checks and one file path of a configuration. The table kSwitches ties a key, a
 * box text and a settings field together, and its index is also the index into m_Checks, so
 * building, loading and saving loop over the same rows. DoModalWithPath loads the boxes and shows
 * the dialog; the edits reach the configuration when OnOK saves the whole set to the same path.
 */
#include "config/ui/qc_check_setting_dlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/config_file.h"
#include "platform/paths.h"

namespace {
// The switches in the order of the file, with their boxes' texts.
struct Switch {
    const char* key;
    const char* text;
    // A pointer to member lets one loop reach a different int of QcCheckSettings per row.
    int QcCheckSettings::*field;
};
// Row 0 must stay CheckIDTable: the constructor puts box 0 with the file path and the other eight
// in the grid.
const Switch kSwitches[9] = {
    {"CheckIDTable", "Check ID Table", &QcCheckSettings::CheckIDTable},
    {"CheckModelName", "Check Model Name", &QcCheckSettings::CheckModelName},
    {"CheckVendorSpecific", "Check Vendor Specific", &QcCheckSettings::CheckVendorSpecific},
    {"CheckSN", "Check Serial Number", &QcCheckSettings::CheckSN},
    {"CheckFWVer", "Check FW Version", &QcCheckSettings::CheckFWVer},
    {"CheckCID", "Check CID", &QcCheckSettings::CheckCID},
    {"CheckDramSetting", "Check Dram Setting(Size, Clock, Dual, Vendor)",
     &QcCheckSettings::CheckDramSetting},
    {"CheckDiskSize", "Check Disk Size", &QcCheckSettings::CheckDiskSize},
    {"CheckFormFactor", "Check Form Factor", &QcCheckSettings::CheckFormFactor},
};
}  // namespace

CQCCheckSettingDlg::CQCCheckSettingDlg(QWidget* parent) : ConfigDialogBase(parent) {
    setObjectName("QCCheckSettingDlg");
    setWindowTitle("QC Setting");
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < 9; ++i) m_Checks[i] = NewCheck(kSwitches[i].key, kSwitches[i].text);
    m_Path = NewEdit("CheckIDTableFilePath", 519);
    m_Path->setAccessibleName("ID table file");
    auto* browse = NewButton("Browse", "....");
    browse->setAccessibleName("Choose ID table file");
    auto* table = new QGroupBox(this);
    auto* tableGrid = new QGridLayout(table);
    tableGrid->addWidget(m_Checks[0], 0, 0, 1, 2);
    tableGrid->addWidget(m_Path, 1, 0);
    tableGrid->addWidget(browse, 1, 1);
    layout->addWidget(table);
    auto* identify = new QGroupBox("Identify Section", this);
    auto* grid = new QGridLayout(identify);
    // Two boxes per row: i = 1 lands at row 0, column 0 and i = 8 at row 3, column 1.
    for (int i = 1; i < 9; ++i) grid->addWidget(m_Checks[i], (i - 1) / 2, (i - 1) % 2);
    layout->addWidget(identify);
    layout->addWidget(OkCancel());
    connect(browse, &QPushButton::clicked, this, [this] { OnButtonBrowse(); });
}

// The path has to be set before OnInitDialog, which loads from ConfigPath().
int CQCCheckSettingDlg::DoModalWithPath(const std::string& configPath) {
    SetConfigPath(configPath);
    OnInitDialog();
    return exec();
}

void CQCCheckSettingDlg::OnInitDialog() {
    const QcCheckSettings s = LoadQcCheckSettings(ConfigPath());
    for (int i = 0; i < 9; ++i) m_Checks[i]->setChecked(s.*kSwitches[i].field != 0);
    m_Path->setText(QString::fromStdString(s.CheckIDTableFilePath));
}

void CQCCheckSettingDlg::OnButtonBrowse() {
    std::string path;
    if (ChooseFile(mp::ProgramPath("\\QC\\"), "IDTable Files (*.bin);;All Files(*.*) (*)", &path))
        m_Path->setText(QString::fromStdString(path));
}

void CQCCheckSettingDlg::OnOK() {
    QcCheckSettings s;
    // A stored value other than 0 or 1 shows as checked and is written back as 1.
    for (int i = 0; i < 9; ++i) s.*kSwitches[i].field = m_Checks[i]->isChecked() ? 1 : 0;
    s.CheckIDTableFilePath = m_Path->text().toStdString();
    SaveQcCheckSettings(ConfigPath(), s);
    accept();
}
