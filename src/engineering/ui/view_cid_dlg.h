// "View CID", the engineering window: a modal dialog over ViewCidCore, with every control of
// its template built in code (each with an objectName), the hex view, and the Duplicate Data
// dialog docked to its left edge.
#pragma once

#include <QDialog>
#include <functional>
#include <map>

#include "controls/ui_bridge_qt.h"
#include "engineering/view_cid_core.h"

class CDuplicateDataDlg;
class CHexEdit;
class FileChooser;
class QProgressBar;

class CViewCIDDlg : public QDialog, public ViewCidCore {
    Q_OBJECT
public:
    explicit CViewCIDDlg(QWidget* parent = nullptr);
    ~CViewCIDDlg() override;

    // The control with this template number (nullptr for none).
    QWidget* Item(int id) const;
    CHexEdit* HexView() const { return m_HexView; }
    CDuplicateDataDlg* DuplicateDlg() const { return m_pDuplicateDlg; }

    // The file choosers of the file tools; tests answer them with a scripted chooser.
    void SetFileChooser(FileChooser* chooser) { m_pFileChooser = chooser; }
    FileChooser* Chooser() const { return m_pFileChooser; }

    // Handlers of this view.
    void OnButtonDuplicate();
    void OnMove();
    void OnDestroy();

    // The file tools (view_cid_file_tools_dlg.cpp); none touches a drive.
    void OnButtonSaveFile();
    void OnButtonOpenFile();
    void OnButtonCheckSum();
    void OnButtonSaveInfoFile();
    void OnButtonSaveCMD();
    void OnButtonLoadCMD();
    void OnButtonCmp2BadFiles();
    void OnButtonDMUSCmp();

    // The LBA tools and the step replay (view_cid_lba_tools_dlg.cpp).
    void OnButtonLWrite();
    void OnButtonLRead();
    void OnButtonCalculateAddr();
    void OnButtonPretest() {}
    void OnButtonLoadFile();
    void OnButtonNextStep();
    void ShowStep(int k);
    void OnButtonSCSIWrite();
    void OnButtonSCSIRead();

    // Flash maintenance and tests (view_cid_maintenance_dlg.cpp): the dialogs they open.
    void OnButtonChunkECC();
    void OnButtonChangeSmartData();
    // "Check2": 17 bytes per line when ticked, 16 when cleared, the layout kept
    // (view_cid_flash_tools_dlg.cpp).
    void OnCheckCheck2();

    // Ends the dialog, unless a device operation runs: then it is asked to stop and the
    // dialog ends as soon as it has.
    void reject() override;

    CDuplicateDataDlg* m_pDuplicateDlg = nullptr;
    CHexEdit* m_HexView = nullptr;
    QProgressBar* m_Progress = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    std::string GetItemText(int id) const override;
    void SetItemText(int id, const std::string& text) override;
    void FillCombo(int id, const std::vector<std::string>& items) override;
    int GetComboSel(int id) const override;
    void SetComboSel(int id, int index) override;
    bool IsChecked(int id) const override;
    void SetChecked(int id, bool checked) override;
    void EnableItem(int id, bool enable) override;
    void ShowItem(int id, bool show) override;
    void LimitText(int id, int characters) override;
    void RefreshHexView(const uint8_t* data, int length, int firstByte) override;
    int GetHexData(uint8_t* out, int max) const override;
    int GetHexLength() const override;
    void ApplyLayout(bool extended) override;
    void DeviceOpsEnded() override;
    int RunDebugSettingDialog(DebugSettingRecord* record) override;
    int EditCopyCmpOrder(std::string* order) override;
    int ChooseDumpFile(std::string* path) override;
    void SetCopyCmpProgressPos(int percent) override;
    void SetProgressPos(int percent) override;
    void PostToUi(std::function<void()> task) override;
    bool PickOpenFile(const char* filter, const std::string& folder, std::string* path) override;
    bool PickSaveFile(const char* filter, const std::string& folder, const std::string& name,
                      std::string* path) override;

private:
    void BuildControls();
    void Connect(int id, std::function<void()> handler);
    void ConnectChange(int id, void (ViewCidCore::*handler)());
    void ConnectFileTools();
    void ConnectLbaTools();
    void ConnectMaintenanceTools();
    void ConnectFlashTools();
    // "L Write" and "L Read" inside a device operation already granted.
    void LbaWrite();
    void LbaRead();
    // The decimal value of the "Count" edit; false after a message when its bytes cannot be
    // held.
    bool ReadLbaCount(int* count);
    // The chooser's answer, or false on Cancel.
    bool ChooseOpen(const char* filter, const std::string& folder, const std::string& name,
                    std::string* path);
    bool ChooseSave(const char* filter, const std::string& folder, const std::string& name,
                    std::string* path);
    // Reads a whole file for a tool; false after a message when it is too large to hold.
    bool ReadToolFile(const std::string& path, std::vector<uint8_t>* data, int* opened);
    // Loads the hex view with a file's bytes and its sector count into CDB edits 10 and 11.
    void ShowFileInView(const std::vector<uint8_t>& data);

    std::map<int, QWidget*> items_;
    FileChooser* m_pFileChooser = nullptr;
    bool closePending_ = false;
    bool destroyed_ = false;
    // The dump thread's work for the window; a child, so work still queued when the window
    // goes is dropped.
    QtUiDispatcher* uiQueue_ = new QtUiDispatcher(this);
};

// The "Debug" entry of the production page: the access-code prompt in engineering mode, then
// the window, modally, when the code was right.
void OpenEngineeringWindow(QWidget* owner);
