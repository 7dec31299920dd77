/*
 * Shows the controls and port panels of the SMART-clearing tool and passes the work to a
 * CClearSmartToolPage, the holder. Button slots call the holder, which writes port texts back
 * through ClearSmartPortTexts and the state of Run and Scan Drive through callbacks; both routes
 * pass OnUiThread, so workers may use them. Options travel the other way: SyncOptions packs the
 * controls into one ClearSmartOptions and hands it over. A status text's colour is not sent with
 * it but read from the shared g_ClearSmartPortState when the text is shown. The options start
 * locked, and OnButtonEdit unlocks them after the password.
 */
#include "tools/ui/clear_smart_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QVBoxLayout>
#include <mutex>
#include <vector>

#include "config/ui/password_dlg.h"
#include "controls/file_chooser.h"
#include "device/device_tables.h"
#include "device/switch_block.h"
#include "platform/paths.h"

namespace {

// Object names count up from here by port: port 1 is idc1906 and port 8 is idc1913, right before
// the first identity id, so a ninth port would collide with it.
constexpr int kStatusFirstId = 1906;
constexpr int kIdentityFirstId = 1914;
constexpr int kMidLength = 16;

QString IdName(int id) { return QStringLiteral("idc%1").arg(id); }

template <typename W>
W* Named(W* widget, int id) {
    widget->setObjectName(IdName(id));
    return widget;
}

// Green for done, blue for ready; any other state falls through to red.
QColor StatusColour(int state) {
    if (state == kClearSmartDone) return QColor(0, 200, 0);
    if (state == kClearSmartReady) return QColor(0, 0, 200);
    return QColor(200, 0, 0);
}

}  // namespace

// The port texts as the holder and its workers write them: row port - 1, the status or the
// identity column. Texts are kept here as last written and shown on the UI thread.
class ClearSmartPortTexts : public mp::PortListSink {
public:
    explicit ClearSmartPortTexts(ClearSmartToolPageWidget* page)
        : page_(page), texts_(kClearSmartPorts * 2) {}
    // Stores the text first, then has the page show it. Rows count from 0 and ports from 1, so row
    // 2 is shown as port 3. Returns 0 for a cell outside the table, which is left alone.
    int SetCellText(int row, int column, const std::string& text) override {
        if (!Valid(row, column)) return 0;
        {
            // Held for the store only: OnUiThread may run the update at once on this thread, and
            // the mutex must not be held while page code runs.
            std::lock_guard<std::mutex> g(lock_);
            // Two cells a row: row 2, column 1 is element 5.
            texts_[row * 2 + column] = text;
        }
        ClearSmartToolPageWidget* page = page_;
        const QString shown = QString::fromStdString(text);
        page->OnUiThread(
            [page, row, column, shown] { page->ShowPortText(row + 1, column, shown); });
        return 1;
    }
    int SetCellTextColor(int /*colorIndex*/, int row, int column) override {
        // The colour follows g_ClearSmartPortState; the text that follows repaints it.
        return Valid(row, column) ? 1 : 0;
    }
    // Nothing is painted; the result only tells whether the cell exists.
    int SetCellBkColor(int, int row, int column) override { return Valid(row, column) ? 1 : 0; }
    // Gives the last text written, even if its update still waits in the UI queue. A cell outside
    // the table reads as empty.
    std::string GetCellText(int row, int column) override {
        if (!Valid(row, column)) return {};
        std::lock_guard<std::mutex> g(lock_);
        return texts_[row * 2 + column];
    }
    // The page has no row progress or button cells, so these calls change nothing.
    void SetRowProgress(int, int) override {}
    void SetButtonCaption(int, const std::string&, mp::ColorRef) override {}
    void SetButtonBitmap(int, int) override {}

private:
    static bool Valid(int row, int column) {
        return row >= 0 && row < kClearSmartPorts && column >= 0 && column < 2;
    }
    ClearSmartToolPageWidget* page_;
    std::mutex lock_;
    std::vector<std::string> texts_;
};

