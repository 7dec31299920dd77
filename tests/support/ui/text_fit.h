// What the operator reads on a page, checked as it is drawn: every visible button, check box,
// radio button and label is wide enough for its text (a word-wrapping label: high enough for its
// lines at its width), every list cell wide enough for the text the station put in it, line
// edits show the start of their text, captions sit over the box they name, nothing covers
// another control's text, disabled texts stand out from what is behind them, and every control
// of a window can be reached.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOption>
#include <QTableWidget>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace mptest {

// The text as it is drawn: "\r" takes no room, "&&" is one "&", a lone "&" marks a mnemonic.
inline int DrawnWidth(const QFontMetrics& metrics, QString text, bool mnemonic) {
    text.remove(QLatin1Char('\r'));
    if (mnemonic) text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove('&');
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    int widest = 0;
    for (const QString& line : text.split('\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// Names a widget in a failure message.
inline std::string Describe(const QWidget* w) {
    std::string text = w->property("text").toString().toStdString();
    if (text.empty()) text = w->property("title").toString().toStdString();
    return std::string(w->metaObject()->className()) + " " + w->objectName().toStdString() + " \"" +
           text + "\"";
}

inline void ExpectTextsFit(QWidget& top) {
    for (QWidget* w : top.findChildren<QWidget*>()) {
        QString text;
        int room = w->width();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            text = b->text();
            // A check box or radio button draws its indicator before the text; a push
            // button's text stays clear of its frame, a pixel beside it on both sides.
            if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
                room -= w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w);
            if (qobject_cast<QPushButton*>(w))
                room -= 2 * (w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w) + 1);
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

// Every text in a list's cells is whole in its cell: the list draws a cell's text one pixel
// inside the cell, and the dotted column line takes the cell's last pixel. A list that wraps its
// texts holds a long one on several lines of its row, broken between words or, for a word wider
// than its column, anywhere. In a column that cuts its long texts (elided, -1 none) a cell's
// tooltip holds the whole text.
inline void ExpectCellsFit(const QTableWidget& table, int elided = -1) {
    const QFontMetrics metrics(table.font());
    int cells = 0;
    for (int c = 0; c < table.columnCount(); ++c) {
        if (table.isColumnHidden(c)) continue;
        for (int r = 0; r < table.rowCount(); ++r) {
            const QTableWidgetItem* item = table.item(r, c);
            if (!item || item->text().isEmpty()) continue;
            ++cells;
            // Blanks that pad a text on the right show nothing.
            QString shown = item->text();
            while (shown.endsWith(QLatin1Char(' '))) shown.chop(1);
            const int room = table.columnWidth(c) - 3;
            if (c == elided) {
                EXPECT_EQ(item->text().toStdString(), item->toolTip().toStdString())
                    << table.objectName().toStdString() << " row " << r << " tooltip";
                continue;
            }
            if (table.wordWrap() && metrics.horizontalAdvance(shown) > room) {
                const QRect lines = metrics.boundingRect(
                    QRect(0, 0, room, 1 << 20), Qt::TextWordWrap | Qt::TextWrapAnywhere, shown);
                EXPECT_LE(lines.height() + 2, table.rowHeight(r))
                    << table.objectName().toStdString() << " row " << r << " column " << c << " \""
                    << item->text().toStdString() << "\" wrapped";
                continue;
            }
            EXPECT_LE(metrics.horizontalAdvance(shown), room)
                << table.objectName().toStdString() << " row " << r << " column " << c << " \""
                << item->text().toStdString() << "\"";
        }
    }
    EXPECT_GT(cells, 0) << table.objectName().toStdString() << " holds no text";
}

// Every column heading is whole in its section: the header draws its text inside the style's
// margins on both sides (a centred heading in a narrow section loses both ends).
inline void ExpectHeadersFit(const QTableWidget& table) {
    const QHeaderView* header = table.horizontalHeader();
    if (!header->isVisible()) return;
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const QFontMetrics metrics(header->font());
    for (int c = 0; c < table.columnCount(); ++c) {
        const QTableWidgetItem* item = table.horizontalHeaderItem(c);
        if (table.isColumnHidden(c) || !item) continue;
        EXPECT_LE(metrics.horizontalAdvance(item->text()) + 2 * margin, header->sectionSize(c))
            << table.objectName().toStdString() << " heading \"" << item->text().toStdString()
            << "\"";
    }
}

// Every row of a list is as tall as its font's whole height (ascent and descent) plus what the
// list draws around a cell's text (inset pixels above and below), and its heading as tall as
// the heading's font.
inline void ExpectRowsHoldTheirFont(const QTableWidget& table, int inset = 0) {
    const QFontMetrics metrics(table.font());
    const int whole = metrics.ascent() + metrics.descent() + 2 * inset;
    for (int r = 0; r < table.rowCount(); ++r) {
        if (table.isRowHidden(r)) continue;
        EXPECT_GE(table.rowHeight(r), whole) << table.objectName().toStdString() << " row " << r
                                             << " of a " << table.font().pixelSize() << " px font";
    }
    const QHeaderView* header = table.horizontalHeader();
    if (header->isVisible()) {
        EXPECT_GE(header->height(), QFontMetrics(header->font()).height())
            << table.objectName().toStdString() << " heading";
    }
}

// A column (the serial, that tells drives apart) is whole in the list's view without scrolling
// sideways, and so is every text it holds.
inline void ExpectColumnInView(const QTableWidget& table, int column) {
    ASSERT_GE(column, 0);
    EXPECT_EQ(0, table.horizontalScrollBar()->value()) << table.objectName().toStdString();
    const int left = table.horizontalHeader()->sectionViewportPosition(column);
    const int right = left + table.columnWidth(column);
    EXPECT_GE(left, 0);
    EXPECT_LE(right, table.viewport()->width())
        << table.objectName().toStdString() << " column " << column << " reaches " << right
        << " of " << table.viewport()->width() << " pixels";
    const QFontMetrics metrics(table.font());
    for (int r = 0; r < table.rowCount(); ++r) {
        // Every row in view too, without scrolling up or down.
        EXPECT_LE(table.rowViewportPosition(r) + table.rowHeight(r), table.viewport()->height())
            << table.objectName().toStdString() << " row " << r << " out of view";
        const QTableWidgetItem* item = table.item(r, column);
        if (!item) continue;
        EXPECT_LE(metrics.horizontalAdvance(item->text().trimmed()) + 3, table.columnWidth(column))
            << table.objectName().toStdString() << " row " << r << " \""
            << item->text().toStdString() << "\"";
    }
}

// A list whose columns need less than its width spreads them over it (no empty strip), and one
// whose columns fit needs no horizontal scroll bar.
inline void ExpectListUsesItsWidth(const QTableWidget& table) {
    EXPECT_GE(table.horizontalHeader()->length(), table.viewport()->width())
        << table.objectName().toStdString() << " leaves its right part empty";
}

// A line edit shows the start of its text: its text fits, or it is scrolled to its start.
inline void ExpectLineEditsShowStart(QWidget& top) {
    for (QLineEdit* e : top.findChildren<QLineEdit*>()) {
        if (!e->isVisible() || e->text().isEmpty()) continue;
        const bool fits = e->fontMetrics().horizontalAdvance(e->text()) + 8 <= e->width();
        EXPECT_TRUE(fits || e->cursorPosition() == 0)
            << e->objectName().toStdString() << " shows the end of \"" << e->text().toStdString()
            << "\"";
    }
}

// The rectangle of root's coordinates that w's text is drawn in; empty for a widget without
// text. Leading blanks of a title are room for something placed before it, not text.
inline QRect TextRect(const QWidget* w, const QWidget* root) {
    const QFontMetrics fm = w->fontMetrics();
    QRect r;
    // The hex view draws its lines from the left edge of its viewport, address first.
    if (auto* area = qobject_cast<const QAbstractScrollArea*>(w); area && w->inherits("CHexEdit")) {
        r = area->viewport()->geometry();
        return QRect(w->mapTo(root, r.topLeft()), r.size());
    }
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().isEmpty() || label->textFormat() == Qt::RichText) return {};
        const QRect area = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                          -label->margin(), -label->margin());
        const QStringList lines = label->text().split('\n');
        const QSize size(DrawnWidth(fm, label->text(), false), fm.height() * lines.size());
        r = QStyle::alignedRect(Qt::LeftToRight, label->alignment(), size, area);
        if (label->wordWrap()) r = area;
    } else if (auto* group = qobject_cast<const QGroupBox*>(w)) {
        if (group->title().isEmpty()) return {};
        QStyleOptionGroupBox opt;
        opt.initFrom(group);
        opt.text = group->title();
        opt.lineWidth = 1;
        opt.textAlignment = group->alignment();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        if (group->isCheckable()) opt.subControls |= QStyle::SC_GroupBoxCheckBox;
        r = group->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel,
                                           group);
        const QString title = group->title();
        const int blanks = title.size() - QString(title).remove(QRegularExpression("^ +")).size();
        r.setLeft(r.left() + fm.horizontalAdvance(title.left(blanks)));
    } else if (auto* button = qobject_cast<const QAbstractButton*>(w)) {
        if (button->text().isEmpty()) return {};
        const QSize size(DrawnWidth(fm, button->text(), true),
                         fm.height() * (button->text().count('\n') + 1));
        if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(button);
            opt.text = button->text();
            const QRect contents = w->style()->subElementRect(qobject_cast<const QCheckBox*>(w)
                                                                  ? QStyle::SE_CheckBoxContents
                                                                  : QStyle::SE_RadioButtonContents,
                                                              &opt, w);
            r = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignLeft | Qt::AlignVCenter, size,
                                    contents);
        } else {
            r = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, w->rect());
        }
    } else {
        return {};
    }
    return QRect(w->mapTo(root, r.topLeft()), r.size());
}

