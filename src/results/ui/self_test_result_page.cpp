/*
 * Shows what the self test recorded on the drive chosen in the port combo, and saves it to files.
 * Each action takes what it needs from the widgets on the UI thread, hands copies to a worker
 * through the runner, and fills the page from the shared result once the worker has ended. The
 * work functions never touch the page. One list serves two layouts: m_RetryLayout tells which one
 * is up, and m_Entries keeps the failing blocks in record order for sorting.
 */
#include "results/ui/self_test_result_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <memory>

#include "device/run_globals.h"
#include "device/switch_block.h"
#include "engine/rdt_record.h"
#include "platform/message_sink.h"
#include "results/mark_bad_info.h"
#include "results/self_test_result.h"
#include "results/ui/port_selector.h"
#include "results/ui/result_action.h"
#include "results/ui/result_list.h"

namespace {

// FillRows places cells by index, so this order must match the cells of RdtListRows. The same
// index goes to SortRdtEntries when a heading is clicked: moving a column here alone would sort by
// the wrong value.
const ListColumns kRdtLayout = {{"Item", 120}, {"Region", 60},      {"Block", 95},
                                {"Page", 95},  {"Fail Reason", 85}, {"Error Bits", 70},
                                {"CH", 40},    {"CE", 40},          {"Lun", 40},
                                {"Plane", 50}, {"Time Stamp", 85},  {"Mode", 45}};
const ListColumns kRetryLayout = {
    {"Total Retry Count", 250}, {"Block", 250}, {"CH", 100}, {"CE", 100}, {"Plane", 100},
    {"Retry Grade", 100}};

// Object names by threshold index, in the order of the texts from RdtThresholdLabels. Index 8
// belongs to the start block caption, which stands among the figures and not in the threshold box.
const char* const kThresholdNames[kRdtThresholdLabels] = {
    "staticTlcEccTh",      "staticSlcEccTh",    "staticEccFailTh",
    "staticProgFailTh",    "staticEraseFailTh", "staticCompFailTh",
    "staticTemperatureTh", "staticTotalFailTh", "staticStartBlock"};

QLineEdit* ReadOnlyField(QWidget* parent, const char* name, int width) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setReadOnly(true);
    field->setFixedWidth(width);
    return field;
}

// Goes through c_str(), so a text ends at its first NUL character.
QString Latin1(const std::string& text) { return QString::fromLatin1(text.c_str()); }

}  // namespace

