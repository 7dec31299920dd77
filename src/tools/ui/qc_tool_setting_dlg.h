// The "QC Setting" dialog of the QC Tool tab: the operator switches the nine checks on and
// off, edits the values they expect and saves them as a QC setting file (QC Tool dialect)
// chosen in a save chooser. Controls carry the object names "idc<id>": check boxes
// idc1816..idc1824, edits idc1825 (model), idc1826 (serial), idc1828 (firmware), idc1830 (bad
// blocks), combos idc1827 (speed), idc1829 (capacity), idc1831 (DRAM), idc1832 (flash mode),
// idc1833 (NCQ), radios idc1834 "Default" and idc1835 "IDEMA", "OK" idc1 and "Cancel" idc2.
#pragma once

#include <QDialog>
#include <string>

#include "tools/qc_tool_settings.h"

class FileChooser;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

class CQCToolSettingDlg : public QDialog {
    Q_OBJECT
public:
    // chooser: the save chooser to ask (the station's own when none).
    explicit CQCToolSettingDlg(QWidget* parent = nullptr, FileChooser* chooser = nullptr);
    ~CQCToolSettingDlg() override;

    // Reads "<program folder>\QC\<selected name>.ini" ("QCSetting.ini" without a name) into
    // the controls; the file is never created.
    void OnInitDialog();
    int exec() override;
    // The controls' values as the file keeps them.
    QcToolSettings ReadControls() const;

    std::string programFolder;  // the page's
    std::string selectedName;   // the page's selection, without ".ini"
    std::string savedName;      // the listed name of the file written; empty until a save

public slots:
    void OnCheckModelName();
    void OnCheckSerialNumber();
    void OnCheckFWVersion();
    void OnCheckBadBlock();
    void OnCheckSATASpeed();
    void OnCheckCapacity();
    void OnCheckDRAMSize();
    void OnCheckFlashMode();
    void OnCheckNCQ();
    void OnRadioDefault();
    void OnRadioIDEMA();
    void OnOK();

private:
    void FillCapacity(const std::vector<std::string>& texts);

    FileChooser* chooser_;
    FileChooser* ownChooser_ = nullptr;
    QCheckBox* check_[kQcToolItems] = {};  // items 1..9 at 0..8
    QLineEdit* model_;
    QLineEdit* serial_;
    QLineEdit* firmware_;
    QLineEdit* badBlock_;
    QComboBox* speed_;
    QRadioButton* default_;
    QRadioButton* idema_;
    QComboBox* capacity_;
    QComboBox* dram_;
    QComboBox* flashMode_;
    QComboBox* ncq_;
};