// What a widget paints over the widgets below it, in root's coordinates: a label, check box or
// radio button only its text (and indicator), a group box its title and frame lines, a control
// with a face its whole rectangle. Plain containers paint nothing.
inline std::vector<QRect> PaintedRects(const QWidget* w, const QWidget* root) {
    const QRect whole(w->mapTo(root, QPoint(0, 0)), w->size());
    if (w->autoFillBackground()) return {whole};
    if (qobject_cast<const QLabel*>(w)) return {TextRect(w, root)};
    if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(w);
        const QRect box = w->style()->subElementRect(qobject_cast<const QCheckBox*>(w)
                                                         ? QStyle::SE_CheckBoxIndicator
                                                         : QStyle::SE_RadioButtonIndicator,
                                                     &opt, w);
        return {TextRect(w, root), QRect(w->mapTo(root, box.topLeft()), box.size())};
    }
    if (qobject_cast<const QGroupBox*>(w)) {
        const int top = whole.top() + w->fontMetrics().height() / 2;
        return {TextRect(w, root), QRect(whole.left(), top, whole.width(), 1),
                QRect(whole.left(), whole.bottom(), whole.width(), 1),
                QRect(whole.left(), top, 1, whole.bottom() - top),
                QRect(whole.right(), top, 1, whole.bottom() - top)};
    }
    if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
        qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
        qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QProgressBar*>(w))
        return {whole};
    return {};
}

