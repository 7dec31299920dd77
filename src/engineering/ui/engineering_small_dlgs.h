// The engineering window's small modal dialogs: "Debug/Setting" (the flash option bits behind
// "Set"), "Change Smart Data" and "Dump Chunk ECC status" (both borrow the window's drive), and
// "FW Authentication" (32 offsets in an INI file). Every control carries an objectName.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "engineering/view_cid_flash_tools.h"
#include "engineering/view_cid_small_dialogs.h"

class FileChooser;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

class CDebugSettingDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDebugSettingDlg(QWidget* parent = nullptr);
    // The record the opener fills before and reads after the dialog.
    DebugSettingRecord m_Record;
    void OnInitDialog();
    void OnOK();
    int DoModal();

private:
    QComboBox *m_Channel, *m_Ce, *m_Plane;
    QRadioButton *m_Auto, *m_Tlc, *m_Slc, *m_OnePlane, *m_MPlane;
    QRadioButton *m_EccOff, *m_EccOn, *m_StrongOff, *m_StrongOn, *m_ScrambleOff, *m_ScrambleOn;
    QCheckBox* m_NoOrphan;
};

class CChangeSmartDataDlg : public QDialog, public ChangeSmartDataCore {
    Q_OBJECT
public:
    explicit CChangeSmartDataDlg(QWidget* parent = nullptr);
    void OnInitDialog();
    void OnButtonRun();
    QLineEdit *m_Id, *m_Value;
};

class CDumpChunkECCDlg : public QDialog, public DumpChunkEccCore {
    Q_OBJECT
public:
    explicit CDumpChunkECCDlg(QWidget* parent = nullptr);
    void OnInitDialog();
    void OnButtonChunkECC();
    // The save chooser (the station's own when none is set).
    void SetFileChooser(FileChooser* chooser) { m_pChooser = chooser; }
    QLineEdit* m_Range[4];
    QComboBox *m_Channel, *m_Ce;

private:
    FileChooser* m_pChooser = nullptr;
};

class CFWAuthenticationDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFWAuthenticationDlg(QWidget* parent = nullptr);
    // Stores the INI path and runs the dialog.
    int DoModal(const std::string& iniPath);
    // Stores the path and fills the edits, as opening the dialog does.
    void Open(const std::string& iniPath);
    void OnInitDialog();
    void OnOK();
    void OnButtonGenerateRandom();
    std::string m_IniPath;
    int m_EachRandom = 0;
    std::vector<QLineEdit*> m_Offsets;
    QCheckBox* m_Random;
};
