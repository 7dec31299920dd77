/*
 * Shows one test configuration at a time and lets it be edited behind a password. BuildControls
 * creates the widgets, and the Rule methods switch dependent ones on and off. Picking a list entry
 * stores its name in the shared globals and the settings file, then ReloadConfig loads that
 * configuration into m_Page.cfg and copies it to the controls. Saving goes the other way, through
 * checks, and locks the page again. m_Unlocked holds the edit state, which the rules consult so
 * that a locked page stays locked.
 */
#include "config/ui/qc_setting_page_widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>

#include "config/config_globals.h"
#include "config/parameter_page.h"
#include "config/ui/config_dialog_base.h"
#include "config/ui/config_file_dialogs.h"
#include "config/ui/password_dlg.h"
#include "config/ui/smart_option_dlg.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "device/utilities.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace {

using Code = ConfigPageBase::CodeEntry;

// This page's IDEMA list ends at "2TB".
const Code kIdema[] = {
    {"24GB", 18},   {"30GB", 19},  {"32GB", 20},  {"48GB", 21},   {"50GB", 22},
    {"56GB", 23},   {"60GB", 0},   {"64GB", 1},   {"120GB", 2},   {"128GB", 3},
    {"240GB", 4},   {"250GB", 5},  {"256GB", 6},  {"480GB", 7},   {"500GB", 8},
    {"512GB", 9},   {"720GB", 24}, {"750GB", 10}, {"768GB", 11},  {"960GB", 12},
    {"1000GB", 13}, {"1TB", 14},   {"1.5TB", 15}, {"2000GB", 25}, {"2TB", 16},
};

std::string Text(const QLineEdit* e) { return e->text().toStdString(); }

}  // namespace

// The controls must exist before OnInitDialog, which fills the list, loads the selected
// configuration into them and locks them.
QCSettingPageWidget::QCSettingPageWidget(QWidget* parent)
    : ConfigPageBase(parent), m_Page(true), m_FileDialogs(nullptr) {
    setObjectName("QCSettingPage");
    m_OwnDialogs = std::make_unique<QtConfigFileDialogs>();
    m_FileDialogs = m_OwnDialogs.get();
    BuildControls();
    OnInitDialog();
}

QCSettingPageWidget::~QCSettingPageWidget() = default;

// Null goes back to the page's own dialogs. A replacement is kept as a plain pointer, so the
// caller still owns it and must keep it alive as long as the page may use it.
void QCSettingPageWidget::SetFileDialogs(ConfigFileDialogs* dialogs) {
    m_FileDialogs = dialogs ? dialogs : m_OwnDialogs.get();
}

