/*
 * Builds the controls of a configuration page and ties them to configuration keys. Check, Index
 * and Edit create a control, place it through Group::Add and, when FindConfigKey knows the key,
 * record a binding. ShowBindings carries values to the bound controls, and ReadBindings carries
 * them back over the same list. Lists whose values are not their positions go through FillCodes,
 * which stores a code beside each text, and FindCode, which turns a code back into a position.
 */
#include "config/ui/config_page_base.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "controls/text_fit.h"
#include "device/switch_block.h"
#include "device/utilities.h"

ConfigPageBase::ConfigPageBase(QWidget* parent) : QWidget(parent) {
    // Locked edits look locked also where the page stands alone.
    SetLockedEditLook(this);
}

ConfigPageBase::Group ConfigPageBase::NewGroup(QVBoxLayout* column, const char* name,
                                               const char* title, int cells) {
    auto* box = new QGroupBox(title, this);
    box->setObjectName(name);
    column->addWidget(box);
    auto* grid = new QGridLayout(box);
    // Narrow side margins: four columns of groups fit a 1280-pixel screen side by side.
    const QMargins margins = grid->contentsMargins();
    grid->setContentsMargins(6, margins.top(), 6, margins.bottom());
    // The cell counter lives in this Group, so a page must add through the one object; a second
    // copy would place controls on top of the first ones.
    return Group{box, grid, 0, cells};
}

void ConfigPageBase::Group::AddBeside(QWidget* note, QWidget* control) {
    // On the control's row, in the column after it.
    int row = 0, col = 0, rows = 0, cols = 0;
    // The control must already be in the grid: for an unknown one indexOf gives -1, the position
    // stays 0, 0 and the note lands in the top left corner.
    grid->getItemPosition(grid->indexOf(control), &row, &col, &rows, &cols);
    grid->addWidget(note, row, col + cols);
}

void ConfigPageBase::Group::Add(QWidget* label, QWidget* control) {
    // Each cell takes two grid columns, label and control. With 2 cells a row, cell 3 has its
    // label at row 1, column 2 and its control at column 3; each stacked caption before it adds
    // one row.
    const int row = cell / columns + extraRows, col = (cell % columns) * 2;
    // stackNext serves one labelled control and is then cleared; a control without a label leaves
    // it set for the next one.
    if (label && stackNext) {
        grid->addWidget(label, row, col, 1, 2);
        grid->addWidget(control, row + 1, col, 1, 2);
        stackNext = false;
        // A row of its own for the caption; in a group of several cells a row, every cell
        // of it, moves down.
        ++extraRows;
    } else if (label) {
        grid->addWidget(label, row, col);
        grid->addWidget(control, row, col + 1);
    } else {
        grid->addWidget(control, row, col, 1, 2);
    }
    ++cell;
}

// ---- Building -------------------------------------------------------------------------------

QCheckBox* ConfigPageBase::Check(Group& g, const char* section, const char* key, const char* label,
                                 std::function<bool()> readIf) {
    auto* box = new QCheckBox(label, g.box);
    box->setObjectName(key);
    g.Add(nullptr, box);
    m_ByName[key] = box;
    m_Lockable.push_back(box);
    // A key without a descriptor still gets its control, but no binding, so its value is neither
    // shown nor read here. The descriptor pointer is kept and must outlive the page.
    if (const ConfigKeyDesc* d = FindConfigKey(section, key))
        m_Bindings.push_back({d, box, Kind::kCheck, std::move(readIf)});
    // A check box carries its own text, so the label of an earlier control must not pass for its
    // label.
    m_LastLabel = nullptr;
    return box;
}

void ConfigPageBase::AddLabelled(Group& g, const char* name, const char* label, QWidget* control) {
    auto* text = new QLabel(label, g.box);
    text->setObjectName(QString(name) + "Label");
    control->setObjectName(name);
    control->setAccessibleName(label);
    text->setBuddy(control);
    g.Add(text, control);
    m_ByName[name] = control;
    m_Lockable.push_back(control);
    m_LastLabel = text;
}

// Adds no binding: the page itself has to fill the list, show the value and read it back.
QComboBox* ConfigPageBase::Combo(Group& g, const char* name, const char* label) {
    auto* box = new QComboBox(g.box);
    AddLabelled(g, name, label, box);
    return box;
}

QComboBox* ConfigPageBase::Index(Group& g, const char* section, const char* key, const char* label,
                                 const QStringList& items, std::function<bool()> readIf) {
    QComboBox* box = Combo(g, key, label);
    box->addItems(items);
    // The bound value is the position in items, so reordering the entries changes what stored
    // numbers mean.
    if (const ConfigKeyDesc* d = FindConfigKey(section, key))
        m_Bindings.push_back({d, box, Kind::kIndex, std::move(readIf)});
    return box;
}

QLineEdit* ConfigPageBase::Edit(Group& g, const char* section, const char* key, const char* label,
                                int limit, std::function<bool()> readIf) {
    auto* edit = new QLineEdit(g.box);
    edit->setMaxLength(limit);
    AddLabelled(g, key, label, edit);
    if (const ConfigKeyDesc* d = FindConfigKey(section, key)) {
        const Kind kind = d->type == ConfigKeyType::kText ? Kind::kTextEdit : Kind::kIntEdit;
        m_Bindings.push_back({d, edit, kind, std::move(readIf)});
    }
    return edit;
}

