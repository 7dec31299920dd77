/*
 * Shows a QcCidCheckRecord as check boxes and a length list, and writes the choices back on OK.
 * The constructor builds the boxes from one table, whose order is that of the record's flags, so
 * index n means the same flag in the table, the box array and the record. The caller fills the
 * record before exec, which loads it into the controls through OnInitDialog; OnOK stores them back
 * before the dialog ends, while Cancel never touches the record.
 */
#include "tools/ui/qc_cid_check_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One check box of the table: its caption, the number in its object name and the group it is shown
// in. Moving an entry changes which record flag its box stands for.
struct FlagBox {
    const char* text;
    int id;
    bool idTable;  // shown under "Check ID Table", else under "Check CID setting"
};

// Flag n is box n. "Dual DRAM" (1796) carries flag 52: every flag has a box of its own.
constexpr FlagBox kFlagBoxes[kQcCidCheckFlags] = {
    {"Sync Mode", 1695, false},
    {"NCQ", 1696, false},
    {"Partial2Slumber", 1697, false},
    {"Return UNC", 1698, false},
    {"Cache Program", 1699, false},
    {"Enable Smart", 1700, false},
    {"HIPM", 1701, false},
    {"DIPM", 1702, false},
    {"Standby Mode", 1703, false},
    {"Enable Early Move and retire", 1704, false},
    {"Early Move Threshold", 1503, false},
    {"Early Retire Threshold", 1504, false},
    {"RDT Fail ECC Threshold", 1505, false},
    {"RDT Fail Program Threshold", 1506, false},
    {"RDT Fail EraseThreshold", 1507, false},
    {"RDT Hours", 1508, false},
    {"LTS SetupTime", 1509, false},
    {"LTS Test Time", 1510, false},
    {"Fix Device Temperature", 1511, false},
    {"Adjust Temperature", 1512, false},
    {"Max SATA Speed", 1513, false},
    {"Model Name", 1705, true},
    {"Vendor Specific", 1706, true},
    {"FW Version", 1707, true},
    {"Disk Type", 1708, false},
    {"RDT Loops", 1709, false},
    {"Update RDT BB", 1710, false},
    {"BelvortexHalmir", 1711, false},
    {"AHCCMDTCompatible", 1712, false},
    {"DCO", 1714, false},
    {"SCT", 1713, false},
    {"PHYEvent", 1715, false},
    {"Dram Clock", 1721, false},
    {"Dram Size", 1724, false},
    {"Dram vendor", 1024, false},
    {"Dram Setting", 1025, false},
    {"Command 31", 1725, false},
    {"RDT ECC TH", 1727, false},
    {"Device Sleep Mode", 1732, false},
    {"World wide Name", 1733, true},
    {"Disable SMART Temperature", 1734, false},
    {"Speed Up Pretest", 1048, false},
    {"More Check", 1069, false},
    {"Pretest Channel", 1070, false},
    {"Pretest CE", 1736, false},
    {"Strong Page Ratio", 1737, false},
    {"SMART VENDOR ID", 1742, false},
    {"Toggle DASP", 1746, false},
    {"Disable SSC", 1747, false},
    {"Read Retry Iteration", 1748, false},
    {"Early Retire PE", 1752, false},
    {"Dram Test Loop", 1026, false},
    {"Dual DRAM", 1796, false},
    {"RDT Fail Temp.Threshold", 1514, false},
};

// Boxes across the "Check CID setting" group. Of the 54 flags four go to the ID table, so 50 fill
// 13 rows here, the last with two boxes.
constexpr int kCidColumns = 4;

QCheckBox* Box(const char* text, int id) {
    auto* box = new QCheckBox(QString::fromLatin1(text));
    box->setObjectName(QStringLiteral("idc%1").arg(id));
    return box;
}

}  // namespace

