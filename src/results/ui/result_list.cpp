/*
 * Builds the table the result pages show their rows in, lays out its columns and answers the page
 * keys. NewResultList makes a table without columns, so SetListColumns has to run before rows are
 * filled in.
 */
#include "results/ui/result_list.h"

#include <QHeaderView>
#include <QKeyEvent>

QTableWidget* NewResultList(QWidget* parent, const char* objectName) {
    auto* list = new QTableWidget(parent);
    list->setObjectName(QString::fromLatin1(objectName));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setShowGrid(true);
    list->verticalHeader()->hide();
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
    list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The last column takes what the others leave: no empty strip on a wide page.
    list->horizontalHeader()->setStretchLastSection(true);
    list->setWordWrap(false);
    return list;
}

// clear() removes cells and headings but keeps the row and column counts, so both are set here.
// The count must come before the labels, as Qt drops labels beyond the last column.
void SetListColumns(QTableWidget* list, const ListColumns& columns) {
    list->clear();
    list->setRowCount(0);
    list->setColumnCount(static_cast<int>(columns.size()));
    QStringList labels;
    for (const auto& c : columns) labels << QString::fromLatin1(c.first);
    list->setHorizontalHeaderLabels(labels);
    for (int i = 0; i < static_cast<int>(columns.size()); ++i)
        list->setColumnWidth(i, columns[i].second);
}

// On false the event is untouched, and the caller has to pass it on to its base class.
bool SwallowPageKey(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            return true;
        default:
            return false;
    }
}

QFont ResultVerdictFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif, QFont::PreferQuality);
    font.setPixelSize(16);
    font.setWeight(QFont::Black);
    return font;
}
