/*
 * Runs the PE test analysis on a connected drive or a folder of saved bin files and lists its
 * output. OnButtonAnalysis prepares m_Run, locks the controls and starts a worker thread, which
 * uses m_Run until it is joined. Output lines pass from the worker through the locked m_Pending
 * queue to DrainLines on the UI thread, and bar positions are posted there directly. A timer polls
 * m_Done, joins the worker and leads to FinishAnalysis once the last line has been handled; only
 * then are the controls released.
 */
#include "results/ui/pe_test_result_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>

#include "controls/ui_bridge_qt.h"
#include "device/device_tables.h"
#include "platform/message_sink.h"
#include "platform/ui_bridge.h"
#include "results/text_format.h"

namespace {

// Returns the pointer with its own type, so a widget can be created, named and assigned in one
// expression.
template <typename W>
W* Named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The worker's side of the output: every line and bar position goes to the page on the UI
// thread; the progress arithmetic stays with the worker.
class PageSink : public mp::PeOutputSink {
public:
    using PostFn = std::function<void(std::function<void()>)>;
    // The sink keeps its own copy of the progress state, so the worker can advance it without a
    // lock.
    PageSink(QPointer<QWidget> page, PostFn post, std::function<void(const std::string&)> line,
             std::function<void(int)> bar, mp::PeProgress progress)
        : page_(std::move(page)),
          post_(std::move(post)),
          line_(std::move(line)),
          bar_(std::move(bar)),
          progress_(progress) {}
    // Called on the worker: the line joins the page's queue, which the UI thread empties in
    // slices (see DrainLines).
    void AppendLine(const std::string& text) override { line_(text); }
    // Log text is dropped; the page takes its lines from AppendLine.
    void WriteLog(int, const std::string&) override {}
    void CaseDone() override {
        progress_.StageAdvance();
        Show();
    }
    void SearchAt(int percent) override {
        progress_.position = percent;
        Show();
    }
    // Posts nothing itself; the bar follows with the next CaseDone or SearchAt.
    void SearchDone() override { progress_.stage = 1; }

private:
    // Posts a position only when the shown number changes, so many small steps with the same
    // result cost one event. lastShown_ starts at -1, which lets a first value of 0 through.
    void Show() {
        const int shown = progress_.Shown();
        if (shown == lastShown_) return;
        lastShown_ = shown;
        // The event may run after the page is gone, and bar uses the page, so the pointer is
        // checked on the UI thread just before the call.
        post_([page = page_, bar = bar_, shown] {
            if (page) bar(shown);
        });
    }
    QPointer<QWidget> page_;
    PostFn post_;
    std::function<void(const std::string&)> line_;
    std::function<void(int)> bar_;
    mp::PeProgress progress_;
    int lastShown_ = -1;
};

}  // namespace

