// The "8P RDT Result" tab for a tester with eight drive ports: its own scan (the side-page
// scan), one tile per port 1 to 8 (caption, coloured status, detail field), the RDT summary of
// every port, and the short RDT or LTS result file of every drive. Scan, detail and save run
// off the UI thread with the page's buttons disabled; the tiles follow as each port is done.
#pragma once

#include <QWidget>
#include <array>
#include <atomic>
#include <mutex>

#include "controls/ui_bridge_qt.h"
#include "results/eight_port_rdt.h"
#include "tools/side_scan.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class ResultActionRunner;

class C8PortRdtResultPage : public QWidget, public SideScanSink {
    Q_OBJECT
public:
    explicit C8PortRdtResultPage(QWidget* parent = nullptr);
    ~C8PortRdtResultPage() override;

    // The tester port mapping, empty tiles, "All Port Detail" disabled, the two save keys.
    int OnInitDialog();
    // Enter leaves the page as it is.
    void OnOK() {}

    // The device layer beneath the scan (tests put wrappers around the default).
    void SetDeviceOps(const SideScanOps& ops) { scanOps_ = ops; }
    bool Busy() const;
    EightPortTile Tile(int port) const;
    QColor StatusColor(int port) const;
    bool ClearOnRepaint() const { return m_ClearOnRepaint; }
    int SaveRdtResult() const { return m_SaveRdtResult; }
    int SaveLtsResult() const { return m_SaveLtsResult; }

    // SideScanSink: called by the scan's worker; each call reaches the widgets queued.
    void SetScanButtonText(const std::string& text) override;
    void DisableScanControls() override;
    void ScanFinished(int controllerFound) override;
    void ShowPortStatus(int port, SideScanStatus status) override;

public slots:
    void OnBUTTON8PortRDTScanDrive();
    void OnButtonAllPortDetail();
    void OnCheckRdtResult();
    void OnCheckSaveLtsResult();
    void OnButtonSaveRdtLtsResult();

protected:
    // The next show after a detail action empties every tile (another tab was in front).
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ScanDrive();
    void SetTile(int port, const EightPortTile& tile);  // any thread
    void ShowTile(int port);                            // UI thread
    void ClearTiles();
    void Queue(std::function<void()> fn);  // any thread; runs on the UI thread

    SideScanOps scanOps_;
    QtUiDispatcher* uiQueue_;  // child: work still queued when the page goes is dropped
    ResultActionRunner* m_Runner;
    mutable std::mutex tilesLock_;
    std::array<EightPortTile, kEightPortTiles + 1> tiles_;  // entry 0 unused
    std::atomic<int> controllerFound_{0};
    bool m_ClearOnRepaint = false;
    int m_SaveRdtResult = 0;
    int m_SaveLtsResult = 0;

    QPushButton* m_ScanDrive;
    QPushButton* m_AllPortDetail;
    QPushButton* m_SaveResult;
    QCheckBox* m_CheckRdtResult;
    QCheckBox* m_CheckSaveLtsResult;
    QLabel* m_Status[kEightPortTiles + 1] = {};
    QPlainTextEdit* m_Detail[kEightPortTiles + 1] = {};
};
