// The "QC Test" tab: a view over CQCTestPage. Controls carry the object names "idc<id>": the
// port list idc1935 (row 0 the selected settings, row n port n), "QC Setting" idc2319, the
// setting-file combo idc1829, "Scan Drive" idc1937 and "QC Start" idc1936.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "app/drive_scan.h"
#include "tools/qc_test.h"

class CColorListCtrl;
class CQCTestSettingDlg;
class FileChooser;
class PortListBridge;
class QComboBox;
class QPushButton;

class QCTestPageWidget : public QWidget {
    Q_OBJECT
public:
    // chooser: the save chooser the setting dialog asks (the station's own when none).
    explicit QCTestPageWidget(QWidget* parent = nullptr, FileChooser* chooser = nullptr);
    ~QCTestPageWidget() override;

    CQCTestPage& Holder() { return *holder_; }
    CColorListCtrl* List() const { return list_; }
    // The device layer beneath the scan (tests put wrappers around the default).
    void SetScanOps(const ScanDeviceOps& ops) { scanOps_ = ops; }
    // Runs the setting dialog modally and returns its result; tests answer in its place.
    std::function<int(CQCTestSettingDlg* dialog)> runSettingDialog;

    void FillQcIniList();

public slots:
    void OnSelchangeComboIni();
    void OnButtonScanDrive();
    void OnButtonQCStart();
    void OnButtonQCSetting();

private:
    CColorListCtrl* list_;
    std::unique_ptr<PortListBridge> bridge_;
    std::unique_ptr<CQCTestPage> holder_;
    ScanDeviceOps scanOps_;
    FileChooser* chooser_;
    QPushButton* setting_;
    QComboBox* files_;
    QPushButton* scan_;
    QPushButton* start_;
};