CPETestResultPage::CPETestResultPage(QWidget* parent)
    : QWidget(parent),
      m_Timers(std::make_unique<QtTimerService>([this](int id) { OnTimer(id); })),
      m_Chooser(&m_OwnChooser) {
    setObjectName(QStringLiteral("peTestResultPage"));
    setFont(QFont(QStringLiteral("Arial"), 10));
    // Fills the table with 255, the value OnSelchangeDevice also uses for no port.
    std::memset(m_PortTable, 0xFF, sizeof m_PortTable);

    m_ComboDevice = Named(new QComboBox(this), "comboDevice");
    m_ComboDevice->setMinimumWidth(100);
    m_ComboTotalLoops = Named(new QComboBox(this), "comboTotalLoops");
    m_EditThreshold = Named(new QLineEdit(this), "editThreshold");
    m_EditThreshold->setMaximumWidth(40);
    m_ComboTestLoop = Named(new QComboBox(this), "comboTestLoop");
    m_ComboTestLoop->setMinimumWidth(80);
    m_ComboDisplay = Named(new QComboBox(this), "comboDisplay");
    m_CheckMaxTable = Named(new QCheckBox(QStringLiteral("Max error bit of block per loop"), this),
                            "checkMaxTable");
    m_CheckAverageTable =
        Named(new QCheckBox(QStringLiteral("Average of max error bit of block per loop"), this),
              "checkAverageTable");
    auto* saveGroup = new QGroupBox(QStringLiteral("Save File (All Loop)"), this);
    m_CheckRawData =
        Named(new QCheckBox(QStringLiteral("All Raw Data"), saveGroup), "checkRawData");
    m_CheckBlockLog = Named(
        new QCheckBox(QStringLiteral("Analysis result (Block base)"), saveGroup), "checkBlockLog");
    m_CheckPlaneLog = Named(
        new QCheckBox(QStringLiteral("Analysis result (Plane base)"), saveGroup), "checkPlaneLog");
    m_CheckFromBin =
        Named(new QCheckBox(QStringLiteral("Analysis from bin file"), this), "checkFromBinFile");
    m_ButtonBrowse = Named(new QPushButton(QStringLiteral("Browse"), this), "buttonBrowse");
    m_EditFolder = Named(new QPlainTextEdit(this), "editBinFolder");
    m_EditFolder->setMaximumHeight(48);
    m_ButtonAnalysis = Named(new QPushButton(QStringLiteral("Analysis"), this), "buttonAnalysis");
    m_ButtonStop = Named(new QPushButton(QStringLiteral("STOP"), this), "buttonStop");
    m_ButtonSave = Named(new QPushButton(QStringLiteral("SAVE"), this), "buttonSave");
    m_ButtonSave->hide();  // in the dialog but never shown
    m_Progress = Named(new QProgressBar(this), "progressAnalysis");
    m_List = Named(new QListWidget(this), "listAnalysis");
    m_List->setUniformItemSizes(true);
    m_List->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* top = new QGridLayout();
    const struct {
        const char* label;
        QWidget* control;
    } kFields[] = {{" Device :", m_ComboDevice},
                   {"Total Test Loops :", m_ComboTotalLoops},
                   {"Target ECC Threshold :", m_EditThreshold},
                   {"Test Loop :", m_ComboTestLoop},
                   {"Display :", m_ComboDisplay}};
    int column = 0;
    // A label and its control take two columns, so the five fields fill columns 0 to 9 and the
    // stretch below goes to column 10.
    for (const auto& f : kFields) {
        top->addWidget(new QLabel(QString::fromLatin1(f.label), this), 0, column++);
        top->addWidget(f.control, 0, column++);
    }
    top->setColumnStretch(column, 1);
    auto* saveBox = new QVBoxLayout(saveGroup);
    saveBox->addWidget(m_CheckRawData);
    saveBox->addWidget(m_CheckBlockLog);
    saveBox->addWidget(m_CheckPlaneLog);
    auto* tables = new QVBoxLayout();
    tables->addWidget(m_CheckMaxTable);
    tables->addWidget(m_CheckAverageTable);
    tables->addStretch(1);
    auto* bin = new QGridLayout();
    bin->addWidget(m_CheckFromBin, 0, 0);
    bin->addWidget(m_ButtonBrowse, 0, 1);
    bin->addWidget(m_EditFolder, 1, 0, 1, 2);
    bin->setColumnStretch(0, 1);
    auto* buttons = new QVBoxLayout();
    buttons->addWidget(m_ButtonAnalysis);
    buttons->addWidget(m_ButtonStop);
    buttons->addWidget(m_ButtonSave);
    buttons->addStretch(1);
    auto* options = new QHBoxLayout();
    options->addLayout(tables);
    options->addWidget(saveGroup);
    options->addLayout(bin, 1);
    options->addLayout(buttons);
    auto* page = new QVBoxLayout(this);
    page->addLayout(top);
    page->addLayout(options);
    page->addWidget(m_Progress);
    page->addWidget(m_List, 1);

    // activated and clicked fire on user input, not on setCurrentIndex or setChecked. Code that
    // changes these widgets must therefore update the matching members itself, as OnInitDialog and
    // FillTestLoopList do.
    connect(m_ComboDevice, &QComboBox::activated, this, &CPETestResultPage::OnSelchangeDevice);
    connect(m_ComboTotalLoops, &QComboBox::activated, this,
            &CPETestResultPage::OnSelchangeTotalLoops);
    connect(m_ComboTestLoop, &QComboBox::activated, this, &CPETestResultPage::OnSelchangeTestLoop);
    connect(m_ComboDisplay, &QComboBox::activated, this, &CPETestResultPage::OnSelchangeDisplay);
    connect(m_CheckMaxTable, &QCheckBox::clicked, this,
            [this] { m_MaxTable = m_CheckMaxTable->isChecked(); });
    connect(m_CheckAverageTable, &QCheckBox::clicked, this,
            [this] { m_AverageTable = m_CheckAverageTable->isChecked(); });
    for (QCheckBox* box : {m_CheckRawData, m_CheckBlockLog, m_CheckPlaneLog})
        connect(box, &QCheckBox::clicked, this, [this] {
            // The flags come first, because FillTestLoopList decides from them whether single
            // loops are offered.
            ReadOptionFlags();
            FillTestLoopList();
        });
    connect(m_CheckFromBin, &QCheckBox::clicked, this, &CPETestResultPage::OnCheckFromBinFile);
    connect(m_ButtonBrowse, &QPushButton::clicked, this, &CPETestResultPage::OnButtonBrowse);
    connect(m_ButtonAnalysis, &QPushButton::clicked, this, &CPETestResultPage::OnButtonAnalysis);
    connect(m_ButtonSave, &QPushButton::clicked, this, &CPETestResultPage::OnButtonSave);
    connect(m_ButtonStop, &QPushButton::clicked, this, &CPETestResultPage::OnButtonStop);
    OnInitDialog();
}

