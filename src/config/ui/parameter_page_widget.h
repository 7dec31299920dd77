// The "Parameter" tab page: shows one production configuration, lets the operator pick another
// one and, behind the password, edit, check and save it. The data and the operations that need
// no window are the core CParameterPage (page()); this widget holds the controls, the rules by
// which one control enables or sets another, and the commands.
//
// Every control's objectName is its configuration key (PRETEST, MODELSTRING ...) or, for the
// controls without a key, a plain name (ListNo, EditConfig, SaveConfig ...).
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "config/parameter_page.h"
#include "config/ui/config_page_base.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QGridLayout;
class ConfigFileDialogs;

// The sub-dialogs the page's buttons open.
enum class ParameterSubDialog {
    ChannelCe,
    CopyCompare,
    QcCheck,
    SmartOption,
    OtherSetting,
    RdtSetting
};

class ParameterPageWidget : public ConfigPageBase, public IParameterPageView {
    Q_OBJECT
public:
    // Builds the page and shows the configuration at g_ConfigCurrentIndex of g_ConfigNames
    // (which the production page has filled). The core page becomes g_ParameterPage.
    explicit ParameterPageWidget(QWidget* parent = nullptr);
    ~ParameterPageWidget() override;

    CParameterPage& page() { return m_Page; }

    // Who opens the sub-dialogs in place of the station's own dialogs (tests): the function
    // gets the dialog and the page and gives 1 when the dialog ended with OK.
    using SubDialogOpener = std::function<int(ParameterSubDialog, ParameterPageWidget&)>;
    static void SetSubDialogOpener(SubDialogOpener opener);
    // The file choosers (not owned); null restores the station's own.
    void SetFileDialogs(ConfigFileDialogs* dialogs);

    // Called when the "Parameter" tab becomes visible and when the production page's list
    // changes.
    void SelectConfigList();
    void FillConfigListCombo();
    void OnSelchangeComboListNo(int pos);
    void ReloadConfig();
    // The controls from the fields ReloadConfig's load left in the page (UI thread).
    void ShowReloadedConfig();
    void UpdateControlsFromFields();
    // Copies the controls into the fields and runs the field checks; 0 when one refuses.
    // savePath: the file the save writes, named by the checks (empty: the current one).
    int UpdateFieldsFromControls(const std::string& savePath = {});
    void EnableConfigControls(int enable);
    void FillOutputDriveStrengthCombo();

    // Commands.
    void OnButtonEditConfig();
    int AskPassword();
    void OnButtonSaveConfig();
    // Every check first, then the writes: a refused save writes nothing. With a target that
    // is not the current file (Save As), the current file is copied to it once the checks
    // have passed and the target becomes the current configuration.
    int SaveConfigAll(const std::string& target = {});
    void OnButtonSaveConfigAs();
    void OnCheckLoadConfigFrom();
    void OnButtonLoadConfigFrom();
    void OnButtonCreateCSS();

    // IParameterPageView.
    void ShowSerialRange(const char* begin, const char* mask, const char* end) override;
    int IsWwn16Checked() override;
    void DisableWwn() override;

private:
    void BuildControls();
    void ApplyVisibility();
    void OnInitDialog();

    // Dependent-control rules.
    bool Ready() const { return m_Page.m_ControlsReady != 0; }
    void RulePretest();
    void RuleAdjChannelCe();
    void RuleDownloadIsp();
    void RuleIspType();
    void RuleDoRdt();
    void RuleDoLts();
    void RuleCopyTestClick();
    void RuleQc();
    void RuleEarlyMove();
    void RuleFlashSpeed();
    void RuleThermal();
    void RuleTemperatureMode(const char* master, const char* other, const char* label);
    void RuleSensor();
    void RuleCapacity();
    void FillDiskSizeList();
    void RuleAutoDateMask();
    void ReadDateControls();
    void OnSerialLengthChange();
    void FillRuleList(int length);
    void OnMaskPosChanged(QLineEdit* edit, int field);
    void OnHexCharChanged(const QString& text);
    void OnMaskChanged(const QString& text);
    void OnFlashListChange(int pos);
    void FillFlashList();
    void OnFlashSearch(bool automatic);
    void OpenSubDialog(ParameterSubDialog which);
    // Runs the dialog (or the installed opener); 1 when it ended with OK.
    int RunSubDialog(ParameterSubDialog which);
    QString ListText(int pos) const;
    SataTxTexts TxTexts() const;

    CParameterPage m_Page;
    ConfigFileDialogs* m_FileDialogs;
    std::unique_ptr<ConfigFileDialogs> m_OwnDialogs;
    bool m_Loading = false;
    // The stored flash part the database does not list, as last said: a configuration is
    // reloaded several times on its way to a start, and says it once.
    std::string m_SaidUnlistedFlash;

    // Controls the rules name often.
    QComboBox* m_ListNo = nullptr;
    QComboBox* m_FlashList = nullptr;
    QLineEdit* m_FlashNameEdit = nullptr;
    QCheckBox* m_LoadFrom = nullptr;
    QLineEdit* m_LoadFromPath = nullptr;
    QPushButton* m_LoadFromBrowse = nullptr;
    QRadioButton* m_CopyPercent = nullptr;
    QRadioButton* m_CopyMb = nullptr;
    QSlider* m_CopyPercentBar = nullptr;
    QSlider* m_CopyMbBar = nullptr;
    QLabel* m_CopyPercentText = nullptr;
    QLabel* m_CopyMbText = nullptr;
    QComboBox* m_DiskSize = nullptr;
    QLabel* m_ManualCapUnit = nullptr;
    QComboBox* m_FlashSpeed = nullptr;
    QComboBox* m_DramVendor = nullptr;
    QComboBox* m_DramSize = nullptr;
    QComboBox* m_Sensor = nullptr;
    QComboBox* m_Ods = nullptr;
    QComboBox* m_SnRule = nullptr;
    QComboBox* m_SnLen = nullptr;
    QLineEdit* m_Begin = nullptr;
    QLineEdit* m_End = nullptr;
    QLineEdit* m_Mask = nullptr;
    QLabel* m_LenLabels[3] = {};
    QLabel* m_TemperatureLabel = nullptr;
    std::vector<QWidget*> m_PretestGroup;  // the "Pretest" rule's dependents
    std::vector<QWidget*> m_LtsControls;
    std::vector<QWidget*> m_StageControls[3];  // label, edit, range label of each stage
};
