/*
 * Runs one modal dialog around a single background read. The button handler takes the port from
 * the combo box and gives the runner two functions: the first fills a shared result, the second
 * copies it into m_Text and the edit. A failed read changes neither, so the last good table stays
 * on view.
 */
#include "results/ui/training_window_dlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>

#include "results/training_window.h"
#include "results/ui/port_selector.h"
#include "results/ui/result_action.h"

CTrainingWindowDlg::CTrainingWindowDlg(QWidget* parent)
    : QDialog(parent), m_Runner(new ResultActionRunner(this)) {
    setObjectName(QStringLiteral("trainingWindowDlg"));
    setWindowTitle(QStringLiteral("Show Training Window Value"));
    setFont(QFont(QStringLiteral("Arial"), 10));

    auto* disk = new QLabel(QStringLiteral("Disk"), this);
    m_ComboPort = new QComboBox(this);
    m_ComboPort->setObjectName(QStringLiteral("comboPort"));
    m_ComboPort->setMinimumWidth(120);
    auto* read = new QPushButton(QStringLiteral("Read Training Window"), this);
    read->setObjectName(QStringLiteral("buttonReadTrainingWindow"));
    // With auto-default on, a focused push button clicks itself on Enter before the dialog sees
    // the key, which keyPressEvent alone could not stop.
    read->setAutoDefault(false);
    connect(read, &QPushButton::clicked, this, &CTrainingWindowDlg::OnButtonReadTrainingWindow);
    m_Edit = new QPlainTextEdit(this);
    m_Edit->setObjectName(QStringLiteral("editTrainingWindow"));
    m_Edit->setReadOnly(true);
    m_Edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_Edit->setMinimumSize(440, 260);

    auto* grid = new QGridLayout(this);
    grid->addWidget(disk, 0, 0);
    grid->addWidget(m_ComboPort, 0, 1);
    grid->addWidget(read, 0, 2);
    grid->addWidget(m_Edit, 1, 0, 1, 4);
    grid->setColumnStretch(3, 1);

    FillPortSelector(m_ComboPort, PortSelectorVariant::kTrainingWindow);
}

CTrainingWindowDlg::~CTrainingWindowDlg() = default;

bool CTrainingWindowDlg::Busy() const { return m_Runner->Busy(); }

void CTrainingWindowDlg::OnButtonReadTrainingWindow() {
    // The port is taken here, on the UI thread, because the worker must not touch the combo box.
    const int port = SelectedPort(m_ComboPort, PortReadBack::kCurrentSelection);
    struct Read {
        int ok = 0;
        std::string text;
    };
    // Both functions hold a share of the result, so it outlives this method for as long as either
    // still needs it.
    auto result = std::make_shared<Read>();
    m_Runner->Start([port, result] { result->ok = ReadTrainingWindowOfPort(port, &result->text); },
                    [this, result] {
                        if (!result->ok) return;  // the edit keeps what it showed
                        m_Text = result->text;
                        m_Edit->clear();
                        // Latin-1 gives one character per byte, and c_str() ends the shown text at
                        // the first zero byte.
                        m_Edit->setPlainText(QString::fromLatin1(m_Text.c_str()).remove('\r'));
                    });
}

void CTrainingWindowDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();  // Enter does nothing
        return;
    }
    QDialog::keyPressEvent(event);
}

void RunTrainingWindowDialog() {
    CTrainingWindowDlg dlg;
    dlg.exec();
}
