// "SSD Information": what one drive holds, read from its controller when the dialog opens
// (identity, chip version, flash IDs per CE and channel, capacity, bad and spare blocks, SATA
// speeds, dies, flash part), with the "CardMode" and "CID Setting" reports and "Display All".
// Each read opens the port's drive, reads and closes it on a worker; the dialog stays
// disabled meanwhile. Nothing is written to the drive.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>

#include "results/ssd_information.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class ResultActionRunner;

class CSsdInformationDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSsdInformationDlg(QWidget* parent = nullptr);
    ~CSsdInformationDlg() override;

    void SetPort(int port) { port_ = port; }
    int Port() const { return port_; }
    // OnInitDialog, then the modal run.
    int DoModal();
    // Resets the flags and the boxes the read fills and starts the summary read.
    bool OnInitDialog();
    // True while a read runs.
    bool Busy() const;

    void ShowDriveInfo();
    void OnSelchangeSelectCe();
    void OnDisplayAll();
    void OnCardMode();
    void OnCidSetting();
    void DisableReadButtons();

private:
    void ShowSummary(const SsdDriveSummary& s);
    void ShowReports(const SsdReportTexts& texts);
    // The cell-type label blue, the flash-name label red, both in the heavy label font.
    void OnCtlColor();
    QLineEdit* AddBox(const char* label, const char* name, int row, int column);

    int port_ = 0;
    SsdDriveState state_;
    uint8_t flashIds_[8][8][6] = {};
    ResultActionRunner* runner_ = nullptr;
    QGridLayout* identity_ = nullptr;
    QLineEdit *model_, *serial_, *firmware_, *realIsp_, *tester_, *icVersion_, *totalLba_,
        *cidSata_, *currentSata_, *dieNumber_;
    QLineEdit *originalBad_, *pretestBad_, *totalBad_, *runtimeBad_, *pureSpare_, *runningSpare_;
    QLabel *icLabel_, *cellType_, *flashName_;
    QComboBox* selectCe_;
    std::array<std::array<QLineEdit*, 6>, 8> idBoxes_{};
    QPushButton *displayAll_, *cardMode_, *cidSetting_, *saveInfo_;
    QPlainTextEdit *cardModeText_, *cidSettingText_;
};
