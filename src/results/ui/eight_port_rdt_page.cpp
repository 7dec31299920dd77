/*
 * Builds a page of port tiles and runs three jobs over them: a port scan, a detail read and a
 * result save. A click starts each job on the UI thread and m_Runner carries it out on a worker.
 * The worker reports through SetTile, which stores the tile under tilesLock_ and then queues
 * ShowTile to paint it, so tiles_ is the shared record and the widgets only mirror it. The three
 * job handlers return while Busy() and refuse to start while g_MpRunActive is set. OnInitDialog
 * disables All Port Detail, and a scan enables it when a controller was found.
 */
#include "results/ui/eight_port_rdt_page.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "device/device_tables.h"
#include "device/port_map.h"
#include "device/run_globals.h"
#include "platform/message_sink.h"
#include "results/result_access.h"
#include "results/ui/result_action.h"
#include "results/ui/result_list.h"

namespace {

// Every state but done and ready falls through to red. ShowPortStatus gives kTileNone to each scan
// status other than kReady, so those texts come out red.
QColor StateColour(int state) {
    if (state == kTileDone) return QColor(0, 200, 0);
    if (state == kTileReady) return QColor(0, 0, 200);
    return QColor(200, 0, 0);
}

// The drive's texts end their lines in CR LF; the controls show plain lines.
QString PlainLines(const std::string& text) {
    // c_str() makes the conversion end at the first NUL in the text.
    QString s = QString::fromLatin1(text.c_str());
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // One trailing newline goes, so the control gets no empty last line: "A\r\nB\r\n" becomes
    // "A\nB\n" and then "A\nB".
    if (s.endsWith(QLatin1Char('\n'))) s.chop(1);
    return s;
}

QPushButton* Button(const char* text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    // Inside a dialog a push button is auto-default unless told otherwise, and Enter could then
    // click it.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// The widgets come first and OnInitDialog last, because that call paints through m_Status and
// m_Detail and sets a check box.
C8PortRdtResultPage::C8PortRdtResultPage(QWidget* parent)
    : QWidget(parent),
      scanOps_(DefaultSideScanOps()),
      uiQueue_(new QtUiDispatcher(this)),
      m_Runner(new ResultActionRunner(this)) {
    setObjectName(QStringLiteral("eightPortRdtResultPage"));

    m_ScanDrive = Button("Scan Drive", "buttonScanDrive", this);
    m_AllPortDetail = Button("All Port Detail", "buttonAllPortDetail", this);
    m_SaveResult = Button("Save RDT/LTS Result", "buttonSaveRdtLtsResult", this);
    m_CheckRdtResult = new QCheckBox(QStringLiteral("RDT Result"), this);
    m_CheckRdtResult->setObjectName(QStringLiteral("checkRdtResult"));
    m_CheckRdtResult->hide();
    m_CheckSaveLtsResult = new QCheckBox(QStringLiteral("Save LTS Result"), this);
    m_CheckSaveLtsResult->setObjectName(QStringLiteral("checkSaveLtsResult"));

    auto* top = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{m_ScanDrive, m_AllPortDetail, m_SaveResult,
                                                      m_CheckRdtResult, m_CheckSaveLtsResult})
        top->addWidget(w);
    top->addStretch(1);

    // Four tiles side by side in the station's window: a long status wraps onto a second line.
    const QFont statusFont = ResultVerdictFont();
    const int statusLine = QFontMetrics(statusFont).lineSpacing();
    auto* grid = new QGridLayout;
    for (int p = 1; p <= kEightPortTiles; ++p) {
        auto* tile = new QVBoxLayout;
        auto* caption = new QLabel(QStringLiteral("Port %1").arg(p), this);
        caption->setObjectName(QStringLiteral("captionPort%1").arg(p));
        auto* status = new QLabel(this);
        status->setObjectName(QStringLiteral("staticStatus%1").arg(p));
        status->setAlignment(Qt::AlignCenter);
        status->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        status->setFont(statusFont);
        status->setWordWrap(true);
        status->setMinimumWidth(
            QFontMetrics(statusFont).horizontalAdvance(QStringLiteral("Open Drive Fail !!")) + 12);
        // Two text lines plus 10 pixels, whatever the text, so a status that wraps does not move
        // the detail field below it. With a line spacing of 20 the height is 50.
        status->setFixedHeight(2 * statusLine + 10);
        auto* detail = new QPlainTextEdit(this);
        detail->setObjectName(QStringLiteral("editDetail%1").arg(p));
        detail->setReadOnly(true);
        detail->setLineWrapMode(QPlainTextEdit::NoWrap);
        tile->addWidget(caption);
        tile->addWidget(status);
        tile->addWidget(detail, 1);
        // Ports count from 1 and grid cells from 0: port 4 lands in row 0, column 3, and port 5 in
        // row 1, column 0.
        grid->addLayout(tile, (p - 1) / 4, (p - 1) % 4);
        // Both arrays are indexed by port number. Entry 0 stays null, so ShowTile must not be
        // given port 0.
        m_Status[p] = status;
        m_Detail[p] = detail;
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(grid, 1);

    connect(m_ScanDrive, &QPushButton::clicked, this,
            &C8PortRdtResultPage::OnBUTTON8PortRDTScanDrive);
    connect(m_AllPortDetail, &QPushButton::clicked, this,
            &C8PortRdtResultPage::OnButtonAllPortDetail);
    connect(m_SaveResult, &QPushButton::clicked, this,
            &C8PortRdtResultPage::OnButtonSaveRdtLtsResult);
    // clicked, unlike toggled, is not emitted by setChecked, so the handlers can set the boxes
    // without calling each other.
    connect(m_CheckRdtResult, &QCheckBox::clicked, this, &C8PortRdtResultPage::OnCheckRdtResult);
    connect(m_CheckSaveLtsResult, &QCheckBox::clicked, this,
            &C8PortRdtResultPage::OnCheckSaveLtsResult);

    OnInitDialog();
}

// Left to Qt, the child runner would be deleted by the QWidget base destructor, which runs after
// tiles_ and tilesLock_ are gone.
C8PortRdtResultPage::~C8PortRdtResultPage() {
    // The worker calls back into this page: it ends before the page's members go.
    delete m_Runner;
}

int C8PortRdtResultPage::OnInitDialog() {
    LoadTesterPortMapping();
    {
        // The lock is held for the fill alone. ShowTile goes through Tile(), which takes the same
        // non-recursive mutex and would hang if it were still held.
        std::lock_guard<std::mutex> lock(tilesLock_);
        tiles_.fill(EightPortTile{});
    }
    for (int p = 1; p <= kEightPortTiles; ++p) ShowTile(p);
    m_ClearOnRepaint = false;
    m_AllPortDetail->setEnabled(false);
    ReadEightPortSaveKeys(&m_SaveRdtResult, &m_SaveLtsResult);
    m_CheckSaveLtsResult->setChecked(m_SaveLtsResult != 0);
    return 1;
}

bool C8PortRdtResultPage::Busy() const { return m_Runner->Busy(); }

// Returns a copy made under the lock, so the caller can change it freely while a worker replaces
// the entry. A port outside 1 to kEightPortTiles gives an empty tile.
EightPortTile C8PortRdtResultPage::Tile(int port) const {
    std::lock_guard<std::mutex> lock(tilesLock_);
    return port >= 1 && port <= kEightPortTiles ? tiles_[port] : EightPortTile{};
}

// Takes the state from the stored tile and not from the label, so it can be ahead of the screen
// until the queued ShowTile has run.
QColor C8PortRdtResultPage::StatusColor(int port) const { return StateColour(Tile(port).state); }

void C8PortRdtResultPage::Queue(std::function<void()> fn) { uiQueue_->Post(std::move(fn)); }

// Stores first and queues second. The queued call carries the port number and not the tile, so it
// paints whatever is newest when it runs; after two quick updates both calls may paint the second.
// The port must be 1 to kEightPortTiles.
void C8PortRdtResultPage::SetTile(int port, const EightPortTile& tile) {
    {
        std::lock_guard<std::mutex> lock(tilesLock_);
        tiles_[port] = tile;
    }
    Queue([this, port] { ShowTile(port); });
}

void C8PortRdtResultPage::ShowTile(int port) {
    // One copy serves the whole method, so colour, status and detail belong to the same update.
    const EightPortTile tile = Tile(port);
    QLabel* status = m_Status[port];
    QPalette palette = status->palette();
    palette.setColor(QPalette::WindowText, StateColour(tile.state));
    status->setPalette(palette);
    status->setText(PlainLines(tile.status));
    m_Detail[port]->setPlainText(PlainLines(tile.detail));
}

void C8PortRdtResultPage::ClearTiles() {
    {
        std::lock_guard<std::mutex> lock(tilesLock_);
        tiles_.fill(EightPortTile{});
    }
    for (int p = 1; p <= kEightPortTiles; ++p) {
        ShowTile(p);
        // repaint() draws at once instead of waiting for the event loop, so the tiles are seen
        // empty before the caller goes on.
        m_Status[p]->repaint();
        m_Detail[p]->repaint();
    }
}

void C8PortRdtResultPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_ClearOnRepaint) return;
    // Reset before clearing, so one detail action empties the tiles once and later shows leave
    // them alone.
    m_ClearOnRepaint = false;
    ClearTiles();
}

