/*
 * Connects the controls of one QC tab to its CQCToolPage, which is handed the port list through a
 * PortListBridge. Construction builds the controls, asks the holder to initialise and, if that
 * succeeds, fills the file combo and loads the first entry; otherwise the page is left inert. The
 * slots pass the holder a set of callbacks for the buttons, or the device operations, and then
 * flush the list. After the setting dialog has saved a file, the combo is refilled and the new
 * file is loaded as if the operator had chosen it.
 */
#include "tools/ui/qc_tool_page_widget.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/color_list_ctrl.h"
#include "controls/message_pump.h"
#include "controls/ui_bridge_qt.h"
#include "platform/paths.h"
#include "tools/ui/qc_page_controls.h"
#include "tools/ui/qc_tool_setting_dlg.h"

namespace {

using qcui::Button;

// Sized by the holder's column count; the order of the entries is the order of the columns in the
// list.
constexpr qcui::Column kColumns[CQCToolPage::kColumns] = {
    {"Disk", 50},       {"State", 140},     {"Model Name", 120}, {"Serial Number", 160},
    {"FW Version", 90}, {"Bad Block", 80},  {"Sata Speed", 90},  {"Capacity(MB)", 110},
    {"DRAM Size", 90},  {"Flash Mode", 90}, {"NCQ", 70},
};

}  // namespace

