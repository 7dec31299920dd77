#include "tools/ui/qc_test_page_widget.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/color_list_ctrl.h"
#include "controls/ui_bridge_qt.h"
#include "platform/paths.h"
#include "tools/ui/qc_test_setting_dlg.h"

namespace {

struct Column {
    const char* title;
    int width;
};
constexpr Column kColumns[CQCTestPage::kColumns] = {
    {"Disk", 50},    {"State", 120},    {"Model Name", 170}, {"Serial Number", 160},
    {"FW Ver.", 80}, {"Bad Block", 80}, {"Sata Speed", 105}, {"Capacity", 130},
    {"NCQ", 60},     {"DRAMSize", 130},
};

QPushButton* Button(const char* text, int id) {
    auto* b = new QPushButton(QString::fromLatin1(text));
    b->setObjectName(QStringLiteral("idc%1").arg(id));
    return b;
}

}  // namespace

QCTestPageWidget::QCTestPageWidget(QWidget* parent, FileChooser* chooser)
    : QWidget(parent), scanOps_(DefaultScanDeviceOps()), chooser_(chooser) {
    setObjectName(QStringLiteral("qcTestPage"));
    list_ = new CColorListCtrl(CQCTestPage::kColumns);
    list_->setObjectName(QStringLiteral("idc1935"));
    bridge_ = std::make_unique<PortListBridge>(list_, QVector<CHoverButton*>{});
    holder_ = std::make_unique<CQCTestPage>(bridge_.get());

    setting_ = Button("QC Setting", 2319);
    files_ = new QComboBox;
    files_->setObjectName(QStringLiteral("idc1829"));
    files_->setEditable(true);
    files_->setInsertPolicy(QComboBox::NoInsert);
    files_->setMinimumContentsLength(24);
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
    list_->SetDotFocusFrame(false);
    list_->SetFontHeight(16);
    list_->DeleteAllRows();
    for (int c = 0; c < CQCTestPage::kColumns; ++c) {
        list_->InsertColumn(c, QString::fromLatin1(kColumns[c].title), kColumns[c].width);
        list_->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    for (int row = 0; row < CQCTestPage::kRows; ++row) {
        QStringList cells;
        cells << (row ? QStringLiteral("Port %1").arg(row) : QString());
        for (int c = 1; c < CQCTestPage::kColumns; ++c) cells << QString();
        list_->InsertRow(&cells, static_cast<unsigned>(-1));
    }
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->RepositionProgress();

    connect(files_, &QComboBox::activated, this, &QCTestPageWidget::OnSelchangeComboIni);
    connect(scan_, &QPushButton::clicked, this, &QCTestPageWidget::OnButtonScanDrive);
    connect(start_, &QPushButton::clicked, this, &QCTestPageWidget::OnButtonQCStart);
    connect(setting_, &QPushButton::clicked, this, &QCTestPageWidget::OnButtonQCSetting);

    // Initialisation: the file list, then the first file's settings.
    holder_->selectedName.clear();
    FillQcIniList();
    OnSelchangeComboIni();
}

QCTestPageWidget::~QCTestPageWidget() = default;

void QCTestPageWidget::FillQcIniList() {
    std::vector<std::string> names;
    holder_->FillQcIniList(&names);
    files_->clear();
    for (const std::string& name : names) files_->addItem(QString::fromStdString(name));
    files_->setCurrentIndex(names.empty() ? -1 : 0);
}

bool QCTestPageWidget::SelectEntry(const std::string& name) {
    const int at = files_->findText(QString::fromStdString(name), Qt::MatchExactly);
    if (at < 0) return false;
    files_->setCurrentIndex(at);
    return true;
}

void QCTestPageWidget::OnSelchangeComboIni() {
    if (files_->count() == 0 || files_->currentIndex() < 0) return;
    holder_->OnSelchangeComboIni(files_->itemText(files_->currentIndex()).toStdString());
    list_->FlushPending();
}

void QCTestPageWidget::OnButtonScanDrive() {
    QcScanControls controls;
    controls.setScanText = [this](const std::string& text) {
        scan_->setText(QString::fromStdString(text));
        scan_->repaint();
    };
    controls.enableStart = [this](bool on) { start_->setEnabled(on); };
    holder_->OnButtonScanDrive(controls, scanOps_);
    list_->FlushPending();
}

void QCTestPageWidget::OnButtonQCStart() {
    holder_->OnButtonQCStart();
    list_->FlushPending();
}

void QCTestPageWidget::OnButtonQCSetting() {
    CQCTestSettingDlg dialog(nullptr, chooser_);
    dialog.programFolder = mp::ProgramFolder();
    dialog.settings = holder_->settings;
    std::copy(holder_->items, holder_->items + kQcTestItems, dialog.items);
    const int result = runSettingDialog ? runSettingDialog(&dialog) : dialog.exec();
    // A skipped save hands back no name: the selection stays as it was.
    if (result != QDialog::Accepted || dialog.savedName.empty()) return;
    const std::string previous = holder_->selectedName;
    FillQcIniList();
    if (SelectEntry(dialog.savedName)) {
        OnSelchangeComboIni();
        return;
    }
    // Saved outside the QC folder: nothing to select, the previous selection stays.
    holder_->selectedName = previous;
    SelectEntry(previous);
}
