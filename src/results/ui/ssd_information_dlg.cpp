/*
 * Shows one drive's identity, block counts, flash ids and two text reports in a modal dialog.
 * DoModal resets the old state and starts the summary read before the dialog's event loop runs, so
 * the window appears at once and its boxes fill when the worker has ended. That read also yields
 * state_, which the two report buttons pass on to their own reads. Each read works on copies and
 * leaves its result in a shared object; only the done functions touch widgets.
 */
#include "results/ui/ssd_information_dlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "controls/line_edit_start.h"
#include "results/ssd_info_text.h"
#include "results/ui/display_all_flash_id_dlg.h"
#include "results/ui/result_action.h"
#include "results/ui/ssd_text_view.h"

namespace {

// A value the read did not get leaves the box as it is; an empty string, by contrast, is a value
// and is written.
void Show(QLineEdit* box, const std::optional<std::string>& value) {
    if (value) SetStationText(box, *value);
}

// Made without a parent: the dialog takes ownership when the box is added to a layout that belongs
// to it. The same holds for Button and AddBox.
QPlainTextEdit* ReportBox(const char* name) {
    auto* box = new QPlainTextEdit;
    box->setObjectName(QString::fromLatin1(name));
    box->setReadOnly(true);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setMinimumSize(330, 260);
    return box;
}

QPushButton* Button(const char* text, const char* name) {
    auto* b = new QPushButton(QString::fromLatin1(text));
    b->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default, so without this Enter could start a drive read
    // or close the dialog.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

CSsdInformationDlg::CSsdInformationDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CSsdInformationDlg"));
    setWindowTitle(QStringLiteral("SSD Information"));
    auto* top = new QVBoxLayout(this);
    auto* upper = new QHBoxLayout;
    top->addLayout(upper);

    identity_ = new QGridLayout;
    upper->addLayout(identity_);
    model_ = AddBox("Model Name", "editModelName", 0, 0);
    serial_ = AddBox("Serial Number", "editSerialNumber", 1, 0);
    {
        // A serial's last digits tell drives apart: its box holds 20 of the widest characters
        // a serial uses, inside the frame and the edit's margins.
        const QFontMetrics metrics = serial_->fontMetrics();
        // Measured with the box's own font: if the widest character takes 11 pixels, the minimum
        // width is 20 * 11 + 16 = 236.
        int widest = 0;
        for (char c : std::string("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
            widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(c)));
        serial_->setMinimumWidth(20 * widest + 16);
    }
    firmware_ = AddBox("FW Version", "editFwVersion", 2, 0);
    realIsp_ = AddBox("Real ISP Version", "editRealIspVersion", 3, 0);
    tester_ = AddBox("Tester Version", "editTesterVersion", 4, 0);
    icVersion_ = AddBox("IC Version", "editIcVersion", 5, 0);
    totalLba_ = AddBox("Total LBA", "editTotalLba", 6, 0);
    cidSata_ = AddBox("CID SATA", "editCidSata", 7, 0);
    currentSata_ = AddBox("Current SATA", "editCurrentSata", 8, 0);
    dieNumber_ = AddBox("Total Die Number", "editTotalDieNumber", 9, 0);
    originalBad_ = AddBox("Original Bad Block", "editOriginalBad", 10, 0);
    pretestBad_ = AddBox("Pretest Bad Block", "editPretestBad", 11, 0);
    totalBad_ = AddBox("Total Bad Block(without Original)", "editTotalBad", 12, 0);
    runtimeBad_ = AddBox("Run TIme Bad Block", "editRuntimeBad", 13, 0);
    pureSpare_ = AddBox("Pure Spare Block", "editPureSpare", 14, 0);
    runningSpare_ = AddBox("Running Spare Block", "editRunningSpare", 15, 0);
    // AddBox keeps no pointer to its caption, so it is fetched back from the grid. Row 5 must stay
    // the row of icVersion_ above; if the rows are reordered, another caption would be hidden.
    icLabel_ = qobject_cast<QLabel*>(identity_->itemAtPosition(5, 0)->widget());
    // The template hides the chip version; OnInitDialog shows it.
    icLabel_->hide();
    icVersion_->hide();

    auto* flash = new QGroupBox(QStringLiteral("FLASH"));
    flash->setObjectName(QStringLiteral("groupFlash"));
    upper->addWidget(flash, 1);
    auto* fg = new QGridLayout(flash);
    cellType_ = new QLabel(QStringLiteral("MLC"));
    cellType_->setObjectName(QStringLiteral("staticCellType"));
    flashName_ = new QLabel(QStringLiteral("FlashName"));
    flashName_->setObjectName(QStringLiteral("staticFlashName"));
    fg->addWidget(cellType_, 0, 0, 1, 2);
    fg->addWidget(flashName_, 0, 2, 1, 5);
    fg->addWidget(new QLabel(QStringLiteral("Select CE:")), 1, 0);
    selectCe_ = new QComboBox;
    selectCe_->setObjectName(QStringLiteral("comboSelectCe"));
    // Filled before the signal is connected below: the first addItem moves the index from -1 to 0
    // and would otherwise call the handler during construction.
    for (int ce = 0; ce < 8; ++ce) selectCe_->addItem(QStringLiteral("CE%1").arg(ce));
    fg->addWidget(selectCe_, 1, 1, 1, 2);
    displayAll_ = Button("Display All", "buttonDisplayAll");
    fg->addWidget(displayAll_, 1, 3, 1, 2);
    const char* heads[] = {"Maker", "Device", "3rd", "4th"};
    // Each head centred over its column of boxes, as the boxes are centred in theirs.
    for (int k = 0; k < 4; ++k)
        fg->addWidget(new QLabel(QString::fromLatin1(heads[k])), 2, k + 1, Qt::AlignHCenter);
    // Grid rows 0 to 2 hold the type and name, the CE choice and the heads, and column 0 the
    // channel captions. So editCh2_3 sits in row 5, column 4.
    for (int row = 0; row < 8; ++row) {
        auto* label = new QLabel(QStringLiteral("Ch%1").arg(row));
        fg->addWidget(label, row + 3, 0);
        for (int k = 0; k < 6; ++k) {
            auto* box = new QLineEdit;
            box->setObjectName(QStringLiteral("editCh%1_%2").arg(row).arg(k));
            box->setReadOnly(true);
            box->setMaximumWidth(44);
            idBoxes_[row][k] = box;
            fg->addWidget(box, row + 3, k + 1, Qt::AlignHCenter);
            if (row >= 4) box->hide();  // rows Ch4 to Ch7 are never filled
        }
        if (row >= 4) label->hide();
    }
    // Row 11 lies just below the last channel row (7 + 3 = 10) and takes the spare height, which
    // keeps the id boxes together at the top.
    fg->setRowStretch(11, 1);

    auto* reports = new QHBoxLayout;
    top->addLayout(reports, 1);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    reports->addLayout(left);
    reports->addLayout(right);
    cardMode_ = Button("CardMode", "buttonCardMode");
    cidSetting_ = Button("CID Setting", "buttonCidSetting");
    cardModeText_ = ReportBox("editCardMode");
    cidSettingText_ = ReportBox("editCidSetting");
    left->addWidget(cardMode_);
    left->addWidget(cardModeText_, 1);
    right->addWidget(cidSetting_);
    right->addWidget(cidSettingText_, 1);

    auto* bottom = new QHBoxLayout;
    top->addLayout(bottom);
    saveInfo_ = Button("Save Info", "buttonSaveInfo");  // no action of its own
    saveInfo_->hide();
    auto* cancel = Button("Cancel", "buttonCancel");
    bottom->addStretch();
    bottom->addWidget(saveInfo_);
    bottom->addWidget(cancel);

    // Gets the dialog itself as the widget to disable, so its buttons cannot start a second read
    // during the first.
    runner_ = new ResultActionRunner(this);
    connect(cardMode_, &QPushButton::clicked, this, &CSsdInformationDlg::OnCardMode);
    connect(cidSetting_, &QPushButton::clicked, this, &CSsdInformationDlg::OnCidSetting);
    connect(displayAll_, &QPushButton::clicked, this, &CSsdInformationDlg::OnDisplayAll);
    connect(selectCe_, &QComboBox::currentIndexChanged, this,
            &CSsdInformationDlg::OnSelchangeSelectCe);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    ShowLineEditStarts(this);
    OnCtlColor();
}

CSsdInformationDlg::~CSsdInformationDlg() = default;

// identity_ must already exist. The caption goes into the given column and the box into the one
// after it, so a second block of boxes would have to start two columns on.
QLineEdit* CSsdInformationDlg::AddBox(const char* label, const char* name, int row, int column) {
    auto* box = new QLineEdit;
    box->setObjectName(QString::fromLatin1(name));
    box->setReadOnly(true);
    identity_->addWidget(new QLabel(QString::fromLatin1(label)), row, column);
    identity_->addWidget(box, row, column + 1);
    return box;
}

// Called once from the constructor. Font and palette stay with the labels, so later changes of
// their text keep the look: the cell type in blue, the flash name in red.
void CSsdInformationDlg::OnCtlColor() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(14);
    font.setWeight(QFont::Black);  // 900
    for (auto [label, colour] :
         {std::pair{cellType_, QColor(0, 0, 200)}, std::pair{flashName_, QColor(255, 0, 0)}}) {
        label->setFont(font);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, colour);
        label->setPalette(p);
    }
}