CSelfTestResultPage::CSelfTestResultPage(QWidget* parent)
    : QWidget(parent), m_Runner(new ResultActionRunner(this)) {
    setObjectName(QStringLiteral("selfTestResultPage"));
    // Set before the children are created: NewResultList measures the row height from the font the
    // list inherits at that moment.
    setFont(QFont(QStringLiteral("Arial"), 10));

    m_ComboPort = new QComboBox(this);
    m_ComboPort->setObjectName(QStringLiteral("comboPort"));
    m_ComboPort->setMinimumWidth(140);
    // Only the operator's choice reads the drive; the tab switch calls the handler itself.
    connect(m_ComboPort, &QComboBox::activated, this, [this](int) { OnSelchangeComboPort(); });

    m_List = NewResultList(this, "listBadBlock");
    // Qt's own sorting would reorder the cells as text and leave them out of step with m_Entries.
    m_List->setSortingEnabled(false);  // the page sorts by its own rule
    m_List->horizontalHeader()->setSectionsClickable(true);
    connect(m_List->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &CSelfTestResultPage::OnColumnclickBadBlockList);

    // Figures.
    auto* figures = new QGridLayout();
    // Pairs each caption with the address of the member that will hold its box, so the loop below
    // both creates the box and stores it. A member left out here would stay uninitialised.
    const struct {
        const char* label;
        const char* name;
        QLineEdit** field;
    } kFigures[] = {
        {"Total Run Time :", "editRunTime", &m_RunTime},
        {"ECC Fail Count :", "editEccFailCount", &m_EccCount},
        {"Program Fail Count :", "editProgramFailCount", &m_ProgramCount},
        {"Erase Fail Count :", "editEraseFailCount", &m_EraseCount},
        {"Total Fail Count :", "editTotalFailCount", &m_TotalCount},
        {"Highest Temperature :", "editHighestTemperature", &m_Temperature},
    };
    // Runs on past the loop: the six figures take rows 0 to 5 and the start block gets row 6.
    int row = 0;
    for (const auto& f : kFigures) {
        figures->addWidget(new QLabel(QString::fromLatin1(f.label), this), row, 0);
        *f.field = ReadOnlyField(this, f.name, 130);
        figures->addWidget(*f.field, row++, 1);
    }
    m_StartBlockLabel = new QLabel(this);
    m_StartBlockLabel->setObjectName(QLatin1String(kThresholdNames[8]));
    m_StartBlock = ReadOnlyField(this, "editStartBlock", 130);
    figures->addWidget(m_StartBlockLabel, row, 0);
    figures->addWidget(m_StartBlock, row++, 1);

    m_Settings = new QPlainTextEdit(this);
    m_Settings->setObjectName(QStringLiteral("editRdtSettings"));
    m_Settings->setReadOnly(true);
    m_Settings->setFixedWidth(250);

    // Verdict.
    auto* resultRow = new QHBoxLayout();
    resultRow->addWidget(new QLabel(QStringLiteral("RDT Result :"), this));
    m_Result = new QLabel(this);
    m_Result->setObjectName(QStringLiteral("staticRdtResult"));
    m_Result->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_Result->setAlignment(Qt::AlignCenter);
    m_Result->setMinimumWidth(420);
    m_Result->setFont(ResultVerdictFont());
    resultRow->addWidget(m_Result, 1);

    // Thresholds.
    auto* thresholdBox = new QGroupBox(QStringLiteral("RDT Threshold Setting"), this);
    auto* thresholds = new QGridLayout(thresholdBox);
    // Fills downwards, four to a column: index 5 (staticCompFailTh) lands in row 1, column 1. The
    // last index is left out, as its label already exists.
    for (int i = 0; i < kRdtThresholdLabels - 1; ++i) {
        m_Thresholds[i] = new QLabel(thresholdBox);
        m_Thresholds[i]->setObjectName(QLatin1String(kThresholdNames[i]));
        thresholds->addWidget(m_Thresholds[i], i % 4, i / 4);
    }
    // The same label under a second pointer, so the loops that set the threshold texts also write
    // the start block's caption.
    m_Thresholds[8] = m_StartBlockLabel;

    // Grid of failing blocks by channel and CE.
    auto* gridBox = new QGroupBox(QStringLiteral("RDT Result Bad Block Count"), this);
    auto* grid = new QGridLayout(gridBox);
    // Row 0 and column 0 of the layout hold the headings, so every cell sits one further on: CH2,
    // CE5 is editGrid25 in row 3, column 6.
    for (int ce = 0; ce < 8; ++ce)
        grid->addWidget(new QLabel(QStringLiteral("CE%1").arg(ce), gridBox), 0, ce + 1,
                        Qt::AlignCenter);
    for (int ch = 0; ch < 4; ++ch) {
        grid->addWidget(new QLabel(QStringLiteral("CH%1").arg(ch), gridBox), ch + 1, 0);
        for (int ce = 0; ce < 8; ++ce) {
            const std::string name = "editGrid" + std::to_string(ch) + std::to_string(ce);
            m_Grid[ch][ce] = ReadOnlyField(gridBox, name.c_str(), 44);
            grid->addWidget(m_Grid[ch][ce], ch + 1, ce + 1);
        }
    }

    // Buttons and radios.
    auto* buttons = new QVBoxLayout();
    const struct {
        const char* name;
        const char* text;
        void (CSelfTestResultPage::*slot)();
    } kButtons[] = {
        {"buttonShowRdtResult", "Show RDT Result", &CSelfTestResultPage::OnButtonShowRdtResult},
        {"buttonSaveFile", "Save File", &CSelfTestResultPage::OnButtonSaveFile},
        {"buttonShowRetryInfo", "Show Retry Information",
         &CSelfTestResultPage::OnButtonShowRetryInfo},
    };
    for (const auto& b : kButtons) {
        auto* button = new QPushButton(QString::fromLatin1(b.text), this);
        button->setObjectName(QString::fromLatin1(b.name));
        // Inside a dialog a push button is auto-default and Enter could press it; this page lets
        // Enter do nothing.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, b.slot);
        buttons->addWidget(button);
        // Only this button is kept as a member, because it is hidden and shown with the drive's
        // retry flag.
        if (b.slot == &CSelfTestResultPage::OnButtonShowRetryInfo) m_ShowRetry = button;
    }
    m_RadioResult = new QRadioButton(QStringLiteral("Save RDT Result"), this);
    m_RadioResult->setObjectName(QStringLiteral("radioSaveRdtResult"));
    m_RadioRetry = new QRadioButton(QStringLiteral("Save RDT Retry"), this);
    m_RadioRetry->setObjectName(QStringLiteral("radioSaveRdtRetry"));
    // Without Qt's exclusivity a click just toggles the button that was hit. The two click
    // handlers therefore set both states and keep exactly one checked.
    m_RadioResult->setAutoExclusive(false);
    m_RadioRetry->setAutoExclusive(false);
    connect(m_RadioResult, &QRadioButton::clicked, this,
            &CSelfTestResultPage::OnRadioSaveRdtResult);
    connect(m_RadioRetry, &QRadioButton::clicked, this, &CSelfTestResultPage::OnRadioSaveRdtRetry);
    buttons->addWidget(m_RadioResult);
    buttons->addWidget(m_RadioRetry);
    buttons->addStretch(1);

    auto* top = new QHBoxLayout();
    top->addWidget(new QLabel(QStringLiteral("Disk"), this));
    top->addWidget(m_ComboPort);
    top->addSpacing(20);
    top->addLayout(resultRow, 1);

    auto* middle = new QHBoxLayout();
    middle->addLayout(figures);
    middle->addWidget(m_Settings);
    auto* groups = new QVBoxLayout();
    groups->addWidget(thresholdBox);
    groups->addWidget(gridBox);
    middle->addLayout(groups, 1);
    middle->addLayout(buttons);

    auto* page = new QVBoxLayout(this);
    page->addLayout(top);
    page->addLayout(middle);
    page->addWidget(m_List, 1);

    // OnInitDialog: the RDT layout, every member cleared, "Save RDT Result" checked.
    SetRdtColumns();
    // These helpers write to widgets made above, so they have to stay after the whole layout is
    // built.
    ResetThresholdLabels();
    ClearBadCountGrid();
    SetResultText("", false);
    SetRetryControlsVisible(false);
    // setChecked does not emit clicked, so no handler runs; it makes "Save File" start out with
    // the report files.
    m_RadioResult->setChecked(true);
}