QCToolPageWidget::QCToolPageWidget(QWidget* parent, FileChooser* chooser)
    : QWidget(parent),
      scanOps_(DefaultSideScanOps()),
      readOps_(DefaultAssemblyReadOps()),
      chooser_(chooser) {
    setObjectName(QStringLiteral("qcToolPage"));
    list_ = new CColorListCtrl(CQCToolPage::kColumns);
    list_->setObjectName(QStringLiteral("idc1815"));
    // The holder keeps using the bridge and the bridge the list, so they are created in this
    // order. The holder is declared after the bridge and is therefore destroyed before it.
    bridge_ = std::make_unique<PortListBridge>(list_, QVector<CHoverButton*>{});
    holder_ = std::make_unique<CQCToolPage>(bridge_.get());

    start_ = Button("QC Start", 1811);
    scan_ = Button("Scan Drive", 1812);
    setting_ = Button("QC Setting", 1813);
    fixUsbPort_ = Button("Fix Usb Port", 1873);
    files_ = qcui::FileCombo(1829);

    auto* top = new QHBoxLayout;
    top->addWidget(setting_);
    top->addWidget(new QLabel(QStringLiteral("Select QC setting File : ")));
    top->addWidget(files_);
    top->addStretch(1);
    top->addWidget(fixUsbPort_);
    top->addWidget(scan_);
    top->addWidget(start_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(list_, 1);

    // The list: eleven columns with centred titles, the settings row and a row per port.
    qcui::SetUpPortList(list_, kColumns, CQCToolPage::kColumns, CQCToolPage::kRows,
                        Qt::AlignCenter);

    // activated reports only the user's choices, so each selection made in code is followed by its
    // own call of OnSelchangeComboIni where the file has to be loaded.
    connect(files_, &QComboBox::activated, this, &QCToolPageWidget::OnSelchangeComboIni);
    connect(scan_, &QPushButton::clicked, this, &QCToolPageWidget::OnButtonScanDrive);
    connect(fixUsbPort_, &QPushButton::clicked, this, &QCToolPageWidget::OnButtonFixUsbPort);
    connect(start_, &QPushButton::clicked, this, &QCToolPageWidget::OnButtonQCStart);
    connect(setting_, &QPushButton::clicked, this, &QCToolPageWidget::OnButtonQCSetting);

    // A port map that cannot be created leaves the tab in place with nothing to press.
    if (!holder_->OnInitDialog()) {
        // The early return below skips the file list and the first load, so Inert() also tells
        // that no settings were read.
        inert_ = true;
        for (QWidget* w :
             std::initializer_list<QWidget*>{start_, scan_, setting_, fixUsbPort_, files_, list_})
            w->setEnabled(false);
        // Set on this path too, because the return comes before the same call further down.
        fixUsbPort_->setVisible(holder_->fixUsbPortShown);
        return;
    }
    fixUsbPort_->setVisible(holder_->fixUsbPortShown);
    holder_->selectedName.clear();
    FillQcIniList();
    // Reset before the first load: when the combo is empty, OnSelchangeComboIni returns at once
    // and these default values remain.
    holder_->shown = QcToolSettings{};
    OnSelchangeComboIni();
}

// Must be in a file that sees the complete PortListBridge, which the header only forward-declares.
QCToolPageWidget::~QCToolPageWidget() = default;

// Both sets are stored in the members and take effect from the next scan, port fix or QC start.
void QCToolPageWidget::SetDeviceOps(const SideScanOps& scanOps, const AssemblyReadOps& readOps) {
    scanOps_ = scanOps;
    readOps_ = readOps;
}

void QCToolPageWidget::FillQcIniList() {
    std::vector<std::string> names;
    holder_->FillQcIniList(&names);
    qcui::FillFileCombo(files_, names);
}

void QCToolPageWidget::OnSelchangeComboIni() {
    const std::string entry = qcui::SelectedEntry(files_);
    if (entry.empty()) return;
    holder_->OnSelchangeComboIni(entry);
    list_->FlushPending();
}

// The callbacks capture this widget and must not be called after it is gone. The slots below keep
// the set in a local variable for the length of one holder call.
QcToolButtons QCToolPageWidget::Buttons() {
    QcToolButtons b;
    b.setScanText = [this](const std::string& text) {
        scan_->setText(QString::fromStdString(text));
        // Draws the text immediately, as the holder is still working when it reports progress.
        scan_->repaint();
    };
    b.enableStart = [this](bool on) { start_->setEnabled(on); };
    b.enableSetting = [this](bool on) { setting_->setEnabled(on); };
    // Handles waiting events in the middle of the holder's work, so other slots of the page can
    // run before that call returns, unless their buttons are disabled.
    b.pumpMessages = [] { QCoreApplication::processEvents(); };
    return b;
}

void QCToolPageWidget::OnButtonScanDrive() {
    const QcToolButtons buttons = Buttons();
    holder_->OnButtonScanDrive(buttons, scanOps_);
    list_->FlushPending();
}

void QCToolPageWidget::OnButtonFixUsbPort() {
    const QcToolButtons buttons = Buttons();
    // Uses the same callbacks and scan operations as the drive scan.
    holder_->OnButtonFixUsbPort(buttons, scanOps_);
    list_->FlushPending();
}

void QCToolPageWidget::OnButtonQCStart() {
    // Stays in force until the slot returns. It is given the five controls and a callback that
    // sets the holder's stop flag.
    mpui::LongActionScope action(this, {start_, scan_, setting_, fixUsbPort_, files_},
                                 [this] { holder_->stopRequested = true; });
    // The combo's current entry, read afresh at every start.
    holder_->OnButtonQCStart(qcui::SelectedEntry(files_), readOps_);
    list_->FlushPending();
}

void QCToolPageWidget::OnButtonQCSetting() {
    CQCToolSettingDlg dialog(nullptr, chooser_);
    dialog.programFolder = mp::ProgramFolder();
    // Only the name is handed over; the dialog reads the values from that file itself.
    dialog.selectedName = holder_->selectedName;
    const int result = runSettingDialog ? runSettingDialog(&dialog) : dialog.exec();
    // The dialog accepts only after it has written a file, so no separate test for an empty name
    // is made.
    if (result != QDialog::Accepted) return;
    const std::string previous = holder_->selectedName;
    FillQcIniList();
    if (qcui::SelectEntry(files_, dialog.savedName)) {
        OnSelchangeComboIni();
        return;
    }
    // Saved outside the QC folder: nothing to select, the previous selection stays.
    holder_->selectedName = previous;
    qcui::SelectEntry(files_, previous);
}

QWidget* QCToolPageWidget::Control(int id) const {
    // The name is built from the number, so 1811 looks for "idc1811". findChild also searches
    // nested children and returns null when there is no match.
    return findChild<QWidget*>(QStringLiteral("idc%1").arg(id));
}

void QCToolPageWidget::SetCheckById(int id, bool state) {
    // The cast gives null both for a missing control and for one that is no button, such as the
    // combo idc1829, and the call then does nothing.
    if (auto* b = qobject_cast<QAbstractButton*>(Control(id))) b->setChecked(state);
}

void QCToolPageWidget::ShowControlById(int id, bool show) {
    if (QWidget* w = Control(id)) w->setVisible(show);
}

void QCToolPageWidget::EnableControlById(int id, bool enable) {
    if (QWidget* w = Control(id)) w->setEnabled(enable);
}