QPushButton* ConfigPageBase::Button(Group& g, const char* name, const char* label) {
    auto* button = new QPushButton(label, g.box);
    button->setObjectName(name);
    g.Add(nullptr, button);
    // Unlike the other controls, a button is not entered in m_Lockable.
    m_ByName[name] = button;
    m_LastLabel = nullptr;
    return button;
}

void ConfigPageBase::ShowBindings(const ConfigValues& v) {
    for (const Binding& b : m_Bindings) {
        switch (b.kind) {
            case Kind::kCheck:
                static_cast<QCheckBox*>(b.widget)->setChecked(GetConfigInt(v, *b.desc) != 0);
                break;
            case Kind::kIndex:
                // A value outside the list leaves nothing selected, which ReadBindings then skips.
                static_cast<QComboBox*>(b.widget)->setCurrentIndex(GetConfigInt(v, *b.desc));
                break;
            case Kind::kIntEdit:
                static_cast<QLineEdit*>(b.widget)->setText(
                    QString::number(GetConfigInt(v, *b.desc)));
                break;
            case Kind::kTextEdit:
                static_cast<QLineEdit*>(b.widget)->setText(
                    QString::fromLatin1(GetConfigText(v, *b.desc)));
                break;
        }
    }
}

void ConfigPageBase::ReadBindings(ConfigValues* out) {
    ConfigValues& v = *out;
    for (const Binding& b : m_Bindings) {
        // A skipped binding leaves its field in *out as the caller passed it, so *out should hold
        // the current values beforehand.
        if (b.readIf && !b.readIf()) continue;
        switch (b.kind) {
            case Kind::kCheck:
                SetConfigInt(&v, *b.desc, static_cast<QCheckBox*>(b.widget)->isChecked() ? 1 : 0);
                break;
            case Kind::kIndex: {
                const int pos = static_cast<QComboBox*>(b.widget)->currentIndex();
                // No selection gives -1, which must not overwrite the stored value.
                if (pos >= 0) SetConfigInt(&v, *b.desc, pos);
                break;
            }
            case Kind::kIntEdit:
                // atoi stops at the first character that is not a digit: "12ab" gives 12, and an
                // empty edit gives 0.
                SetConfigInt(
                    &v, *b.desc,
                    atoi(static_cast<QLineEdit*>(b.widget)->text().toLatin1().constData()));
                break;
            case Kind::kTextEdit:
                // Latin-1 both ways returns every stored byte unchanged, but typed characters
                // outside Latin-1 are lost.
                SetConfigText(&v, *b.desc,
                              static_cast<QLineEdit*>(b.widget)->text().toLatin1().constData());
                break;
        }
    }
}

void ConfigPageBase::SetEnabled(std::initializer_list<QWidget*> widgets, bool on) {
    for (QWidget* w : widgets)
        if (w) w->setEnabled(on);
}

void ConfigPageBase::FillCodes(QComboBox* box, std::initializer_list<CodeEntry> entries) {
    // Without this, a second fill would append to the old entries.
    box->clear();
    for (const CodeEntry& e : entries) box->addItem(e.text, e.code);
}

int ConfigPageBase::FindCode(const QComboBox* box, int code, int limit) {
    // Only the first limit entries are searched, and the first match wins. An entry without a code
    // reads as 0 and so matches code 0.
    for (int i = 0; i < box->count() && i < limit; ++i)
        if (box->itemData(i).toInt() == code) return i;
    return -1;
}

void ConfigPageBase::FillFlashSpeedList(QComboBox* box) {
    // Entries run by speed, not by code, and positions differ between the two lists: DDR-400 has
    // code 2 in both, but sits at position 7 in the long one and 3 in the short one. Code 8 is in
    // the long list alone, so FindCode gives -1 for it in the short one.
    if (g_ShowMoreFlashClock)
        FillCodes(box, {{"DDR-200", 0},
                        {"DDR-250", 8},
                        {"DDR-300", 1},
                        {"DDR-325", 3},
                        {"DDR-350", 4},
                        {"DDR-375", 5},
                        {"DDR-387.5", 6},
                        {"DDR-400", 2},
                        {"DDR-525", 7}});
    else
        FillCodes(box,
                  {{"DDR-200", 0}, {"DDR-300", 1}, {"DDR-350", 4}, {"DDR-400", 2}, {"DDR-525", 7}});
}

void ConfigPageBase::FillDramVendorList(QComboBox* box) {
    FillCodes(box, {{"Nanya", 0},
                    {"Winbond", 1},
                    {"Samsung", 2},
                    {"Hynix", 3},
                    {"Elpida", 4},
                    {"Vantreol", 5},
                    {"Micron", 6}});
}

void ConfigPageBase::FillDramSizeList(QComboBox* box) {
    // Codes start at 3, so a position is not a code: "256MB" is at position 1 with code 4.
    FillCodes(box, {{"128MB", 3}, {"256MB", 4}, {"512MB", 5}, {"1-GB", 6}, {"2-GB", 7}});
}

void ConfigPageBase::FillConfigNames(QComboBox* box) {
    box->clear();
    // A null name becomes an empty entry instead of being left out, so each position still equals
    // its index in g_ConfigNames.
    for (int i = 0; i < g_ConfigNameCount; ++i)
        box->addItem(QString::fromLocal8Bit(g_ConfigNames[i] ? g_ConfigNames[i] : ""));
}

QString ConfigPageBase::EntryText(const QComboBox* box, int pos) {
    // The -1 of an empty selection gives an empty text.
    return pos >= 0 && pos < box->count() ? box->itemText(pos) : QString();
}
