// The "QC Setting" dialog of the QC Test tab: the operator switches checks on and off, edits the
// values they expect and saves them as a QC setting file chosen in a save chooser. Controls
// carry the object names "idc<id>": check boxes idc1816..idc1822 and idc1824, edits idc1825
// (model), idc1826 (serial), idc1828 (firmware), idc1830 (bad blocks), idc2322 (sectors),
// combos idc1827 (speed), idc1831 (DRAM), idc1833 (NCQ), idc1834 (IDEMA sizes), the capacity
// group idc1820 with radios idc2320 "IDEMA" and idc2321 "Manual", and "OK" idc2323.
#pragma once

#include <QDialog>
#include <string>

#include "tools/qc_setting_file.h"

class FileChooser;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CQCTestSettingDlg : public QDialog {
    Q_OBJECT
public:
    // chooser: the save chooser to ask (the station's own when none).
    explicit CQCTestSettingDlg(QWidget* parent = nullptr, FileChooser* chooser = nullptr);
    ~CQCTestSettingDlg() override;

    // Shows the members in the controls; the page fills them first.
    void OnInitDialog();
    int exec() override;

    void FillIdemaCombo();
    // The combo entry offering an IDEMA index; -1 when no entry does.
    int FindIdemaComboIndex(uint64_t index) const;
    void ReadControls();
    // 1: the dialog may end (saved, or the operator chose to skip saving); 0: it stays open.
    int SaveQcSettingFile();

    std::string programFolder;
    std::string savedName;  // the title of the file written; empty until a save
    int items[kQcTestItems] = {};
    QcConfigRecord settings;

public slots:
    void OnCheckModelName();
    void OnCheckSerialNumber();
    void OnCheckFWVersion();
    void OnCheckBadBlock();
    void OnCheckSATASpeed();
    void OnCheckCapacity();
    void OnCheckNCQ();
    void OnCheckDRAMSize();
    void OnRadioIDEMA();
    void OnRadioManual();
    void OnButtonOK();

private:
    FileChooser* chooser_;
    FileChooser* ownChooser_ = nullptr;
    QCheckBox* check_[kQcTestItems] = {};  // items 1..8 at 0..7; item 6 is the group
    QGroupBox* capacity_;
    QLineEdit* model_;
    QLineEdit* serial_;
    QLineEdit* firmware_;
    QLineEdit* badBlock_;
    QComboBox* speed_;
    QRadioButton* idema_;
    QRadioButton* manual_;
    QComboBox* idemaSizes_;
    QLineEdit* sectors_;
    QComboBox* ncq_;
    QComboBox* dram_;
    QPushButton* ok_;
};