CSelfTestResultPage::~CSelfTestResultPage() = default;

// Only refills the combo. Nothing is read from a drive until OnSelchangeComboPort is called.
void CSelfTestResultPage::FillPortCombo() {
    FillPortSelector(m_ComboPort, PortSelectorVariant::kSelfTestResult);
}

// With port 0 the automatic path stops before ShowRdt clears the page. The button path has no such
// test and hands the port on to ReadRdtForShow as it is.
void CSelfTestResultPage::OnSelchangeComboPort() {
    if (SelectedPortOfPage() != 0) ShowRdt(AccessTrigger::kAutomatic);
}

bool CSelfTestResultPage::Busy() const { return m_Runner->Busy(); }

int CSelfTestResultPage::ReadRunTimeBadInfo(DriveHandle handle, int page, std::vector<uint8_t>* out,
                                            const FlashInfoReply& reply) {
    std::string message;
    // The leading :: picks the free function; without it the name would resolve to this static
    // member, which takes other arguments.
    if (::ReadRunTimeBadInfo(handle, page, out, reply, &message)) return 1;
    mp::ShowMessage(message, "");
    return 0;
}

int CSelfTestResultPage::SelectedPortOfPage() const {
    return SelectedPort(m_ComboPort, PortReadBack::kPortInRange);
}

