// Which SMART attributes the finished drive reports as always 0 ([CID] Smart5Be0, SmartC3Be0,
// SmartC4Be0, SmartC7Be0 of a configuration).
#pragma once

#include "config/ui/config_dialog_base.h"

class CSmartOptionDlg : public ConfigDialogBase {
    Q_OBJECT
public:
    explicit CSmartOptionDlg(QWidget* parent = nullptr);
    int DoModalEdit(const std::string& configPath);
    void OnInitDialog();

protected:
    void OnOK() override;

private:
    QCheckBox* m_Boxes[4];
};