void C8PortRdtResultPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) OnOK();
    if (!SwallowPageKey(event)) QWidget::keyPressEvent(event);
}

// --- Scan Drive ---------------------------------------------------------------------------

void C8PortRdtResultPage::OnBUTTON8PortRDTScanDrive() {
    // This test must precede ClearTiles, which would otherwise wipe tiles a running job is
    // filling.
    if (Busy()) return;
    ClearTiles();
    // The scan fills the tiles anew; a clear still pending from a detail action would wipe them at
    // the next show.
    m_ClearOnRepaint = false;
    QCoreApplication::processEvents();
    // The scan rebuilds the port tables of all 16 ports and sends guard reads and START STOP
    // UNIT to the drives: never while a production run works on them.
    if (g_MpRunActive) {
        mp::ShowMessage(kThreadRunningText, "");
        return;
    }
    // Shared between the work and the follow-up, which both run after this method's locals may be
    // gone.
    auto ran = std::make_shared<std::atomic<int>>(0);
    const SideScanOps ops = scanOps_;
    m_Runner->Start(
        [this, ops, ran] {
            *ran = RunSidePortStatusPass(
                this, [this] { ScanDrive(); }, ops);
        },
        [this, ran] {
            if (*ran) m_AllPortDetail->setEnabled(controllerFound_ != 0);
        });
}

