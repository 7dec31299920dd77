/*
 * Lets the user put test patterns in order and choose how failures are counted, whether the order
 * is random, and the transfer size. The constructor only builds the controls; Open has to run
 * before the dialog is used, because it gives the pattern buttons their texts, fills the table
 * from the order string and keeps the caller's four pointers. Adding, removing and clearing touch
 * the table alone. OnOK turns the rows back into an order string, one character per pattern (0 to
 * 9, then A to E), by comparing texts.
 */
#include "config/ui/copy_compare_dlg.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/paths.h"

CSetCopyCompareDlg::CSetCopyCompareDlg(QWidget* parent) : ConfigDialogBase(parent) {
    setObjectName("SetCopyCompareDlg");
    setWindowTitle("Set Copy Compare");
    auto* layout = new QGridLayout(this);

    auto* patterns = new QGroupBox("Pattern", this);
    auto* grid = new QGridLayout(patterns);
    auto* patternGroup = new QButtonGroup(this);
    for (int i = 0; i < 15; ++i) {
        // Pattern 0 has a fixed text; the other fourteen stay blank until Open reads theirs from
        // the configuration.
        m_Patterns[i] = new QRadioButton(i == 0 ? "0 - 255" : "", patterns);
        m_Patterns[i]->setObjectName(QString("Pattern%1").arg(i));
        patternGroup->addButton(m_Patterns[i]);
        grid->addWidget(m_Patterns[i], i, 0);
    }
    for (int k = 0; k < 3; ++k) {
        // The limit of 127 is the same one Open uses to read the file names. Rows 9 to 11 set each
        // edit beside its pattern button, so k = 0 goes with pattern 9 and k = 2 with pattern 11.
        m_Files[k] = NewEdit(QString("PatternFile%1").arg(k + 1).toLatin1().constData(), 127);
        m_Files[k]->setAccessibleName(QString("Pattern file %1").arg(k + 1));
        m_FileButtons[k] =
            NewButton(QString("PatternFileBrowse%1").arg(k + 1).toLatin1().constData(), "...");
        m_FileButtons[k]->setAccessibleName(QString("Choose pattern file %1").arg(k + 1));
        grid->addWidget(m_Files[k], 9 + k, 1);
        grid->addWidget(m_FileButtons[k], 9 + k, 2);
        connect(m_FileButtons[k], &QPushButton::clicked, this, [this, k] { OnBrowse(k); });
    }
    layout->addWidget(patterns, 0, 0, 3, 1);

    auto* buttons = new QVBoxLayout;
    auto* add = NewButton("Add", "Add -->");
    auto* remove = NewButton("Remove", "Remove");
    auto* clear = NewButton("ClearAll", "Clear all");
    for (QPushButton* b : {add, remove, clear}) buttons->addWidget(b);
    buttons->addStretch(1);
    layout->addLayout(buttons, 0, 1);
    connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(clear, &QPushButton::clicked, this, [this] { OnClearAll(); });

    m_List = new QTableWidget(0, 2, this);
    m_List->setObjectName("PatternList");
    m_List->setAccessibleName("Pattern order");
    m_List->setHorizontalHeaderLabels({"Index", "Pattern"});
    m_List->verticalHeader()->setVisible(false);
    m_List->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_List->setSelectionMode(QAbstractItemView::SingleSelection);
    // OnOK recognises a row by its text, so the user must not be able to type into the cells.
    m_List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_List->setColumnWidth(0, 40);
    m_List->setColumnWidth(1, 140);
    layout->addWidget(m_List, 0, 2, 2, 1);
    layout->addWidget(OkCancel(), 0, 3, Qt::AlignTop);

    auto* method = new QGroupBox("Method", this);
    auto* methodRow = new QHBoxLayout(method);
    // Radio buttons with the same parent exclude each other, so these two need no button group;
    // the fail count buttons rely on the same rule inside their own box.
    m_Sequential = new QRadioButton("Sequential", method);
    m_Sequential->setObjectName("Sequential");
    m_Random = new QRadioButton("Random", method);
    m_Random->setObjectName("Random");
    methodRow->addWidget(m_Sequential);
    methodRow->addWidget(m_Random);
    layout->addWidget(method, 3, 0);

    auto* fail = new QGroupBox("Compare fail count", this);
    auto* failColumn = new QVBoxLayout(fail);
    m_OneByte = new QRadioButton("1 Byte", fail);
    m_OneByte->setObjectName("OneByte");
    m_NBytes = new QRadioButton("N Bytes", fail);
    m_NBytes->setObjectName("NBytes");
    // The third way of counting is not offered; a configuration may still hold it.
    m_NBytesStop = new QRadioButton("N Bytes (If the current pattern comparison can pass", fail);
    m_NBytesStop->setObjectName("NBytesStop");
    m_NBytesStop->setVisible(false);
    m_NBytesStop->setEnabled(false);
    failColumn->addWidget(m_OneByte);
    failColumn->addWidget(m_NBytes);
    failColumn->addWidget(m_NBytesStop);
    layout->addWidget(fail, 4, 0);

    auto* custom = new QGroupBox("Customize Setting", this);
    auto* customRow = new QHBoxLayout(custom);
    m_Lba = new QSlider(Qt::Horizontal, custom);
    m_Lba->setObjectName("LbaCount");
    m_Lba->setRange(1, 128);
    m_LbaText = new QLabel(custom);
    m_LbaText->setObjectName("LbaCountText");
    customRow->addWidget(Labelled(m_Lba, "LBA Count"));
    customRow->addWidget(m_Lba);
    customRow->addWidget(m_LbaText);
    layout->addWidget(custom, 4, 2);
    // Two LBAs make one KB: 1 shows as 0.5 KB and 128 as 64.0 KB.
    connect(m_Lba, &QSlider::valueChanged, this,
            [this](int v) { m_LbaText->setText(QString::asprintf("%.1f KB", v / 2.0)); });
}