CPETestResultPage::~CPETestResultPage() {
    // The worker never waits for the UI thread, so it ends once it sees the stop flag.
    m_Stop = true;
    // The join comes before CloseDrive, as the worker's reader uses the drive handle, and before
    // the members go: destroying a std::thread that is still joinable terminates the program.
    JoinWorker();
    m_Timers->KillTimer(TIMER_PE_ANALYSIS_POLL);
    CloseDrive();
}

void CPETestResultPage::SetFileChooser(FileChooser* chooser) {
    m_Chooser = chooser ? chooser : &m_OwnChooser;
}

void CPETestResultPage::OnInitDialog() {
    m_PortCount = 0;
    for (int port = 1; port <= kMaxPorts; ++port) {
        if (HubConnect[port].load() != 1) continue;
        m_ComboDevice->addItem(QString::fromStdString(FormatText(" Port %d ", port)));
        // The item's index in the selector is also its index in the table. With ports 2 and 5
        // connected, items 0 and 1 map to 2 and 5, so choosing item 1 selects port 5.
        m_PortTable[m_PortCount++] = static_cast<uint8_t>(port);
    }
    if (m_PortCount) m_ComboDevice->setCurrentIndex(0);
    OnSelchangeDevice();
    for (int n = 1; n <= 256; ++n) m_ComboTotalLoops->addItem(QStringLiteral("%1 ").arg(n));
    m_ComboTotalLoops->setCurrentIndex(0);
    m_TotalLoops = 1;
    FillTestLoopList();
    m_ComboDisplay->addItems({QStringLiteral("Plane"), QStringLiteral("Block")});
    m_ComboDisplay->setCurrentIndex(1);
    m_Display = 1;
    m_EditThreshold->setMaxLength(2);
    m_Progress->setRange(0, 100);
    m_Progress->setValue(0);
    m_List->clear();
    m_ButtonStop->setEnabled(false);
    // Comes last because it sets the enabled states from the mode, the flags and the selected
    // device, which must all be in place by then.
    OnCheckFromBinFile();
}

