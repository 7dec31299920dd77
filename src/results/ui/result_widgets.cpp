/*
 * Holds the key filter and the table set-up for result pages and dialogs; the caller creates the
 * table and adds the columns itself.
 */
#include "results/ui/result_widgets.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidget>

bool SwallowEscEnter(QKeyEvent* event) {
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

// The row height comes from the font the list has now, so set its font before this call.
void SetUpReportList(QTableWidget* list) {
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setShowGrid(true);
    list->setWordWrap(false);
    list->verticalHeader()->hide();
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
    list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}
