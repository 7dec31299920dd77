/*
 * Measures captions with the widget's own font and style, then enlarges whatever is too narrow for
 * them. A needed width of 0 means there is nothing to fit, and since the passes only ever enlarge,
 * such a widget is left as it is. The passes work on the texts, fonts and styles present at the
 * time of the call, so they belong after the captions are set and have to be run again when those
 * change.
 */
#include "controls/text_fit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTableWidget>
#include <algorithm>

#include "controls/line_edit_start.h"

namespace {

// The widest line of a caption; "\r" is no character of its own, "&&" shows one "&" and a
// single "&" marks the mnemonic.
int LinesWidth(const QFontMetrics& metrics, QString text, bool mnemonic) {
    // Otherwise the carriage return of a "\r\n" caption could add to the measured width.
    text.remove(QLatin1Char('\r'));
    if (mnemonic) {
        // Doubled ampersands are parked as \x01 before the single ones are removed, then restored
        // as one: "Save && &Exit" is measured as "Save & Exit". Removing first would lose the
        // visible "&" as well.
        text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        text.remove(QLatin1Char('&'));
        text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    }
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

}  // namespace

int TextWidthNeeded(const QWidget* widget) {
    const QFontMetrics metrics = widget->fontMetrics();
    const QStyle* style = widget->style();
    if (auto* box = qobject_cast<const QCheckBox*>(widget)) {
        if (box->text().isEmpty()) return 0;
        return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget) +
               style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, widget) +
               LinesWidth(metrics, box->text(), true) + 4;
    }
    if (auto* radio = qobject_cast<const QRadioButton*>(widget)) {
        if (radio->text().isEmpty()) return 0;
        return style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, widget) +
               style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, widget) +
               LinesWidth(metrics, radio->text(), true) + 4;
    }
    if (auto* button = qobject_cast<const QPushButton*>(widget)) {
        if (button->text().isEmpty()) return 0;
        return LinesWidth(metrics, button->text(), true) +
               2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, widget) + 4;
    }
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        // A wrapping label can flow onto more lines, and rich text would be measured with its
        // markup, so neither is given a width.
        if (label->text().isEmpty() || label->wordWrap() || label->textFormat() == Qt::RichText)
            return 0;
        // Ampersands in a label are measured as ordinary characters.
        return LinesWidth(metrics, label->text(), false) + 2 * label->frameWidth() +
               2 * label->margin() + 2;
    }
    if (auto* group = qobject_cast<const QGroupBox*>(widget)) {
        if (group->title().isEmpty()) return 0;
        return LinesWidth(metrics, group->title(), true) + 24;
    }
    return 0;
}

int HeaderWidthNeeded(const QTableWidget* table, int column) {
    const QTableWidgetItem* item = table->horizontalHeaderItem(column);
    if (!item) return 0;
    const QFontMetrics metrics(table->horizontalHeader()->font());
    // The header's own hint holds its style's margins and frame.
    return std::max(LinesWidth(metrics, item->text(), false) +
                        2 * table->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, table) +
                        8,
                    table->horizontalHeader()->sectionSizeHint(column));
}

int CellWidthNeeded(const QTableWidget* table, const QString& sample) {
    return QFontMetrics(table->font()).horizontalAdvance(sample) + 12;
}

void FitControlTexts(QWidget* root) {
    // Each box is hooked only once, so repeating this pass adds no second connection.
    ShowLineEditStarts(root);
    for (QTableWidget* table : root->findChildren<QTableWidget*>()) {
        for (int c = 0; c < table->columnCount(); ++c) {
            const int needed = HeaderWidthNeeded(table, c);
            // Columns only grow; a wider one keeps its width.
            if (table->columnWidth(c) < needed) table->setColumnWidth(c, needed);
        }
    }
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // findChildren leaves out root itself, so it is added by hand.
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        const int needed = TextWidthNeeded(w);
        // With 92 needed, a control 80 wide goes on to be widened and one 100 wide is skipped, as
        // is any control needing 0.
        if (needed <= w->width()) continue;
        // Controls in a layout get their minimum from it; placed ones are widened in place.
        if (w->parentWidget() && w->parentWidget()->layout() &&
            w->parentWidget()->layout()->indexOf(w) >= 0) {
            // A plain resize would be undone the next time the layout places its items.
            w->setMinimumWidth(needed);
        } else {
            // The top left corner and the height stay, so the control grows to the right only.
            w->resize(needed, w->height());
        }
    }
}

void FitButtonTexts(QWidget* root) {
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        // Without this a button with no text, such as a small icon button, could be widened for
        // its frame and gap alone.
        if (button->text().isEmpty()) continue;
        // A few pixels between the text and the frame on both sides: a text that touches its
        // frame reads as cut.
        const int frame =
            button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        // With a frame of 2 and the gap of 3, a 50 pixel text needs 50 + 2 * (2 + 3) = 60, so a
        // button 58 wide becomes 60.
        const int needed =
            LinesWidth(button->fontMetrics(), button->text(), true) + 2 * (frame + kButtonTextGap);
        if (button->width() < needed) button->resize(needed, button->height());
    }
}

void SetLockedEditLook(QWidget* root) {
    // Starts from root's present palette and changes the Disabled group only, so enabled controls
    // keep their colours. Other disabled children that paint with Base and Text and inherit this
    // palette take the same look.
    QPalette pal = root->palette();
    pal.setColor(QPalette::Disabled, QPalette::Base, QColor(218, 218, 218));
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    root->setPalette(pal);
}
