// The "ID Table" tab: reads the ID table or the SMART data of the chosen port, shows either in
// one report list, and saves them (the ID table as a binary file in the QC folder, either
// list as a text file). It never writes to a drive. Each button's read runs off the UI thread
// (ResultActionRunner); the page's buttons stay disabled until it has ended.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/file_chooser.h"

class QComboBox;
class QLabel;
class QTableWidget;
class ResultActionRunner;

class CIdTablePage : public QWidget {
    Q_OBJECT
public:
    explicit CIdTablePage(QWidget* parent = nullptr);
    ~CIdTablePage() override;

    // Refills the port selector (tab switch); the list is left alone.
    void FillPortCombo();
    // Who answers the file choosers (tests); nullptr: the station's own. Not owned.
    void SetFileChooser(FileChooser* chooser);
    // Whether a button's action is still running.
    bool Busy() const;
    uint8_t TransportType() const { return m_TransportType; }

    void OnButtonReadIdTable();
    void OnButtonSaveIdBinary();
    void OnButtonReadSmart();
    void OnButtonSaveIdText();
    void OnButtonSaveSmartText();

    // Replaces the list with the decoded ID table (the heading is left as it is).
    void ShowIdTable(const uint8_t* table512);
    void ShowSmart(const uint8_t* smart512);

protected:
    // Esc never closes the tab page; Enter does nothing.
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Read;
    // Reads the ID table (or SMART) of the selected port off the UI thread, then runs then on
    // the UI thread with the outcome.
    void StartRead(bool smart, void (CIdTablePage::*then)(const Read&));
    void AfterReadIdTable(const Read& read);
    void AfterReadSmart(const Read& read);
    void AfterReadForBinary(const Read& read);
    void AfterReadForIdText(const Read& read);
    void AfterReadForSmartText(const Read& read);
    void SaveListText(const char* proposedName, bool smart);
    void SetColumns(const std::vector<std::pair<const char*, int>>& columns);
    std::vector<std::vector<std::string>> ListRows() const;

    QComboBox* m_ComboPort;
    QLabel* m_Heading;
    QTableWidget* m_List;
    ResultActionRunner* m_Runner;
    FileChooser* m_Chooser;
    QtFileChooser m_OwnChooser;
    uint8_t m_TransportType = 0;
};