// The rebuild of the port tables (worker thread; the device layer does not change meanwhile).
// This page's rebuild also forgets the board's feature flag (the long-write flag is each
// thread's own here, and the scan's thread never sets it).
void C8PortRdtResultPage::ScanDrive() {
    g_TesterFeatureFlag = 0;
    SideRebuildFixedAware(scanOps_.device);
}

// The text is captured by value because the caller's string may no longer exist when the UI thread
// gets to it.
void C8PortRdtResultPage::SetScanButtonText(const std::string& text) {
    Queue([this, text] { m_ScanDrive->setText(QString::fromStdString(text)); });
}

void C8PortRdtResultPage::DisableScanControls() {
    Queue([this] { m_AllPortDetail->setEnabled(false); });
}

// Stored directly on the calling thread: no widget is touched and the member is atomic.
void C8PortRdtResultPage::ScanFinished(int controllerFound) { controllerFound_ = controllerFound; }

void C8PortRdtResultPage::ShowPortStatus(int port, SideScanStatus status) {
    if (port < 1 || port > kEightPortTiles) return;
    // A new tile also drops the port's old detail text.
    EightPortTile tile;
    tile.state = status == SideScanStatus::kReady ? kTileReady : kTileNone;
    tile.status = SideScanStatusText(status);
    SetTile(port, tile);
}

// --- All Port Detail ----------------------------------------------------------------------

void C8PortRdtResultPage::OnButtonAllPortDetail() {
    if (Busy()) return;
    if (g_MpRunActive) {
        mp::ShowMessage(kThreadRunningText, "");
        return;
    }
    // Set after both refusals, so a click that starts nothing does not empty the tiles at the next
    // show.
    m_ClearOnRepaint = true;
    m_Runner->Start([this] {
        for (int port = 1; port <= kEightPortTiles; ++port) {
            EightPortTile tile = Tile(port);
            tile.detail.clear();
            // Published once with the detail empty, so the port's old text goes before its read
            // begins, and again with the result.
            SetTile(port, tile);
            ReadPortRdtDetail(port, &tile);
            SetTile(port, tile);
        }
    });
}

// --- Save ---------------------------------------------------------------------------------

void C8PortRdtResultPage::OnButtonSaveRdtLtsResult() {
    if (Busy()) return;
    if (g_MpRunActive) {
        mp::ShowMessage(kThreadRunningText, "");
        return;
    }
    for (int p = 1; p <= kEightPortTiles; ++p) {
        EightPortTile tile = Tile(p);
        tile.state = kTileNone;
        tile.status.clear();
        {
            // Stored and painted here without SetTile, so the old statuses are off the screen
            // before the worker starts. The detail texts stay.
            std::lock_guard<std::mutex> lock(tilesLock_);
            tiles_[p] = tile;
        }
        ShowTile(p);
        m_Status[p]->repaint();
    }
    // Read once on the UI thread, so a click on the check box during the save cannot switch the
    // file kind between ports.
    const bool lts = m_SaveLtsResult != 0;
    m_Runner->Start([this, lts] {
        std::set<std::string> saved;  // the files of this save's drives
        for (int port = 1; port <= kEightPortTiles; ++port) {
            EightPortTile tile;
            SavePortRdtLtsResult(port, lts, &tile, &saved);
            // The save starts from a new tile, so the detail on show is carried over and only
            // state and status change.
            tile.detail = Tile(port).detail;
            SetTile(port, tile);
        }
    });
}

// --- Check boxes --------------------------------------------------------------------------

void C8PortRdtResultPage::OnCheckRdtResult() {
    m_SaveRdtResult = m_CheckRdtResult->isChecked() ? 1 : 0;
    WriteEightPortSaveKey("SaveRDTResult", m_SaveRdtResult);
    // The other choice is cleared whether this box was ticked or unticked, so the two keys end as
    // 1 and 0 or both 0, never both 1.
    m_SaveLtsResult = 0;
    WriteEightPortSaveKey("SaveLTSResult", 0);
    m_CheckRdtResult->setChecked(m_SaveRdtResult != 0);
    m_CheckSaveLtsResult->setChecked(false);
}

void C8PortRdtResultPage::OnCheckSaveLtsResult() {
    m_SaveLtsResult = m_CheckSaveLtsResult->isChecked() ? 1 : 0;
    WriteEightPortSaveKey("SaveLTSResult", m_SaveLtsResult);
    m_SaveRdtResult = 0;
    WriteEightPortSaveKey("SaveRDTResult", 0);
}