// Order matters here: the text sink comes before the holder that is given it, and OnInitDialog
// runs last because it sets nearly every control and starts the option hand-over.
ClearSmartToolPageWidget::ClearSmartToolPageWidget(QWidget* parent, FileChooser* chooser)
    : QWidget(parent),
      uiQueue_(new QtUiDispatcher(this)),
      scanOps_(DefaultSideScanOps()),
      chooser_(chooser) {
    setObjectName(QStringLiteral("clearSmartToolPage"));
    // A chooser passed in stays the caller's and must outlive the page; only the fallback is
    // owned.
    if (!chooser_) {
        ownChooser_ = std::make_unique<QtFileChooser>();
        chooser_ = ownChooser_.get();
    }
    texts_ = std::make_unique<ClearSmartPortTexts>(this);
    // The last worker's call may arrive through the UI queue after the page has gone.
    ClearSmartControls controls;
    const QPointer<ClearSmartToolPageWidget> self(this);
    // The callbacks look up scan_ and run_ when they run, not when they are built, so they can be
    // made before the buttons but must not be called until those exist.
    controls.setScanText = [self](const std::string& text) {
        const QString shown = QString::fromStdString(text);
        if (self) self->OnUiThread([self, shown] { self->scan_->setText(shown); });
    };
    controls.enableRun = [self](bool on) {
        if (self) self->OnUiThread([self, on] { self->run_->setEnabled(on); });
    };
    controls.enableScan = [self](bool on) {
        if (self) self->OnUiThread([self, on] { self->scan_->setEnabled(on); });
    };
    holder_ = std::make_unique<CClearSmartToolPage>(texts_.get(), controls);

    run_ = Named(new QPushButton(QStringLiteral("Run")), 1904);
    scan_ = Named(new QPushButton(QStringLiteral("Scan Drive")), 1905);
    edit_ = Named(new QPushButton(QStringLiteral("Edit")), 2273);
    lockConfig_ = Named(new QPushButton(QStringLiteral("Lock Config")), 2277);
    eraseAndClear_ = Named(new QRadioButton(QStringLiteral("Clear Smart And Quick Erase")), 2194);
    eraseOnly_ = Named(new QRadioButton(QStringLiteral("Only Quick Erase")), 2195);
    sata_ = Named(new QCheckBox(QStringLiteral("Sata Interface")), 2100);
    doNotReset_ = Named(new QCheckBox(QStringLiteral("Do not Reset")), 2167);
    securityLock_ = Named(new QCheckBox(QStringLiteral("Security Lock")), 1024);
    setMid_ = Named(new QCheckBox(QStringLiteral("Set MID")), 1070);
    midLabel_ = Named(new QLabel(QStringLiteral("MID:")), 2275);
    mid_ = Named(new QLineEdit, 2276);
    ispGroup_ = Named(new QGroupBox(QStringLiteral("ISP Selection")), 2261);
    download_ = Named(new QCheckBox(QStringLiteral("Download MicroCode")), 1048);
    onlyDownload_ = Named(new QCheckBox(QStringLiteral("Only Download MicroCode")), 1069);
    loadBin_ = Named(new QPushButton(QStringLiteral("Load Bin")), 2262);
    ispVersion_ = Named(new QLabel(QStringLiteral("ISP Ver:")), 2263);
    binPath_ = Named(new QLineEdit, 2264);
    binPath_->setReadOnly(true);
    binPath_->setMinimumWidth(260);
    // Reserves room for a version of eight wide letters.
    ispVersion_->setMinimumWidth(
        ispVersion_->fontMetrics().horizontalAdvance(" ISP Ver: WWWWWWWW"));

    auto* eraseGroup = new QGroupBox(QStringLiteral("Erase Option"));
    auto* eraseBox = new QVBoxLayout(eraseGroup);
    eraseBox->addWidget(eraseAndClear_);
    eraseBox->addWidget(eraseOnly_);
    auto* operationGroup = new QGroupBox(QStringLiteral("Operation Option"));
    auto* operationBox = new QGridLayout(operationGroup);
    operationBox->addWidget(doNotReset_, 0, 0);
    operationBox->addWidget(securityLock_, 0, 1);
    operationBox->addWidget(setMid_, 1, 0);
    auto* midRow = new QHBoxLayout;
    midRow->addWidget(midLabel_);
    midRow->addWidget(mid_);
    operationBox->addLayout(midRow, 1, 1);
    auto* ispBox = new QGridLayout(ispGroup_);
    ispBox->addWidget(download_, 0, 0);
    ispBox->addWidget(onlyDownload_, 0, 1);
    ispBox->addWidget(loadBin_, 1, 0);
    ispBox->addWidget(ispVersion_, 1, 1);
    ispBox->addWidget(binPath_, 2, 0, 1, 2);

    auto* buttons = new QVBoxLayout;
    for (QWidget* w :
         {static_cast<QWidget*>(scan_), static_cast<QWidget*>(run_), static_cast<QWidget*>(sata_),
          static_cast<QWidget*>(edit_), static_cast<QWidget*>(lockConfig_)})
        buttons->addWidget(w);
    buttons->addStretch(1);
    auto* options = new QHBoxLayout;
    options->addWidget(eraseGroup);
    options->addWidget(operationGroup);
    options->addWidget(ispGroup_);
    options->addLayout(buttons);

    QFont statusFont(QStringLiteral("MS Sans Serif"));
    statusFont.setPixelSize(16);
    statusFont.setWeight(QFont::Black);
    auto* ports = new QGridLayout;
    // Four ports side by side, each taking three grid rows: title, status, identity. Port 6 gives
    // row 5 / 4 * 3 = 3 and column 1, so its title is in row 3, its status in row 4 and its
    // identity in row 5. Element 0 of both arrays stays null, as ports count from 1.
    for (int p = 1; p <= kClearSmartPorts; ++p) {
        const int row = (p - 1) / 4 * 3, column = (p - 1) % 4;
        ports->addWidget(new QLabel(QStringLiteral("Port %1").arg(p)), row, column);
        status_[p] = Named(new QLabel, kStatusFirstId + p - 1);
        status_[p]->setFont(statusFont);
        // Wide enough for a long failure message, so that the columns need not shift when one
        // appears.
        status_[p]->setMinimumWidth(
            QFontMetrics(statusFont).horizontalAdvance(QStringLiteral("Open Drive Port8 Fail !!")));
        ports->addWidget(status_[p], row + 1, column);
        identity_[p] = Named(new QPlainTextEdit, kIdentityFirstId + p - 1);
        identity_[p]->setReadOnly(true);
        identity_[p]->setMinimumHeight(identity_[p]->fontMetrics().lineSpacing() * 10);
        ports->addWidget(identity_[p], row + 2, column);
    }
    auto* page = new QVBoxLayout(this);
    page->addLayout(options);
    page->addLayout(ports, 1);

    connect(scan_, &QPushButton::clicked, this, &ClearSmartToolPageWidget::OnBUTTONCSScanDrive);
    connect(run_, &QPushButton::clicked, this, &ClearSmartToolPageWidget::OnButtonRun);
    connect(loadBin_, &QPushButton::clicked, this, &ClearSmartToolPageWidget::OnButtonLoadBin);
    connect(edit_, &QPushButton::clicked, this, &ClearSmartToolPageWidget::OnButtonEdit);
    connect(lockConfig_, &QPushButton::clicked, this,
            &ClearSmartToolPageWidget::OnButtonLockConfig);
    // From here to Only Download the boxes and radios use clicked, which setChecked does not emit.
    // The slots can therefore set one another's controls without calling each other.
    connect(sata_, &QCheckBox::clicked, this, &ClearSmartToolPageWidget::OnCheckSataInterface);
    connect(eraseAndClear_, &QRadioButton::clicked, this,
            &ClearSmartToolPageWidget::OnRadioClearSmartAndQuickErase);
    connect(eraseOnly_, &QRadioButton::clicked, this,
            &ClearSmartToolPageWidget::OnRadioOnlyQuickErase);
    connect(download_, &QCheckBox::clicked, this,
            &ClearSmartToolPageWidget::OnCheckDownloadMicroCode);
    connect(onlyDownload_, &QCheckBox::clicked, this,
            &ClearSmartToolPageWidget::OnCheckOnlyDownloadMicroCode);
    // These use toggled, which setChecked does emit on a change, so the options follow when code
    // changes a box too.
    for (QCheckBox* box : {doNotReset_, securityLock_, setMid_})
        connect(box, &QCheckBox::toggled, this, [this] { SyncOptions(); });
    connect(mid_, &QLineEdit::textChanged, this, [this] { SyncOptions(); });

    OnInitDialog();
}