// OnInitDialog only starts the read and returns; its result arrives through the event loop that
// exec() runs.
int CSsdInformationDlg::DoModal() {
    OnInitDialog();
    return exec();
}

// Clears the drive state and ids of an earlier showing, along with the sample texts the
// constructor gave the two flash labels. This must come before ShowDriveInfo, whose result fills
// them again.
bool CSsdInformationDlg::OnInitDialog() {
    state_ = SsdDriveState{};
    std::memset(flashIds_, 0, sizeof flashIds_);
    flashName_->clear();
    cellType_->clear();
    icLabel_->show();
    icVersion_->show();
    ShowDriveInfo();
    return true;
}

bool CSsdInformationDlg::Busy() const { return runner_->Busy(); }

void CSsdInformationDlg::DisableReadButtons() {
    cidSetting_->setEnabled(false);
    cardMode_->setEnabled(false);
    saveInfo_->setEnabled(false);
}

void CSsdInformationDlg::ShowDriveInfo() {
    auto result = std::make_shared<SsdDriveSummary>();
    auto state = std::make_shared<SsdDriveState>();
    // A local copy, because naming port_ inside the [=] function would capture this and have the
    // worker read the dialog's member.
    const int port = port_;
    runner_->Start([=] { *result = ReadSsdDriveSummary(port, state.get()); },
                   [this, result, state] {
                       // Stored on the UI thread before anything is shown, so a report button
                       // pressed afterwards finds the state of this read.
                       state_ = *state;
                       ShowSummary(*result);
                   });
}

