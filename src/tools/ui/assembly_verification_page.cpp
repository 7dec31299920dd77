/*
 * Shows a state line and a detail text for each port and passes the buttons on to holder_, which
 * supplies every text and state drawn here. A scan resets the holder, repaints the ports and hands
 * this widget over as the sink; each status that comes back is stored in the holder first and then
 * drawn from it. "Compare All" starts disabled and is enabled by a scan that recognised a
 * controller or by serials from the bar-code dialog. The model list is rebuilt when the page is
 * shown and before the combo opens, and its current text names the model for the comparison.
 */
#include "tools/ui/assembly_verification_page.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include "controls/message_pump.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "platform/message_sink.h"

namespace {

constexpr int kDetailFirstId = 1361;
constexpr int kStateFirstId = 1801;

QString IdName(int id) { return QStringLiteral("idc%1").arg(id); }

// Any state other than all-passed and ready falls through to red, so a newly added state looks
// like a failure until it gets its own line here.
QColor StateColour(int state) {
    if (state == CAssemblyVerificationPage::kStateAllPassed) return QColor(0, 200, 0);
    if (state == CAssemblyVerificationPage::kStateReady) return QColor(0, 0, 200);
    return QColor(200, 0, 0);
}

QPushButton* Button(const char* text, int id) {
    auto* b = new QPushButton(QString::fromLatin1(text));
    b->setObjectName(IdName(id));
    return b;
}

}  // namespace

void AssemblyModelCombo::showPopup() {
    // The hook has to run before the base call, which builds the popup from the items present at
    // that moment.
    if (beforePopup) beforePopup();
    QComboBox::showPopup();
}

