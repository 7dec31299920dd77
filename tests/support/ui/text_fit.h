// Checks that every visible button, check box, radio button and label of a widget is wide
// enough for its text (a word-wrapping label: high enough for its lines at its width).
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QWidget>

namespace mptest {

inline void ExpectTextsFit(QWidget& top) {
    for (QWidget* w : top.findChildren<QWidget*>()) {
        QString text;
        int room = w->width();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            text = b->text();
            // A check box or radio button draws its indicator before the text.
            if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
                room -= w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w);
        }
        if (auto* l = qobject_cast<QLabel*>(w)) {
            text = l->text();
            // A wrapping label fits when its lines fit its height at its width.
            if (l->wordWrap() && !text.isEmpty() && w->isVisible()) {
                EXPECT_LE(l->heightForWidth(l->width()), l->height()) << text.toStdString();
                continue;
            }
        }
        if (text.isEmpty() || !w->isVisible()) continue;
        EXPECT_LE(w->fontMetrics().horizontalAdvance(text), room) << text.toStdString();
    }
}

}  // namespace mptest
