// The "QC Tool" tab: a view over CQCToolPage. Controls carry the object names "idc<id>": the
// port list idc1815 (row 0 the selected settings, rows 1..8 the ports), "QC Start" idc1811,
// "Scan Drive" idc1812, "QC Setting" idc1813, the setting-file combo idc1829 and "Fix Usb Port"
// idc1873 (shown only in fixed-port mode). When the port map cannot be created the tab stays
// with every control disabled.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "tools/qc_tool.h"

class CColorListCtrl;
class CQCToolSettingDlg;
class FileChooser;
class PortListBridge;
class QComboBox;
class QPushButton;

class QCToolPageWidget : public QWidget {
    Q_OBJECT
public:
    // chooser: the save chooser the setting dialog asks (the station's own when none).
    explicit QCToolPageWidget(QWidget* parent = nullptr, FileChooser* chooser = nullptr);
    ~QCToolPageWidget() override;

    CQCToolPage& Holder() { return *holder_; }
    CColorListCtrl* List() const { return list_; }
    bool Inert() const { return inert_; }
    // The device layers beneath the scan and QC Start (tests wrap the defaults).
    void SetDeviceOps(const SideScanOps& scanOps, const AssemblyReadOps& readOps);
    // Runs the setting dialog modally and returns its result; tests answer in its place.
    std::function<int(CQCToolSettingDlg* dialog)> runSettingDialog;

    void FillQcIniList();
    // Check, show or enable a control of the page when it exists.
    void SetCheckById(int id, bool state);
    void ShowControlById(int id, bool show);
    void EnableControlById(int id, bool enable);

public slots:
    void OnSelchangeComboIni();
    void OnButtonScanDrive();
    void OnButtonFixUsbPort();
    void OnButtonQCStart();
    void OnButtonQCSetting();

private:
    QcToolButtons Buttons();
    QWidget* Control(int id) const;

    CColorListCtrl* list_;
    std::unique_ptr<PortListBridge> bridge_;
    std::unique_ptr<CQCToolPage> holder_;
    SideScanOps scanOps_;
    AssemblyReadOps readOps_;
    FileChooser* chooser_;
    QPushButton* start_;
    QPushButton* scan_;
    QPushButton* setting_;
    QPushButton* fixUsbPort_;
    QComboBox* files_;
    bool inert_ = false;
};
