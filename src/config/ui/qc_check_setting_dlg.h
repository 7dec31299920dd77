// The [QC] switches of a configuration: which identity items the QC check compares, and the
// ID-table file it compares the drive's table with.
#pragma once

#include "config/ui/config_dialog_base.h"

class CQCCheckSettingDlg : public ConfigDialogBase {
    Q_OBJECT
public:
    explicit CQCCheckSettingDlg(QWidget* parent = nullptr);
    int DoModalWithPath(const std::string& configPath);
    void OnInitDialog();
    void OnButtonBrowse();

protected:
    void OnOK() override;

private:
    QCheckBox* m_Checks[9];
    QLineEdit* m_Path;
};