// Whether upper is drawn after (over) lower: the later of their branches below the nearest
// widget they share.
inline bool DrawnOver(const QWidget* upper, const QWidget* lower) {
    std::vector<const QWidget*> chain;
    for (const QWidget* p = lower; p; p = p->parentWidget()) chain.push_back(p);
    const QWidget* upperBranch = upper;
    for (const QWidget* p = upper->parentWidget(); p; upperBranch = p, p = p->parentWidget()) {
        auto at = std::find(chain.begin(), chain.end(), p);
        if (at == chain.end()) continue;
        if (at == chain.begin()) return false;  // lower holds upper: not a sibling's cover
        const QWidget* lowerBranch = *(at - 1);
        const QObjectList& children = p->children();
        return children.indexOf(const_cast<QWidget*>(upperBranch)) >
               children.indexOf(const_cast<QWidget*>(lowerBranch));
    }
    return false;
}

// No visible control paints over the text of another.
inline void ExpectNothingCoversTexts(QWidget& root) {
    const QList<QWidget*> widgets = root.findChildren<QWidget*>();
    for (QWidget* a : widgets) {
        if (!a->isVisibleTo(&root)) continue;
        const QRect text = TextRect(a, &root);
        if (text.isEmpty()) continue;
        for (QWidget* b : widgets) {
            if (b == a || !b->isVisibleTo(&root) || b->isAncestorOf(a) || a->isAncestorOf(b) ||
                !DrawnOver(b, a))
                continue;
            for (const QRect& painted : PaintedRects(b, &root)) {
                EXPECT_FALSE(painted.intersects(text))
                    << Describe(b) << " covers the text of " << Describe(a);
            }
        }
    }
}