// The key given to a builder is also the name by which W<> and m_ByName find the control later, so
// renaming a key here means changing the rules and the save code too.
void QCSettingPageWidget::BuildControls() {
    auto* columns = new QHBoxLayout(this);
    QVBoxLayout* column[3];
    for (auto& c : column) {
        // Created without a parent; addLayout makes the outer layout its owner.
        c = new QVBoxLayout;
        columns->addLayout(c);
    }
    // Wraps a switch as a test that reads it at each call instead of freezing its value now. It
    // holds a reference, so the argument must be a variable that outlives the page, such as a
    // global int.
    auto sw = [](const int& flag) { return [&flag] { return flag != 0; }; };

    Group cmd = NewGroup(column[0], "ConfigGroup", "Configuration", 1);
    m_ListNo = Combo(cmd, "ListNo", "List No.");
    // This removes the entry added last, so it has to follow the list's Combo call directly, with
    // no other control created in between.
    m_Lockable.pop_back();  // the list works in both states
    auto* edit = Button(cmd, "EditConfig", "Edit Config");
    auto* save = Button(cmd, "SaveConfig", "Save Config");
    auto* saveAs = Button(cmd, "SaveConfigAs", "Save Config As");
    // The activated signal comes from the user's choice and not from setCurrentIndex. Code that
    // moves the selection itself therefore has to call OnSelchangeComboListNo or ReloadConfig on
    // its own.
    connect(m_ListNo, &QComboBox::activated, this,
            [this](int pos) { OnSelchangeComboListNo(pos); });
    connect(edit, &QPushButton::clicked, this, [this] { OnButtonEditConfig(); });
    connect(save, &QPushButton::clicked, this, [this] { OnButtonSaveConfig(); });
    connect(saveAs, &QPushButton::clicked, this, [this] { OnButtonSaveConfigAs(); });

    Group disk = NewGroup(column[0], "DiskGroup", "Solid State Disk", 1);
    Edit(disk, "TEST", "MODELSTRING", "Model Name", 40);
    Edit(disk, "TEST", "VENDORSPECIFIC", "Vendor Specific", 62);
    Edit(disk, "TEST", "FIRMWAREVERSION", "Identify FW Version", 8);
    // Lives in m_Page.m_ISPVersion, not in cfg, so it is built by hand and copied separately by
    // UpdateControlsFromFields and UpdateFieldsFromControls.
    m_IspVersion = new QLineEdit(disk.box);
    m_IspVersion->setMaxLength(8);
    AddLabelled(disk, "ISPVersion", "ISP FW Version", m_IspVersion);
    Index(disk, "TEST", "SNLEN", "SN Length", NumberList("%d", 10, 20));
    Index(disk, "TEST", "CAPACITYTYPE", "Capacity", {"Default", "IDEMA", "Manual"});
    // Left empty here: FillDiskSizeList fills it on each load, because its entries depend on
    // CAPACITYTYPE.
    m_DiskSize = Combo(disk, "DISKSIZE", "Disk Size");
    Edit(disk, "TEST", "MANUALCAP", "Setting Capacity manually (sectors)", 10);
    Index(disk, "TEST", "DISKTYPE", "Disk Type", {"SSD", "HDD", "Removable"});

    Group proc = NewGroup(column[0], "ProcedureGroup", "Select Test Procedure", 1);
    Index(proc, "TEST", "PRETEST_OPTION", "Pretest",
          {"0. Reference Original Bad", "1. Don't Reference Original Bad",
           "2. Reference Runtime Bad", "3. Don't Reference and Skip Original Bad"});
    Check(proc, "CID", "EnableODTandDiffClock", "Enable ODT and Diff. Clock");
    Index(proc, "TEST", "FormFactor", "Form Factor", {"EV Board", "2.5 inch", "M.2"});
    Check(proc, "TEST", "ManualFlashDriving", "Manual Driving");
    Index(proc, "TEST", "ManualFlashDrivingValue", "Driving Value",
          {"66", "77", "88", "99", "AA", "BB", "CC", "DD", "EE", "FF"});
    Index(proc, "TEST", "ExtendEraseInterval", "Extend Erase Interval",
          QStringList{"Default"} + NumberList("%d*100us", 1, 50));
    Check(proc, "TEST", "IgnoreEraseFailStatus", "Ignore Erase Fail Status",
          sw(g_ShowIgnoreEraseFailStatus));
    Group dram = NewGroup(column[0], "DramGroup", "DRAM SETTING", 2);
    Index(dram, "TEST", "DRAMCLOCK", "Clock", {"400MHz", "525MHz"});
    // The vendor, size and flash speed lists carry a code with each entry, and that code, not the
    // position, is what cfg stores. They are translated by hand when shown and read back.
    m_DramVendor = Combo(dram, "DRAMVENDOR", "Vendor");
    FillDramVendorList(m_DramVendor);
    m_DramSize = Combo(dram, "DRAMSize", "Size");
    FillDramSizeList(m_DramSize);
    Index(dram, "TEST", "DRAMSetting", "Setting", {"DDR2", "DDR3"});
    Check(dram, "TEST", "DUALDRAM", "Dual DRAM");
    Check(dram, "TEST", "EnableDramECC", "Enable Dram ECC");

    Group cid = NewGroup(column[1], "CidGroup", "CID SETTING", 2);
    const char* checks[][2] = {
        {"PROGRAMFAILHANDLE", "Program Fail Handle"},
        {"HwWriteProtect", "HW Write Protect"},
        {"EnATAWriteCache", "ATA Write Cache"},
        {"FlushDRAM", "Flush Dram as SPOR"},
        {"EnableSMART", "Enable SMART"},
        {"PHYEvent", "PHYEvent"},
        {"OutputUART", "Output UART"},
        {"SCT", "SCT"},
        {"DisableSSC", "Disable SSC"},
        {"FlashCacheProgram", "Cache Program"},
        {"ENUNC", "Return UNC"},
        {"ToggleDASP", "Toggle DASP"},
        {"SupportDEVSLP", "Support DEVSLP"},
        {"DevSlpNoSlb", "DEVSLP without Slumber"},
        {"FwPartialToSlumber", "Partial to Slumber"},
        {"STANDBY", "Standby Mode"},
        {"HIPM", "HIPM"},
        {"DIPM", "DIPM"},
        {"RDTLedLowActive", "Enable LED Low Active"},
        {"ForceIMSetFeature", "Force IM Set Feature"},
    };
    for (auto& c : checks) Check(cid, "CID", c[0], c[1]);
    Check(cid, "CID", "DisableSmartC7", "Disable Smart C7", sw(g_ShowDisableSmartC7Option));
    Check(cid, "CID", "SmartC7Be0", "Smart C7 be 0", sw(g_ShowSmartC7Always0Option));
    Index(cid, "CID", "SSCRange", "SSC Range",
          {"Default", "-4980 ppm", "-4492 ppm", "-4003 ppm", "-2000 ppm", "4980 ppm", "4492 ppm",
           "4003 ppm", "2000 ppm"});
    Index(cid, "CID", "MaxSATAspeed", "Max SATA Speed",
          {"Gen1 (1.5Gb)", "Gen2 (3Gb)", "Gen3 (6Gb)"});
    m_FlashSpeed = Combo(cid, "FlashDDRSpeed", "Flash Interface Speed");
    FillFlashSpeedList(m_FlashSpeed);
    Edit(cid, "CID", "ReadRetryIteration", "Read retry iteration ( 1 ~ 255 )", 3);
    Edit(cid, "CID", "SmartVendorID", "SMART Vendor ID ( 0 ~ 255 )", 3);
    auto* early = Check(cid, "CID", "ENEARLYMOVERETIRE", "Enable Early Move and Retire");
    const QStringList thresholds = QStringList{"Auto", "Disable"} + NumberList("%02d", 1, 66);
    Index(cid, "CID", "EarlyMoveTH", "Early Move Threshold", thresholds);
    Index(cid, "CID", "EarlyRetireTH", "Early Retire Threshold", thresholds);
    Edit(cid, "CID", "EarlyRetirePE", "Early Retire PE", 5);
    Index(cid, "CID", "OutputDriveStrength", "Output Drive Strength",
          {"Not support", "25 Ohms(Over)", "35 Ohms(Default)", "50 Ohms(Under)"},
          sw(g_ShowOutputDriveStrength));
    auto* marwick = Button(cid, "SmartOption", "Marwick Option");
    // Added by hand so that EnableConfigControls locks this button together with the fields.
    m_Lockable.push_back(marwick);
    connect(early, &QCheckBox::clicked, this, [this] { RuleEarlyMove(); });
    connect(marwick, &QPushButton::clicked, this, [this] {
        CSmartOptionDlg dlg;
        if (!m_Page.m_ConfigPath.empty()) dlg.DoModalEdit(m_Page.m_ConfigPath);
    });

    Group temp = NewGroup(column[1], "TemperatureGroup", "Device Temperature", 1);
    Check(temp, "CID", "DisableSmartTemp", "Disable SMART Temperature");
    auto* fix = Check(temp, "CID", "FixDeviceTemperature", "Fix Device Temperature");
    auto* peak = Check(temp, "CID", "SetPeakTemp", "Set Peak Temperature", sw(g_ShowSetPeakTemp));
    Edit(temp, "CID", "AdjustTemperatureValue", "Adjust Temperature", 3);
    // Must come right after the Edit call whose label it keeps; RuleTemperatureMode rewrites this
    // label's text.
    m_TemperatureLabel = LastLabel();
    auto* thermal = Check(temp, "CID", "EnThermalThrottling", "Enable Thermal Throttling");
    const char* stages[] = {"ThermalThrottlingStage1", "ThermalThrottlingStage2",
                            "ThermalThrottlingStage3"};
    const char* ranges[] = {"(20 ~ 100 )", "(20 ~ 100 )", "(20 ~ 120 )"};
    for (int i = 0; i < 3; ++i) {
        // The first stage is also read when just the basic throttle switch is on; the other two
        // need g_ShowThermalStage. The show calls further down use the same conditions, so change
        // both together.
        auto readIf = i == 0 ? std::function<bool()>([] {
            return g_ShowThermalStage || g_EnableBasicThermalThrottle;
        })
                             : sw(g_ShowThermalStage);
        QLineEdit* stage =
            Edit(temp, "CID", stages[i],
                 (std::string("Stage") + char('1' + i) + " " + ranges[i]).c_str(), 3, readIf);
        // Field and label are both kept, so RuleThermal greys out the caption along with its
        // value.
        m_StageControls.push_back(stage);
        m_StageControls.push_back(LastLabel());
    }
    // The two modes exclude each other. Listening to clicked rather than toggled matters: the rule
    // unchecks the other box with setChecked, which does not raise clicked, so the handlers do not
    // set each other off.
    connect(fix, &QCheckBox::clicked, this, [this] {
        RuleTemperatureMode("FixDeviceTemperature", "SetPeakTemp", "Fix Temperature");
    });
    connect(peak, &QCheckBox::clicked, this, [this] {
        RuleTemperatureMode("SetPeakTemp", "FixDeviceTemperature", "Peak Temperature");
    });
    connect(thermal, &QCheckBox::clicked, this, [this] { RuleThermal(); });

    Group wwn = NewGroup(column[1], "WwnGroup", "WWN", 1);
    auto* wwnBox = Check(wwn, "CID", "WWN", "WWN");
    Edit(wwn, "CID", "WWNStr", "WWN Value", 16);
    auto* wwn16 = Check(wwn, "CID", "WWN16", "WWN 16byte");
    // Turning WWN on unchecks WWN16, and LoadWwn16FromFile does the reverse, so a click on either
    // box leaves at most one of them checked.
    connect(wwnBox, &QCheckBox::clicked, this, [this](bool on) {
        W<QLineEdit>("WWNStr")->setEnabled(on);
        if (on) W<QCheckBox>("WWN16")->setChecked(false);
    });
    connect(wwn16, &QCheckBox::clicked, this, [this] { LoadWwn16FromFile(); });

    Group sec = NewGroup(column[2], "SecurityGroup", "Security function", 1);
    auto* aes = Check(sec, "CID", "AES", "AES");
    auto* opal = Check(sec, "CID", "TCG", "Opal");
    Check(sec, "CID", "IEEE1667", "eDrive");
    Check(sec, "CID", "Pyrite", "Pyrite");
    Check(sec, "CID", "Opalite", "Opalite");
    Edit(sec, "CID", "PSID", "PSID :", 32);
    Edit(sec, "CID", "MSID", "MSID:", 32);
    connect(aes, &QCheckBox::clicked, this, [this] { RuleAes(); });
    connect(opal, &QCheckBox::clicked, this, [this] { RuleSecurityOpal(); });

    Group sata = NewGroup(column[2], "SataSignalGroup", "SATA Signal Adjustment", 1);
    auto shown = sw(g_ShowSataSignalAdjustment);
    for (int gen = 1; gen <= 3; ++gen) {
        const std::string n = std::to_string(gen);
        // Each generation takes two slots, three apart: gen 1 uses 0 and 3, gen 3 uses 2 and 5, so
        // the six keys do not overwrite each other within the loop.
        static std::string keys[6];  // the builders keep the key text
        keys[gen - 1] = "SataTxPreEmphasisGen" + n;
        keys[gen + 2] = "SataTxAmplitudeGen" + n;
        Edit(sata, "CID", keys[gen - 1].c_str(), ("Gen" + n + " Tx Pre-emphasis (<80)").c_str(), 2,
             shown);
        Edit(sata, "CID", keys[gen + 2].c_str(), ("Gen" + n + " Tx Amplitude (<128)").c_str(), 3,
             shown);
    }
    Index(sata, "CID", "SataRxEqualizer", "Rx Equalizer", NumberList("%d", 0, 7), shown);
    for (auto* c : column) c->addStretch(1);

    // Switch-decided visibility.
    auto show = [this](const char* name, bool on) {
        // A name without a control or without a label is passed over. The label is found by the
        // control's name plus "Label", for example "SSCRangeLabel".
        if (QWidget* w = m_ByName[name]) w->setVisible(on);
        if (auto* l = findChild<QLabel*>(QString(name) + "Label")) l->setVisible(on);
    };
    show("DisableSmartC7", g_ShowDisableSmartC7Option);
    show("SmartC7Be0", g_ShowSmartC7Always0Option);
    show("SSCRange", g_ShowSSCRange);
    show("SetPeakTemp", g_ShowSetPeakTemp);
    show("OutputDriveStrength", g_ShowOutputDriveStrength);
    show("SmartOption", g_MarwickLog);
    show("ManualFlashDriving", g_ShowManualFlashDriving);
    show("ManualFlashDrivingValue", g_ShowManualFlashDriving);
    show("IgnoreEraseFailStatus", g_ShowIgnoreEraseFailStatus);
    show("EnThermalThrottling", g_ShowThermalStage || g_EnableBasicThermalThrottle);
    show("ThermalThrottlingStage1", g_ShowThermalStage || g_EnableBasicThermalThrottle);
    show("ThermalThrottlingStage2", g_ShowThermalStage);
    show("ThermalThrottlingStage3", g_ShowThermalStage);
    sata.box->setVisible(g_ShowSataSignalAdjustment);
}