// Copies the port numbers out of the item data, in combo order, so that the worker need not touch
// the combo. An item whose data is not a number gives 0.
std::vector<int> CSelfTestResultPage::ItemPorts() const {
    std::vector<int> ports;
    for (int i = 0; i < m_ComboPort->count(); ++i)
        ports.push_back(m_ComboPort->itemData(i).toInt());
    return ports;
}

void CSelfTestResultPage::keyPressEvent(QKeyEvent* event) {
    if (!SwallowPageKey(event)) QWidget::keyPressEvent(event);
}

void CSelfTestResultPage::OnButtonShowRdtResult() { ShowRdt(AccessTrigger::kButton); }

// The busy test comes first because the clearing below would otherwise wipe the page while Start
// refuses the new read. Clearing before the read means a read that brings nothing leaves an empty
// page and not the previous drive's figures. The retry controls are not reset here; they change
// only when a read gets as far as the CID.
void CSelfTestResultPage::ShowRdt(AccessTrigger trigger) {
    if (m_Runner->Busy()) return;
    // Everything the last show left is cleared first.
    m_FailMark = false;
    m_EccEntries = m_ProgramEntries = m_EraseEntries = 0;
    m_Settings_ = RdtSettings();
    m_TotalFail = 0;
    m_Entries.clear();
    SetRdtColumns();
    for (QLineEdit* f : {m_RunTime, m_EccCount, m_ProgramCount, m_EraseCount, m_Temperature,
                         m_TotalCount, m_StartBlock})
        f->clear();
    ResetThresholdLabels();
    ClearBadCountGrid();
    SetResultText("", false);

    const int port = SelectedPortOfPage();
    // Shared by both functions: the worker fills it and the UI thread reads it afterwards, long
    // after this method has returned.
    auto read = std::make_shared<RdtShowRead>();
    m_Runner->Start([port, trigger, read] { *read = ReadRdtForShow(port, trigger); },
                    [this, read] { AfterShowRead(*read); });
}

// The stage tells how far the read came. kNothing changes nothing on the cleared page, kNoResult
// puts up its text in red, and only kRecordRead has a record to parse. At other stages just the
// retry controls are updated.
void CSelfTestResultPage::AfterShowRead(const RdtShowRead& read) {
    if (read.stage == RdtShowRead::kNothing) return;
    // The shift binds tighter than the &, so this takes bit 5 alone: 0x20 gives 1 and shows the
    // controls, 0xDF gives 0 and hides them.
    SetRetryControlsVisible(read.cid[rdt::kCidRetry] >> 5 & 1);
    if (read.stage == RdtShowRead::kNoResult) {
        SetResultText(kRdtNoResultText, true);
        return;
    }
    if (read.stage != RdtShowRead::kRecordRead) return;
    // Must precede ShowRdtResult, which takes the threshold labels, the list entries and the
    // temperature for the verdict from m_Settings_.
    m_Settings_ = ParseRdtSettings(read.cid.data());
    ShowRdtResult(ParseRdtResult(read.record.data(), static_cast<uint32_t>(read.record.size())),
                  read.geometry.tlcStartBlock);
    ShowRdtSettings(read.cid.data());
}