int CSetCopyCompareDlg::DoModalEdit(std::string* order, int* failMode, int* orderMode, int* sectors,
                                    const std::string& configPath) {
    Open(order, failMode, orderMode, sectors, configPath);
    return exec();
}

// The pointers are read here without a null check and kept for OnOK, so all four must be valid and
// outlive the dialog's use. The configuration path is set before the first ReadText.
void CSetCopyCompareDlg::Open(std::string* order, int* failMode, int* orderMode, int* sectors,
                              const std::string& configPath) {
    m_Order = order;
    m_FailMode = failMode;
    m_OrderMode = orderMode;
    m_Sectors = sectors;
    SetConfigPath(configPath);

    (*failMode == 0 ? m_OneByte : *failMode == 1 ? m_NBytes : m_NBytesStop)->setChecked(true);
    (*orderMode == 0 ? m_Sequential : m_Random)->setChecked(true);
    // The key is the pattern's number in decimal. A plain value gets a prefix, so 55AA shows as
    // 0x55AA, while one containing "Customize" is shown unchanged. The file controls of patterns 9
    // to 11 appear only together with their button.
    for (int n = 1; n <= 14; ++n) {
        const QString value =
            QString::fromStdString(ReadText("CopyCmpPattern", std::to_string(n).c_str(), "", 127));
        const bool shown = !value.isEmpty();
        m_Patterns[n]->setText(!shown                        ? QString()
                               : value.contains("Customize") ? value
                                                             : "0x" + value);
        m_Patterns[n]->setVisible(shown);
        if (n >= 9 && n <= 11) {
            m_Files[n - 9]->setVisible(shown);
            m_FileButtons[n - 9]->setVisible(shown);
        }
    }
    m_List->setRowCount(0);
    // Needs the button texts set in the loop above. '7' gives 7 and 'C' gives 'C' - 'A' + 10 = 12;
    // a character outside 0-9 and A-E gives -1 and becomes a row without text, which OnOK drops.
    for (const char c : *order) {
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'E' ? c - 'A' + 10 : -1;
        AddRow(d >= 0 ? m_Patterns[d]->text() : QString());
    }
    for (int k = 0; k < 3; ++k)
        m_Files[k]->setText(QString::fromStdString(
            ReadText("CopyCmpPattern", ("Customize" + std::to_string(k + 1)).c_str(), "", 127)));
    // A count outside 1 to 128 becomes 128, not the nearest end: 0 and 200 both give 128.
    m_Lba->setValue(*sectors < 1 || *sectors > 128 ? 128 : *sectors);
    // Set directly because the slider signals only a change: with a count of 1 it may already
    // stand at 1, and the label would stay empty.
    m_LbaText->setText(QString::asprintf("%.1f KB", m_Lba->value() / 2.0));
}