// The file paths come first because selecting an entry writes to m_SettingFilePath. The selection
// handler is called directly, since setCurrentIndex does not raise activated, and the page ends up
// locked.
void QCSettingPageWidget::OnInitDialog() {
    m_Page.BuildFilePaths();
    FillConfigList();
    m_ListNo->setCurrentIndex(g_ConfigCurrentIndex);
    OnSelchangeComboListNo(m_ListNo->currentIndex());
    EnableConfigControls(0);
}

void QCSettingPageWidget::FillConfigList() { FillConfigNames(m_ListNo); }

QString QCSettingPageWidget::ListText(int pos) const { return EntryText(m_ListNo, pos); }

// Adopts a selection already stored in g_ConfigSelectedIndex. Unlike OnSelchangeComboListNo it
// does not set that index or call the main dialog; it moves this page's list, records the name and
// reloads.
void QCSettingPageWidget::SelectConfigList() {
    m_ListNo->setCurrentIndex(g_ConfigSelectedIndex);
    memset(g_ConfigName, 0, sizeof g_ConfigName);
    CopyBounded(g_ConfigName, sizeof g_ConfigName,
                ListText(g_ConfigSelectedIndex).toLocal8Bit().constData());
    WritePrivateProfileString("INITIAL", "LISTNO", g_ConfigName, m_Page.m_SettingFilePath.c_str());
    ReloadConfig();
}

