// "Error Code Define": the operator's reference of the main and sub error codes a run reports,
// one of four tables at a time as a list of all 256 byte values. Modal; reads and writes
// nothing. Cancel, Esc, Enter and the close box end it.
#pragma once

#include <QDialog>

#include "results/error_codes.h"

class QLabel;
class QTableWidget;

class CErrorCodeDefineDlg : public QDialog {
    Q_OBJECT
public:
    explicit CErrorCodeDefineDlg(QWidget* parent = nullptr);

    // Replaces the list's columns and rows with the table and sets the title.
    void ShowTable(ErrorCodeTable table);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* m_Title;
    QTableWidget* m_List;
};

// The production page's "Error Code Define": the dialog, modal, without an owner window.
void RunErrorCodeDefineDialog();
