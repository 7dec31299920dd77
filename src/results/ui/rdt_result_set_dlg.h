// "RDT Result Set": the six thresholds of the 8-port RDT evaluation, each in an edit field
// beside its label. OK reads every field back into its threshold and closes the dialog. No
// action of the station opens it, and nothing reads the thresholds yet.
#pragma once

#include <QDialog>

class QLineEdit;

class CRdtResultSetDlg : public QDialog {
    Q_OBJECT
public:
    explicit CRdtResultSetDlg(QWidget* parent = nullptr);

    // Writes each threshold into its field.
    int OnInitDialog();
    // Reads each field back as the leading decimal number (a field without one leaves its
    // threshold as it was), then closes the dialog.
    void OnOK();
    QLineEdit* Field(int index) const { return m_Fields[index]; }

private:
    QLineEdit* m_Fields[6] = {};
};