// Expects the page as ShowRdt leaves it: the RDT layout in place and the entry counters at zero,
// since they are only added to here. The Intel flag is read once, so the labels and the list
// entries of one result cannot disagree.
void CSelfTestResultPage::ShowRdtResult(const RdtResultRecord& record, int tlcStartBlock) {
    const bool intel = g_IntelL06B != 0;
    const auto labels = RdtThresholdLabels(m_Settings_, intel);
    for (int i = 0; i < kRdtThresholdLabels; ++i) m_Thresholds[i]->setText(Latin1(labels[i]));

    const RdtFigures f = RdtFiguresOf(record, tlcStartBlock);
    m_StartBlock->setText(Latin1(f.startBlock));
    m_RunTime->setText(Latin1(f.runTime));
    m_EccCount->setText(Latin1(f.ecc));
    m_ProgramCount->setText(Latin1(f.program));
    m_EraseCount->setText(Latin1(f.erase));
    m_TotalCount->setText(Latin1(f.total));
    m_Temperature->setText(Latin1(f.temperature));
    m_TotalFail = record.totalCount;

    m_Entries = RdtListEntries(record, tlcStartBlock, m_Settings_, intel);
    // Kind 0 counts as ECC, 1 as program and any other value as erase: kinds 0, 0, 1, 2 add 2, 1
    // and 1.
    for (const RdtListEntry& e : m_Entries)
        ++(e.kind == 0 ? m_EccEntries : e.kind == 1 ? m_ProgramEntries : m_EraseEntries);
    FillRows(RdtListRows(m_Entries, false));

    // Every cell is written, zeros included, so a 0 means a result without failures there, while a
    // blank cell means no result is shown.
    const RdtGrid grid = RdtGridCounts(record.entries);
    for (int ch = 0; ch < 4; ++ch)
        for (int ce = 0; ce < 8; ++ce) m_Grid[ch][ce]->setText(QString::number(grid[ch][ce]));

    const RdtVerdictText verdict = RdtResultText(record.flags, m_Settings_.temperature);
    SetResultText(verdict.text, verdict.fail);
}

// Parses the CID itself and does not use m_Settings_, so the text always belongs to the bytes
// passed in.
void CSelfTestResultPage::ShowRdtSettings(const uint8_t* cid) {
    m_Settings->setPlainText(Latin1(RdtSettingsText(ParseRdtSettings(cid))));
}

// Puts the captions back to their form without a drive's values, including the start block's at
// index 8.
void CSelfTestResultPage::ResetThresholdLabels() {
    const auto labels = RdtBareThresholdLabels(g_IntelL06B != 0);
    for (int i = 0; i < kRdtThresholdLabels; ++i) m_Thresholds[i]->setText(Latin1(labels[i]));
}

void CSelfTestResultPage::ClearBadCountGrid() {
    for (auto& row : m_Grid)
        for (QLineEdit* cell : row) cell->clear();
}

// The only place that writes the fail mark together with the text and colour, so FailMark() agrees
// with what is drawn. An empty text with fail false is the neutral state.
void CSelfTestResultPage::SetResultText(const std::string& text, bool fail) {
    m_FailMark = fail;
    m_Result->setText(Latin1(text));
    // Red while the fail mark is set, blue otherwise, on the page's own background.
    m_Result->setStyleSheet(fail ? QStringLiteral("color: rgb(200,0,0);")
                                 : QStringLiteral("color: rgb(0,0,200);"));
}

void CSelfTestResultPage::SetRetryControlsVisible(bool visible) {
    m_ShowRetry->setVisible(visible);
    m_RadioResult->setVisible(visible);
    m_RadioRetry->setVisible(visible);
}

// Also empties the list. The flag has to change together with the columns, because the heading
// click relies on it.
void CSelfTestResultPage::SetRdtColumns() {
    SetListColumns(m_List, kRdtLayout);
    m_RetryLayout = false;
}