void CPETestResultPage::OnSelchangeDevice() {
    const int index = m_ComboDevice->currentIndex();
    if (m_ComboDevice->count() == 0 || index < 0) {
        m_SelectedPort = 255;
        // Without a device an analysis is still possible from bin files, so the button follows the
        // mode.
        m_ButtonAnalysis->setEnabled(m_FromBin);
        m_ButtonSave->setEnabled(false);
        return;
    }
    m_SelectedPort = index < 16 ? m_PortTable[index] : 255;
    m_ButtonAnalysis->setEnabled(true);
    m_ButtonSave->setEnabled(true);
}

void CPETestResultPage::OnSelchangeTotalLoops() {
    // Item 0 stands for 1 loop and item 255 for 256. The list of single loops depends on this
    // number and is rebuilt.
    m_TotalLoops = m_ComboTotalLoops->currentIndex() + 1;
    FillTestLoopList();
}

void CPETestResultPage::OnSelchangeTestLoop() { m_SelectedLoop = m_ComboTestLoop->currentIndex(); }

void CPETestResultPage::OnSelchangeDisplay() { m_Display = m_ComboDisplay->currentIndex(); }

void CPETestResultPage::ReadOptionFlags() {
    m_RawData = m_CheckRawData->isChecked();
    m_BlockLog = m_CheckBlockLog->isChecked();
    m_PlaneLog = m_CheckPlaneLog->isChecked();
}

// A saved file covers all loops, so choosing one leaves " ALL " alone.
void CPETestResultPage::FillTestLoopList() {
    m_ComboTestLoop->clear();
    m_ComboTestLoop->addItem(QStringLiteral(" ALL "));
    if (!m_RawData && !m_BlockLog && !m_PlaneLog)
        for (int n = 0; n < m_TotalLoops; ++n)
            m_ComboTestLoop->addItem(QStringLiteral(" %1 ").arg(n));
    // Rebuilding drops the earlier choice. The member is set by hand because setCurrentIndex does
    // not fire activated. With 3 total loops and no save option the items are " ALL ", " 0 ", " 1
    // " and " 2 ".
    m_SelectedLoop = 0;
    m_ComboTestLoop->setCurrentIndex(0);
}

void CPETestResultPage::OnCheckFromBinFile() {
    m_FromBin = m_CheckFromBin->isChecked();
    // Raw data are the drive's bytes; bin-file mode has none to save.
    if (m_FromBin) m_CheckRawData->setChecked(false);
    m_CheckRawData->setEnabled(!m_FromBin);
    // Must follow the setChecked above, which does not fire clicked; otherwise m_RawData would
    // keep its old value and FillTestLoopList would work from it.
    ReadOptionFlags();
    FillTestLoopList();
    m_ButtonBrowse->setEnabled(m_FromBin);
    m_EditFolder->setEnabled(m_FromBin);
    OnSelchangeDevice();
}

void CPETestResultPage::OnButtonBrowse() {
    std::string chosen;
    if (!m_Chooser->ChooseFolder("Select Bin files Directory", m_Folder, &chosen)) return;
    m_Folder = chosen;
    m_EditFolder->setPlainText(QString::fromStdString(m_Folder));
}

void CPETestResultPage::OnButtonSave() {
    // Makes DrainLines and AppendLine skip the list while the analysis itself runs as usual. A
    // failed preparation or FinishAnalysis sets it back.
    m_Quiet = true;
    OnButtonAnalysis();
}

// Only raises the flag, which the worker sees through m_Run.stop. Closing the drive and unlocking
// the controls wait for FinishAnalysis.
void CPETestResultPage::OnButtonStop() { m_Stop = true; }

int CPETestResultPage::PrepareBinFile(std::string* message) {
    // Taken from the edit field, not from the last Browse, so a typed path counts too.
    m_Folder = m_EditFolder->toPlainText().toStdString();
    std::vector<uint8_t> reply;
    if (!mp::LoadPeConfig(m_Folder, &m_SerialNumber, &reply, message)) return 0;
    m_Run.info = mp::PeDeviceInfoOf(reply.data());
    m_Run.folder = m_Folder;
    return 1;
}

