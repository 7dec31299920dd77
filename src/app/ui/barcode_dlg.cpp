/*
 * Connects the widgets of the bar code dialog to a BarCodeEntry, which keeps the state and makes
 * the decisions. Each slot passes the operator's action to entry_ and, as a rule, calls Refresh,
 * which redraws the list, the port selection and the edit in use from that state. The widgets
 * therefore hold no values of their own except text not yet entered and the log folder, which is
 * copied to entry_ as it changes. OpenBarCodeDialog runs the dialog and hands the entry over when
 * it ends.
 */
#include "app/ui/barcode_dlg.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/run_globals.h"
#include "platform/message_sink.h"

namespace {

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Enter belongs to the entry edit: no button may take it as the default.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

QString Q(const std::string& s) { return QString::fromLocal8Bit(s.data(), int(s.size())); }

}  // namespace

CBarCodeDlg::CBarCodeDlg(int snAndWwn, QWidget* parent) : QDialog(parent), entry_(snAndWwn) {
    setObjectName(QStringLiteral("CBarCodeDlg"));
    setWindowTitle(QStringLiteral("Bar code"));
    // Runs before any widget is filled, since the columns, rows, prompt and port list below are
    // read from entry_.
    entry_.OnInitDialog();
    entry_.askContinue = [this](const std::string& text, const std::string& caption) {
        QMessageBox box(QMessageBox::Warning, Q(caption), Q(text), QMessageBox::NoButton, this);
        QPushButton* cont = box.addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Return"), QMessageBox::RejectRole);
        box.exec();
        // Only a click on Continue gives 1; leaving the box in another way counts as Return.
        return box.clickedButton() == cont ? 1 : 0;
    };

    prompt_ = new QLabel(this);
    prompt_->setObjectName(QStringLiteral("labelPrompt"));
    entryEdit_ = new QLineEdit(this);
    entryEdit_->setObjectName(QStringLiteral("editEntry"));
    portCombo_ = new QComboBox(this);
    portCombo_->setObjectName(QStringLiteral("comboPort"));
    list_ = new QTableWidget(this);
    list_->setObjectName(QStringLiteral("listBarcode"));
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setShowGrid(true);
    list_->verticalHeader()->hide();
    // The viewport is the parent because visualRect, which places this edit in Refresh, gives its
    // rectangle in viewport coordinates.
    inPlaceEdit_ = new QLineEdit(list_->viewport());
    inPlaceEdit_->setObjectName(QStringLiteral("editInPlace"));
    inPlaceEdit_->hide();
    logFolder_ = new QLineEdit(this);
    logFolder_->setObjectName(QStringLiteral("editLogFolder"));
    auto* browse = MakeButton(this, "buttonBrowse", QStringLiteral("..."));
    compare_ = MakeButton(this, "buttonCompare", QStringLiteral("Compare"));
    auto* finish = MakeButton(this, "buttonFinish", QStringLiteral("Finish"));
    auto* ok = MakeButton(this, "buttonOK", QStringLiteral("OK"));
    auto* cancel = MakeButton(this, "buttonCancel", QStringLiteral("Cancel"));

    auto* top = new QHBoxLayout;
    top->addWidget(prompt_);
    top->addWidget(entryEdit_, 1);
    top->addWidget(portCombo_);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel(QStringLiteral("Save Log File Path"), this));
    folderRow->addWidget(logFolder_, 1);
    folderRow->addWidget(browse);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(compare_);
    buttons->addStretch(1);
    buttons->addWidget(finish);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(list_, 1);
    layout->addLayout(folderRow);
    layout->addLayout(buttons);

    const auto& columns = entry_.Columns();
    // The column count comes first, as widths and header labels apply only to columns that exist.
    list_->setColumnCount(int(columns.size()));
    QStringList titles;
    for (int c = 0; c < int(columns.size()); ++c) {
        titles << Q(columns[c].title);
        list_->setColumnWidth(c, columns[c].width);
    }
    list_->setHorizontalHeaderLabels(titles);
    list_->setRowCount(entry_.RowCount());
    for (const auto& text : entry_.ComboEntries()) portCombo_->addItem(Q(text));
    prompt_->setText(Q(entry_.PromptLabel()));
    logFolder_->setText(Q(entry_.LogFolder()));
    compare_->setVisible(entry_.CompareShown());
    resize(760, 420);

    // The signals are connected after the widgets are filled. Otherwise the first item added to
    // the port list would select itself and reach OnSelchangePortCombo as if the operator had
    // chosen it.
    connect(entryEdit_, &QLineEdit::returnPressed, this, &CBarCodeDlg::OnOK);
    connect(inPlaceEdit_, &QLineEdit::returnPressed, this, &CBarCodeDlg::OnOK);
    connect(ok, &QPushButton::clicked, this, &CBarCodeDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(finish, &QPushButton::clicked, this, &CBarCodeDlg::OnButtonFinish);
    connect(browse, &QPushButton::clicked, this, &CBarCodeDlg::OnButtonBrowse);
    connect(compare_, &QPushButton::clicked, this, &CBarCodeDlg::OnButtonCompare);
    connect(portCombo_, &QComboBox::currentIndexChanged, this, &CBarCodeDlg::OnSelchangePortCombo);
    connect(list_, &QTableWidget::cellClicked, this, &CBarCodeDlg::OnClickList);
    connect(logFolder_, &QLineEdit::textChanged, this,
            [this](const QString& text) { entry_.SetLogFolder(text.toStdString()); });
    Refresh();
}

