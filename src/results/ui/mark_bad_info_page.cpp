/*
 * Lists the blocks a drive has marked bad and, if the tool setting allows it, the pages found by
 * the UNC walk. Both buttons work alike: take the port on the UI thread, let the runner fill a
 * shared result off it, then rebuild the one list from that result. The setting is read once in
 * the constructor and fixes the column layout, which both fill methods rely on.
 */
#include "results/ui/mark_bad_info_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <memory>

#include "device/switch_block.h"
#include "platform/profile.h"
#include "results/ui/port_selector.h"
#include "results/ui/result_action.h"
#include "results/ui/result_list.h"

namespace {

// The nine basic columns. MarkBadRowCells has to deliver its cells in this order, since they are
// placed by position.
const ListColumns kColumns = {
    {"Block", 110},   {"Page", 110}, {"Fail Reason", 110},  {"ECC Error Bits", 110}, {"CE", 60},
    {"Channel", 100}, {"Plane", 60}, {"Erase Counts", 110}, {"Time Stamp(Hrs)", 150}};

QTableWidgetItem* Cell(const std::string& text) {
    return new QTableWidgetItem(QString::fromStdString(text));
}

}  // namespace

CMarkBadInfoPage::CMarkBadInfoPage(QWidget* parent)
    : QWidget(parent), m_Runner(new ResultActionRunner(this)) {
    setObjectName(QStringLiteral("markBadInfoPage"));
    setFont(QFont(QStringLiteral("Arial"), 10));
    // Read before the list is built, because it decides the columns. The default 0 leaves the UNC
    // column and button out; a changed setting takes effect when the page is next constructed.
    m_ShowUncPageInfo = mp::ProfileInt(SettingFilePath(), "FUNCTION", "SHOW_UNCPageInfo", 0);

    auto* disk = new QLabel(QStringLiteral("Disk"), this);
    m_ComboPort = new QComboBox(this);
    m_ComboPort->setObjectName(QStringLiteral("comboPort"));
    m_ComboPort->setMinimumWidth(120);
    auto* countLabel = new QLabel(QStringLiteral("Total Marked Bad Block counts :"), this);
    m_TotalCount = new QLineEdit(this);
    m_TotalCount->setObjectName(QStringLiteral("editTotalCount"));
    m_TotalCount->setReadOnly(true);
    m_TotalCount->setMaximumWidth(100);
    m_List = NewResultList(this, "listMarkBad");
    ListColumns columns = kColumns;
    // The extra column goes in front and shifts the others by one: Block moves from column 0 to 1
    // and Page from 1 to 2. ShowUncRows depends on these positions.
    if (m_ShowUncPageInfo) columns.insert(columns.begin(), {"UNC Page Addr", 120});
    SetListColumns(m_List, columns);

    auto* show = new QPushButton(QStringLiteral("Show Result"), this);
    show->setObjectName(QStringLiteral("buttonShowResult"));
    m_UncPage = new QPushButton(QStringLiteral("UNC Page"), this);
    m_UncPage->setObjectName(QStringLiteral("buttonUncPage"));
    // Hidden without the setting, since the rows of the walk would not fit the nine basic columns.
    m_UncPage->setVisible(m_ShowUncPageInfo != 0);
    m_Status = new QLineEdit(this);
    m_Status->setObjectName(QStringLiteral("editStatus"));
    m_Status->setReadOnly(true);
    connect(show, &QPushButton::clicked, this, &CMarkBadInfoPage::OnButtonShowResult);
    connect(m_UncPage, &QPushButton::clicked, this, &CMarkBadInfoPage::OnButtonUncPage);

    auto* grid = new QGridLayout(this);
    auto* top = new QHBoxLayout();
    top->addWidget(disk);
    top->addWidget(m_ComboPort);
    top->addSpacing(20);
    top->addWidget(countLabel);
    top->addWidget(m_TotalCount);
    top->addStretch(1);
    grid->addLayout(top, 0, 0);
    grid->addWidget(m_List, 1, 0);
    auto* bottom = new QHBoxLayout();
    bottom->addWidget(show);
    bottom->addWidget(m_UncPage);
    bottom->addWidget(m_Status, 1);
    grid->addLayout(bottom, 2, 0);
    FillPortCombo();
}

