#include "engineering/ui/duplicate_data_dlg.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "engineering/ui/hex_edit.h"

CDuplicateDataDlg::CDuplicateDataDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CDuplicateDataDlg"));
    setWindowTitle(QStringLiteral("Duplicate Data"));
    m_Caption = new QLabel(
        QStringLiteral(
            "00   01   02   03   04   05   06   07   08   09   0A  0B   0C  0D   0E   0F"),
        this);
    m_Caption->setObjectName(QStringLiteral("labelColumns"));
    m_Caption->setTextFormat(Qt::PlainText);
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
}

void CDuplicateDataDlg::Close() { done(QDialog::Rejected); }
