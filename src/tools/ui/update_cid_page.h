// The "Only Update CID/Identify" tab: a view over COnlyUpdateCIDIdentifyPage. Controls carry the
// object names "idc<id>": the port list idc1935, "START" idc1936, "Scan Drive" idc1937, "Quit"
// idc1938, "Auto Test" idc1359, "Keep SN Setting" idc1939, the model, vendor-specific and
// firmware edits idc1355, idc1384, idc1439, "Load Vendor Specific File" idc1024, the begin, end
// and mask edits idc1385..idc1387, the method combo idc1672, the length combo idc1136 and its
// labels idc1134, idc1135, idc1169, the auto-date box idc1048, "Mask Start Pos" idc1137, "Mask
// End Pos" idc1140, "Hex Char:" idc1141, "Auto Date Adjust" idc1940, the update options
// idc1069..idc1073, the "CID Section" group idc2005 with its 128 byte edits (idc1941..idc2004,
// idc2029..idc2076, idc2078..idc2093) and labels (idc2006..idc2028, idc2077).
#pragma once

#include <QWidget>
#include <memory>

#include "tools/update_cid.h"

class CColorListCtrl;
class PortListBridge;
class QtTimerService;
class QtUiDispatcher;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class OnlyUpdateCIDIdentifyPageWidget : public QWidget, public UpdateCidView {
    Q_OBJECT
public:
    // ops: the device layer beneath the scans and jobs (tests put a scripted one there).
    explicit OnlyUpdateCIDIdentifyPageWidget(QWidget* parent = nullptr,
                                             UpdateCidOps ops = DefaultUpdateCidOps());
    ~OnlyUpdateCIDIdentifyPageWidget() override;

    COnlyUpdateCIDIdentifyPage& Holder() { return *holder_; }
    CColorListCtrl* List() { return list_; }
    // 1 when the page got past its package check.
    int Initialised() const { return initialised_; }

    // UpdateCidView.
    void SetBusyUI() override;
    void SetIdleUI() override;
    void SetStoppingUI() override;
    void SetScanButtonText(const std::string& text) override;
    void SetStartButtonText(const std::string& text) override;
    void ShowBeginSerial(const std::string& text) override;
    void ShowDriveIdentity(const UpdateCidDriveIdentity& identity) override;
    void ShowCIDBytes(const uint8_t* bytes128) override;
    UpdateCidFields ReadFields() override;
    std::string EndSerialText() override;
    void SetEndSerialText(const std::string& text) override;

public slots:
    void OnButtonScanDrive();
    void OnButtonStart();
    void OnButtonQuit();
    void OnCheckAutoTest();
    void OnCheckKeepSNSetting();
    void OnSelchangeComboSNMethod();
    void OnSelchangeComboSNLength();
    void OnCheckAutoDateMask();
    void OnCheckAutoDateAdjust();
    void OnChangeEditMaskStartPos();
    void OnChangeEditMaskEndPos();
    void OnChangeEditHexChar();
    void OnButtonLoadVendorSpecificFile();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void OnInitDialog();
    void SetupControls();
    void SetupList();
    void FillSerialControls();
    void RefreshSerialControls();
    void ApplyMethodRule();
    void ApplyAutoDateRule();
    void EnableFields(bool on);
    // Scan Drive, START, Quit, the auto-test and keep-serial boxes.
    void EnableRunButtons(bool on);
    void OnUi(std::function<void()> fn);
    int OnChangeMaskPos(QLineEdit* edit);

    std::unique_ptr<QtUiDispatcher> poster_;
    std::unique_ptr<QtTimerService> timers_;
    std::unique_ptr<PortListBridge> bridge_;
    std::unique_ptr<COnlyUpdateCIDIdentifyPage> holder_;
    int initialised_ = 0;
    bool destroyed_ = false;

    CColorListCtrl* list_;
    QPushButton *start_, *scan_, *quit_;
    QCheckBox *autoTest_, *keepSn_, *loadVendorFile_;
    QLineEdit *model_, *vendor_, *firmware_;
    QLineEdit *begin_, *end_, *mask_;
    QComboBox *method_, *length_;
    QLabel* lengthLabels_[3];
    QGroupBox* autoDateGroup_;
    QCheckBox *autoDate_, *autoDateAdjust_;
    QLineEdit *maskStart_, *maskEnd_, *hexChars_;
    QCheckBox* options_[5];  // model, vendor specific, serial number, firmware version, CID
    QGroupBox* cidGroup_;
    QLineEdit* cidEdits_[128];
};