void CSetCopyCompareDlg::AddRow(const QString& pattern) {
    const int row = m_List->rowCount();
    m_List->insertRow(row);
    // The index column counts from 0, so the new row's number is the row count before the insert.
    m_List->setItem(row, 0, new QTableWidgetItem(QString::number(row)));
    m_List->setItem(row, 1, new QTableWidgetItem(pattern));
    for (int c = 0; c < 2; ++c) {
        m_List->item(row, c)->setTextAlignment(Qt::AlignCenter);
        m_List->item(row, c)->setForeground(QColor(0, 0, 255));
    }
}

// The same pattern may be added more than once; with no button chosen nothing happens.
void CSetCopyCompareDlg::OnAdd() {
    for (QRadioButton* b : m_Patterns) {
        if (b->isChecked()) {
            AddRow(b->text());
            return;
        }
    }
}

void CSetCopyCompareDlg::OnRemove() {
    const int row = m_List->currentRow();
    // A table can have a current row that is not selected, so both are tested before a row is
    // removed.
    if (row < 0 || m_List->selectedItems().isEmpty()) return;
    m_List->removeRow(row);
    // Rows below the removed one move up and need new numbers: after removing row 1 of four, the
    // old rows 2 and 3 become 1 and 2.
    for (int r = row; r < m_List->rowCount(); ++r) m_List->item(r, 0)->setText(QString::number(r));
}

void CSetCopyCompareDlg::OnClearAll() { m_List->setRowCount(0); }

// file is 0 to 2. The edit keeps its text when ChooseFile returns false, and the choice reaches
// the configuration only through OnOK.
void CSetCopyCompareDlg::OnBrowse(int file) {
    std::string path;
    if (ChooseFile(mp::ProgramFolder(), "(*.*) (*)", &path))
        m_Files[file]->setText(QString::fromStdString(path));
}

void CSetCopyCompareDlg::OnOK() {
    std::string order;
    for (int r = 0; r < m_List->rowCount(); ++r) {
        const QString text = m_List->item(r, 1)->text();
        // A pattern without a key has no text: it can name no row.
        if (text.isEmpty()) continue;
        // The position in the digit string is the pattern number, so the text of button 10 adds
        // 'A'. An empty table leaves the order empty.
        for (int n = 0; n < 15; ++n)
            if (m_Patterns[n]->text() == text) order += "0123456789ABCDE"[n];
    }
    // Hidden edits are written too; they still hold what Open read for them.
    for (int k = 0; k < 3; ++k)
        WriteText("CopyCmpPattern", ("Customize" + std::to_string(k + 1)).c_str(),
                  m_Files[k]->text().toStdString());
    *m_Order = order;
    *m_FailMode = m_OneByte->isChecked() ? 0 : 1;
    *m_Sectors = m_Lba->value();
    *m_OrderMode = m_Sequential->isChecked() ? 0 : 1;
    accept();
}
