/*
 * Edits the global thresholds through one text field each. The constructor builds the rows and
 * fills them from g_RdtResultSetThreshold; OK parses the texts back into the same array, and
 * closing the dialog another way leaves it unchanged.
 */
#include "results/ui/rdt_result_set_dlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "results/eight_port_rdt.h"

namespace {

// The index ties a label to its field and its threshold, so the order here must match
// g_RdtResultSetThreshold.
constexpr const char* kLabels[kRdtResultSetThresholds] = {
    "1. ECC TH 1(bits): ", "2. ECC TH 2(bits): ", "NEW Bad TH1: ",
    "NEW Bad TH2: ",       "Summation Bad TH1: ", "Summation Bad TH2: ",
};

}  // namespace

CRdtResultSetDlg::CRdtResultSetDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("rdtResultSetDlg"));
    setWindowTitle(QStringLiteral("RDT Result Set"));
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < kRdtResultSetThresholds; ++i) {
        grid->addWidget(new QLabel(QString::fromLatin1(kLabels[i]), this), i, 0);
        m_Fields[i] = new QLineEdit(this);
        m_Fields[i]->setObjectName(QStringLiteral("editThreshold%1").arg(i + 1));
        grid->addWidget(m_Fields[i], i, 1);
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("buttonOk"));
    ok->setDefault(true);
    grid->addWidget(ok, kRdtResultSetThresholds, 1, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, &CRdtResultSetDlg::OnOK);
    // Runs last because it writes into the fields created above.
    OnInitDialog();
}

int CRdtResultSetDlg::OnInitDialog() {
    for (int i = 0; i < kRdtResultSetThresholds; ++i) {
        // The longest int, "-2147483648", takes 12 bytes with its terminator.
        char text[16];
        std::snprintf(text, sizeof text, "%d", g_RdtResultSetThreshold[i]);
        m_Fields[i]->setText(QString::fromLatin1(text));
    }
    return 1;
}

void CRdtResultSetDlg::OnOK() {
    for (int i = 0; i < kRdtResultSetThresholds; ++i) {
        // "%d" semantics without its undefined overflow: a number past int's range is clamped.
        const QByteArray text = m_Fields[i]->text().toLatin1();
        char* end = nullptr;
        // If no number is found, end stays at the start of the text. So "12abc" stores 12, "abc"
        // stores nothing, and "99999999999" is clamped to 2147483647.
        const long long value = std::strtoll(text.constData(), &end, 10);
        if (end != text.constData())
            g_RdtResultSetThreshold[i] = static_cast<int>(std::clamp<long long>(
                value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }
    accept();
}