// Makes the entry at pos the current configuration everywhere: in the shared index and name, in
// LISTNO of the settings file, in the main dialog and on this page. The shared values are set
// first because neither the main dialog's refresh nor ReloadConfig is handed the new choice as an
// argument.
void QCSettingPageWidget::OnSelchangeComboListNo(int pos) {
    g_ConfigSelectedIndex = pos;
    memset(g_ConfigName, 0, sizeof g_ConfigName);
    CopyBounded(g_ConfigName, sizeof g_ConfigName, ListText(pos).toLocal8Bit().constData());
    WritePrivateProfileString("INITIAL", "LISTNO", g_ConfigName, m_Page.m_SettingFilePath.c_str());
    // The page also works without a main dialog, in which case there is no second list to refresh.
    if (g_MainDlgPtr) {
        g_MainDlgPtr->FillConfigList();
        g_MainDlgPtr->RestoreConfigSelection();
    }
    ReloadConfig();
}

// The order is fixed: the path decides what LoadConfig reads, and the controls show what it read.
// Edits not yet saved are replaced.
void QCSettingPageWidget::ReloadConfig() {
    m_Page.BuildConfigPath();
    m_Page.LoadConfig();
    UpdateControlsFromFields();
}

// DISKSIZE has two meanings, chosen by CAPACITYTYPE. With 1 (IDEMA) it is a code from kIdema,
// otherwise a position in the short list. The value 3 thus selects "128GB", the tenth entry, under
// IDEMA, but "512GB" in the short list.
void QCSettingPageWidget::FillDiskSizeList() {
    const ConfigValues& v = m_Page.cfg;
    m_DiskSize->clear();
    if (v.CAPACITYTYPE == 1) {
        for (const Code& c : kIdema) m_DiskSize->addItem(c.text, c.code);
        const int pos = FindCode(m_DiskSize, v.DISKSIZE, 26);
        // A code the list does not hold falls back to the first entry, "24GB".
        m_DiskSize->setCurrentIndex(pos >= 0 ? pos : 0);
        return;
    }
    int i = 0;
    for (const char* s : {"Auto", "128GB", "256GB", "512GB", "1024GB", "2048GB"})
        m_DiskSize->addItem(s, i++);
    // The short list has six entries, so 0 to 5 are taken as they are and anything else shows
    // "Auto".
    m_DiskSize->setCurrentIndex(v.DISKSIZE >= 0 && v.DISKSIZE < m_DiskSize->count() ? v.DISKSIZE
                                                                                    : 0);
}