int CPETestResultPage::PrepareDevice(std::string* message) {
    // Also catches the 255 that OnSelchangeDevice stores when nothing is selected, provided it
    // lies above kMaxPorts.
    if (m_SelectedPort < 1 || m_SelectedPort > kMaxPorts) {
        *message = "Not selected any device, please check.";
        return 0;
    }
    if (!StartPeDevice(m_SelectedPort, &m_Drive, message)) return 0;
    // Serial, device info and folder end up in the same members that PrepareBinFile fills, so the
    // rest of the run need not know its source.
    m_SerialNumber = m_Drive.serial;
    m_Run.info = mp::PeDeviceInfoOf(m_Drive.reply.data());
    m_Run.folder = PeDeviceFolder();
    return 1;
}

void CPETestResultPage::OnButtonAnalysis() {
    if (Busy()) return;
    CloseDrive();
    // Starts from a fresh run, so no option and no pointer to the previous reader, which is
    // destroyed further down, carries over.
    m_Run = mp::PeRun();
    m_List->clear();
    m_LineCounter = 0;
    std::string message;
    int ok = m_FromBin ? PrepareBinFile(&message) : PrepareDevice(&message);
    // The analysis divides by the geometry and its tables hold only so many dies and planes.
    if (ok && !mp::CheckPeGeometry(m_Run.info.geometry, &message)) ok = 0;
    if (!ok) {
        // The drive may already be open here, for instance when it started well but its geometry
        // was refused.
        CloseDrive();
        m_Quiet = false;
        mp::ShowMessage(message, "ERROR");
        return;
    }
    // atoi turns an empty or non-numeric field into 0; the field holds at most two characters, so
    // 99 is the largest value.
    m_Run.options.threshold = std::atoi(m_EditThreshold->text().toLatin1().constData());
    m_Run.options.displayPlane = m_Display == 0;
    m_Run.options.planeLog = m_PlaneLog;
    m_Run.options.blockLog = m_BlockLog;
    m_Run.options.maxTable = m_MaxTable;
    m_Run.options.averageTable = m_AverageTable;
    m_Run.serial = m_SerialNumber;
    m_Run.totalLoops = m_TotalLoops;
    // Item 0, " ALL ", becomes -1, and the others become their loop number: " 0 " is item 1 and
    // gives 0, " 4 " is item 5 and gives 4.
    m_Run.selected = m_SelectedLoop - 1;
    m_Run.rawData = !m_FromBin && m_RawData;
    m_Run.stop = &m_Stop;
    m_Reader.reset();
    if (!m_FromBin) {
        m_Reader = std::make_unique<PortPeReader>(m_Drive.handle, m_Run.info);
        if (m_ReaderFactory) m_Reader = m_ReaderFactory(std::move(m_Reader));
        // Taken after the factory has had its chance to replace the reader. m_Run only borrows the
        // pointer; m_Reader keeps ownership and must not change while the worker runs.
        m_Run.reader = m_Reader.get();
    }

    m_Running = true;
    SetRunControlsEnabled(false);
    m_ButtonStop->setEnabled(true);
    const mp::PeProgress progress(!m_FromBin, m_TotalLoops);
    m_ProgressStep = progress.step;
    m_Progress->setValue(0);

    // Both flags are reset before the thread starts. Clearing m_Done afterwards could wipe out the
    // end of a very short run, and the poll would then wait forever.
    m_Stop = false;
    m_Done = false;
    // Created here on the UI thread, before the worker exists, because Post is also called from
    // the worker and uses m_Fallback without a check.
    if (!mp::GetUiDispatcher() && !m_Fallback) m_Fallback = std::make_unique<QtUiDispatcher>();
    // The line callback runs on the worker and only queues; the bar callback touches a widget and
    // is therefore run through Post.
    auto sink = std::make_shared<PageSink>(
        QPointer<QWidget>(this), [this](std::function<void()> fn) { Post(std::move(fn)); },
        [this](const std::string& line) { QueueLine(line); },
        [this](int shown) { m_Progress->setValue(shown); }, progress);
    m_Worker = std::thread([this, sink] {
        mp::RunPeAnalysis(m_Run, sink.get());
        // The worker's last act, so a poll that sees it has almost nothing to wait for in the
        // join.
        m_Done = true;
    });
    m_Timers->SetTimer(TIMER_PE_ANALYSIS_POLL, 100);
}

