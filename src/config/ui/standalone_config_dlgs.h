// Configuration dialogs that no page of the station opens: kept complete so that a tool can
// use them, and tested on their own.
#pragma once

#include <string>

#include "config/ui/config_dialog_base.h"

// "MTP Setting": eleven two-digit hexadecimal [CID] values and [CID] CAPHealthFAIL.
class CMtpSettingDlg : public ConfigDialogBase {
    Q_OBJECT
public:
    explicit CMtpSettingDlg(QWidget* parent = nullptr);
    int DoModalEdit(const std::string& configPath);
    void OnInitDialog();

protected:
    void OnOK() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_Edits[11];
    QComboBox* m_CapHealth;
};

// The values of the "Varlo CID option" dialog (station-wide; nothing else reads them).
struct CidOptionValues {
    int MultiChannelDivProg = 0;
    int EnableProgramWriteProtect = 0;
    int EnableDebug = 0;
    int LookAhead = 0;
    int DmaForNcq = 0;
    int EnablePreReadInPage = 0;
    int PowerOnRefreshTimeTH = 0;
    int ScanPageDiv = 0;
    int RefreshErrorBitTH = 0;
    int RefreshPageCnt = 0;
    int CmdNumTrigRefresh = 0;
    int IdleTimeTrigRefresh = 0;
    int TrigLookAheadContTH = 0;
    int ContinueReadLength = 0;
};
extern CidOptionValues g_CidOption;

// "Varlo CID option": the group that shows (its other group needs a switch nothing sets).
class CCidOptionDlg : public ConfigDialogBase {
    Q_OBJECT
public:
    explicit CCidOptionDlg(QWidget* parent = nullptr);

protected:
    void OnOK() override;

private:
    QCheckBox* m_Checks[6];
    QComboBox* m_Lists[8];
};

// "Flash Management": a maker index and a CE/channel mask (-1: don't care) owned by the caller.
class CFlashManagementDlg : public ConfigDialogBase {
    Q_OBJECT
public:
    explicit CFlashManagementDlg(QWidget* parent = nullptr);
    int DoModalEdit(int* maker, int* mask);
    void Open(int* maker, int* mask);

protected:
    void OnOK() override;

private:
    void ShowMask(int mask);
    int* m_Maker = nullptr;
    int* m_Mask = nullptr;
    QComboBox* m_MakerList;
    QCheckBox* m_DontCare;
    QCheckBox* m_Ce[8];
    QCheckBox* m_Ch[8];
};

// "Add New Config": a new list number kept station-wide (nothing else reads it).
extern std::string g_NewListNo;
class CAddNewConfigDlg : public ConfigDialogBase {
    Q_OBJECT
public:
    explicit CAddNewConfigDlg(QWidget* parent = nullptr);

protected:
    void OnOK() override;

private:
    QLineEdit* m_Edit;
};

// A sector count typed as a decimal number.
class CSectorCountDlg : public ConfigDialogBase {
    Q_OBJECT
public:
    explicit CSectorCountDlg(QWidget* parent = nullptr);
    int m_SectorCount = 0;

protected:
    void OnOK() override;

private:
    QLineEdit* m_Edit;
};