// ShowBindings handles the controls bound by section and key; the lines after it handle those that
// need a code lookup or live outside cfg.
void QCSettingPageWidget::UpdateControlsFromFields() {
    const ConfigValues& v = m_Page.cfg;
    ShowBindings(v);
    m_IspVersion->setText(QString::fromLatin1(m_Page.m_ISPVersion));
    // If the lookup gives a negative position, the list shows no selection, and
    // UpdateFieldsFromControls then leaves the stored code alone. The same holds for the DRAM
    // size.
    m_DramVendor->setCurrentIndex(FindCode(m_DramVendor, v.DRAMVENDOR, 8));
    m_DramSize->setCurrentIndex(FindCode(m_DramSize, v.DRAMSize, 8));
    const int speed = FindCode(m_FlashSpeed, v.FlashDDRSpeed, 9);
    // An unknown speed shows the third entry instead of nothing, so the next save stores that
    // entry's code.
    m_FlashSpeed->setCurrentIndex(speed >= 0 ? speed : 2);
    FillDiskSizeList();
    W<QLineEdit>("WWNStr")->setEnabled(m_Unlocked && v.WWN != 0);
}

// Copies the controls into m_Page and returns the verdict of CheckFields, where 0 means do not
// save. The copying comes first, so after a refusal m_Page.cfg already holds the edited values
// while the save itself has not happened.
int QCSettingPageWidget::UpdateFieldsFromControls() {
    ConfigValues& v = m_Page.cfg;
    ReadBindings(&v);
    CopyBounded(m_Page.m_ISPVersion, sizeof m_Page.m_ISPVersion,
                m_IspVersion->text().toLatin1().constData());
    // ReadBindings has to run before this, because the CAPACITYTYPE it stores decides between the
    // entry's code and its position. No selection keeps the old value.
    if (m_DiskSize->currentIndex() >= 0)
        v.DISKSIZE =
            v.CAPACITYTYPE == 1 ? m_DiskSize->currentData().toInt() : m_DiskSize->currentIndex();
    if (m_FlashSpeed->currentIndex() >= 0) v.FlashDDRSpeed = m_FlashSpeed->currentData().toInt();
    if (m_DramVendor->currentIndex() >= 0) v.DRAMVENDOR = m_DramVendor->currentData().toInt();
    if (m_DramSize->currentIndex() >= 0) v.DRAMSize = m_DramSize->currentData().toInt();
    return m_Page.CheckFields(W<QCheckBox>("TCG")->isChecked(), Text(W<QLineEdit>("PSID")),
                              Text(W<QLineEdit>("MSID")));
}

