// Controls the two QC tabs and their setting dialogs build alike: widgets named "idc<id>", the
// port list with its settings row, and the combo of setting files.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <initializer_list>
#include <string>
#include <vector>

class CColorListCtrl;

namespace qcui {

template <class W>
W* Named(W* widget, int id) {
    widget->setObjectName(QStringLiteral("idc%1").arg(id));
    return widget;
}
QPushButton* Button(const char* text, int id);
QComboBox* Combo(int id, std::initializer_list<const char*> texts);
QLineEdit* Edit(int id, int limit);
// Selects index, or nothing when the combo has no such entry.
void Select(QComboBox* combo, int index);

struct Column {
    const char* title;
    int width;
};
// The port list: the columns with their widths and title alignment, row 0 for the settings and
// rows "Port 1".. for the ports, font 16, no dotted focus frame, full-row selection.
void SetUpPortList(CColorListCtrl* list, const Column* columns, int columnCount, int rows,
                   Qt::Alignment titleAlignment);

// The setting-file combo: editable, entries as listed, the first selected.
QComboBox* FileCombo(int id);
void FillFileCombo(QComboBox* combo, const std::vector<std::string>& names);
// Selects the entry with exactly this text; false when none has it.
bool SelectEntry(QComboBox* combo, const std::string& name);
// The selected entry's text; "" when none is selected.
std::string SelectedEntry(const QComboBox* combo);

}  // namespace qcui
