// What the two configuration pages (Parameter, QC Setting) share: framed groups of labelled
// controls whose objectName is their configuration key, the binding of those controls to the
// fields of the configuration, and the set of controls that the lock turns off.
#pragma once

#include <QWidget>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "config/config_file.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class ConfigPageBase : public QWidget {
    Q_OBJECT
public:
    explicit ConfigPageBase(QWidget* parent = nullptr);

    // Lists whose entries carry a code (the value stored) apart from their position.
    struct CodeEntry {
        const char* text;
        int code;
    };
    static void FillCodes(QComboBox* box, std::initializer_list<CodeEntry> entries);
    // Position of the first of the first `limit` entries whose code is code, or -1.
    static int FindCode(const QComboBox* box, int code, int limit = 1 << 30);
    // "Flash Interface Speed" (more clocks with ShowMoreFlashClock), DRAM vendor and size.
    static void FillFlashSpeedList(QComboBox* box);
    static void FillDramVendorList(QComboBox* box);
    static void FillDramSizeList(QComboBox* box);
    // The configuration names of g_ConfigNames, in table order.
    static void FillConfigNames(QComboBox* box);
    // The text of entry pos, or an empty text for a position outside the list.
    static QString EntryText(const QComboBox* box, int pos);

protected:
    enum class Kind { kCheck, kIndex, kIntEdit, kTextEdit };
    struct Binding {
        const ConfigKeyDesc* desc;
        QWidget* widget;
        Kind kind;
        std::function<bool()> readIf;  // null: always read
    };
    // One framed group: cells of label and control, `columns` cells to a row.
    struct Group {
        QGroupBox* box;
        QGridLayout* grid;
        int cell = 0;
        int columns = 2;
        // Rows taken by captions set over their boxes.
        int extraRows = 0;
        // The next labelled control goes under its caption, across the cell (a long list
        // beside its caption would widen the whole page).
        bool stackNext = false;
        void Add(QWidget* label, QWidget* control);
        // A note (a unit, a length) right of a control of the group, on its row.
        void AddBeside(QWidget* note, QWidget* control);
    };
    Group NewGroup(QVBoxLayout* column, const char* name, const char* title, int cells);

    // Control builders: each registers the control under its key, adds it to the group and to
    // the lockable controls, and binds it to the key's field when the key is known.
    QCheckBox* Check(Group& g, const char* section, const char* key, const char* label,
                     std::function<bool()> readIf = nullptr);
    QComboBox* Index(Group& g, const char* section, const char* key, const char* label,
                     const QStringList& items, std::function<bool()> readIf = nullptr);
    QLineEdit* Edit(Group& g, const char* section, const char* key, const char* label, int limit,
                    std::function<bool()> readIf = nullptr);
    QComboBox* Combo(Group& g, const char* name, const char* label);
    void AddLabelled(Group& g, const char* name, const char* label, QWidget* control);
    QPushButton* Button(Group& g, const char* name, const char* label);
    QLabel* LastLabel() const { return m_LastLabel; }

    // Bound controls <-> fields (a control whose readIf says no keeps its field).
    void ShowBindings(const ConfigValues& v);
    void ReadBindings(ConfigValues* v);
    void SetEnabled(std::initializer_list<QWidget*> widgets, bool on);

    template <class T>
    T* W(const char* name) const {
        auto it = m_ByName.find(name);
        return it == m_ByName.end() ? nullptr : qobject_cast<T*>(it->second);
    }

    std::vector<Binding> m_Bindings;
    std::map<std::string, QWidget*> m_ByName;
    QLabel* m_LastLabel = nullptr;
    std::vector<QWidget*> m_Lockable;  // follow the lock
};