// Locks or unlocks in three steps: set every lockable control, switch the dependent ones off, then
// let the rules switch on those whose master setting allows it. Running the rules before the
// second step would lose their result.
void QCSettingPageWidget::EnableConfigControls(int enable) {
    m_Unlocked = enable != 0;
    for (QWidget* w : m_Lockable) w->setEnabled(m_Unlocked);
    SetEnabled({W<QWidget>("SaveConfig"), W<QWidget>("SaveConfigAs")}, m_Unlocked);
    SetEnabled(
        {m_DiskSize, W<QWidget>("MANUALCAP"), W<QWidget>("EarlyMoveTH"),
         W<QWidget>("EarlyRetireTH"), W<QWidget>("EarlyRetirePE"), W<QWidget>("IEEE1667"),
         W<QWidget>("PSID"), W<QWidget>("MSID"), W<QWidget>("Opalite"), W<QWidget>("Pyrite")},
        false);
    for (QWidget* w : m_StageControls) w->setEnabled(false);
    W<QWidget>("WWNStr")->setEnabled(m_Unlocked && W<QCheckBox>("WWN")->isChecked());
    // Locking stops here. RuleSecurityOpal also clears fields when Opal is off, which merely
    // showing a configuration should not do.
    if (!m_Unlocked) return;
    RuleCapacity();
    RuleEarlyMove();
    RuleSecurityOpal();
    RuleThermal();
}

// Exactly one of the two is enabled: 2 is the position of "Manual" in the Capacity list, and 0 or
// 1 leaves the size list in use.
void QCSettingPageWidget::RuleCapacity() {
    // The size list follows "Capacity" as it was when the configuration was shown.
    const bool manual = m_Page.cfg.CAPACITYTYPE == 2;
    m_DiskSize->setEnabled(!manual);
    W<QWidget>("MANUALCAP")->setEnabled(manual);
}

// Runs on a click and on unlocking. Testing m_Unlocked as well keeps the three fields off while
// the page is locked.
void QCSettingPageWidget::RuleEarlyMove() {
    const bool on = m_Unlocked && W<QCheckBox>("ENEARLYMOVERETIRE")->isChecked();
    SetEnabled(
        {W<QWidget>("EarlyMoveTH"), W<QWidget>("EarlyRetireTH"), W<QWidget>("EarlyRetirePE")}, on);
}

