/*
 * Helpers that build and fill the controls of the QC pages: named buttons, edits and lists, the
 * port table, and the file lists with their selection. The builders return widgets without a
 * parent, so the caller has to place them in a layout or give them one.
 */
#include "tools/ui/qc_page_controls.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QTableWidgetItem>

#include "controls/color_list_ctrl.h"

namespace qcui {

QPushButton* Button(const char* text, int id) {
    return Named(new QPushButton(QString::fromLatin1(text)), id);
}

QComboBox* Combo(int id, std::initializer_list<const char*> texts) {
    auto* c = Named(new QComboBox, id);
    for (const char* t : texts) c->addItem(QString::fromLatin1(t));
    return c;
}

QLineEdit* Edit(int id, int limit) {
    auto* e = Named(new QLineEdit, id);
    e->setMaxLength(limit);
    return e;
}

// An index outside the list clears the selection instead of picking a neighbour: with 3 entries, 3
// and -1 both select nothing.
void Select(QComboBox* combo, int index) {
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

// Row 0 has no port title and "Port 1" is row 1, so 16 ports need rows = 17. Cells other than the
// title start empty.
void SetUpPortList(CColorListCtrl* list, const Column* columns, int columnCount, int rows,
                   Qt::Alignment titleAlignment) {
    list->SetDotFocusFrame(false);
    list->SetFontHeight(16);
    list->DeleteAllRows();
    for (int c = 0; c < columnCount; ++c) {
        list->InsertColumn(c, QString::fromLatin1(columns[c].title), columns[c].width);
        list->horizontalHeaderItem(c)->setTextAlignment(titleAlignment);
    }
    for (int row = 0; row < rows; ++row) {
        QStringList cells;
        cells << (row ? QStringLiteral("Port %1").arg(row) : QString());
        for (int c = 1; c < columnCount; ++c) cells << QString();
        list->InsertRow(&cells, static_cast<unsigned>(-1));
    }
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Port numbers up to 16, 20-character serials and the drives' answers are wider than
    // some of the layout's columns.
    list->SetColumnsFollowTexts(true);
    list->RepositionProgress();
}

QComboBox* FileCombo(int id) {
    auto* combo = Named(new QComboBox, id);
    combo->setEditable(true);
    // Typed text is never added to the list, so the entries stay those given by FillFileCombo.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMinimumContentsLength(24);
    return combo;
}

void FillFileCombo(QComboBox* combo, const std::vector<std::string>& names) {
    combo->clear();
    for (const std::string& name : names) combo->addItem(QString::fromStdString(name));
    // The first name is selected, or nothing when there are no names.
    combo->setCurrentIndex(names.empty() ? -1 : 0);
}

// Needs the whole name to match; if it is not listed, the selection stays and false is returned.
bool SelectEntry(QComboBox* combo, const std::string& name) {
    const int at = combo->findText(QString::fromStdString(name), Qt::MatchExactly);
    if (at < 0) return false;
    combo->setCurrentIndex(at);
    return true;
}

// Reads the selected list entry and not the edit field, so text that was only typed does not
// count. Gives an empty string when nothing is selected.
std::string SelectedEntry(const QComboBox* combo) {
    const int at = combo->currentIndex();
    return at >= 0 && at < combo->count() ? combo->itemText(at).toStdString() : "";
}

}  // namespace qcui
