// What the result-page tests do to a page built on the bench: choose a port in its selector,
// press a button and wait for the action to end; read a list's rows and headings.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QTest>

#include "support/ui/find_widget.h"
#include "support/ui/pump.h"

namespace mptest {

// Chooses port in the page's "comboPort", clicks the button and waits (bounded) for the page's
// action to end. Use with ASSERT_NO_FATAL_FAILURE.
template <typename Page>
void PressOnPort(Page& page, const char* button, int port) {
    auto* combo = Child<QComboBox>(page, "comboPort");
    combo->setCurrentIndex(combo->findData(port));
    ASSERT_EQ(port, combo->currentData().toInt());
    QTest::mouseClick(Child<QPushButton>(page, button), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&page] { return !page.Busy(); }, 20000)) << button << " never ended";
}

inline QStringList ListRow(const QTableWidget& list, int row) {
    QStringList cells;
    for (int c = 0; c < list.columnCount(); ++c)
        cells << (list.item(row, c) ? list.item(row, c)->text() : QString());
    return cells;
}

inline QStringList ListHeaders(const QTableWidget& list) {
    QStringList h;
    for (int c = 0; c < list.columnCount(); ++c) h << list.horizontalHeaderItem(c)->text();
    return h;
}

}  // namespace mptest