ClearSmartToolPageWidget::~ClearSmartToolPageWidget() {
    // The workers end before the controls they write go.
    holder_.reset();
}

// Sets the starting state. Security Lock and Set MID are checked exactly when their switch shows
// them, so a hidden box hands over 0.
void ClearSmartToolPageWidget::OnInitDialog() {
    holder_->Initialize();
    eraseAndClear_->setChecked(true);
    doNotReset_->setChecked(true);
    loadBin_->setEnabled(false);
    binPath_->setEnabled(false);
    // Set before the default text below, as the limit applies to text set by code too.
    mid_->setMaxLength(kMidLength);
    // The box starts unchecked whatever the switch holds.
    sata_->setChecked(false);

    securityLock_->setVisible(g_ShowSecurityLock != 0);
    securityLock_->setChecked(g_ShowSecurityLock != 0);
    for (QWidget* w : {static_cast<QWidget*>(download_), static_cast<QWidget*>(onlyDownload_),
                       static_cast<QWidget*>(ispGroup_), static_cast<QWidget*>(loadBin_),
                       static_cast<QWidget*>(ispVersion_), static_cast<QWidget*>(binPath_)})
        w->setVisible(g_ShowDownloadMicrocode != 0);
    for (QWidget* w : {static_cast<QWidget*>(setMid_), static_cast<QWidget*>(midLabel_),
                       static_cast<QWidget*>(mid_)})
        w->setVisible(g_ShowSetMID != 0);
    setMid_->setChecked(g_ShowSetMID != 0);
    if (g_ShowSetMID) mid_->setText(QStringLiteral("TY7300"));
    // Locks the options only after their defaults are in place. Disabled boxes keep their checks,
    // so SyncOptions still reads them.
    EnableOptions(0);
    SyncOptions();
}

