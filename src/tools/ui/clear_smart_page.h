// The "Clear SMART Tool" tab: a view over CClearSmartToolPage. Controls carry the object names
// "idc<id>": "Run" idc1904, "Scan Drive" idc1905, the port status texts idc1906..idc1913 and
// identity texts idc1914..idc1921, the erase radios idc2194/idc2195, "Sata Interface" idc2100,
// "Do not Reset" idc2167, "Security Lock" idc1024, the "ISP Selection" group idc2261,
// "Download MicroCode" idc1048, "Only Download MicroCode" idc1069, "Load Bin" idc2262, the ISP
// version label idc2263 and the bin path idc2264, "Edit" idc2273, "Set MID" idc1070, the MID
// label idc2275 and edit idc2276, "Lock Config" idc2277.
#pragma once

#include <QWidget>
#include <memory>

#include "controls/ui_bridge_qt.h"
#include "tools/clear_smart.h"
#include "tools/side_scan.h"

class FileChooser;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class ClearSmartPortTexts;

class ClearSmartToolPageWidget : public QWidget {
    Q_OBJECT
public:
    // chooser: the open chooser of Load Bin (the station's own when none).
    explicit ClearSmartToolPageWidget(QWidget* parent = nullptr, FileChooser* chooser = nullptr);
    ~ClearSmartToolPageWidget() override;

    CClearSmartToolPage& Holder() { return *holder_; }
    // The device layer beneath the scan (tests put wrappers around the default).
    void SetScanOps(const SideScanOps& ops) { scanOps_ = ops; }

    // Enables (1) or disables (any other value) the option controls.
    void EnableOptions(int on);

public slots:
    void OnBUTTONCSScanDrive();
    void OnButtonRun();
    void OnButtonLoadBin();
    void OnButtonEdit();
    void OnButtonLockConfig();
    void OnCheckSataInterface();
    void OnRadioClearSmartAndQuickErase();
    void OnRadioOnlyQuickErase();
    void OnCheckDownloadMicroCode();
    void OnCheckOnlyDownloadMicroCode();

private:
    friend class ClearSmartPortTexts;
    void OnInitDialog();
    // Hands the option controls' state to the workers' option box.
    void SyncOptions();
    void ShowPortText(int port, int column, const QString& text);
    // Runs fn on the page's thread: at once there, queued from a worker.
    void OnUiThread(std::function<void()> fn);

    QtUiDispatcher* uiQueue_;  // child: work still queued when the page goes is dropped
    std::unique_ptr<ClearSmartPortTexts> texts_;
    std::unique_ptr<CClearSmartToolPage> holder_;
    SideScanOps scanOps_;
    FileChooser* chooser_;
    std::unique_ptr<FileChooser> ownChooser_;
    QPushButton* run_;
    QPushButton* scan_;
    QLabel* status_[kClearSmartPorts + 1] = {};
    QPlainTextEdit* identity_[kClearSmartPorts + 1] = {};
    QRadioButton* eraseAndClear_;
    QRadioButton* eraseOnly_;
    QCheckBox* sata_;
    QCheckBox* doNotReset_;
    QCheckBox* securityLock_;
    QGroupBox* ispGroup_;
    QCheckBox* download_;
    QCheckBox* onlyDownload_;
    QPushButton* loadBin_;
    QLabel* ispVersion_;
    QLineEdit* binPath_;
    QPushButton* edit_;
    QCheckBox* setMid_;
    QLabel* midLabel_;
    QLineEdit* mid_;
    QPushButton* lockConfig_;
};