// A line edit shows the whole of its text (a serial number, whose last digits tell drives
// apart): the text fits inside the box's frame and margins.
inline void ExpectLineEditShowsWhole(const QLineEdit& edit) {
    QStyleOptionFrame opt;
    opt.initFrom(&edit);
    opt.lineWidth = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, &edit);
    const QRect room = edit.style()->subElementRect(QStyle::SE_LineEditContents, &opt, &edit);
    const QMargins margins = edit.textMargins();
    // The edit keeps two pixels on each side of its text.
    const int width = room.width() - margins.left() - margins.right() - 4;
    EXPECT_LE(edit.fontMetrics().horizontalAdvance(edit.text()), width)
        << edit.objectName().toStdString() << " shows part of \"" << edit.text().toStdString()
        << "\"";
}

// A line edit shows the whole of the widest text it takes: as many characters as it holds, each
// the widest of those it may hold. The edit's own text is put back unchanged and unsent.
inline void ExpectLineEditHoldsWidest(QLineEdit& edit, const QString& characters) {
    const QFontMetrics fm = edit.fontMetrics();
    QChar widest = characters.front();
    for (QChar c : characters)
        if (fm.horizontalAdvance(c) > fm.horizontalAdvance(widest)) widest = c;
    const QSignalBlocker quiet(&edit);
    const QString before = edit.text();
    edit.setText(QString(edit.maxLength(), widest));
    ExpectLineEditShowsWhole(edit);
    edit.setText(before);
}

// The texts of every visible control are as tall as their lines: a line edit's text inside its
// frame, a button's, check box's or label's lines inside the control.
inline void ExpectTextHeightsFit(QWidget& root) {
    for (QWidget* w : root.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&root)) continue;
        const QFontMetrics fm = w->fontMetrics();
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            QStyleOptionFrame opt;
            opt.initFrom(e);
            opt.lineWidth = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e);
            const QRect room = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
            EXPECT_GE(room.height(), fm.ascent() + fm.descent()) << Describe(w);
            continue;
        }
        const QRect text = TextRect(w, w);
        if (text.isEmpty()) continue;
        if (auto* l = qobject_cast<QLabel*>(w); l && l->wordWrap()) continue;
        EXPECT_LE(text.height(), w->height()) << Describe(w);
    }
}

// Every visible push button's text stands clear of its frame: gap pixels between them on both
// sides.
inline void ExpectButtonTextsClearFrames(QWidget& root, int gap) {
    for (QPushButton* b : root.findChildren<QPushButton*>()) {
        if (!b->isVisibleTo(&root) || b->text().isEmpty()) continue;
        const int frame = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
        EXPECT_LE(DrawnWidth(b->fontMetrics(), b->text(), true) + 2 * (frame + gap), b->width())
            << Describe(b) << " touches its frame";
    }
}

