/*
 * Reads the LTS record of the selected drive and shows its verdict in colour with the run time. A
 * press clears the old verdict, reads the record off the UI thread and passes it through
 * DecodeLtsRecord to ShowVerdict. The two verdict flags are the shared state behind the colour, so
 * they are set before the label's palette is built. The port selector is filled from paintEvent,
 * not from the constructor.
 */
#include "results/ui/lts_info_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

#include "results/lts_info.h"
#include "results/ui/port_selector.h"
#include "results/ui/result_action.h"
#include "results/ui/result_list.h"

CLtsInfoPage::CLtsInfoPage(QWidget* parent)
    : QWidget(parent), m_Runner(new ResultActionRunner(this)) {
    setObjectName(QStringLiteral("ltsInfoPage"));
    setFont(QFont(QStringLiteral("Arial"), 10));

    auto* disk = new QLabel(QStringLiteral("Disk"), this);
    m_ComboPort = new QComboBox(this);
    m_ComboPort->setObjectName(QStringLiteral("comboPort"));
    m_ComboPort->setMinimumWidth(140);
    auto* show = new QPushButton(QStringLiteral("Show LTS Info Result"), this);
    show->setObjectName(QStringLiteral("buttonShowLtsInfo"));
    show->setAutoDefault(false);
    connect(show, &QPushButton::clicked, this, &CLtsInfoPage::OnButtonShowLtsInfo);

    auto* resultLabel = new QLabel(QStringLiteral("LTS Result:"), this);
    m_Verdict = new QLabel(this);
    m_Verdict->setObjectName(QStringLiteral("staticVerdict"));
    m_Verdict->setAlignment(Qt::AlignCenter);
    m_Verdict->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_Verdict->setMinimumSize(260, 40);
    m_Verdict->setFont(ResultVerdictFont());
    auto* runLabel = new QLabel(QStringLiteral("Total Run Time :"), this);
    m_RunTime = new QLineEdit(this);
    m_RunTime->setObjectName(QStringLiteral("editRunTime"));
    m_RunTime->setReadOnly(true);
    m_RunTime->setAlignment(Qt::AlignCenter);
    m_RunTime->setMaximumWidth(160);
    auto* seconds = new QLabel(QStringLiteral("seconds"), this);

    auto* grid = new QGridLayout(this);
    grid->addWidget(disk, 0, 0);
    grid->addWidget(m_ComboPort, 0, 1);
    grid->addWidget(show, 0, 2);
    grid->addWidget(resultLabel, 1, 0);
    grid->addWidget(m_Verdict, 1, 1, 1, 2);
    grid->addWidget(runLabel, 2, 0);
    grid->addWidget(m_RunTime, 2, 1);
    grid->addWidget(seconds, 2, 2);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(3, 1);

    ClearVerdict();
}

CLtsInfoPage::~CLtsInfoPage() = default;

bool CLtsInfoPage::Busy() const { return m_Runner->Busy(); }

QColor CLtsInfoPage::VerdictColor() const {
    // Blue needs both flags; a pass without the signature, or a signature without a pass, gives
    // red.
    return VerdictBlue() ? QColor(0, 0, 200) : QColor(200, 0, 0);
}

void CLtsInfoPage::ClearVerdict() {
    // The flags are reset first because VerdictColor reads them: the emptied label goes back to
    // red.
    m_VerdictPass = false;
    m_VerdictSignature = false;
    m_Verdict->setText(QString());
    QPalette palette = m_Verdict->palette();
    palette.setColor(QPalette::WindowText, VerdictColor());
    m_Verdict->setPalette(palette);
    // Paints the empty label at once instead of waiting for the event loop, so the old verdict is
    // gone before the read starts.
    m_Verdict->repaint();
}

void CLtsInfoPage::ShowVerdict(const LtsVerdict& verdict) {
    // Must come before VerdictColor below, which would otherwise give the colour of the previous
    // verdict.
    m_VerdictPass = verdict.pass;
    m_VerdictSignature = verdict.signature;
    if (verdict.hasRunTime) m_RunTime->setText(QString::number(verdict.runTimeSeconds));
    QPalette palette = m_Verdict->palette();
    palette.setColor(QPalette::WindowText, VerdictColor());
    m_Verdict->setPalette(palette);
    m_Verdict->setText(QString::fromLatin1(verdict.text.c_str()));
}

void CLtsInfoPage::OnButtonShowLtsInfo() {
    // Clearing before the read keeps an earlier drive's verdict from being taken for this one's.
    // After a failed read the label stays empty.
    ClearVerdict();
    const int port = SelectedPort(m_ComboPort, PortReadBack::kSelectedText);
    struct Read {
        int ok = 0;
        uint8_t record[kLtsRecordBytes] = {};
    };
    // Shared by both lambdas, so the record outlives this method, which returns while the read may
    // still be running.
    auto read = std::make_shared<Read>();
    m_Runner->Start([port, read] { read->ok = ReadLtsRecordOfPort(port, read->record); },
                    [this, read] {
                        if (read->ok) ShowVerdict(DecodeLtsRecord(read->record));
                    });
}

void CLtsInfoPage::paintEvent(QPaintEvent* event) {
    // m_FillOnce is tested first, so once a fill has found a port the selector is not refilled by
    // later paints and the user's choice stays. While the fill returns 0 the flag remains set and
    // the next paint tries again, which lets a drive connected later appear.
    if (m_FillOnce && FillPortSelector(m_ComboPort, PortSelectorVariant::kLtsInfo) > 0)
        m_FillOnce = false;
    QWidget::paintEvent(event);
}

void CLtsInfoPage::keyPressEvent(QKeyEvent* event) {
    if (!SwallowPageKey(event)) QWidget::keyPressEvent(event);
}
