/*
 * Turns the clicks and combo choices of one QC tab into calls on its CQCTestPage, which is handed
 * the port list through a PortListBridge. The widget itself keeps the controls, the device
 * operations for the scan and the save chooser passed on to the setting dialog. A chosen file name
 * goes from the combo to the holder, and the list is flushed afterwards, as it is after a scan and
 * a QC run. The setting dialog works on copies of the holder's values, so a saved change comes
 * back only by refilling the combo and loading the new file.
 */
#include "tools/ui/qc_test_page_widget.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/color_list_ctrl.h"
#include "controls/message_pump.h"
#include "controls/ui_bridge_qt.h"
#include "platform/paths.h"
#include "tools/ui/qc_page_controls.h"
#include "tools/ui/qc_test_setting_dlg.h"

namespace {

using qcui::Button;

// The array size comes from the holder's column count, so an extra entry does not compile, while a
// missing one would leave a null title of width 0.
constexpr qcui::Column kColumns[CQCTestPage::kColumns] = {
    {"Disk", 50},    {"State", 120},    {"Model Name", 170}, {"Serial Number", 160},
    {"FW Ver.", 80}, {"Bad Block", 80}, {"Sata Speed", 105}, {"Capacity", 130},
    {"NCQ", 60},     {"DRAMSize", 130},
};

}  // namespace

QCTestPageWidget::QCTestPageWidget(QWidget* parent, FileChooser* chooser)
    : QWidget(parent), scanOps_(DefaultScanDeviceOps()), chooser_(chooser) {
    setObjectName(QStringLiteral("qcTestPage"));
    list_ = new CColorListCtrl(CQCTestPage::kColumns);
    list_->setObjectName(QStringLiteral("idc1935"));
    // Built in the order list, bridge, holder, because each is passed to the next. The holder gets
    // a bare pointer to the bridge; bridge_ is declared before holder_, so the holder is destroyed
    // first.
    bridge_ = std::make_unique<PortListBridge>(list_, QVector<CHoverButton*>{});
    holder_ = std::make_unique<CQCTestPage>(bridge_.get());

    setting_ = Button("QC Setting", 2319);
    files_ = qcui::FileCombo(1829);
    scan_ = Button("Scan Drive", 1937);
    start_ = Button("QC Start", 1936);

    auto* top = new QHBoxLayout;
    top->addWidget(setting_);
    top->addWidget(new QLabel(QStringLiteral("Select QC setting File : ")));
    top->addWidget(files_);
    top->addStretch(1);
    top->addWidget(scan_);
    top->addWidget(start_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(list_, 1);

    // The list: ten left-aligned columns, the settings row and a row per port.
    qcui::SetUpPortList(list_, kColumns, CQCTestPage::kColumns, CQCTestPage::kRows,
                        Qt::AlignLeft | Qt::AlignVCenter);

    // QComboBox emits activated only for a choice by the user. Code that selects an entry
    // therefore has to call OnSelchangeComboIni itself, as the constructor and OnButtonQCSetting
    // do.
    connect(files_, &QComboBox::activated, this, &QCTestPageWidget::OnSelchangeComboIni);
    connect(scan_, &QPushButton::clicked, this, &QCTestPageWidget::OnButtonScanDrive);
    connect(start_, &QPushButton::clicked, this, &QCTestPageWidget::OnButtonQCStart);
    connect(setting_, &QPushButton::clicked, this, &QCTestPageWidget::OnButtonQCSetting);

    // Initialisation: the file list, then the first file's settings.
    holder_->selectedName.clear();
    FillQcIniList();
    OnSelchangeComboIni();
}

// Defined here because the header only forward-declares PortListBridge, and unique_ptr needs the
// complete type to delete it.
QCTestPageWidget::~QCTestPageWidget() = default;

void QCTestPageWidget::FillQcIniList() {
    std::vector<std::string> names;
    holder_->FillQcIniList(&names);
    qcui::FillFileCombo(files_, names);
}

void QCTestPageWidget::OnSelchangeComboIni() {
    const std::string entry = qcui::SelectedEntry(files_);
    // With no entry selected, for instance when there are no setting files, the holder keeps the
    // settings it has.
    if (entry.empty()) return;
    holder_->OnSelchangeComboIni(entry);
    list_->FlushPending();
}

void QCTestPageWidget::OnButtonScanDrive() {
    QcScanControls controls;
    controls.setScanText = [this](const std::string& text) {
        scan_->setText(QString::fromStdString(text));
        // repaint() draws the new text at once instead of waiting for the event loop, which does
        // not run again by itself until this slot returns.
        scan_->repaint();
    };
    controls.enableStart = [this](bool on) { start_->setEnabled(on); };
    holder_->OnButtonScanDrive(controls, scanOps_);
    list_->FlushPending();
}

void QCTestPageWidget::OnButtonQCStart() {
    // The scope object lives until the slot returns, so it also covers the flush. It receives the
    // four controls and a callback that raises the holder's stop flag.
    mpui::LongActionScope action(this, {start_, scan_, setting_, files_},
                                 [this] { holder_->stopRequested = true; });
    holder_->OnButtonQCStart();
    list_->FlushPending();
}

void QCTestPageWidget::OnButtonQCSetting() {
    CQCTestSettingDlg dialog(nullptr, chooser_);
    dialog.programFolder = mp::ProgramFolder();
    // The dialog edits copies; the page's own settings stay untouched if it is cancelled.
    dialog.settings = holder_->settings;
    std::copy(holder_->items, holder_->items + kQcTestItems, dialog.items);
    const int result = runSettingDialog ? runSettingDialog(&dialog) : dialog.exec();
    // A skipped save hands back no name: the selection stays as it was.
    if (result != QDialog::Accepted || dialog.savedName.empty()) return;
    const std::string previous = holder_->selectedName;
    FillQcIniList();
    // The refilled combo is searched for the exact saved title, and loading that file brings the
    // new values into the holder and the list.
    if (qcui::SelectEntry(files_, dialog.savedName)) {
        OnSelchangeComboIni();
        return;
    }
    // Saved outside the QC folder: nothing to select, the previous selection stays.
    holder_->selectedName = previous;
    qcui::SelectEntry(files_, previous);
}
