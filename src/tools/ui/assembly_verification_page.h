// The "Assembly Verification" tab: a view over CAssemblyVerificationPage. Controls carry the
// object names "idc<id>": detail texts idc1361..idc1368, state lines idc1801..idc1808,
// "Compare All" idc1797, "Bar Code" idc1798, the model combo idc1799, "Scan Drive" idc1800,
// "Clear Screen" idc1809.
#pragma once

#include <QComboBox>
#include <QWidget>
#include <functional>

#include "tools/assembly_verification.h"
#include "tools/side_scan.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The model combo rebuilds its list just before it opens.
class AssemblyModelCombo : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    std::function<void()> beforePopup;
    void showPopup() override;
};

class AssemblyVerificationPageWidget : public QWidget, public SideScanSink {
    Q_OBJECT
public:
    // openBarcodeDialog runs the bar-code dialog modally and leaves its serials in
    // g_BarcodeSN (the station window passes its dialog; none disables the button).
    explicit AssemblyVerificationPageWidget(QWidget* parent = nullptr,
                                            std::function<int()> openBarcodeDialog = {});

    CAssemblyVerificationPage& Holder() { return holder_; }
    // The device layers beneath the page (tests put wrappers around the defaults).
    void SetDeviceOps(const SideScanOps& scanOps, const AssemblyReadOps& readOps);

    // Rebuilds the model list; keeps the selection while its file is still listed.
    void RebuildModelList();

    // SideScanSink
    void SetScanButtonText(const std::string& text) override;
    void DisableScanControls() override;
    void ScanFinished(int controllerFound) override;
    void ShowPortStatus(int port, SideScanStatus status) override;

public slots:
    void OnBUTTONAsseVeriScanDrive();
    void OnButtonBarCode();
    void OnButtonCompareAll();
    void OnButtonClearScreen();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ShowPort(int port);
    void ShowAllPorts();

    CAssemblyVerificationPage holder_;
    SideScanOps scanOps_;
    AssemblyReadOps readOps_;
    std::function<int()> openBarcodeDialog_;
    CAssemblyVerificationPage::ModelFolder folderShown_ =
        CAssemblyVerificationPage::ModelFolder::kFound;
    QLabel* state_[CAssemblyVerificationPage::kPorts + 1] = {};
    QPlainTextEdit* detail_[CAssemblyVerificationPage::kPorts + 1] = {};
    QPushButton* compareAll_;
    QPushButton* barCode_;
    AssemblyModelCombo* models_;
    QPushButton* scan_;
    QPushButton* clear_;
};