CQCCIDCheckDlg::CQCCIDCheckDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("qcCidCheckDlg"));
    setWindowTitle(QStringLiteral("QC setting"));

    auto* cidBox = new QGroupBox(QStringLiteral("Check CID setting"));
    auto* cidGrid = new QGridLayout(cidBox);
    auto* idBox = new QGroupBox(QStringLiteral("Check ID Table"));
    auto* idGrid = new QGridLayout(idBox);
    // Each group counts its own boxes, so flags that go to the other group leave no gaps.
    int cidCount = 0, idCount = 0;
    for (int n = 0; n < kQcCidCheckFlags; ++n) {
        const FlagBox& f = kFlagBoxes[n];
        flag_[n] = Box(f.text, f.id);
        if (f.idTable) {
            idGrid->addWidget(flag_[n], idCount++, 0);
        } else {
            // Fills row by row: "Disk Type" is flag 24 but the 22nd box here, so cidCount is 21
            // and it lands in row 5, column 1.
            cidGrid->addWidget(flag_[n], cidCount / kCidColumns, cidCount % kCidColumns);
            ++cidCount;
        }
    }
    formFactor_ = Box("Check Form Factor", 1716);
    maxExtIntlv_ = Box("Check Max Ext-Intlv", 1718);
    spareRatio_ = Box("Check Spare Ratio", 1720);
    snLength_ = Box("Check SN Length", 1722);
    snLengths_ = new QComboBox;
    snLengths_->setObjectName(QStringLiteral("idc1723"));
    ispFile_ = Box("Check ISP File", 1735);
    // The fixed checks stand in column 1 beside the four ID-table flags, which take rows 0 to 3 of
    // column 0. A fifth such flag would simply start row 4.
    idGrid->addWidget(formFactor_, 0, 1);
    idGrid->addWidget(maxExtIntlv_, 1, 1);
    idGrid->addWidget(spareRatio_, 2, 1);
    idGrid->addWidget(snLength_, 3, 1);
    idGrid->addWidget(snLengths_, 3, 2);
    // Column 3 is empty and takes the spare width, which keeps the boxes together on the left.
    idGrid->setColumnStretch(3, 1);

    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("idc1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("idc2"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ispFile_);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cidBox);
    layout->addWidget(idBox);
    layout->addLayout(buttons);

    // clicked is not sent for setChecked, so OnInitDialog has to call the slot itself.
    connect(snLength_, &QCheckBox::clicked, this, &CQCCIDCheckDlg::OnCheckSNLength);
    connect(ok, &QPushButton::clicked, this, &CQCCIDCheckDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &CQCCIDCheckDlg::reject);
}

// Reloads the controls at every run, so a dialog used twice shows the record as it is now and not
// what was left from a cancelled run.
int CQCCIDCheckDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CQCCIDCheckDlg::OnInitDialog() {
    // Any non-zero flag shows as checked, and OnOK writes it back as 1: a flag of 5 comes back as
    // 1 even if the user changed nothing.
    for (int n = 0; n < kQcCidCheckFlags; ++n) flag_[n]->setChecked(record.flags[n] != 0);
    formFactor_->setChecked(record.checkFormFactor != 0);
    maxExtIntlv_->setChecked(record.checkMaxExtIntlv != 0);
    spareRatio_->setChecked(record.checkSpareRatio != 0);
    snLength_->setChecked(record.checkSnLength != 0);
    OnCheckSNLength();
    // Emptied first, or a second run would list the lengths twice.
    snLengths_->clear();
    for (int i = 1; i <= 20; ++i) snLengths_->addItem(QString::number(i));
    // A length outside 1..20 selects nothing.
    snLengths_->setCurrentIndex(record.snLength >= 1 && record.snLength <= 20 ? record.snLength - 1
                                                                              : -1);
    ispFile_->setChecked(record.checkIspFile != 0);
}

void CQCCIDCheckDlg::OnCheckSNLength() { snLengths_->setEnabled(snLength_->isChecked()); }

// Stores everything before accept, so the record is complete when exec returns to the caller.
void CQCCIDCheckDlg::OnOK() {
    for (int n = 0; n < kQcCidCheckFlags; ++n) record.flags[n] = flag_[n]->isChecked() ? 1 : 0;
    record.checkFormFactor = formFactor_->isChecked() ? 1 : 0;
    record.checkMaxExtIntlv = maxExtIntlv_->isChecked() ? 1 : 0;
    record.checkSpareRatio = spareRatio_->isChecked() ? 1 : 0;
    record.checkSnLength = snLength_->isChecked() ? 1 : 0;
    // Entry 0 is "1", hence the + 1: picking "12" is index 11 and stores 12. With nothing selected
    // the index is -1 and 0 is stored. The length is stored even when its check is off and the
    // list disabled.
    record.snLength = snLengths_->currentIndex() + 1;
    record.checkIspFile = ispFile_->isChecked() ? 1 : 0;
    accept();
}