// Builds the whole option set afresh at each call, so no field keeps an older value. The MID text
// goes along even when setMid is 0.
void ClearSmartToolPageWidget::SyncOptions() {
    ClearSmartOptions o;
    o.clearSmartAndQuickErase = eraseAndClear_->isChecked() ? 1 : 0;
    o.doNotReset = doNotReset_->isChecked() ? 1 : 0;
    o.securityLock = securityLock_->isChecked() ? 1 : 0;
    o.downloadMicroCode = download_->isChecked() ? 1 : 0;
    o.onlyDownloadMicroCode = onlyDownload_->isChecked() ? 1 : 0;
    o.setMid = setMid_->isChecked() ? 1 : 0;
    o.mid = mid_->text().toStdString();
    holder_->Options().Set(o);
}

// On the page's own thread fn has finished on return; from a worker it has only been queued, so it
// must hold copies of what it needs and not references to the caller's locals.
void ClearSmartToolPageWidget::OnUiThread(std::function<void()> fn) {
    if (QThread::currentThread() == thread())
        fn();
    else
        uiQueue_->Post(std::move(fn));
}

// Must run on the page's thread, with port from 1. Identity text has its CRLF line ends turned
// into plain newlines for the edit.
void ClearSmartToolPageWidget::ShowPortText(int port, int column, const QString& text) {
    if (column == CClearSmartToolPage::kIdentityColumn) {
        identity_[port]->setPlainText(QString(text).replace(QStringLiteral("\r\n"), "\n"));
        return;
    }
    QPalette palette = status_[port]->palette();
    // Reads the state as it is now, not as it was when the text was written. A writer must store
    // the new state before it sends the text, or the text may appear in the old colour.
    palette.setColor(QPalette::WindowText, StatusColour(g_ClearSmartPortState[port].load()));
    status_[port]->setPalette(palette);
    status_[port]->setText(text);
}

