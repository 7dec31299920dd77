/*
 * Shows the 512-byte ID table or SMART data of one port in a list and saves either to a file. The
 * five buttons share one path: StartRead takes the port on the UI thread, the runner fills a
 * shared Read block off that thread, and the AfterRead step picked by the button then handles the
 * block on the UI thread. The text saves first put the data in the list and build the file from
 * the list's cells, so file and screen agree. The binary save writes the raw bytes and leaves the
 * list alone.
 */
#include "results/ui/id_table_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <cstring>

#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "results/id_table_page.h"
#include "results/identify_decoder.h"
#include "results/ui/port_selector.h"
#include "results/ui/result_action.h"
#include "results/ui/result_list.h"

// The outcome of one read, filled off the UI thread and handed to the AfterRead step. With ok at 0
// the steps return at once, touching neither the list nor a file. transport travels both ways: it
// goes in with the page's current value and comes back with what the read left there.
struct CIdTablePage::Read {
    int ok = 0;
    uint8_t transport = 0;
    uint8_t bytes[512] = {};
};

// m_OwnChooser is declared after m_Chooser and is not yet constructed when the initializer runs;
// only its address is taken here, so that order does no harm.
CIdTablePage::CIdTablePage(QWidget* parent)
    : QWidget(parent), m_Runner(new ResultActionRunner(this)), m_Chooser(&m_OwnChooser) {
    setObjectName(QStringLiteral("idTablePage"));
    setFont(QFont(QStringLiteral("Arial"), 10));

    auto* disk = new QLabel(QStringLiteral("Disk"), this);
    disk->setObjectName(QStringLiteral("staticDisk"));
    m_ComboPort = new QComboBox(this);
    m_ComboPort->setObjectName(QStringLiteral("comboPort"));
    m_ComboPort->setMinimumWidth(120);
    m_Heading = new QLabel(QStringLiteral("ID Table"), this);
    m_Heading->setObjectName(QStringLiteral("staticHeading"));

    m_List = NewResultList(this, "listIdTable");

    auto* grid = new QGridLayout(this);
    auto* top = new QHBoxLayout();
    top->addWidget(disk);
    top->addWidget(m_ComboPort);
    top->addStretch(1);
    grid->addLayout(top, 0, 0);
    grid->addWidget(m_Heading, 1, 0);
    grid->addWidget(m_List, 2, 0);
    auto* buttons = new QVBoxLayout();
    // One row per button, in display order; a new action needs a row here and a slot without
    // parameters. The object name is separate from the visible text, so the text can change
    // without breaking lookups by name.
    const struct {
        const char* name;
        const char* text;
        void (CIdTablePage::*slot)();
    } kButtons[] = {
        {"buttonReadIdTable", "Read ID Table", &CIdTablePage::OnButtonReadIdTable},
        {"buttonSaveIdBinary", "Save ID Binary", &CIdTablePage::OnButtonSaveIdBinary},
        {"buttonReadSmart", "Read SMART", &CIdTablePage::OnButtonReadSmart},
        {"buttonSaveIdText", "Save ID Text File", &CIdTablePage::OnButtonSaveIdText},
        {"buttonSaveSmartText", "Save SMART Text File", &CIdTablePage::OnButtonSaveSmartText},
    };
    for (const auto& b : kButtons) {
        auto* button = new QPushButton(QString::fromLatin1(b.text), this);
        button->setObjectName(QString::fromLatin1(b.name));
        // An auto-default button inside a dialog would be pressed by Enter, but on this page Enter
        // must do nothing.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, b.slot);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    grid->addLayout(buttons, 2, 1);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(2, 1);

    // The list gets the ID table's headings before any read, so it is not blank at first.
    SetColumns({{"Item", 400}, {"Description", 380}});
    FillPortCombo();
}

CIdTablePage::~CIdTablePage() = default;

void CIdTablePage::FillPortCombo() { FillPortSelector(m_ComboPort, PortSelectorVariant::kIdTable); }

void CIdTablePage::SetFileChooser(FileChooser* chooser) {
    // A null chooser falls back to the page's own, so m_Chooser can be used without a check. A
    // chooser passed in has to outlive its use here.
    m_Chooser = chooser ? chooser : &m_OwnChooser;
}

bool CIdTablePage::Busy() const { return m_Runner->Busy(); }

void CIdTablePage::keyPressEvent(QKeyEvent* event) {
    if (!SwallowPageKey(event)) QWidget::keyPressEvent(event);
}

void CIdTablePage::StartRead(bool smart, void (CIdTablePage::*then)(const Read&)) {
    // The selection is read before the work starts, because widgets may be touched only on the UI
    // thread. The background part captures the port number and the shared block, not the page.
    const int port = SelectedPort(m_ComboPort, PortReadBack::kCurrentSelection);
    // Both lambdas hold the block through the shared pointer, so it lives until the second one is
    // done with it.
    auto read = std::make_shared<Read>();
    read->transport = m_TransportType;  // changed only by an open
    m_Runner->Start(
        [port, smart, read] {
            read->ok = smart ? ReadSmartOfPort(port, read->bytes, &read->transport)
                             : ReadIdTableOfPort(port, read->bytes, &read->transport);
        },
        [this, read, then] {
            // The page's copy is updated on the UI thread, before the step runs, and also after a
            // failed read.
            m_TransportType = read->transport;
            (this->*then)(*read);
        });
}

void CIdTablePage::OnButtonReadIdTable() { StartRead(false, &CIdTablePage::AfterReadIdTable); }
void CIdTablePage::OnButtonReadSmart() { StartRead(true, &CIdTablePage::AfterReadSmart); }
void CIdTablePage::OnButtonSaveIdBinary() { StartRead(false, &CIdTablePage::AfterReadForBinary); }
void CIdTablePage::OnButtonSaveIdText() { StartRead(false, &CIdTablePage::AfterReadForIdText); }
void CIdTablePage::OnButtonSaveSmartText() {
    StartRead(true, &CIdTablePage::AfterReadForSmartText);
}

void CIdTablePage::AfterReadIdTable(const Read& read) {
    if (read.ok) ShowIdTable(read.bytes);
}

void CIdTablePage::AfterReadSmart(const Read& read) {
    if (read.ok) ShowSmart(read.bytes);
}

void CIdTablePage::AfterReadForBinary(const Read& read) {
    if (!read.ok) return;
    const std::string qc = QcFolder();
    // The folder is made only if it is missing. If that fails, the save ends before the chooser
    // opens, since the chooser is to start in that folder.
    if (!mp::FolderExists(qc) && !mp::MakeFolders(qc)) {
        mp::ShowMessage("Can't create folder, please help to create it manually.\r\nPath = " + qc,
                        "ERROR");
        return;
    }
    FileChooserRequest request;
    request.filter = "bin Files (*.bin)|*.bin|All Files(*.*)|*.*||";
    request.folder = qc;
    request.askCreate = true;
    std::string chosen;
    // Cancelling the chooser ends the save without a message.
    if (!m_Chooser->ChooseSaveFile(request, &chosen)) return;
    const std::string target = BinaryTargetPath(qc, chosen);
    // A name without anything before its first "." names no file.
    if (target.empty() || !mp::WriteFileBytes(target, read.bytes, sizeof read.bytes))
        mp::ShowMessage("Can't save IDTable to Path = " + (target.empty() ? qc + "/" : target),
                        "ERROR");
}

void CIdTablePage::AfterReadForIdText(const Read& read) {
    // A failed read has shown its message; the list may hold another drive's rows, so nothing
    // is saved.
    if (!read.ok) return;
    // SaveListText takes its text from the list, so the fresh data must be shown before it is
    // called. The same order holds for the SMART text.
    ShowIdTable(read.bytes);
    SaveListText("IDTable_", false);
}

void CIdTablePage::AfterReadForSmartText(const Read& read) {
    if (!read.ok) return;
    ShowSmart(read.bytes);
    SaveListText("Smart_", true);
}

void CIdTablePage::SaveListText(const char* proposedName, bool smart) {
    FileChooserRequest request;
    request.filter = "TXT Files (*.txt)|*.txt|All Files(*.*)|*.*||";
    request.defaultName = proposedName;
    request.askCreate = true;
    std::string chosen;
    if (!m_Chooser->ChooseSaveFile(request, &chosen)) return;
    const std::string target = TextTargetPath(chosen);
    // The flag must match what the list holds now, because the two formatters receive the same
    // kind of rows and differ in how they lay them out.
    const std::string text = smart ? SmartText(ListRows()) : IdTableText(ListRows());
    if (!mp::WriteFileBytes(target, text.data(), text.size()))
        mp::ShowMessage("Can't save file to Path = " + target, "ERROR");
}

void CIdTablePage::SetColumns(const std::vector<std::pair<const char*, int>>& columns) {
    SetListColumns(m_List, columns);
}

std::vector<std::vector<std::string>> CIdTablePage::ListRows() const {
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < m_List->rowCount(); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < m_List->columnCount(); ++c) {
            const QTableWidgetItem* item = m_List->item(r, c);
            // A cell without an item becomes an empty string instead of being skipped, so later
            // cells keep their column. Latin-1 mirrors the conversion AddRow uses when it fills
            // the cells.
            row.push_back(item ? item->text().toLatin1().toStdString() : std::string());
        }
        rows.push_back(row);
    }
    return rows;
}

