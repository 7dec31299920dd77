/*
 * Edits the self-test keys in the [CID] section of one configuration. DoModalEdit sets the path,
 * fills the controls through OnInitDialog and runs the dialog; the keys are written back only in
 * OnOK, so a cancelled dialog leaves the configuration as it was. The table kLists, the entries
 * from EntriesOf and the array m_Lists share one index from 0 to 13, and what is stored for a list
 * is its selected position, not the text shown.
 */
#include "config/ui/rdt_setting_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "device/switch_block.h"

namespace {

// The stored clock is a position in this list: 0 is 28.125MHz and 12 is 100MHz. Inserting or
// moving an entry would give existing configurations another clock.
QStringList ClockList() {
    return {"28.125MHz", "31.25MHz", "37.5MHz", "43.75MHz", "50MHz",   "56.25MHz",
            "62.5MHz",   "68.75MHz", "75MHz",   "81.25MHz", "87.5MHz", "93.75MHz",
            "100MHz",    "112.5MHz", "125MHz",  "137.5MHz", "150MHz",  "162.5MHz",
            "175MHz",    "187.5MHz", "200MHz",  "212.5MHz", "225MHz",  "250MHz",
            "275MHz",    "300MHz",   "325MHz",  "350MHz",   "375MHz",  "400MHz",
            "425MHz",    "450MHz",   "475MHz",  "500MHz",   "525MHz",  "550MHz"};
}

// One row per combo box. group indexes the constructor's forms array, so it must stay within 0 to
// 2.
struct ListKey {
    const char* key;
    const char* label;
    int group;  // 0 main, 1 fail thresholds, 2 thermal
};
// The lists in the order "Save" writes them.
const ListKey kLists[14] = {
    {"RDTHours", "RDT Hours", 0},
    {"RDTLoops", "RDT Loop Cnt", 0},
    {"RDTErrCntTH", "RDT TLC ECC TH", 0},
    {"RDTSLCErrBitsTH", "RDT SLC ECC TH", 0},
    {"RDTECCFailTH", "ECC", 1},
    {"RDTEraseFailTH", "Erase", 1},
    {"RDTProgramFailTH", "Program", 1},
    {"RDTTempFailTH", "Temp.", 1},
    {"RDTTotalFailTH", "Total Fail", 1},
    {"RDTMT1IN", "MT1 In", 2},
    {"RDTMT1DELTA", "MT1 Delta", 2},
    {"RDTMT1FlashClock", "MT1 Flash Clock", 2},
    {"RDTMT1SystemClock", "MT1 System Clock", 2},
    {"RDTMT1LDPCClock", "MT1 LDPC Clock", 2},
};

// Returns the entries for row i of kLists, so reordering that table means changing the case
// numbers here too. Position and number do not always agree: "72 bits" in case 2 is stored as 71
// and "70'C" in case 7 as 51, while hours, loops and counts are stored as the number itself
// because a word takes position 0.
QStringList EntriesOf(int i) {
    const QStringList disable = QStringList{"Disable"} + NumberList("%d", 1, 255);
    const QStringList counts = QStringList{"Don't care"} + NumberList("%d counts", 1, 255);
    switch (i) {
        case 0:
        case 1:
            return disable;
        case 2:
        case 3:
            return NumberList("%d bits", 1, 255);
        case 7:
            return QStringList{"Don't care"} + NumberList("%d'C", 20, 100);
        case 9:
        case 10:
            return NumberList("%d", 0, 255);
        case 11:
        case 12:
        case 13:
            return ClockList();
        default:
            return counts;
    }
}

}  // namespace

CRdtSettingDlg::CRdtSettingDlg(QWidget* parent) : ConfigDialogBase(parent) {
    setObjectName("RdtSettingDlg");
    setWindowTitle("RDT Setting");
    auto* layout = new QVBoxLayout(this);
    auto* main = new QFormLayout;
    auto* fail = new QGroupBox("RDT Fail Threshold", this);
    auto* failForm = new QFormLayout(fail);
    m_Thermal = new QGroupBox("RDT Thermal", this);
    m_Thermal->setObjectName("RdtThermalGroup");
    auto* thermalForm = new QFormLayout(m_Thermal);
    QFormLayout* forms[3] = {main, failForm, thermalForm};
    for (int i = 0; i < 14; ++i) {
        m_Lists[i] = NewList(kLists[i].key, EntriesOf(i));
        forms[kLists[i].group]->addRow(Labelled(m_Lists[i], kLists[i].label), m_Lists[i]);
    }
    m_OneBlock = new QRadioButton("RDT One Block Write/Read", this);
    m_OneBlock->setObjectName("RdtOneBlock");
    m_WriteAll = new QRadioButton("RDT Write All then Read", this);
    m_WriteAll->setObjectName("RdtWriteAll");
    // The group makes the two buttons exclude each other, which lets OnOK look at m_WriteAll
    // alone.
    auto* access = new QButtonGroup(this);
    access->addButton(m_OneBlock);
    access->addButton(m_WriteAll);
    m_Options = new QGroupBox("RDT Options", this);
    m_Options->setObjectName("RdtOptionsGroup");
    auto* options = new QVBoxLayout(m_Options);
    m_Throttling = NewCheck("RDTThermalThrottling", "RDT Thermal Throttling");
    m_Retry = NewCheck("EnableRDTRetry", "Enable RDT Retry");
    options->addWidget(m_Throttling);
    options->addWidget(m_Retry);
    layout->addLayout(main);
    layout->addWidget(fail);
    layout->addWidget(m_Thermal);
    layout->addWidget(m_OneBlock);
    layout->addWidget(m_WriteAll);
    layout->addWidget(m_Options);
    layout->addWidget(OkCancel("Save", "Cancel"));
}

int CRdtSettingDlg::DoModalEdit(const std::string& configPath) {
    SetConfigPath(configPath);
    OnInitDialog();
    return exec();
}

void CRdtSettingDlg::OnInitDialog() {
    // A stored value beyond its list leaves the list without a selection; "Save" then writes
    // -1 for it, as the station always did.
    for (int i = 0; i < 14; ++i) m_Lists[i]->setCurrentIndex(ReadInt("CID", kLists[i].key, 0));
    (ReadInt("CID", "RDTAccessMethod", 0) != 0 ? m_WriteAll : m_OneBlock)->setChecked(true);
    m_Throttling->setChecked(ReadInt("CID", "RDTThermalThrottling", 0) != 0);
    m_Retry->setChecked(ReadInt("CID", "EnableRDTRetry", 0) != 0);
    // Rows 10 to 13, MT1 Delta and the three clocks, can be changed only in engineer mode; MT1 In
    // at row 9 stays open.
    for (int i = 10; i < 14; ++i) m_Lists[i]->setEnabled(g_ENGINEERMODE != 0);
    // The signed-firmware self test has no thermal or option settings of its own.
    m_Thermal->setVisible(!g_Fennix);
    m_Options->setVisible(!g_Fennix);
}

// Disabled lists and hidden groups are written too, with whatever OnInitDialog loaded into them,
// so it has to run before this.
void CRdtSettingDlg::OnOK() {
    for (int i = 0; i < 14; ++i) WriteInt("CID", kLists[i].key, m_Lists[i]->currentIndex());
    WriteInt("CID", "RDTAccessMethod", m_WriteAll->isChecked() ? 1 : 0);
    WriteInt("CID", "RDTThermalThrottling", m_Throttling->isChecked() ? 1 : 0);
    WriteInt("CID", "EnableRDTRetry", m_Retry->isChecked() ? 1 : 0);
    accept();
}
