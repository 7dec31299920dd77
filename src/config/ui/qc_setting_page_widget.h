// The "QC Setting" tab of the QC-station mode: a reduced twin of the Parameter page over the
// core CQCSettingPage (page()). It shows the drive identity, firmware options, security and
// the expected ISP firmware version of the selected configuration; "Edit Config" unlocks it
// behind the password, "Save Config" and "Save Config As" check and write it.
#pragma once

#include <memory>

#include "config/qc_setting_page.h"
#include "config/ui/config_page_base.h"

class ConfigFileDialogs;

class QCSettingPageWidget : public ConfigPageBase {
    Q_OBJECT
public:
    explicit QCSettingPageWidget(QWidget* parent = nullptr);
    ~QCSettingPageWidget() override;

    CQCSettingPage& page() { return m_Page; }
    void SetFileDialogs(ConfigFileDialogs* dialogs);

    // The production page's hand-over of a new selection (g_ConfigSelectedIndex).
    void SelectConfigList();
    void OnSelchangeComboListNo(int pos);
    void ReloadConfig();
    void UpdateControlsFromFields();
    int UpdateFieldsFromControls();
    void EnableConfigControls(int enable);
    void OnButtonEditConfig();
    void OnButtonSaveConfig();
    void OnButtonSaveConfigAs();
    int LoadWwn16FromFile();

private:
    void BuildControls();
    void OnInitDialog();
    void FillConfigList();
    void FillDiskSizeList();
    void RuleSecurityOpal();
    void RuleAes();
    void RuleEarlyMove();
    void RuleThermal();
    void RuleCapacity();
    void RuleTemperatureMode(const char* master, const char* other, const char* label);
    QString ListText(int pos) const;

    CQCSettingPage m_Page;
    ConfigFileDialogs* m_FileDialogs;
    std::unique_ptr<ConfigFileDialogs> m_OwnDialogs;
    bool m_Unlocked = false;
    QComboBox* m_ListNo = nullptr;
    QComboBox* m_DiskSize = nullptr;
    QComboBox* m_FlashSpeed = nullptr;
    QComboBox* m_DramVendor = nullptr;
    QComboBox* m_DramSize = nullptr;
    QLineEdit* m_IspVersion = nullptr;
    QLabel* m_TemperatureLabel = nullptr;
    std::vector<QWidget*> m_StageControls;
};
