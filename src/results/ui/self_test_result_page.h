// The "Self Test Result" tab: what the controller's self test (RDT) recorded on one drive in
// ISP mode — figures, thresholds, settings, one row per failing block, the failing blocks by
// channel and CE, and the verdict in red or blue. "Save File" writes the RDT report files of
// every listed port, or the retry list; "Show Retry Information" lists the retry figures of
// drives that ran the self test with retry. The page only reads drives. Its reads run off the
// UI thread (ResultActionRunner); the controls stay disabled until a read has ended.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "device/flash_info.h"
#include "device/transport.h"
#include "results/rdt_result.h"
#include "results/result_access.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class ResultActionRunner;
struct RdtShowRead;

class CSelfTestResultPage : public QWidget {
    Q_OBJECT
public:
    explicit CSelfTestResultPage(QWidget* parent = nullptr);
    ~CSelfTestResultPage() override;

    // Tab switch: refills the port selector, then shows the first port's result.
    void FillPortCombo();
    void OnSelchangeComboPort();
    bool Busy() const;
    // The run-time bad-block record of an open drive: `page` of the marked-bad block read plane
    // after plane (mark_bad_info.h). 1 ok; 0 after "Read RunTime Bad information fail !!" (or
    // the geometry's message). No action of the page calls it.
    static int ReadRunTimeBadInfo(DriveHandle handle, int page, std::vector<uint8_t>* out,
                                  const FlashInfoReply& reply);

    void OnButtonShowRdtResult();
    void OnButtonSaveFile();
    void OnButtonShowRetryInfo();
    void OnRadioSaveRdtResult();
    void OnRadioSaveRdtRetry();
    // A click on a column heading: column 1 to 11 of the RDT layout sorts the rows.
    void OnColumnclickBadBlockList(int column);

    // Whether the result text is drawn as a fail (red).
    bool FailMark() const { return m_FailMark; }
    bool RetryLayout() const { return m_RetryLayout; }

protected:
    // Esc never closes the tab page; Enter does nothing.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowRdt(AccessTrigger trigger);
    void AfterShowRead(const RdtShowRead& read);
    void ShowRdtResult(const RdtResultRecord& record, int tlcStartBlock);
    void ShowRdtSettings(const uint8_t* cid);
    void ResetThresholdLabels();
    void ClearBadCountGrid();
    void SetResultText(const std::string& text, bool fail);
    void SetRdtColumns();
    void SetRetryColumns();
    // "Save File" with "Save RDT Result": the report files of every listed port.
    void SaveRdtResultFiles();
    // Reads the selected port's retry information into the retry layout; thenSave writes the
    // list file after a complete read. A failed read of a plain show shows the RDT result.
    void ShowRdtRetryInfo(bool thenSave);
    void FillRows(const std::vector<RdtRow>& rows);
    void SetRetryControlsVisible(bool visible);
    std::vector<int> ItemPorts() const;
    int SelectedPortOfPage() const;

    QComboBox* m_ComboPort;
    QTableWidget* m_List;
    QLineEdit *m_RunTime, *m_EccCount, *m_ProgramCount, *m_EraseCount, *m_TotalCount,
        *m_Temperature, *m_StartBlock;
    QLabel* m_StartBlockLabel;
    QPlainTextEdit* m_Settings;
    QLabel* m_Result;
    std::array<QLabel*, kRdtThresholdLabels> m_Thresholds{};
    std::array<std::array<QLineEdit*, 8>, 4> m_Grid{};
    QPushButton* m_ShowRetry;
    QRadioButton *m_RadioResult, *m_RadioRetry;
    ResultActionRunner* m_Runner;

    std::vector<RdtListEntry> m_Entries;  // record order
    int m_EccEntries = 0, m_ProgramEntries = 0, m_EraseEntries = 0;
    RdtSettings m_Settings_;  // thresholds of the last shown result
    int m_TotalFail = 0;
    bool m_FailMark = false;
    bool m_RetryLayout = false;
};