AssemblyVerificationPageWidget::AssemblyVerificationPageWidget(
    QWidget* parent, std::function<int()> openBarcodeDialog)
    : QWidget(parent),
      scanOps_(DefaultSideScanOps()),
      readOps_(DefaultAssemblyReadOps()),
      openBarcodeDialog_(std::move(openBarcodeDialog)) {
    setObjectName(QStringLiteral("assemblyVerificationPage"));
    // Without tracking, Qt sends move events only while a mouse button is down, and mouseMoveEvent
    // is what starts the first scan.
    setMouseTracking(true);

    compareAll_ = Button("Compare All", 1797);
    compareAll_->setDefault(true);
    barCode_ = Button("Bar Code", 1798);
    scan_ = Button("Scan Drive", 1800);
    clear_ = Button("Clear Screen", 1809);
    models_ = new AssemblyModelCombo;
    models_->setObjectName(IdName(1799));
    models_->setEditable(false);
    models_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    models_->setMinimumContentsLength(16);
    models_->beforePopup = [this] { RebuildModelList(); };

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Seclected  INI file : ")));
    top->addWidget(models_);
    top->addStretch(1);
    for (QPushButton* b : {scan_, barCode_, compareAll_, clear_}) top->addWidget(b);

    QFont stateFont(QStringLiteral("MS Sans Serif"));
    stateFont.setPixelSize(16);
    stateFont.setWeight(QFont::Black);
    auto* grid = new QGridLayout;
    for (int p = 1; p <= CAssemblyVerificationPage::kPorts; ++p) {
        // Two ports share a band of two grid rows, each taking two columns. Port 4 gives row 3 / 2
        // * 2 = 2 and column 3 % 2 * 2 = 2; its detail then goes into row 3 across columns 2 and
        // 3.
        const int row = (p - 1) / 2 * 2, column = (p - 1) % 2 * 2;
        grid->addWidget(new QLabel(QStringLiteral("Port %1").arg(p)), row, column);
        auto* state = new QLabel;
        // Ports count from 1, so port 3 gets idc1803 here and idc1363 for its detail.
        state->setObjectName(IdName(kStateFirstId + p - 1));
        state->setAlignment(Qt::AlignCenter);
        state->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        state->setFont(stateFont);
        // Reserves room for this text plus 16 pixels, so a state text no wider than it fits
        // whatever the column's share of the window.
        state->setMinimumWidth(QFontMetrics(stateFont).horizontalAdvance(
                                   QStringLiteral("Runtime Bad Blk too much !")) +
                               16);
        grid->addWidget(state, row, column + 1);
        auto* detail = new QPlainTextEdit;
        detail->setObjectName(IdName(kDetailFirstId + p - 1));
        detail->setReadOnly(true);
        detail->setVerticalScrollBarPolicy(p == 3 ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        // Every line of a drive's detail (nine of them) without scrolling.
        detail->setMinimumHeight(detail->fontMetrics().lineSpacing() * 9 +
                                 2 * static_cast<int>(detail->document()->documentMargin()) +
                                 2 * detail->frameWidth() + 2);
        grid->addWidget(detail, row + 1, column, 1, 2);
        // The arrays are indexed by port number; entry 0 stays null and must not be used.
        state_[p] = state;
        detail_[p] = detail;
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    auto* layout = new QVBoxLayout(this);
    // Attaching the nested layouts to the page's own layout makes the page the parent of the
    // controls created above without one, so it also deletes them.
    layout->addLayout(top);
    layout->addLayout(grid, 1);

    connect(scan_, &QPushButton::clicked, this,
            &AssemblyVerificationPageWidget::OnBUTTONAsseVeriScanDrive);
    connect(barCode_, &QPushButton::clicked, this,
            &AssemblyVerificationPageWidget::OnButtonBarCode);
    connect(compareAll_, &QPushButton::clicked, this,
            &AssemblyVerificationPageWidget::OnButtonCompareAll);
    connect(clear_, &QPushButton::clicked, this,
            &AssemblyVerificationPageWidget::OnButtonClearScreen);

    // Initialisation.
    holder_.OnInitDialog();
    // With no dialog to open the button is hidden, and OnButtonBarCode still returns early if it
    // is called.
    if (g_ENABLEQORTALVIK || !openBarcodeDialog_) barCode_->hide();
    compareAll_->setEnabled(false);
    ShowAllPorts();
}

void AssemblyVerificationPageWidget::SetDeviceOps(const SideScanOps& scanOps,
                                                  const AssemblyReadOps& readOps) {
    scanOps_ = scanOps;
    readOps_ = readOps;
}

void AssemblyVerificationPageWidget::RebuildModelList() {
    std::vector<std::string> names;
    const auto folder = CAssemblyVerificationPage::ListModels(&names);
    // Read before clear() empties the combo, so that the choice can be looked up again by its
    // exact name.
    const QString selected = models_->currentText();
    models_->clear();
    for (const std::string& name : names) models_->addItem(QString::fromStdString(name));
    const int keep = models_->findText(selected, Qt::MatchExactly);
    // A selection that is gone falls back to the first file, and an empty list to -1, which is no
    // selection.
    models_->setCurrentIndex(keep >= 0 ? keep : (names.empty() ? -1 : 0));
    // Each folder message once, until the folder's state changes.
    if (folder == folderShown_) return;
    // Stored before the message goes up, so a rebuild that happens while it is showing returns
    // above instead of showing it again. The member starts as kFound, so a folder missing from the
    // outset is reported.
    folderShown_ = folder;
    if (folder == CAssemblyVerificationPage::ModelFolder::kMissing)
        mp::ShowMessage("Fail to find any Assembly Verification INI folder", mp::kApplicationName,
                        mp::MB_OK);
    else if (folder == CAssemblyVerificationPage::ModelFolder::kEmpty)
        mp::ShowMessage("Find no any Assembly Verification INI Files", mp::kApplicationName,
                        mp::MB_OK);
}

void AssemblyVerificationPageWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Picks up model files that came or went while the tab was hidden.
    RebuildModelList();
}

void AssemblyVerificationPageWidget::mouseMoveEvent(QMouseEvent* event) {
    if (holder_.firstMove) {
        // Cleared before the scan, because the scan handler processes events and a further mouse
        // move would otherwise start another one.
        holder_.firstMove = 0;
        OnBUTTONAsseVeriScanDrive();
    }
    // The request is used up by one scan; while g_ENABLEQORMODE is off it stays pending.
    if (g_BarcodeRescanPending && g_ENABLEQORMODE) {
        g_BarcodeRescanPending = 0;
        OnBUTTONAsseVeriScanDrive();
    }
    QWidget::mouseMoveEvent(event);
}

void AssemblyVerificationPageWidget::OnBUTTONAsseVeriScanDrive() {
    holder_.ResetPorts();
    for (int p = 1; p <= CAssemblyVerificationPage::kPorts; ++p) {
        ShowPort(p);
        state_[p]->repaint();
        detail_[p]->repaint();
    }
    // Lets the emptied ports reach the screen before the scan occupies the UI thread.
    QCoreApplication::processEvents();
    holder_.ScanDrives(this, scanOps_);
}

void AssemblyVerificationPageWidget::SetScanButtonText(const std::string& text) {
    scan_->setText(QString::fromStdString(text));
}

void AssemblyVerificationPageWidget::DisableScanControls() { compareAll_->setEnabled(false); }

void AssemblyVerificationPageWidget::ScanFinished(int controllerFound) {
    compareAll_->setEnabled(controllerFound != 0);
}

void AssemblyVerificationPageWidget::ShowPortStatus(int port, SideScanStatus status) {
    // The holder takes the status first, since ShowPort reads colour, text and detail back from
    // it. The range check keeps a port without a row from indexing past the label arrays.
    holder_.ShowScanStatus(port, status);
    if (port >= 1 && port <= CAssemblyVerificationPage::kPorts) ShowPort(port);
}

void AssemblyVerificationPageWidget::OnButtonBarCode() {
    if (!openBarcodeDialog_) return;
    openBarcodeDialog_();
    // Serials enable the comparison without a scan; a dialog that brings none leaves the button as
    // it was.
    if (holder_.TakeBarcodeSerials(g_BarcodeSN)) compareAll_->setEnabled(true);
}

void AssemblyVerificationPageWidget::OnButtonCompareAll() {
    // The stop callback just raises a flag on the holder and returns, so it does not itself end a
    // comparison that is still on the stack. The ports are redrawn after CompareAll returns, while
    // the scope is still in force.
    mpui::LongActionScope action(this, {compareAll_, barCode_, models_, scan_, clear_},
                                 [this] { holder_.stopRequested = true; });
    holder_.CompareAll(models_->currentText().toStdString(), readOps_);
    ShowAllPorts();
}

void AssemblyVerificationPageWidget::OnButtonClearScreen() {
    holder_.ClearScreen();
    for (int p = 1; p <= CAssemblyVerificationPage::kPorts; ++p) {
        // The widgets are emptied directly and not through ShowPort, so the text colour stays as
        // last drawn until the next ShowPort sets it.
        state_[p]->setText(QString());
        detail_[p]->setPlainText(QString());
        state_[p]->repaint();
        detail_[p]->repaint();
    }
}

void AssemblyVerificationPageWidget::ShowPort(int port) {
    QLabel* state = state_[port];
    QPalette palette = state->palette();
    palette.setColor(QPalette::WindowText, StateColour(holder_.PortState(port)));
    state->setPalette(palette);
    state->setText(QString::fromStdString(holder_.StateText(port)));
    // The drive's texts end each line with CR LF; the edit shows plain lines.
    QString detail = QString::fromStdString(holder_.Detail(port));
    detail.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Drops one closing newline: "A\r\nB\r\n" has become "A\nB\n" and is shown as two lines,
    // without an empty third.
    if (detail.endsWith(QLatin1Char('\n'))) detail.chop(1);
    detail_[port]->setPlainText(detail);
}

void AssemblyVerificationPageWidget::ShowAllPorts() {
    for (int p = 1; p <= CAssemblyVerificationPage::kPorts; ++p) ShowPort(p);
}
