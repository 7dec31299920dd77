// The "Mark BAD Info" tab: the blocks one drive's firmware marked bad in operation, with fail
// reason, error bits, position, erase count and time; with the tool setting [FUNCTION]
// SHOW_UNCPageInfo also the pages the drive reports as uncorrectable ("UNC Page"), found by
// walking its whole LBA translation table. The page only reads drives; its reads run off the
// UI thread (ResultActionRunner) with the controls disabled meanwhile.
#pragma once

#include <QWidget>

#include "results/mark_bad_info.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class ResultActionRunner;

class CMarkBadInfoPage : public QWidget {
    Q_OBJECT
public:
    explicit CMarkBadInfoPage(QWidget* parent = nullptr);
    ~CMarkBadInfoPage() override;

    // The port selector (letter variant, emptied, first item selected): at construction and
    // whenever the tab is shown.
    void FillPortCombo();
    void OnButtonShowResult();
    void OnButtonUncPage();
    bool Busy() const;
    bool ShowsUncPages() const { return m_ShowUncPageInfo != 0; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int OpenSelectedPort() const;  // the port the actions open (0: none)
    void ShowMarkBadList(const MarkBadList& list);
    void ShowUncRows(const UncWalk& walk);

    int m_ShowUncPageInfo = 0;
    QComboBox* m_ComboPort;
    QLineEdit* m_TotalCount;
    QLineEdit* m_Status;
    QTableWidget* m_List;
    QPushButton* m_UncPage;
    ResultActionRunner* m_Runner;
};