// Fields are filled one by one, as a partly failed read still brings some of them. Those without a
// value keep what they show.
void CSsdInformationDlg::ShowSummary(const SsdDriveSummary& s) {
    Show(tester_, s.testerVersion);
    Show(icVersion_, s.icVersion);
    // The copy is as long as flashIds_, so the summary's array must have the same layout: CE, then
    // channel, then id byte.
    if (s.flashIdsRead) {
        std::memcpy(flashIds_, s.flashIds, sizeof flashIds_);
        // setCurrentIndex signals only when the index really changes. Blocking it and calling the
        // handler by hand refreshes the boxes exactly once, whether or not CE0 was already
        // selected.
        const QSignalBlocker quiet(selectCe_);
        selectCe_->setCurrentIndex(0);
        OnSelchangeSelectCe();
    }
    Show(totalLba_, s.totalLba);
    if (s.cellType) cellType_->setText(StationText(*s.cellType));
    Show(pureSpare_, s.pureSpare);
    Show(runningSpare_, s.runningSpare);
    // The first pair is spelled out to give the list its element type. Pointers are used so the
    // optional texts are not copied.
    for (auto [box, value] : {std::pair{serial_, &s.serial},
                              {model_, &s.model},
                              {firmware_, &s.firmware},
                              {realIsp_, &s.realIspVersion},
                              {currentSata_, &s.currentSata},
                              {originalBad_, &s.originalBad},
                              {totalBad_, &s.totalBad},
                              {pretestBad_, &s.pretestBad},
                              {runtimeBad_, &s.runtimeBad},
                              {cidSata_, &s.cidSata},
                              {dieNumber_, &s.dieNumber}})
        Show(box, *value);
    if (s.flashName) flashName_->setText(StationText(*s.flashName));
    if (!s.readButtonsEnabled) DisableReadButtons();
}

