// The "Bar code" dialog: a view over BarCodeEntry, which holds its rules. The entry edit takes
// the scanner's codes (each ends with Enter), the list shows the values per port, and Finish
// hands them to the next run.
#pragma once

#include <QDialog>

#include "app/barcode_entry.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class CBarCodeDlg : public QDialog {
    Q_OBJECT
public:
    // snAndWwn: 0 serial-number mode, 1 SN-and-WWN mode. The dialog reads the switch block and
    // the usable drives when it is built.
    CBarCodeDlg(int snAndWwn, QWidget* parent = nullptr);

    BarCodeEntry& Entry() { return entry_; }

private slots:
    void OnOK();
    void OnButtonFinish();
    void OnButtonBrowse();
    void OnButtonCompare();
    void OnSelchangePortCombo(int index);
    void OnClickList(int row, int column);

private:
    void Refresh();

    BarCodeEntry entry_;
    QLineEdit* entryEdit_;
    QComboBox* portCombo_;
    QLabel* prompt_;
    QTableWidget* list_;
    QLineEdit* inPlaceEdit_;
    QLineEdit* logFolder_;
    QPushButton* compare_;
};

// Opens the dialog modally for the production page's "Bar Code" (snAndWwn 0) or "Bar Code
// SN & WWN" (1) button and copies the values for the port jobs as the page does. Returns the
// dialog's result (QDialog::Accepted after an accepted Finish).
int OpenBarCodeDialog(QWidget* owner, int snAndWwn);