void CPETestResultPage::Post(std::function<void()> fn) {
    // The fallback is used when no dispatcher is set. A dispatcher has to be in place for the
    // whole run or not at all, since m_Fallback is created only if none exists at the start.
    if (mp::GetUiDispatcher())
        mp::PostToUi(std::move(fn));
    else
        m_Fallback->Post(std::move(fn));
}

void CPETestResultPage::OnTimer(int timerId) {
    if (timerId != TIMER_PE_ANALYSIS_POLL || !m_Done.load()) return;
    m_Timers->KillTimer(TIMER_PE_ANALYSIS_POLL);
    // Joined before the queue is examined: with the worker gone nobody can add a line, so the
    // state of drainPosted found below is final.
    JoinWorker();
    // The end comes after the worker's last lines: at once when they are all shown, else from
    // the slice that shows the last of them.
    {
        std::lock_guard<std::mutex> hold(m_Pending.lock);
        if (m_Pending.drainPosted) {
            // Read only by DrainLines on this same thread. The drain still outstanding will show
            // the remaining lines and then finish the run.
            m_FinishWhenDrained = true;
            return;
        }
    }
    QPointer<CPETestResultPage> self(this);
    Post([self] {
        if (self) self->FinishAnalysis();
    });
}

void CPETestResultPage::QueueLine(const std::string& line) {
    std::lock_guard<std::mutex> hold(m_Pending.lock);
    m_Pending.lines.push_back(line);
    // At most one drain is outstanding. If three lines arrive before the UI thread gets to it, the
    // first posts the drain and the other two are just added; that drain takes all three.
    if (m_Pending.drainPosted) return;
    m_Pending.drainPosted = true;
    QPointer<CPETestResultPage> self(this);
    // The lock is held during this call, so Post must queue the function and not run it on the
    // spot: DrainLines takes the same non-recursive mutex.
    Post([self] {
        if (self) self->DrainLines();
    });
}

// A long analysis lists hundreds of thousands of lines. They are shown in slices, each one
// insertion into the list and one scroll, with the UI's other events handled between slices,
// so the window never stops for long and the cost stays linear in the lines.
void CPETestResultPage::DrainLines() {
    constexpr size_t kSliceLines = 4000;
    {
        std::lock_guard<std::mutex> hold(m_Pending.lock);
        // Moves the queued lines to m_Backlog, which only the UI thread uses, so the lock is held
        // briefly and the worker is not blocked while the list is filled. An empty backlog just
        // swaps vectors.
        if (m_Backlog.empty())
            m_Backlog.swap(m_Pending.lines);
        else
            for (std::string& line : m_Pending.lines) m_Backlog.push_back(std::move(line));
        m_Pending.lines.clear();
    }
    // With 9000 lines waiting, successive slices end at 4000, 8000 and 9000.
    const size_t end = std::min(m_Backlog.size(), m_BacklogAt + kSliceLines);
    // A quiet run skips the list but still moves m_BacklogAt on below, otherwise the backlog would
    // never empty and the run never finish.
    if (!m_Quiet && end > m_BacklogAt) {
        QStringList texts;
        texts.reserve(static_cast<int>(end - m_BacklogAt));
        for (size_t i = m_BacklogAt; i < end; ++i)
            texts.push_back(QString::fromLocal8Bit(m_Backlog[i].c_str()));
        // m_LineCounter equals the number of rows, so this appends. It starts at 0 together with
        // the cleared list, and AppendLine advances it too.
        m_List->insertItems(m_LineCounter, texts);
        m_LineCounter += static_cast<int>(texts.size());
        m_List->scrollToItem(m_List->item(m_LineCounter - 1), QAbstractItemView::PositionAtTop);
    }
    m_BacklogAt = end;
    // Shown lines are passed over by index and released together at the end; erasing them from the
    // front after each slice would shift the rest every time.
    if (m_BacklogAt == m_Backlog.size()) {
        m_Backlog.clear();
        m_BacklogAt = 0;
    }
    QPointer<CPETestResultPage> self(this);
    {
        std::lock_guard<std::mutex> hold(m_Pending.lock);
        // The check and the reset of drainPosted share one lock. If a line could slip in between,
        // QueueLine would still see the flag set, post nothing, and the line would be stranded.
        if (!m_Backlog.empty() || !m_Pending.lines.empty()) {
            Post([self] {
                if (self) self->DrainLines();
            });
            return;
        }
        m_Pending.drainPosted = false;
    }
    // Done after the lock is released, since FinishAnalysis shows a message and may take as long
    // as the user does.
    if (m_FinishWhenDrained) {
        m_FinishWhenDrained = false;
        FinishAnalysis();
    }
}

