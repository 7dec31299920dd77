/*
 * Shows the flash IDs of four channels in side-by-side text boxes, with one column of CE labels on
 * the left. Loading copies the reply, fills each box through FlashIdsText and then aligns the
 * labels with the text lines. Because that alignment depends on the final geometry, it is repeated
 * on every resize and show.
 */
#include "results/ui/display_all_flash_id_dlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

#include "results/ssd_info_text.h"
#include "results/ui/ssd_text_view.h"

CDisplayAllFlashIDDlg::CDisplayAllFlashIDDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CDisplayAllFlashIDDlg"));
    setWindowTitle(QStringLiteral("Display All Flash ID"));
    auto* grid = new QGridLayout(this);
    // The row labels are placed from the boxes' own lines (PlaceCeLabels), not stacked by a
    // layout of their own: a label's height is not a box's line height.
    ceColumn_ = new QWidget;
    // The column has no layout to report a width, so the widest label sets its minimum; without it
    // the grid could squeeze the labels away.
    int labelWidth = 0;
    for (int ce = 0; ce < 8; ++ce) {
        ceLabels_[ce] = new QLabel(QStringLiteral("CE %1").arg(ce), ceColumn_);
        labelWidth = std::max(labelWidth, ceLabels_[ce]->sizeHint().width());
    }
    ceColumn_->setMinimumWidth(labelWidth);
    grid->addWidget(ceColumn_, 1, 0);
    for (int ch = 0; ch < 4; ++ch) {
        grid->addWidget(new QLabel(QStringLiteral("Channel %1").arg(ch)), 0, ch + 1);
        auto* box = new QPlainTextEdit;
        box->setObjectName(QStringLiteral("editChannel%1").arg(ch));
        box->setReadOnly(true);
        box->setLineWrapMode(QPlainTextEdit::NoWrap);
        // Room for eight text lines, one per CE, plus 16 pixels for the frame and margins.
        box->setMinimumSize(190, 8 * fontMetrics().height() + 16);
        channels_[ch] = box;
        grid->addWidget(box, 1, ch + 1);
    }
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("buttonClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    grid->addWidget(close, 2, 4, Qt::AlignRight);
}

// reply must hold at least reply_.size() bytes. The dialog works on its own copy, so the caller's
// buffer may go afterwards.
void CDisplayAllFlashIDDlg::LoadFlashID(const uint8_t* reply) {
    reply_.fill(0);
    std::copy_n(reply, reply_.size(), reply_.begin());
    ShowFlashIDs();
}

// Blocks until the dialog closes; the Close button ends it with QDialog::Rejected.
int CDisplayAllFlashIDDlg::DoModalWithFlashID(const uint8_t* reply) {
    LoadFlashID(reply);
    return exec();
}

// The labels are placed after the text is set, since their positions are taken from the lines of
// box 0.
void CDisplayAllFlashIDDlg::ShowFlashIDs() {
    for (int ch = 0; ch < 4; ++ch) SetStationText(channels_[ch], FlashIdsText(reply_.data(), ch));
    PlaceCeLabels();
}

void CDisplayAllFlashIDDlg::PlaceCeLabels() {
    const QPlainTextEdit* box = channels_[0];
    const QRect first = box->cursorRect(QTextCursor(box->document()->firstBlock()));
    for (int ce = 0; ce < 8; ++ce) {
        const QTextBlock block = box->document()->findBlockByNumber(ce);
        // A line not filled yet lies where the lines before it leave it.
        const QRect line = block.isValid() ? box->cursorRect(QTextCursor(block))
                                           : first.translated(0, ce * first.height());
        // cursorRect counts from the box's viewport, so the point goes through the dialog's
        // coordinates into those of the label column.
        const int centre =
            ceColumn_->mapFrom(this, box->viewport()->mapTo(this, line.center())).y();
        QLabel* label = ceLabels_[ce];
        const int height = label->sizeHint().height();
        // Centres the label on its line: centre 50 and height 17 put its top at 50 - 8 = 42.
        label->setGeometry(0, centre - height / 2, ceColumn_->width(), height);
    }
}

void CDisplayAllFlashIDDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    PlaceCeLabels();
}

// Before the first show the layout may not have given the boxes their final places, so labels set
// by LoadFlashID are placed again here.
void CDisplayAllFlashIDDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    PlaceCeLabels();
}
