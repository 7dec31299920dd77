/*
 * Shows a buffer in a hex view with a row of sixteen byte numbers aligned above the hex digits.
 * LoadData gives the data to the view, repaints it and then places the captions, because their
 * positions come from the character metrics that the view computes when it paints. Resize and show
 * events place them again.
 */
#include "engineering/ui/duplicate_data_dlg.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "engineering/ui/hex_edit.h"

CDuplicateDataDlg::CDuplicateDataDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CDuplicateDataDlg"));
    setWindowTitle(QStringLiteral("Duplicate Data"));
    // One caption per byte ("00" to "0F"), placed over the byte's digits as the view lays
    // its hex column out: a single line of text cannot follow the view's address column and
    // character width.
    m_Caption = new QWidget(this);
    m_Caption->setObjectName(QStringLiteral("labelColumns"));
    for (int i = 0; i < 16; ++i) {
        auto* column =
            new QLabel(QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0')).toUpper(), m_Caption);
        column->setObjectName(QStringLiteral("labelColumn%1").arg(i));
        column->setTextFormat(Qt::PlainText);
        m_Columns[static_cast<size_t>(i)] = column;
    }
    // The labels are positioned by hand, not by a layout, so the strip has no height of its own
    // and needs this minimum.
    m_Caption->setMinimumHeight(m_Columns[0]->sizeHint().height());
    m_HexView = new CHexEdit(this);
    m_HexView->setObjectName(QStringLiteral("hexView"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_Caption);
    layout->addWidget(m_HexView, 1);
    // 372 x 286 dialog units of the dialog's font.
    const QFontMetrics fm(font());
    resize(372 * fm.averageCharWidth() / 4, 286 * fm.height() / 8);
}

void CDuplicateDataDlg::LoadData(const uint8_t* data, int length, int line) {
    const long long first = std::clamp(static_cast<long long>(line) * 16, 0LL, 0x7FFFFFFFLL);
    m_HexView->SetData(data, length, static_cast<int>(first));
    m_HexView->SetOptions(1, 1, 1, 1);
    m_HexView->viewport()->repaint();
    PlaceCaptions();
}

void CDuplicateDataDlg::PlaceCaptions() {
    const CHexEditModel& m = m_HexView->Model();
    const int cw = m.m_nCharWidth;
    for (int i = 0; i < 16; ++i) {
        QLabel* column = m_Columns[static_cast<size_t>(i)];
        column->setVisible(cw > 0);  // nothing laid out before the first data
        if (cw <= 0) continue;
        // Each byte takes three cells, two digits and a gap, so one cell past its start is the
        // middle of the pair: with cw 8, byte 2 is centred 56 pixels right of m_nHexX.
        const QPoint digits((m.m_nHexX + 3 * i * cw) + cw, 0);
        const int centre = m_Caption->mapFrom(this, m_HexView->viewport()->mapTo(this, digits)).x();
        const QSize size = column->sizeHint();
        column->setGeometry(centre - size.width() / 2, 0, size.width(), m_Caption->height());
    }
}

void CDuplicateDataDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    PlaceCaptions();
}

void CDuplicateDataDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    PlaceCaptions();
}

void CDuplicateDataDlg::Close() { done(QDialog::Rejected); }
