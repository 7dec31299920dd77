#include "results/ui/port_selector.h"

int FillPortSelector(QComboBox* combo, PortSelectorVariant variant) {
    const bool letter =
        variant != PortSelectorVariant::kIdTable && variant != PortSelectorVariant::kTrainingWindow;
    const bool empty = variant != PortSelectorVariant::kLtsInfo;
    if (empty) combo->clear();
    const std::vector<PortItem> items = ListPortItems(letter);
    for (const PortItem& item : items) {
        combo->addItem(QString::fromLatin1(item.text.c_str()), item.port);
        // The first item added is the selection, also in a list that was not emptied.
        if (combo->count() == 1 || (!empty && &item == &items.front()))
            combo->setCurrentIndex(combo->count() - 1);
    }
    if (empty && combo->count() > 0) combo->setCurrentIndex(0);
    return static_cast<int>(items.size());
}

PortSelection SelectionOf(const QComboBox* combo) {
    PortSelection s;
    const int index = combo->currentIndex();
    if (index < 0) return s;
    // Typing into an editable field leaves no item selected, whatever the list showed.
    if (combo->isEditable() && combo->currentText() != combo->itemText(index)) return s;
    s.selected = true;
    s.text = combo->itemText(index).toStdString();
    bool ok = false;
    s.data = combo->itemData(index).toInt(&ok);
    if (!ok) s.data = 0;
    return s;
}

int SelectedPort(const QComboBox* combo, PortReadBack form) {
    return PortFromSelection(form, SelectionOf(combo));
}