// A combo without a selection reports -1, which would index before the array. The ids come from
// memory, not from the drive, so changing the CE needs no worker. Each byte is shown as two
// upper-case hex digits: 10 becomes 0A.
void CSsdInformationDlg::OnSelchangeSelectCe() {
    const int ce = selectCe_->currentIndex();
    if (ce < 0 || ce > 7) return;
    for (int ch = 0; ch < 4; ++ch)
        for (int k = 0; k < 6; ++k)
            idBoxes_[ch][k]->setText(
                QStringLiteral("%1").arg(flashIds_[ce][ch][k], 2, 16, QChar('0')).toUpper());
}

void CSsdInformationDlg::OnDisplayAll() {
    auto reply = std::make_shared<std::vector<uint8_t>>();
    const int port = port_;
    runner_->Start([=] { *reply = ReadFlashIdsForDisplay(port); },
                   [this, reply] {
                       // The dialog gets a bare pointer without a length, so a reply of any other
                       // size, such as an empty one, opens nothing. The captured reply keeps the
                       // bytes alive while the dialog is up.
                       if (reply->size() != kSsdFlashInfoBytes) return;
                       CDisplayAllFlashIDDlg dlg(this);
                       dlg.DoModalWithFlashID(reply->data());
                   });
}

// Each report read passes through here and may bring only one of the texts; the other box is left
// alone.
void CSsdInformationDlg::ShowReports(const SsdReportTexts& texts) {
    if (texts.cardMode) SetStationText(cardModeText_, *texts.cardMode);
    if (texts.cidSetting) SetStationText(cidSettingText_, *texts.cidSetting);
}

void CSsdInformationDlg::OnCardMode() {
    // Cleared before the read, so a read that returns no text leaves an empty box and not the
    // previous report.
    cardModeText_->clear();
    auto texts = std::make_shared<SsdReportTexts>();
    const int port = port_;
    // The worker gets its own copy of the state, so nothing is shared with the UI thread while it
    // reads.
    const SsdDriveState state = state_;
    runner_->Start([=] { *texts = ReadCardModeReport(port, state); },
                   [this, texts] { ShowReports(*texts); });
}

// Works as OnCardMode does, on its own box and with its own read; the card mode report stays on
// show.
void CSsdInformationDlg::OnCidSetting() {
    cidSettingText_->clear();
    auto texts = std::make_shared<SsdReportTexts>();
    const int port = port_;
    const SsdDriveState state = state_;
    runner_->Start([=] { *texts = ReadCidSettingReport(port, state); },
                   [this, texts] { ShowReports(*texts); });
}
