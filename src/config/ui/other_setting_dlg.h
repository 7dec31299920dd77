// "Other Setting": the configuration keys only some products use (security with PSID and
// MSID, firmware tuning, the customer WWN rule and, in signed-firmware mode, the key pair,
// rollback epoch, SATA PHY settings and the self-test sampling parameters). "Save" checks the
// input and writes straight into the configuration file.
#pragma once

#include <deque>
#include <map>

#include "config/ui/config_dialog_base.h"

class QGroupBox;
class QRadioButton;

class COtherSettingDlg : public ConfigDialogBase {
    Q_OBJECT
public:
    explicit COtherSettingDlg(QWidget* parent = nullptr);
    int DoModalEdit(const std::string& configPath);
    void OnInitDialog();

protected:
    void OnOK() override;

private:
    // One control of a key: its section, key, default text and kind.
    struct Field {
        const char* section;
        const char* key;
        const char* def;
        QWidget* control;
    };
    void Load(const Field& f);
    void Store(const Field& f) const;
    void RuleAes();
    void RuleOpal();
    void RuleLoadPsid();
    int CheckPsid() const;
    int CheckMsid() const;
    int CheckByteText(QLineEdit* edit, const char* message) const;
    QCheckBox* Box(const char* key) const;
    QLineEdit* Line(const char* key) const;

    std::deque<std::string> m_KeyNames;  // keys built from the cell type ("TLC", "SLC")
    std::vector<Field> m_Fennix;         // in the order "Save" writes them
    std::map<std::string, Field> m_Fields;
    QGroupBox* m_FennixGroup = nullptr;
    QGroupBox* m_WwnGroup = nullptr;
    QRadioButton* m_Mavro = nullptr;
    QRadioButton* m_Trelby = nullptr;
};