void CPETestResultPage::FinishAnalysis() {
    m_Progress->setValue(100);
    // m_Stop keeps its value until the next run starts, so it still tells here whether STOP was
    // pressed. m_Quiet must also still be set, so that AppendLine stays silent in a quiet run.
    if (m_Stop.load()) AppendLine(" *********** User break analysis action ***********");
    CloseDrive();
    mp::ShowMessage("Analysis completed", "PE TEST RESULT");
    m_Quiet = false;
    // Changed only after the message has returned, so the controls stay locked while it is shown.
    m_Running = false;
    SetRunControlsEnabled(true);
    // The line above enables everything, including controls that do not fit the current mode. This
    // call restores the states that depend on bin-file mode and device, and sets the test loop
    // back to " ALL ".
    OnCheckFromBinFile();
    m_ButtonStop->setEnabled(false);
}

void CPETestResultPage::SetRunControlsEnabled(bool enabled) {
    // STOP is left out because it works the other way round: it is enabled during a run and
    // disabled after it.
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_ComboDevice, m_ComboTotalLoops, m_EditThreshold, m_CheckMaxTable,
             m_CheckAverageTable, m_CheckRawData, m_CheckBlockLog, m_CheckPlaneLog, m_ButtonSave,
             m_ComboTestLoop, m_ComboDisplay, m_ButtonAnalysis, m_CheckFromBin, m_ButtonBrowse,
             m_EditFolder})
        w->setEnabled(enabled);
}

void CPETestResultPage::AppendLine(const std::string& line) {
    // For single lines added on the UI thread; the worker's lines go through QueueLine instead.
    if (m_Quiet) return;
    auto* item = new QListWidgetItem(QString::fromLocal8Bit(line.c_str()));
    m_List->insertItem(m_LineCounter++, item);
    m_List->scrollToItem(item, QAbstractItemView::PositionAtTop);
}

void CPETestResultPage::CloseDrive() {
    // Makes repeated calls harmless, which the start of a run, its failure, its end and the
    // destructor rely on.
    if (m_Drive.handle == kInvalidDriveHandle) return;
    StationDriveAccess().ClosePortDrive(m_Drive.port, m_Drive.handle);
    m_Drive.handle = kInvalidDriveHandle;
    // Released last, after the handle has been closed.
    m_Drive.hold.reset();
}

void CPETestResultPage::JoinWorker() {
    // Not joinable before the first run or after an earlier join, so the destructor can call this
    // at any time. A finished thread must be joined before the next run assigns m_Worker, or the
    // assignment terminates the program.
    if (m_Worker.joinable()) m_Worker.join();
}