namespace {
// Appends below the existing rows, so whoever replaces the list's content must have emptied it
// first. Cells go to columns 0, 1, 2 and so on, in the order of the headings.
void AddRow(QTableWidget* list, const std::vector<std::string>& cells) {
    const int row = list->rowCount();
    list->insertRow(row);
    for (int c = 0; c < static_cast<int>(cells.size()); ++c)
        list->setItem(row, c, new QTableWidgetItem(QString::fromLatin1(cells[c].c_str())));
}
}  // namespace

void CIdTablePage::ShowIdTable(const uint8_t* table512) {
    SetColumns({{"Item", 400}, {"Description", 380}});
    // The leading :: selects the free decoder function; without it the name would find this
    // member, which returns nothing to loop over.
    for (const IdTableRow& r : ::ShowIdTable(table512)) AddRow(m_List, {r.item, r.description});
}

void CIdTablePage::ShowSmart(const uint8_t* smart512) {
    // Four headings, matching the four cells per row added below; the order of both must change
    // together.
    SetColumns({{"ID", 175}, {"Current", 175}, {"Worst", 175}, {"Data", 175}});
    m_Heading->setText(QStringLiteral("SMART Data"));
    for (const SmartRow& r : SmartRows(smart512))
        AddRow(m_List, {r.id, r.current, r.worst, r.data});
}