void CSelfTestResultPage::SetRetryColumns() {
    SetListColumns(m_List, kRetryLayout);
    m_RetryLayout = true;
}

// Going through zero rows deletes the old items, so a row with fewer cells cannot keep text from
// the previous fill. Cells beyond the layout's last column are dropped. The table owns the new
// items.
void CSelfTestResultPage::FillRows(const std::vector<RdtRow>& rows) {
    m_List->setRowCount(0);
    m_List->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < static_cast<int>(rows[r].size()) && c < m_List->columnCount(); ++c)
            m_List->setItem(r, c, new QTableWidgetItem(Latin1(rows[r][c])));
}

// Each click starts again from m_Entries in record order, so earlier sorts do not add up. The
// retry layout must be refused: m_Entries may still hold RDT rows from the last show, and they
// would appear under the retry headings. Column 0 only numbers the rows.
void CSelfTestResultPage::OnColumnclickBadBlockList(int column) {
    if (m_RetryLayout || m_List->rowCount() == 0 || column < 1 || column >= kRdtColumns) return;
    FillRows(RdtListRows(SortRdtEntries(m_Entries, column), true));
}

// A click on the button already checked has just unchecked it, so it is checked again here and the
// other one cleared.
void CSelfTestResultPage::OnRadioSaveRdtResult() {
    m_RadioResult->setChecked(true);
    m_RadioRetry->setChecked(false);
}

void CSelfTestResultPage::OnRadioSaveRdtRetry() {
    m_RadioRetry->setChecked(true);
    m_RadioResult->setChecked(false);
}

// The two saves differ in reach: the report files cover every port in the combo, the retry list
// only the selected port, which is read again first.
void CSelfTestResultPage::OnButtonSaveFile() {
    if (m_RadioResult->isChecked())
        SaveRdtResultFiles();
    else
        ShowRdtRetryInfo(true);
}

void CSelfTestResultPage::SaveRdtResultFiles() {
    if (m_Runner->Busy()) return;
    // Ports and flag are copied on the UI thread before the start. There is no done function, as
    // saving changes nothing on the page.
    const std::vector<int> ports = ItemPorts();
    const bool intel = g_IntelL06B != 0;
    m_Runner->Start([ports, intel] { ::SaveRdtResultFiles(ports, intel); });
}

void CSelfTestResultPage::OnButtonShowRetryInfo() { ShowRdtRetryInfo(false); }

// The list is emptied and gets the retry headings at once, before the read. Rows and success flag
// are shared between worker and UI thread, ok being 1 for a complete read. The fallback to the RDT
// result calls ShowRdt, which returns at once on a busy runner, so it depends on Busy() being
// false by the time the done function runs.
void CSelfTestResultPage::ShowRdtRetryInfo(bool thenSave) {
    if (m_Runner->Busy()) return;
    SetRetryColumns();
    const int port = SelectedPortOfPage();
    // Taken here because the worker must not ask the combo.
    const bool empty = m_ComboPort->count() == 0;
    auto rows = std::make_shared<std::vector<RdtRow>>();
    auto ok = std::make_shared<int>(0);
    m_Runner->Start(
        [port, empty, thenSave, rows, ok] {
            // No port names the list file: nothing is read or written.
            if (thenSave && empty) {
                mp::ShowMessage(kRdtNoDriveText, "");
                *ok = 1;  // nothing failed to read
                return;
            }
            *ok = ReadRdtRetryInfo(port, AccessTrigger::kButton, rows.get());
            // After a failed read its message ends the save: the last good file stays.
            if (thenSave && *ok) SaveRdtRetryInfoFile(port, *rows);
        },
        [this, thenSave, rows, ok] {
            FillRows(*rows);
            // A failed read of "Show Retry Information" shows the drive's RDT result instead;
            // during a run the operator has been told already.
            if (!thenSave && !*ok && g_MpRunActive.load() == 0) OnButtonShowRdtResult();
        });
}