// A page needs no sideways scrolling: its scroll area shows its whole width.
inline void ExpectNoSidewaysScroll(const QAbstractScrollArea& area) {
    EXPECT_EQ(0, area.horizontalScrollBar()->maximum())
        << area.objectName().toStdString() << " scrolls " << area.horizontalScrollBar()->maximum()
        << " pixels sideways in " << area.viewport()->width();
}

// A label stands beside what it names: on the box's line (the middle of its text within the
// box's height) and next to it, left of it or, for a note after a box, right of it.
inline void ExpectBeside(const QWidget* label, const QWidget* box, int gap = 16) {
    const QRect text = TextRect(label, label);
    const int middle =
        label->mapToGlobal(text.isEmpty() ? label->rect().center() : text.center()).y();
    const QRect l(label->mapToGlobal(QPoint(0, 0)), label->size());
    const QRect b(box->mapToGlobal(QPoint(0, 0)), box->size());
    EXPECT_TRUE(middle >= b.top() && middle <= b.bottom())
        << Describe(label) << " at y " << middle << " beside " << Describe(box) << " at " << b.top()
        << ".." << b.bottom();
    const bool before = l.right() < b.left() && b.left() - l.right() <= gap;
    const bool after = l.left() > b.right() && l.left() - b.right() <= gap;
    EXPECT_TRUE(before || after) << Describe(label) << " at x " << l.left() << ".." << l.right()
                                 << " beside " << Describe(box) << " at x " << b.left() << ".."
                                 << b.right();
}

// Every label that names a box (its buddy) stands beside it, or just over it from its left
// edge.
inline void ExpectLabelsBesideBoxes(QWidget& root) {
    for (QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&root) || !label->buddy() || !label->buddy()->isVisibleTo(&root))
            continue;
        const QWidget* box = label->buddy();
        const QPoint l = label->mapToGlobal(QPoint(0, 0));
        const QPoint b = box->mapToGlobal(QPoint(0, 0));
        const bool over = std::abs(l.x() - b.x()) <= 4 && l.y() + label->height() <= b.y() &&
                          b.y() - (l.y() + label->height()) <= 8;
        if (!over) ExpectBeside(label, box);
    }
}

// A grey level as the eye weighs it.
inline int Lightness(const QColor& c) {
    return (c.red() * 30 + c.green() * 59 + c.blue() * 11) / 100;
}

// Every disabled edit looks locked, as one look: its face is drawn in one fill, the same for
// all of them, and that fill is not the face of a live edit.
inline void ExpectDisabledEditsLookLocked(QWidget& root) {
    // The fill of an edit: the colour of most pixels inside its frame.
    auto fill = [](QLineEdit* e) {
        const QImage face = e->grab().toImage();
        std::map<QRgb, int> counts;
        for (int y = 3; y < face.height() - 3; ++y)
            for (int x = 3; x < face.width() - 3; ++x) ++counts[face.pixel(x, y)];
        QRgb most = 0;
        int best = -1;
        for (const auto& [rgb, n] : counts)
            if (n > best) best = n, most = rgb;
        return QColor(most);
    };
    QColor locked;
    std::string first;
    int checked = 0;
    for (QLineEdit* e : root.findChildren<QLineEdit*>()) {
        if (!e->isVisibleTo(&root)) continue;
        if (e->isEnabled()) continue;
        const QColor face = fill(e);
        const QColor live = e->palette().color(QPalette::Active, QPalette::Base);
        // Within a few grey levels of a live edit's white it reads as one.
        EXPECT_GE(std::abs(Lightness(live) - Lightness(face)), 24)
            << Describe(e) << " is disabled but drawn " << face.name().toStdString()
            << " like a live edit in " << live.name().toStdString();
        if (!checked++) {
            locked = face;
            first = Describe(e);
        } else {
            EXPECT_EQ(locked.name().toStdString(), face.name().toStdString())
                << Describe(e) << " and " << first << " are both disabled";
        }
    }
}