// Brings the view in line with entry_ after each action. Text in the active edit is replaced, so a
// slot that needs what was typed has to read it before calling this.
void CBarCodeDlg::Refresh() {
    for (int r = 0; r < entry_.RowCount(); ++r) {
        for (int c = 0; c < list_->columnCount(); ++c) {
            const QString text = Q(entry_.Cell(r, c));
            QTableWidgetItem* item = list_->item(r, c);
            // Items are created at the first pass and reused later; setting only changed texts
            // spares the table needless updates.
            if (!item) list_->setItem(r, c, item = new QTableWidgetItem);
            if (item->text() != text) item->setText(text);
        }
    }
    {
        // Without the blocker, selecting the port here would call OnSelchangePortCombo, which
        // would pass it to entry_ as an operator's choice and refresh again from within this
        // refresh.
        const QSignalBlocker block(portCombo_);
        portCombo_->setCurrentIndex(entry_.ComboSelection());
    }
    // One edit is in use at a time: the in-place edit laid over its list cell while entry_ shows
    // it, else the entry edit at the top.
    QLineEdit* inUse = entryEdit_;
    if (entry_.InPlaceShown()) {
        const QRect cell =
            list_->visualRect(list_->model()->index(entry_.InPlaceRow(), entry_.InPlaceColumn()));
        inPlaceEdit_->setGeometry(cell);
        inPlaceEdit_->show();
        inUse = inPlaceEdit_;
    } else {
        inPlaceEdit_->clear();
        inPlaceEdit_->hide();
    }
    // The limit is set before the text, because setText cuts to the limit in force: with an old
    // limit of 8, a new text of 12 characters would lose its last 4.
    inUse->setMaxLength(entry_.EditLimit());
    inUse->setText(Q(entry_.EditText()));
    // Returning the focus lets the next scan land in the right edit without a click.
    inUse->setFocus();
}

void CBarCodeDlg::OnOK() {
    // The edit is chosen and read before entry_ handles the code, since that may open or close the
    // in-place edit.
    const QLineEdit* inUse = entry_.InPlaceShown() ? inPlaceEdit_ : entryEdit_;
    entry_.OnOK(inUse->text().toStdString());
    Refresh();
}

void CBarCodeDlg::OnButtonFinish() {
    entry_.SetLogFolder(logFolder_->text().toStdString());
    // A zero result keeps the dialog open and shows the state entry_ is left in.
    if (entry_.OnButtonFinish()) {
        accept();
        return;
    }
    Refresh();
}

void CBarCodeDlg::OnButtonBrowse() {
    QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Select boot files Directory"),
                                          logFolder_->text(), QFileDialog::ShowDirsOnly);
    while (folder.size() > 1 && (folder.endsWith('/') || folder.endsWith('\\'))) folder.chop(1);
    // The folder is empty when the operator cancels, and the old path then stays. Otherwise
    // "/data/logs/" arrives here as "/data/logs", and setText passes it to entry_ through
    // textChanged.
    if (!folder.isEmpty()) logFolder_->setText(folder);
}

void CBarCodeDlg::OnButtonCompare() {
    entry_.OnButtonCompare();
    Refresh();
}

void CBarCodeDlg::OnSelchangePortCombo(int index) {
    entry_.OnSelchangePortCombo(index);
    Refresh();
}

void CBarCodeDlg::OnClickList(int row, int column) {
    entry_.OnClickList(row, column);
    Refresh();
}

int OpenBarCodeDialog(QWidget* owner, int snAndWwn) {
    // Only the SN and WWN mode clears the flag, and it does so before the dialog is built.
    if (snAndWwn) g_BarCodeReady = 0;
    CBarCodeDlg dlg(snAndWwn, owner);
    const int result = dlg.exec();
    // The hand-over happens after a cancel too, with IDCANCEL, and has to come while dlg still
    // exists because Entry returns a reference into it.
    HandOverBarcodes(dlg.Entry(), result == QDialog::Accepted ? mp::IDOK : mp::IDCANCEL);
    return result;
}
