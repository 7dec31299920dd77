// The self-test (RDT) keys of a configuration: seventeen [CID] values, all written on "Save".
#pragma once

#include "config/ui/config_dialog_base.h"

class QGroupBox;
class QRadioButton;

class CRdtSettingDlg : public ConfigDialogBase {
    Q_OBJECT
public:
    explicit CRdtSettingDlg(QWidget* parent = nullptr);
    int DoModalEdit(const std::string& configPath);
    void OnInitDialog();

protected:
    void OnOK() override;

private:
    QComboBox* m_Lists[14];
    QRadioButton* m_OneBlock;
    QRadioButton* m_WriteAll;
    QCheckBox* m_Throttling;
    QCheckBox* m_Retry;
    QGroupBox* m_Thermal;
    QGroupBox* m_Options;
};