CMarkBadInfoPage::~CMarkBadInfoPage() = default;

void CMarkBadInfoPage::FillPortCombo() {
    FillPortSelector(m_ComboPort, PortSelectorVariant::kMarkBadOrFlash);
}

bool CMarkBadInfoPage::Busy() const { return m_Runner->Busy(); }

int CMarkBadInfoPage::OpenSelectedPort() const {
    return SelectedPort(m_ComboPort, PortReadBack::kPortInRange);
}

void CMarkBadInfoPage::keyPressEvent(QKeyEvent* event) {
    if (!SwallowPageKey(event)) QWidget::keyPressEvent(event);
}

void CMarkBadInfoPage::OnButtonShowResult() {
    // Tested before the status is cleared, so a call during a running action leaves that action's
    // status text in place.
    if (m_Runner->Busy()) return;
    m_Status->clear();
    const int port = OpenSelectedPort();
    auto list = std::make_shared<MarkBadList>();
    // The success flag is shared like the list, because the read sets it after this method may
    // have returned. On failure the total and the rows stay as they were.
    auto ok = std::make_shared<bool>(false);
    m_Runner->Start(
        [port, list, ok] { *ok = ReadMarkBadForShow(port, AccessTrigger::kButton, list.get()); },
        [this, list, ok] {
            if (*ok) ShowMarkBadList(*list);
        });
}

void CMarkBadInfoPage::ShowMarkBadList(const MarkBadList& list) {
    // The total is the count carried by the result, not the number of rows inserted below.
    m_TotalCount->setText(QString::number(list.count));
    // Going through 0 rows deletes the old items; setting the new count alone would keep the items
    // of rows that remain.
    m_List->setRowCount(0);
    m_List->setRowCount(static_cast<int>(list.entries.size()));
    for (size_t r = 0; r < list.entries.size(); ++r) {
        // Passing the setting makes the cells start with the UNC column exactly when the list has
        // one.
        const std::vector<std::string> cells = MarkBadRowCells(list.entries[r], ShowsUncPages());
        for (size_t c = 0; c < cells.size(); ++c)
            m_List->setItem(static_cast<int>(r), static_cast<int>(c), Cell(cells[c]));
    }
}

void CMarkBadInfoPage::OnButtonUncPage() {
    if (m_Runner->Busy()) return;
    // Set before the walk starts, so the user sees that it is running; ShowUncRows replaces it
    // with the walk's own status.
    m_Status->setText(QString::fromLatin1(kUncReadingStatus));
    const int port = OpenSelectedPort();
    auto walk = std::make_shared<UncWalk>();
    m_Runner->Start([port, walk] { *walk = WalkUncPages(port, AccessTrigger::kButton); },
                    [this, walk] { ShowUncRows(*walk); });
}

void CMarkBadInfoPage::ShowUncRows(const UncWalk& walk) {
    m_Status->setText(QString::fromStdString(walk.status));
    // A walk that did not start still reports its status above, but the rows already listed are
    // kept.
    if (!walk.started) return;
    m_List->setRowCount(0);
    // Only the first three of the ten columns are filled below, so the reset to 0 rows is what
    // keeps cells of an earlier bad-block list from showing through in the rest.
    m_List->setRowCount(static_cast<int>(walk.rows.size()));
    for (size_t r = 0; r < walk.rows.size(); ++r) {
        const int row = static_cast<int>(r);
        m_List->setItem(row, 0, Cell(walk.rows[r].logicalPage));
        m_List->setItem(row, 1, Cell(walk.rows[r].block));
        m_List->setItem(row, 2, Cell(walk.rows[r].page));
    }
}