// Run, Scan Drive, Sata Interface, Edit and the bin path are left out of the lock, so a locked
// page can still scan and run with the options as they stand.
void ClearSmartToolPageWidget::EnableOptions(int on) {
    const bool enable = on == 1;
    for (QWidget* w : {static_cast<QWidget*>(doNotReset_), static_cast<QWidget*>(setMid_),
                       static_cast<QWidget*>(securityLock_), static_cast<QWidget*>(download_),
                       static_cast<QWidget*>(onlyDownload_), static_cast<QWidget*>(loadBin_),
                       static_cast<QWidget*>(eraseAndClear_), static_cast<QWidget*>(eraseOnly_),
                       static_cast<QWidget*>(mid_), static_cast<QWidget*>(lockConfig_)})
        w->setEnabled(enable);
}

// Passes the scan operations as they are at the click, so SetScanOps has to come before it.
void ClearSmartToolPageWidget::OnBUTTONCSScanDrive() { holder_->OnButtonScanDrive(scanOps_); }

void ClearSmartToolPageWidget::OnButtonRun() {
    // Hands the options over once more, since the radios and download boxes do not report changes
    // made by setChecked.
    SyncOptions();
    holder_->OnButtonRun();
}

void ClearSmartToolPageWidget::OnButtonLoadBin() {
    FileChooserRequest request;
    // Pairs of description and pattern separated by bars, with a double bar at the end.
    request.filter = "bin Files (*.bin)|*.bin|All Files(*.*)|*.*||";
    request.folder = mp::ProgramFolder();
    std::string path;
    const bool chosen = chooser_->ChooseOpenFile(request, &path);
    // The holder is told of a cancelled choice too, but then the shown path and version stay as
    // they were.
    const int loaded = holder_->LoadBin(chosen, path);
    if (!chosen) return;
    binPath_->setText(QString::fromStdString(holder_->BinPath()));
    // After a failed load the version label keeps its previous text, while the path above still
    // follows the holder.
    if (loaded) ispVersion_->setText(QString::fromStdString(holder_->IspVersionLabel()));
}

void ClearSmartToolPageWidget::OnButtonEdit() {
    // A refused password changes nothing: options that are already unlocked stay so.
    if (AskConfigPassword()) EnableOptions(1);
}

void ClearSmartToolPageWidget::OnButtonLockConfig() { EnableOptions(0); }

void ClearSmartToolPageWidget::OnCheckSataInterface() {
    // Goes straight to the global switch and not through SyncOptions. Until the first click the
    // switch keeps the value it had, whatever the box shows.
    g_ENABLEPATAPASSTHROUGHUDMA = sata_->isChecked() ? 1 : 0;
}

void ClearSmartToolPageWidget::OnRadioClearSmartAndQuickErase() {
    // Checks the new radio before clearing the other: in an exclusive group Qt does not let the
    // checked button be unchecked directly.
    eraseAndClear_->setChecked(true);
    eraseOnly_->setChecked(false);
    SyncOptions();
}

void ClearSmartToolPageWidget::OnRadioOnlyQuickErase() {
    eraseOnly_->setChecked(true);
    eraseAndClear_->setChecked(false);
    SyncOptions();
}

// Keeps at most one of the two download boxes checked, so the loading controls can follow the
// clicked box alone: when it goes off, the other is already off.
void ClearSmartToolPageWidget::OnCheckDownloadMicroCode() {
    const bool on = download_->isChecked();
    loadBin_->setEnabled(on);
    binPath_->setEnabled(on);
    if (on) onlyDownload_->setChecked(false);
    SyncOptions();
}

void ClearSmartToolPageWidget::OnCheckOnlyDownloadMicroCode() {
    const bool on = onlyDownload_->isChecked();
    loadBin_->setEnabled(on);
    binPath_->setEnabled(on);
    // Only downloading also drops Security Lock. Unchecking the box later does not bring the lock
    // back.
    if (on) {
        download_->setChecked(false);
        securityLock_->setChecked(false);
    }
    // Needed even though unchecking Security Lock syncs through toggled: that signal is not sent
    // when the box was already clear or when this box goes off.
    SyncOptions();
}
