// The "Flash Diagnosis" tab: how many bad blocks one drive's controller recorded per CE and
// channel — the original bitmap of its info block, the original + new bitmap, and the run-time
// list, the latter also by fail cause — the two bitmaps saved as 262,144-byte ".Bad" files,
// the erase-count reports, and the flash parts of the database that match the drive. Every
// action is one press: open the selected port's drive, read, close, then show or save. The
// reads run off the UI thread (ResultActionRunner) with the controls disabled meanwhile.
// "Restore Bad From Bin" writes a saved ".Bad" file back into the drive (bad_restore.h).
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/file_chooser.h"
#include "results/flash_diagnosis.h"

class QComboBox;
class QLineEdit;
class QProgressBar;
class QTableWidget;
class ResultActionRunner;

class CFlashDiagnosisPage : public QWidget {
    Q_OBJECT
public:
    explicit CFlashDiagnosisPage(QWidget* parent = nullptr);
    ~CFlashDiagnosisPage() override;

    // The port selector (letter variant, emptied, first item selected): at construction and
    // whenever the tab is shown.
    void FillPortCombo();
    bool Busy() const;
    // Tests answer the save choosers; nullptr restores the station's own.
    void SetFileChooser(FileChooser* chooser);

    void ShowOriginalBadCounts();     // "Bad Block (Original) Diagnosis"
    void ShowOriginalNewBadCounts();  // "Bad Block (Original+NEW+Runtime) Diagnosis"
    void ShowRunTimeBadCounts();      // "Bad Block (RunTime) Diagnosis"
    void ShowBadCountsByCause();      // "Bad Block (by cause) Diagnosis"
    void SaveOriginalBadBin();        // "Save Bin (Original)"
    void SaveOriginalNewBadBin();     // "Save Bin (Ori.+ New)"
    void RestoreBadFromBin();         // "Restore Bad From Bin"
    void OnButtonSaveEraseCount();
    void OnButtonSaveEraseCountAllBlock();
    void OnButtonSelectFlash();

    int FlashCount() const { return m_FlashCount; }
    // The flash parameter byte the restore from a ".Bad" file sends; not set by this page.
    uint8_t FlashParameter() const { return m_FlashParameter; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int OpenSelectedPort() const;
    void RunAction(DiagAction action);
    void AfterRead(DiagAction action, const DiagRead& read);
    void ShowGrid(const BadGrid& grid);
    void ShowCauses(const CauseGrid& causes);
    void SaveBadBin(DiagAction action, const DiagRead& read);
    void SaveEraseCount(bool allBlocks);

    QComboBox* m_ComboPort;
    QComboBox* m_ComboFlash;
    QProgressBar* m_Progress;
    std::array<std::array<QLineEdit*, 8>, 8> m_Grid{};  // [CE][channel]
    QLineEdit* m_Total;
    QTableWidget* m_CauseList;
    ResultActionRunner* m_Runner;
    QtFileChooser m_OwnChooser;
    FileChooser* m_Chooser;

    char m_FlashNames[kMaxDiagFlashNames][64] = {};
    int m_FlashCount = 0;
    uint8_t m_FlashParameter = 0;
};
