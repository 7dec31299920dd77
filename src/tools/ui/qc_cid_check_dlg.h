// "QC setting": which CID settings and ID-table fields a QC procedure compares. The caller
// copies its choices into `record`, runs the dialog and, after OK, takes `record` back; Cancel
// leaves it as it was handed in. Nothing in the station opens it. Controls carry the object
// names "idc<id>": one check box per flag, the checks idc1716 "Check Form
// Factor", idc1718 "Check Max Ext-Intlv", idc1720 "Check Spare Ratio", idc1722 "Check SN
// Length" with the length combo idc1723 ("1".."20"), idc1735 "Check ISP File", "OK" idc1 and
// "Cancel" idc2.
#pragma once

#include <QDialog>
#include <cstdint>

class QCheckBox;
class QComboBox;

inline constexpr int kQcCidCheckFlags = 54;

struct QcCidCheckRecord {
    uint8_t flags[kQcCidCheckFlags] = {};  // non-zero: compare
    int checkFormFactor = 0;
    int checkMaxExtIntlv = 0;
    int checkSpareRatio = 0;
    int checkSnLength = 0;
    int snLength = 1;  // 1..20
    int checkIspFile = 0;
    bool operator==(const QcCidCheckRecord&) const = default;
};

class CQCCIDCheckDlg : public QDialog {
    Q_OBJECT
public:
    explicit CQCCIDCheckDlg(QWidget* parent = nullptr);

    // Shows the record in the controls.
    void OnInitDialog();
    int exec() override;

    QcCidCheckRecord record;

public slots:
    void OnCheckSNLength();
    // Stores the controls into the record and ends the dialog.
    void OnOK();

private:
    QCheckBox* flag_[kQcCidCheckFlags] = {};
    QCheckBox* formFactor_;
    QCheckBox* maxExtIntlv_;
    QCheckBox* spareRatio_;
    QCheckBox* snLength_;
    QComboBox* snLengths_;
    QCheckBox* ispFile_;
};