// With Opal on, the dependent fields open if the page is unlocked. With Opal off they are disabled
// and also emptied, so a following save does not carry over a PSID or MSID that can no longer be
// seen as editable.
void QCSettingPageWidget::RuleSecurityOpal() {
    const bool opal = W<QCheckBox>("TCG")->isChecked();
    SetEnabled({W<QWidget>("IEEE1667"), W<QWidget>("PSID"), W<QWidget>("MSID"),
                W<QWidget>("Opalite"), W<QWidget>("Pyrite")},
               opal && m_Unlocked);
    if (opal) return;
    for (const char* k : {"IEEE1667", "Opalite", "Pyrite"}) W<QCheckBox>(k)->setChecked(false);
    W<QLineEdit>("PSID")->clear();
    W<QLineEdit>("MSID")->clear();
}

// AES off unchecks eDrive and Opalite even while Opal stays on; Pyrite, PSID and MSID are then
// kept. With Opal off as well, the two IDs are cleared. RuleSecurityOpal runs last in either case,
// so the enabled states follow from Opal.
void QCSettingPageWidget::RuleAes() {
    if (!W<QCheckBox>("AES")->isChecked()) {
        W<QCheckBox>("IEEE1667")->setChecked(false);
        W<QCheckBox>("Opalite")->setChecked(false);
        if (!W<QCheckBox>("TCG")->isChecked()) {
            W<QLineEdit>("PSID")->clear();
            W<QLineEdit>("MSID")->clear();
        }
    }
    RuleSecurityOpal();
}

void QCSettingPageWidget::RuleThermal() {
    const bool on = m_Unlocked && W<QCheckBox>("EnThermalThrottling")->isChecked();
    for (QWidget* w : m_StageControls) w->setEnabled(on);
}

// Checking master renames the adjustment label and unchecks other. Clicking "Fix Device
// Temperature" on, for instance, sets "Fix Temperature" and clears SetPeakTemp; clicking it off
// restores "Adjust Temperature". Both modes share the one value field, so the label tells which
// meaning applies.
void QCSettingPageWidget::RuleTemperatureMode(const char* master, const char* other,
                                              const char* label) {
    if (W<QCheckBox>(master)->isChecked()) {
        m_TemperatureLabel->setText(label);
        W<QCheckBox>(other)->setChecked(false);
    } else {
        m_TemperatureLabel->setText("Adjust Temperature");
    }
}

// Handles a click on WWN16. Returns 1 when the box is off or the list in WWN.ini was parsed, and 0
// after a message when it was not; cfg.WWN16 becomes 1 only after a successful parse.
int QCSettingPageWidget::LoadWwn16FromFile() {
    char line[64] = {};
    GetPrivateProfileString("WWN", "WWN16", "", line, sizeof line,
                            (m_Page.m_ProgramFolder + "\\WWN.ini").c_str());
    if (!W<QCheckBox>("WWN16")->isChecked()) {
        m_Page.cfg.WWN16 = 0;
        return 1;
    }
    W<QCheckBox>("WWN")->setChecked(false);
    W<QLineEdit>("WWNStr")->setEnabled(false);
    uint8_t bytes[16];
    char backup[33];
    if (!ParseWwn16List(line, bytes, backup)) {
        mp::ShowMessage("Please Check the WWN.ini file!\n", mp::kApplicationName);
        return 0;
    }
    m_Page.cfg.WWN16 = 1;
    // This goes into the configuration file at once, without waiting for Save Config. With no
    // configuration path there is nowhere to write it, so it is skipped.
    if (!m_Page.m_ConfigPath.empty())
        WritePrivateProfileString("CID", "WWN16StrBackup", backup, m_Page.m_ConfigPath.c_str());
    return 1;
}

// Refused while a run is active. AskConfigPassword shows its own message on a wrong code, so
// nothing is said here and the page stays locked.
void QCSettingPageWidget::OnButtonEditConfig() {
    if (g_MpRunActive.load() == 1) {
        mp::ShowMessage("Thread is running", "");
        return;
    }
    if (AskConfigPassword()) EnableConfigControls(1);
}

