#include "results/ui/display_all_flash_id_dlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "results/ssd_info_text.h"
#include "results/ui/ssd_text_view.h"

CDisplayAllFlashIDDlg::CDisplayAllFlashIDDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CDisplayAllFlashIDDlg"));
    setWindowTitle(QStringLiteral("Display All Flash ID"));
    auto* grid = new QGridLayout(this);
    auto* rows = new QVBoxLayout;
    rows->addSpacing(fontMetrics().height() + 6);
    for (int ce = 0; ce < 8; ++ce) rows->addWidget(new QLabel(QStringLiteral("CE %1").arg(ce)));
    rows->addStretch();
    grid->addLayout(rows, 0, 0, 2, 1);
    for (int ch = 0; ch < 4; ++ch) {
        grid->addWidget(new QLabel(QStringLiteral("Channel %1").arg(ch)), 0, ch + 1);
        auto* box = new QPlainTextEdit;
        box->setObjectName(QStringLiteral("editChannel%1").arg(ch));
        box->setReadOnly(true);
        box->setLineWrapMode(QPlainTextEdit::NoWrap);
        box->setMinimumSize(190, 8 * fontMetrics().height() + 16);
        channels_[ch] = box;
        grid->addWidget(box, 1, ch + 1);
    }
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("buttonClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    grid->addWidget(close, 2, 4, Qt::AlignRight);
}

void CDisplayAllFlashIDDlg::LoadFlashID(const uint8_t* reply) {
    reply_.fill(0);
    std::copy_n(reply, reply_.size(), reply_.begin());
    ShowFlashIDs();
}

int CDisplayAllFlashIDDlg::DoModalWithFlashID(const uint8_t* reply) {
    LoadFlashID(reply);
    return exec();
}

void CDisplayAllFlashIDDlg::ShowFlashIDs() {
    for (int ch = 0; ch < 4; ++ch) SetStationText(channels_[ch], FlashIdsText(reply_.data(), ch));
}
