/*
 * Shows one of four code tables in a two-column list beside a column of buttons. The constructor
 * builds the widgets and ends by showing the main table. After that each table button calls
 * ShowTable, which refills the same list and title in place.
 */
#include "results/ui/error_code_define_dlg.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include "results/ui/result_list.h"

CErrorCodeDefineDlg::CErrorCodeDefineDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("errorCodeDefineDlg"));
    setWindowTitle(QStringLiteral("Dialog"));
    setFont(QFont(QStringLiteral("Arial"), 10));

    m_Title = new QLabel(QStringLiteral("Main Error Code"), this);
    m_Title->setObjectName(QStringLiteral("staticTitle"));
    m_List = NewResultList(this, "listErrorCode");
    m_List->setMinimumSize(850, 420);

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_Title, 0, 0);
    grid->addWidget(m_List, 1, 0);
    auto* buttons = new QVBoxLayout();
    const struct {
        const char* name;
        const char* text;
        ErrorCodeTable table;
    } kButtons[] = {
        {"buttonMain", "Show Main Error Code", ErrorCodeTable::kMain},
        {"buttonPretestSub", "Show Pretest Sub Error Code", ErrorCodeTable::kPretestSub},
        {"buttonOtherSub", "Show Other Sub Error Code", ErrorCodeTable::kOtherSub},
        {"buttonCheckCidSub", "Show Check CID Sub Error ", ErrorCodeTable::kCheckCidSub},
    };
    for (const auto& b : kButtons) {
        auto* button = new QPushButton(QString::fromLatin1(b.text), this);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setAutoDefault(false);
        // Copied for the lambda, since kButtons is a local array that is gone by the time of a
        // click.
        const ErrorCodeTable table = b.table;
        connect(button, &QPushButton::clicked, this, [this, table] { ShowTable(table); });
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("buttonCancel"));
    // Without auto-default a focused button does not take Enter as a click, so the key reaches
    // keyPressEvent.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);

    // Has to follow the creation of m_Title and m_List, which ShowTable writes to.
    ShowTable(ErrorCodeTable::kMain);
}

void CErrorCodeDefineDlg::ShowTable(ErrorCodeTable table) {
    SetListColumns(m_List, {{ErrorCodeColumn(table), 150}, {"Description", 680}});
    m_Title->setText(QString::fromLatin1(ErrorCodeTitle(table)));
    const auto rows = ErrorCodeRows(table);
    // Setting the count first gives setItem valid rows and removes those a longer table left
    // behind. The list owns its items and deletes each one that is replaced.
    m_List->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        m_List->setItem(r, 0, new QTableWidgetItem(QString::fromLatin1(rows[r].first.c_str())));
        m_List->setItem(r, 1, new QTableWidgetItem(QString::fromLatin1(rows[r].second.c_str())));
    }
}

void CErrorCodeDefineDlg::keyPressEvent(QKeyEvent* event) {
    // Enter ends the dialog as Cancel does (Esc is the dialog's own).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepting the event keeps the key from travelling on to a parent widget.
        event->accept();
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void RunErrorCodeDefineDialog() {
    // A new dialog for each call, so it opens on the main table whatever was shown last. exec()
    // returns once it is closed.
    CErrorCodeDefineDlg dlg;
    dlg.exec();
}
