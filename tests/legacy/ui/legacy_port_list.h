// The production page's port list as the older engine's sixteen-port tests fill it: ten
// columns, one row per port with its number.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include "controls/color_list_ctrl.h"

namespace legacytest {

inline void FillSixteenPortList(CColorListCtrl* list, int ports = 16) {
    list->resize(1100, 460);
    QStringList titles = {"Port",  "Progress", "Status", "Capacity", "Serial",
                          "Model", "Flash",    "Bad",    "Firmware", "WP"};
    QVector<uint8_t> percents = {5, 7, 20, 7, 13, 22, 5, 4, 10, 7};
    list->InitColumns(&titles, &percents);
    for (int p = 1; p <= ports; ++p) {
        QStringList cells;
        cells << QString::number(p);
        for (int c = 1; c < 10; ++c) cells << QString();
        list->InsertRow(&cells, p - 1);
    }
}

}  // namespace legacytest