// Every disabled text is drawn in a colour that stands out from what is behind it: a button's
// face, or the nearest widget that fills its background.
inline void ExpectDisabledTextsReadable(QWidget& root) {
    int checked = 0;
    for (QWidget* w : root.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&root) || w->isEnabled() || TextRect(w, &root).isEmpty()) continue;
        ++checked;
        const QColor text = w->palette().color(QPalette::Disabled, w->foregroundRole());
        QColor behind;
        if (qobject_cast<QPushButton*>(w)) {
            behind = w->palette().color(QPalette::Disabled, QPalette::Button);
        } else {
            const QWidget* filled = w;
            while (filled->parentWidget() && !filled->autoFillBackground() && !filled->isWindow())
                filled = filled->parentWidget();
            behind =
                filled->palette().color(filled->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                        filled->backgroundRole());
        }
        EXPECT_GE(std::abs(Lightness(text) - Lightness(behind)), 40)
            << Describe(w) << " is drawn in " << text.name().toStdString() << " on "
            << behind.name().toStdString();
    }
    (void)checked;
}

// A caption (or row label) names the box it is centred over (beside, for a row label).
inline void ExpectCentredOver(const QWidget* caption, const QWidget* box, Qt::Orientation axis) {
    // The middle of the caption's text as drawn (a label can be wider than its text).
    const QRect text = TextRect(caption, caption);
    const QPoint c =
        caption->mapToGlobal(text.isEmpty() ? caption->rect().center() : text.center());
    const QPoint b = box->mapToGlobal(box->rect().center());
    if (axis == Qt::Horizontal) {
        EXPECT_LE(std::abs(c.x() - b.x()), 2) << Describe(caption) << " over " << Describe(box);
    } else {
        EXPECT_LE(std::abs(c.y() - b.y()), 2) << Describe(caption) << " beside " << Describe(box);
    }
}

// Every control of a window can be reached: scrolled into view where its page scrolls, it lies
// inside the window.
inline void ExpectEveryControlReachable(QWidget& window, QWidget& page) {
    QScrollArea* area = nullptr;
    for (QWidget* p = page.parentWidget(); p && !area; p = p->parentWidget())
        area = qobject_cast<QScrollArea*>(p);
    int checked = 0;
    for (QWidget* w : page.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&page) || w->isWindow()) continue;
        if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLineEdit*>(w) &&
            !qobject_cast<QComboBox*>(w) && !qobject_cast<QAbstractSpinBox*>(w) &&
            !qobject_cast<QAbstractScrollArea*>(w))
            continue;
        if (area) {
            // Scrolled as far as the scroll bars go towards the control's top-left corner.
            const QPoint at = w->mapTo(area->widget(), QPoint(0, 0));
            area->horizontalScrollBar()->setValue(at.x());
            area->verticalScrollBar()->setValue(at.y());
        }
        QApplication::processEvents();
        // Its top-left corner, where a click can reach it, in what the window shows of the page.
        const QRect corner(w->mapTo(&window, QPoint(0, 0)),
                           QSize(std::min(w->width(), 8), std::min(w->height(), 8)));
        const QWidget* shown = area ? area->viewport() : page.parentWidget();
        const QRect seen =
            QRect(shown->mapTo(&window, QPoint(0, 0)), shown->size()).intersected(window.rect());
        ++checked;
        EXPECT_TRUE(seen.contains(corner))
            << Describe(w) << " out of reach at " << corner.x() << "," << corner.y() << " in "
            << seen.width() << "x" << seen.height() << "+" << seen.x() << "+" << seen.y();
    }
    EXPECT_GT(checked, 0);
}

}  // namespace mptest