// Records the selected name again and rebuilds the path, so the save goes to the entry chosen in
// the list. If a check then fails, the method returns before SaveConfig and the page stays
// unlocked for correction.
void QCSettingPageWidget::OnButtonSaveConfig() {
    memset(g_ConfigName, 0, sizeof g_ConfigName);
    CopyBounded(g_ConfigName, sizeof g_ConfigName,
                ListText(g_ConfigSelectedIndex).toLocal8Bit().constData());
    WritePrivateProfileString("INITIAL", "LISTNO", g_ConfigName, m_Page.m_SettingFilePath.c_str());
    m_Page.BuildConfigPath();
    if (g_MainDlgPtr) g_MainDlgPtr->ShowConfigSummary(g_ConfigName);
    SataTxTexts tx;
    // The keys count from 1 and the arrays from 0: gen = 0 reads "SataTxPreEmphasisGen1".
    for (int gen = 0; gen < 3; ++gen) {
        const std::string n = std::to_string(gen + 1);
        tx.preEmphasis[gen] = Text(W<QLineEdit>(("SataTxPreEmphasisGen" + n).c_str())).substr(0, 3);
        tx.amplitude[gen] = Text(W<QLineEdit>(("SataTxAmplitudeGen" + n).c_str())).substr(0, 3);
    }
    // Runs before UpdateFieldsFromControls, so a refusal here leaves m_Page.cfg untouched.
    if (!CheckSataTx(tx)) return;
    if (!UpdateFieldsFromControls()) return;
    m_Page.SaveConfig();
    EnableConfigControls(0);
}

// Saves under a new name in the program's Config folder, and also to the chosen place when that is
// somewhere else. The new file becomes the selected configuration and the page is locked again.
void QCSettingPageWidget::OnButtonSaveConfigAs() {
    std::string chosen;
    // Gives the index where the file name starts, with either kind of slash: 5 for "C:\a\b.ini",
    // and 0 when there is no folder part.
    const auto last = [](const std::string& p) {
        const size_t at = p.find_last_of("/\\");
        return at == std::string::npos ? 0 : at + 1;
    };
    if (!m_FileDialogs->ChooseSaveFile(mp::ProgramPath("\\Config\\"), &chosen)) {
        mp::ShowMessage("Not selected any file to save new setting.", "ERROR", mp::MB_ICONSTOP);
        return;
    }
    std::string path = chosen;
    // The search starts at the file name, so a dot in a folder name, as in "D:\v1.2\x.ini", does
    // not cut the path.
    const size_t dot = path.find('.', last(path));
    if (dot != std::string::npos) path.resize(dot);
    path += ".ini";
    std::string title = chosen.substr(last(chosen));
    // A name whose only dot is its first character is kept whole rather than cut to nothing.
    if (const size_t d = title.rfind('.'); d != std::string::npos && d > 0) title.resize(d);
    // The title becomes a file name below Config, so it has to pass as a single path component of
    // limited length. A refusal gets the same message as a cancelled dialog.
    if (!mp::IsSafeFileComponent(title, kConfigNameSize - 5)) {
        mp::ShowMessage("Not selected any file to save new setting.", "ERROR", mp::MB_ICONSTOP);
        return;
    }
    m_Page.m_SaveAsPath = path;
    m_Page.m_SaveAsTitle = title;
    const std::string target = m_Page.m_ProgramFolder + "\\Config\\" + title + ".ini";
    // Starting from a copy of the current file carries over any entries that SaveConfig does not
    // write itself. Saving under the current name skips the copy, as source and target would be
    // the same file.
    if (mp::NativePath(target) != mp::NativePath(m_Page.m_ConfigPath))
        mp::CopyFileReplace(mp::NativePath(m_Page.m_ConfigPath), mp::NativePath(target));
    // SaveConfig takes no path, so the page has to point at the target before it is called.
    m_Page.m_ConfigPath = target;
    if (!UpdateFieldsFromControls()) return;
    m_Page.SaveConfig();
    // Choosing "D:\x\A.ini" first saves A.ini in Config and then copies it to D:\x; a choice
    // inside Config needs no second copy.
    if (mp::NativePath(path) != mp::NativePath(target))
        mp::CopyFileReplace(mp::NativePath(target), mp::NativePath(path));

    // The names are read again so that a newly created file is among them before its position is
    // looked up.
    LoadConfigNameList();
    // Position 0 is the fallback when the title is not found; empty slots in the name table are
    // skipped.
    g_ConfigCurrentIndex = 0;
    for (int i = 0; i < g_ConfigNameCount; ++i)
        if (g_ConfigNames[i] && title == g_ConfigNames[i]) g_ConfigCurrentIndex = i;
    g_ConfigSelectedIndex = g_ConfigCurrentIndex;
    FillConfigList();
    m_ListNo->setCurrentIndex(g_ConfigSelectedIndex);
    // Called directly because setCurrentIndex does not raise activated. It records the new name,
    // refreshes the main dialog and loads the saved file back into the controls.
    OnSelchangeComboListNo(g_ConfigSelectedIndex);
    EnableConfigControls(0);
}
