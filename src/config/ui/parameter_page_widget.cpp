/*
 * Builds the configuration page's controls and carries values between them and m_Page.cfg, while
 * m_Page does the file work. Choosing a configuration publishes its name, lets m_Page reload the
 * file and then runs ShowReloadedConfig, which fills the controls and leaves the page locked. Edit
 * Config unlocks it after the password; a save checks the controls, reads them into cfg, has
 * m_Page write the file and locks the page again. Greying of dependent controls sits in the Rule
 * methods, which EnableConfigControls reruns on unlocking. m_Loading is raised during a reload so
 * that the date mask handlers do not take the filling of boxes for typing.
 */
#include "config/ui/parameter_page_widget.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>

#include "config/config_globals.h"
#include "config/setting_bounds.h"
#include "config/ui/adjust_channel_ce_dlg.h"
#include "config/ui/config_file_dialogs.h"
#include "config/ui/copy_compare_dlg.h"
#include "config/ui/other_setting_dlg.h"
#include "config/ui/password_dlg.h"
#include "config/ui/qc_check_setting_dlg.h"
#include "config/ui/rdt_setting_dlg.h"
#include "config/ui/smart_option_dlg.h"
#include "controls/ui_bridge_qt.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "device/utilities.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace {

// One opener is shared by the whole process and is created on the first call. While it is empty,
// RunSubDialog opens the real dialogs; once set, it is called in their place.
ParameterPageWidget::SubDialogOpener& Opener() {
    static ParameterPageWidget::SubDialogOpener opener;
    return opener;
}

// Both ends are included: Numbered("%d", 10, 20) gives eleven texts, and a last below first gives
// an empty list. The format must hold exactly one integer conversion, because the counter is the
// sole argument passed.
QStringList Numbered(const char* format, int first, int last) {
    QStringList list;
    for (int i = first; i <= last; ++i) list << QString::asprintf(format, i);
    return list;
}

using CodeEntry = ConfigPageBase::CodeEntry;

// The order of the rows is the order shown, while the second value is the code kept in DISKSIZE.
// The two differ: "24GB" stands first but has code 18, and "60GB" at position 6 has code 0. A new
// size therefore needs a fresh code, and existing codes must stay as they are or stored
// configurations would show another size. The 28 rows match the 28 passed to FindCode in
// FillDiskSizeList.
const CodeEntry kIdemaSizes[] = {
    {"24GB", 18},  {"30GB", 19},   {"32GB", 20},   {"48GB", 21}, {"50GB", 22},  {"56GB", 23},
    {"60GB", 0},   {"64GB", 1},    {"120GB", 2},   {"128GB", 3}, {"240GB", 4},  {"250GB", 5},
    {"256GB", 6},  {"480GB", 7},   {"500GB", 8},   {"512GB", 9}, {"720GB", 24}, {"750GB", 10},
    {"768GB", 11}, {"960GB", 12},  {"1000GB", 13}, {"1TB", 14},  {"1.5TB", 15}, {"2000GB", 25},
    {"2TB", 16},   {"3840GB", 26}, {"4000GB", 27}, {"4TB", 17},
};

// The sensor list's bus addresses by item value.
const int kSensorAddress[] = {0x90, 0x92, 0xE1};

}  // namespace

// Takes effect for pages that already exist too, since RunSubDialog asks Opener() at the time of
// the call. Passing an empty opener brings the real dialogs back.
void ParameterPageWidget::SetSubDialogOpener(SubDialogOpener opener) {
    Opener() = std::move(opener);
}

// The order of the steps matters. The file dialogs and the view pointer are in place before
// OnInitDialog loads the first configuration, and BuildControls has to come before
// ApplyVisibility, which looks the controls up by name and uses some of the results without a null
// test.
ParameterPageWidget::ParameterPageWidget(QWidget* parent)
    : ConfigPageBase(parent), m_Page(true), m_FileDialogs(nullptr) {
    setObjectName("ParameterPage");
    m_OwnDialogs = std::make_unique<QtConfigFileDialogs>();
    m_FileDialogs = m_OwnDialogs.get();
    m_Page.m_View = this;
    BuildControls();
    ApplyVisibility();
    OnInitDialog();
}

// m_Page is a member and outlives this destructor's body, so the back pointer is cleared here
// before the rest of the widget is taken down.
ParameterPageWidget::~ParameterPageWidget() { m_Page.m_View = nullptr; }

// The page does not take ownership of the object passed in: it must live as long as the page uses
// it. A null pointer returns to the page's own Qt dialogs, which m_OwnDialogs keeps alive
// throughout.
void ParameterPageWidget::SetFileDialogs(ConfigFileDialogs* dialogs) {
    m_FileDialogs = dialogs ? dialogs : m_OwnDialogs.get();
}

// Check, Index and Edit tie a control to a section and key, so ShowBindings and ReadBindings can
// move its value; controls made with Combo or by hand are moved explicitly in
// UpdateControlsFromFields and UpdateFieldsFromControls. Buttons, boxes and lists are connected
// through clicked and activated, which Qt sends for the operator's actions and not for setChecked
// or setCurrentIndex. Code that changes such a control must therefore call the matching rule
// itself. textChanged and valueChanged do fire on changes made by code.
void ParameterPageWidget::BuildControls() {
    auto* columns = new QHBoxLayout(this);
    QVBoxLayout* column[4];
    for (auto& c : column) {
        c = new QVBoxLayout;
        columns->addLayout(c);
    }
    auto group = [&](int col, const char* name, const char* title, int cells = 2) {
        return NewGroup(column[col], name, title, cells);
    };
    // The returned test holds a reference to the flag, not a copy, so it gives the flag's value at
    // the time it is asked. Pass globals here: a reference to a local would dangle once
    // BuildControls returns.
    auto sw = [](const int& flag) { return [&flag] { return flag != 0; }; };

    // Configuration selection and commands.
    Group cmd = group(0, "ConfigGroup", "Configuration", 1);
    m_ListNo = Combo(cmd, "ListNo", "List No.");
    // Must directly follow the Combo call, because pop_back removes whichever control was
    // registered last. From here on OnCheckLoadConfigFrom alone decides whether the list is
    // enabled.
    m_Lockable.pop_back();  // the list works in both states
    auto* edit = Button(cmd, "EditConfig", "Edit Config");
    auto* save = Button(cmd, "SaveConfig", "Save Config");
    auto* saveAs = Button(cmd, "SaveConfigAs", "Save Config As");
    m_Lockable.push_back(save);
    m_Lockable.push_back(saveAs);
    m_LoadFrom = new QCheckBox("Load Config from", cmd.box);
    m_LoadFrom->setObjectName("LoadConfigFrom");
    cmd.Add(nullptr, m_LoadFrom);
    m_LoadFromPath = new QLineEdit(cmd.box);
    m_LoadFromPath->setObjectName("LoadConfigFromPath");
    m_LoadFromPath->setAccessibleName("Load Config from path");
    m_LoadFromPath->setReadOnly(true);
    m_LoadFromBrowse = new QPushButton("...", cmd.box);
    m_LoadFromBrowse->setObjectName("LoadConfigFromBrowse");
    m_LoadFromBrowse->setAccessibleName("Choose configuration file");
    auto* pathRow = new QWidget(cmd.box);
    auto* pathLayout = new QHBoxLayout(pathRow);
    pathLayout->setContentsMargins(0, 0, 0, 0);
    pathLayout->addWidget(m_LoadFromPath, 1);
    pathLayout->addWidget(m_LoadFromBrowse);
    cmd.Add(nullptr, pathRow);
    // Works locked and unlocked; refuses while a run is active.
    auto* createCss = Button(cmd, "CreateCSS", "Create CSS File with All Parameter");
    connect(createCss, &QPushButton::clicked, this, [this] { OnButtonCreateCSS(); });
    connect(edit, &QPushButton::clicked, this, [this] { OnButtonEditConfig(); });
    connect(save, &QPushButton::clicked, this, [this] { OnButtonSaveConfig(); });
    connect(saveAs, &QPushButton::clicked, this, [this] { OnButtonSaveConfigAs(); });
    connect(m_LoadFrom, &QCheckBox::clicked, this, [this] { OnCheckLoadConfigFrom(); });
    connect(m_LoadFromBrowse, &QPushButton::clicked, this, [this] { OnButtonLoadConfigFrom(); });
    // activated is sent for the operator's choice, not for setCurrentIndex, so code that selects a
    // configuration calls OnSelchangeComboListNo afterwards where it wants the file loaded.
    connect(m_ListNo, &QComboBox::activated, this,
            [this](int pos) { OnSelchangeComboListNo(pos); });

    // Flash.
    Group flash = group(0, "FlashGroup", "Flash", 1);
    m_FlashList = Combo(flash, "FlashName", "Flash");
    auto* autoSearch = Button(flash, "FlashAuto", "Auto");
    auto* manualSearch = Button(flash, "FlashManual", "Manual");
    m_Lockable.push_back(autoSearch);
    m_Lockable.push_back(manualSearch);
    m_FlashNameEdit = new QLineEdit(flash.box);
    m_FlashNameEdit->setObjectName("FlashNameEdit");
    m_FlashNameEdit->setAccessibleName("Saved flash name");
    m_FlashNameEdit->setReadOnly(true);
    flash.Add(nullptr, m_FlashNameEdit);
    m_FlashSpeed = Combo(flash, "FlashDDRSpeed", "Flash Interface Speed");
    FillFlashSpeedList(m_FlashSpeed);
    m_Ods = Combo(flash, "OutputDriveStrength", "Output Drive Strength");
    // Gives the five texts "00h" to "04h". ApplyVisibility later shortens this list's caption to
    // "Flash ODT" when the separate read list is not offered.
    Index(flash, "CID", "FLASHODT", "Write Flash ODT", Numbered("%02Xh", 0, 4));
    Index(flash, "CID", "FLASHODT_R", "Read Flash ODT", Numbered("%02Xh", 0, 4));
    connect(m_FlashList, &QComboBox::activated, this, [this](int pos) { OnFlashListChange(pos); });
    connect(autoSearch, &QPushButton::clicked, this, [this] { OnFlashSearch(true); });
    connect(manualSearch, &QPushButton::clicked, this, [this] { OnFlashSearch(false); });
    connect(m_FlashSpeed, &QComboBox::activated, this, [this] { RuleFlashSpeed(); });
    // Position 0 is the entry that stands for no real choice. The message is a warning and nothing
    // more: the selection stays, and it is left to the save to refuse it.
    connect(m_Ods, &QComboBox::activated, this, [](int pos) {
        if (pos == 0) mp::ShowMessage("Please selected Flash Output Strength!", "Warning!!");
    });

    // Test flow.
    Group test = group(0, "TestGroup", "Test Item", 1);
    auto* pretest = Check(test, "TEST", "PRETEST", "Pretest");
    // Applies to the next control added to the group, which then takes the full width under its
    // caption instead of the space beside it. The long option texts need that width.
    test.stackNext = true;
    auto* pretestOption =
        Index(test, "TEST", "PRETEST_OPTION", "Pretest Option",
              {"0. Reference Original Bad", "1. Don't Reference Original Bad",
               "2. Reference Runtime Bad", "3. Don't Reference and Skip Original Bad"});
    auto* downloadIsp = Check(test, "TEST", "DOWNLOADISP", "Download ISP");
    auto* ispType = Index(test, "TEST", "ISP_TYPE", "ISP Type",
                          {"Normal - ISP4810.bin ", "RDT - SelfTest4810.bin "});
    Check(test, "TEST", "DOWNLOADSPI", "Download SPI");
    Check(test, "TEST", "CHECKRDT", "Check RDT");
    auto* copyTest = Check(test, "TEST", "COPYCOMPARE", "Copy Test");
    // The two spans of the copy test: a radio button, its track bar and the bar's value.
    auto span = [&](const char* choice, const char* choiceName, const char* barName,
                    const char* barText, const char* valueName, const char* value,
                    QRadioButton** radio, QSlider** bar, QLabel** label) {
        *radio = new QRadioButton(choice, test.box);
        (*radio)->setObjectName(choiceName);
        test.Add(nullptr, *radio);
        *bar = new QSlider(Qt::Horizontal, test.box);
        (*bar)->setObjectName(barName);
        (*bar)->setAccessibleName(barText);
        (*bar)->setRange(0, 100);
        *label = new QLabel(value, test.box);
        (*label)->setObjectName(valueName);
        // The value label is passed where a caption would go, so the current value sits next to
        // its bar.
        test.Add(*label, *bar);
    };
    span("Percentage", "CopyComparePercent", "COPYCOMPAREPERCENTAGE", "Copy span in percent",
         "CopyComparePercentText", "   0%", &m_CopyPercent, &m_CopyPercentBar, &m_CopyPercentText);
    span("MB", "CopyCompareMB", "COPYCOMPAREPERCENTAGEMB", "Copy span in units of 10 MB",
         "CopyCompareMBText", "   0 MB", &m_CopyMb, &m_CopyMbBar, &m_CopyMbText);
    // These four were created by hand, so they are registered here by hand; without it
    // EnableConfigControls would leave them usable on a locked page.
    m_Lockable.insert(m_Lockable.end(), {m_CopyPercent, m_CopyMb, m_CopyPercentBar, m_CopyMbBar});
    auto* copySet = Button(test, "CopyCompareSet", "Set");
    copySet->setAccessibleName("Copy test settings");
    // The dialog writes the configuration file itself: it stays behind the password too.
    m_Lockable.push_back(copySet);
    auto* qc = Check(test, "TEST", "QC", "QC Procedure");
    auto* qcSetting = Button(test, "QcSetting", "QC Setting");
    Edit(test, "TEST", "TIMEOUT", "Fail TimeOut", 6);
    // The button group makes the two span choices exclude each other by itself, whatever other
    // radio buttons the box may come to hold.
    auto* radioGroup = new QButtonGroup(this);
    radioGroup->addButton(m_CopyPercent);
    radioGroup->addButton(m_CopyMb);
    connect(pretest, &QCheckBox::clicked, this, [this] { RulePretest(); });
    connect(downloadIsp, &QCheckBox::clicked, this, [this] { RuleDownloadIsp(); });
    connect(ispType, &QComboBox::activated, this, [this] { RuleIspType(); });
    connect(copyTest, &QCheckBox::clicked, this, [this] { RuleCopyTestClick(); });
    connect(qc, &QCheckBox::clicked, this, [this] { RuleQc(); });
    // valueChanged also fires when code moves the bar, so the text follows a reload as well as the
    // operator's hand.
    connect(m_CopyPercentBar, &QSlider::valueChanged, this,
            [this](int v) { m_CopyPercentText->setText(QString::asprintf(" %3d%%", v)); });
    // The bar counts in steps of 10 MB: position 37 shows " 370 MB", and its end at 100 shows
    // "1000 MB". The field stores the position, not the megabytes.
    connect(m_CopyMbBar, &QSlider::valueChanged, this,
            [this](int v) { m_CopyMbText->setText(QString::asprintf(" %3d MB", v * 10)); });
    connect(copySet, &QPushButton::clicked, this,
            [this] { OpenSubDialog(ParameterSubDialog::CopyCompare); });
    connect(qcSetting, &QPushButton::clicked, this,
            [this] { OpenSubDialog(ParameterSubDialog::QcCheck); });
    (void)pretestOption;

    // Drive identity and capacity.
    Group id = group(1, "IdentityGroup", "Drive", 1);
    Edit(id, "TEST", "MODELSTRING", "Model Name", 40);
    Edit(id, "TEST", "VENDORSPECIFIC", "Vendor Specific", 62);
    Edit(id, "TEST", "FIRMWAREVERSION", "Firmware Version", 8);
    Index(id, "TEST", "DISKTYPE", "Disk Type", {"SSD", "HDD", "Removable"});
    QStringList capacity = {"Default", "IDEMA", "Manual Sector", "Manual IDEMA"};
    // Has to stay the last entry: FillDiskSizeList recognises this capacity type by position 4,
    // and RuleCapacity knows the two manual types by positions 2 and 3.
    if (g_ENQTESSDCAPA) capacity << "QTE SSDs";
    auto* capacityType = Index(id, "TEST", "CAPACITYTYPE", "Capacity", capacity);
    m_DiskSize = Combo(id, "DISKSIZE", "Disk Size");
    Edit(id, "TEST", "MANUALCAP", "Setting Capacity manually", 10);
    m_ManualCapUnit = new QLabel("sectors", id.box);
    m_ManualCapUnit->setObjectName("ManualCapUnit");
    id.Add(nullptr, m_ManualCapUnit);
    Edit(id, "TEST", "SLCCACHESIZE", "Static SLC Cache Size", 10);
    connect(capacityType, &QComboBox::activated, this, [this] { RuleCapacity(); });

    // Serial number and WWN.
    Group sn = group(1, "SerialGroup", "Serial Number", 1);
    m_SnRule = Combo(sn, "SNRULE", "Serial Number");
    m_SnLen = Combo(sn, "SNLEN", "SNLen");
    // Position 0 means 10 characters and position 10 means 20; SNLEN stores the position, and
    // OnSerialLengthChange adds 10 to get the length.
    m_SnLen->addItems(Numbered("%d", 10, 20));
    // A 20-character serial or mask of wide letters needs more than the column beside a
    // caption: each serial box takes the group's width under its caption, its length after it.
    QLineEdit* serialEdits[3];
    const char* serialKeys[][2] = {{"SERIALBEGIN", "Begin Serial"},
                                   {"SERIALEND", "End Serial"},
                                   {"SERIALMASK", "Serial Mask"}};
    // The three Edit calls must be the last to add bindings before the erase further down, which
    // drops the final three entries. A bound control slipped in between would lose its binding,
    // and one of the serial boxes would keep its own.
    for (int i = 0; i < 3; ++i) {
        sn.stackNext = true;
        serialEdits[i] = Edit(sn, "TEST", serialKeys[i][0], serialKeys[i][1], 20);
    }
    m_Begin = serialEdits[0];
    m_End = serialEdits[1];
    m_Mask = serialEdits[2];
    // The serial edits are read by the page itself (their width is the serial length).
    m_Bindings.erase(m_Bindings.end() - 3, m_Bindings.end());
    const char* lenNames[] = {"BeginSerialLength", "EndSerialLength", "SerialMaskLength"};
    // The labels start at "20" to match the boxes' initial limit; OnSerialLengthChange puts in the
    // real length once a configuration is shown.
    for (int i = 0; i < 3; ++i) {
        m_LenLabels[i] = new QLabel("20", sn.box);
        m_LenLabels[i]->setObjectName(lenNames[i]);
        sn.AddBeside(m_LenLabels[i], serialEdits[i]);
    }
    auto* dateMask = Check(sn, "TEST", "AUTODATEMASK", "Auto Date Mask");
    Check(sn, "TEST", "AUTODATEADJUST", "Auto Date Adjust");
    auto* start = Edit(sn, "TEST", "STARTMASKCHAR", "Mask Start Pos", 3);
    auto* end = Edit(sn, "TEST", "ENDMASKCHAR", "Mask End Pos", 3);
    auto* hex = Edit(sn, "TEST", "HEXCHAR", "Hex Char:", 20);
    auto* wwn = Check(sn, "CID", "WWN", "WWN");
    Edit(sn, "CID", "WWNStr", "WWN Value", 16);
    auto* wwn16 = Check(sn, "CID", "WWN16", "WWN 16byte");
    // Fills the list for the longest serial so that it has entries before a configuration sets the
    // real length and OnSerialLengthChange builds it again.
    FillRuleList(20);
    connect(m_SnLen, &QComboBox::activated, this, [this] { OnSerialLengthChange(); });
    connect(dateMask, &QCheckBox::clicked, this, [this] { RuleAutoDateMask(); });
    // The field is read when the signal arrives, not when the connection is made, so
    // OnMaskPosChanged compares the new text with the position last taken over.
    connect(start, &QLineEdit::textChanged, this,
            [this, start] { OnMaskPosChanged(start, m_Page.cfg.STARTMASKCHAR); });
    connect(end, &QLineEdit::textChanged, this,
            [this, end] { OnMaskPosChanged(end, m_Page.cfg.ENDMASKCHAR); });
    connect(hex, &QLineEdit::textChanged, this, [this](const QString& t) { OnHexCharChanged(t); });
    connect(m_Mask, &QLineEdit::textChanged, this, [this](const QString& t) { OnMaskChanged(t); });
    // Ticking WWN opens the value box and clears the 16 byte variant. Unticking it closes the box
    // and leaves the other check box as it was.
    connect(wwn, &QCheckBox::clicked, this, [this](bool on) {
        W<QLineEdit>("WWNStr")->setEnabled(on);
        if (on) W<QCheckBox>("WWN16")->setChecked(false);
    });
    // Runs on ticking and on unticking alike and passes no state along; IsWwn16Checked is there to
    // tell which of the two it was.
    connect(wwn16, &QCheckBox::clicked, this, [this] { m_Page.LoadWwn16FromFile(); });

    // Pretest options.
    Group pre = group(2, "PretestGroup", "Pretest Setting", 1);
    // Everything in m_PretestGroup is enabled or greyed together by RulePretest. The option list
    // sits in the test group on screen but depends on the same check box, so it is listed here as
    // well.
    m_PretestGroup.push_back(pretestOption);
    m_PretestGroup.push_back(Check(pre, "TEST", "STRONGPAGEMODE", "Whole Drive Strong Page",
                                   sw(g_ShowWholeDriveStrongPage)));
    m_PretestGroup.push_back(Check(pre, "TEST", "ADJUSTTRANNINGFAILBYPASS", "Adj. Fail Bypass"));
    auto* adjCe = Check(pre, "TEST", "AdjustChannelCE", "Adj. Channel/CE Enable");
    m_PretestGroup.push_back(adjCe);
    auto* ceSet = Button(pre, "ChannelCeSet", "Set");
    ceSet->setAccessibleName("Channel and CE enable settings");
    // Kept out of m_PretestGroup because two rules act on it: RulePretest sets its state by name,
    // and RuleFlashSpeed can tick it or clear and grey it according to the chosen speed.
    Check(pre, "CID", "EnableODTandDiffClock", "Enable ODT and Diff. Clock");
    m_PretestGroup.push_back(
        Index(pre, "TEST", "FormFactor", "Form Factor", {"EV Board", "2.5 inch", "M.2", "mSATA"}));
    m_PretestGroup.push_back(Check(pre, "TEST", "ManualFlashDriving", "Manual Driving"));
    m_PretestGroup.push_back(Index(pre, "TEST", "ManualFlashDrivingValue", "Driving Value",
                                   {"66", "77", "88", "99", "AA", "BB", "CC", "DD", "EE", "FF"}));
    // With "Default" at position 0 the position equals the multiplier: position 3 reads "3*100us".
    m_PretestGroup.push_back(Index(pre, "TEST", "ExtendEraseInterval", "Extend Erase Interval",
                                   QStringList{"Default"} + Numbered("%d*100us", 1, 50)));
    QStringList spare;
    // Counts in tenths of a percent from "0.1%" to "20.0%". The list starts at one tenth, so the
    // position is one less than the number of tenths: i = 15 gives "1.5%" at position 14.
    for (int i = 1; i <= 200; ++i) spare << QString::asprintf("%.1f%%", i / 10.0);
    m_PretestGroup.push_back(Index(pre, "TEST", "SpareRatio", "Spare Ratio", spare));
    m_PretestGroup.push_back(Check(pre, "TEST", "Run2Plane", "Run 2 Plane"));
    m_PretestGroup.push_back(
        Check(pre, "TEST", "IgnoreEraseFailStatus", "Ignore Erase Fail Status"));
    m_PretestGroup.push_back(
        Index(pre, "TEST", "TranAdjMaxECC", "Tran Adj. Max ECC", Numbered("%d bit", 0, 3)));
    auto* shortStroke = new QCheckBox("Short Stroke", pre.box);
    shortStroke->setObjectName("ShortStroke");
    pre.Add(nullptr, shortStroke);
    // Check would have made this entry itself. Without it the show() call in ApplyVisibility would
    // find no widget under the name and leave the box visible whatever the flag says.
    m_ByName["ShortStroke"] = shortStroke;
    m_Lockable.push_back(shortStroke);
    m_PretestGroup.push_back(shortStroke);
    m_PretestGroup.push_back(Check(pre, "TEST", "EnInternalInterleave", "Internal Interleave"));
    connect(adjCe, &QCheckBox::clicked, this, [this](bool checked) {
        RuleAdjChannelCe();
        // The operator's click writes the key at once; the page's own rules write nothing.
        if (!m_Page.m_ConfigPath.empty())
            WritePrivateProfileString("TEST", "AdjustChannelCE", checked ? "1" : "0",
                                      m_Page.m_ConfigPath.c_str());
    });
    connect(ceSet, &QPushButton::clicked, this,
            [this] { OpenSubDialog(ParameterSubDialog::ChannelCe); });

    // DRAM.
    Group dram = group(2, "DramGroup", "DRAM", 2);
    Index(dram, "TEST", "DRAMSetting", "Setting", {"DDR2", "DDR3"});
    m_DramVendor = Combo(dram, "DRAMVENDOR", "Vendor");
    FillDramVendorList(m_DramVendor);
    Index(dram, "TEST", "DRAMCLOCK", "Clock", {"400MHz", "525MHz"});
    m_DramSize = Combo(dram, "DRAMSize", "Size");
    FillDramSizeList(m_DramSize);
    Check(dram, "TEST", "DUALDRAM", "Dual DRAM");
    Check(dram, "TEST", "EnableDramECC", "Enable Dram ECC");
    auto* loop = Combo(dram, "DramLoop", "Loop");
    loop->addItems(Numbered("%d", 0, 7));
    loop->setVisible(false);
    // LastLabel gives the caption of the control added last, so it has to be called before another
    // captioned control is made. Hiding the list alone would leave its caption standing on the
    // page.
    LastLabel()->setVisible(false);

    // SATA signal.
    Group sata = group(2, "SataSignalGroup", "SATA Signal Adjustment", 2);
    auto shown = sw(g_ShowSataSignalAdjustment);
    Edit(sata, "CID", "SataTxPreEmphasisGen1", "Gen1 Tx Pre-emphasis (<80)", 2, shown);
    Edit(sata, "CID", "SataTxAmplitudeGen1", "Gen1 Tx Amplitude (<128)", 3, shown);
    Edit(sata, "CID", "SataTxPreEmphasisGen2", "Gen2 Tx Pre-emphasis (<80)", 2, shown);
    Edit(sata, "CID", "SataTxAmplitudeGen2", "Gen2 Tx Amplitude (<128)", 3, shown);
    Edit(sata, "CID", "SataTxPreEmphasisGen3", "Gen3 Tx Pre-emphasis (<80)", 2, shown);
    Edit(sata, "CID", "SataTxAmplitudeGen3", "Gen3 Tx Amplitude (<128)", 3, shown);
    Index(sata, "CID", "SataRxEqualizer", "Rx Equalizer", Numbered("%d", 0, 7), shown);

    // Firmware options.
    Group cid = group(3, "FirmwareGroup", "Firmware Option", 1);
    Check(cid, "CID", "PROGRAMFAILHANDLE", "Program Fail Handle");
    auto* early = Check(cid, "CID", "ENEARLYMOVERETIRE", "Enable Early Move and Retire");
    // "Auto" and "Disable" take positions 0 and 1, which moves the numbers up by one: "05" stands
    // at position 6, and "66" closes the list at position 67.
    QStringList thresholds = QStringList{"Auto", "Disable"} + Numbered("%02d", 1, 66);
    Index(cid, "CID", "EarlyMoveTH", "Early Move Threshold", thresholds);
    Index(cid, "CID", "EarlyRetireTH", "Early Retire Threshold", thresholds);
    Edit(cid, "CID", "EarlyRetirePE", "Early Retire PE", 5);
    Check(cid, "CID", "FlashCacheProgram", "Cache Program");
    Check(cid, "CID", "ENUNC", "Return UNC");
    Check(cid, "CID", "STANDBY", "Standby Mode");
    Check(cid, "CID", "DIPM", "DIPM");
    Check(cid, "CID", "HIPM", "HIPM");
    Check(cid, "CID", "FwPartialToSlumber", "Partial to Slumber");
    Check(cid, "CID", "OutputUART", "Output UART");
    Index(cid, "CID", "MaxSATAspeed", "Max SATA Speed",
          {"Gen1 (1.5Gb)", "Gen2 (3Gb)", "Gen3 (6Gb)"});
    Check(cid, "CID", "EnATAWriteCache", "ATA Write Cache");
    Index(cid, "CID", "EraseRetryTime", "Retry Erase Time", Numbered("%d", 0, 15));
    // Unlike the retry list above, this one starts at 1, so position 0 reads "1" and position 14
    // reads "15".
    Index(cid, "CID", "SaveMapGrpThShiftCnt", "SaveMapGrpThShiftCnt", Numbered("%d", 1, 15));
    Check(cid, "CID", "EnableSMART", "Enable SMART");
    Check(cid, "CID", "HwWriteProtect", "HW Write Protect");
    Check(cid, "CID", "QuickErase", "Quick Erase");
    Index(cid, "CID", "DIPMSetupTime", "DIPM Setup Time", Numbered("%dms", 0, 255));
    auto* doRdt = Check(cid, "CID", "DoRDT", "Do RDT");
    auto* rdtSet = Button(cid, "RdtSet", "RDT Set");
    auto* doLts = Check(cid, "CID", "DoLTS", "Do LTS");
    // Each edit is followed by its caption in m_LtsControls, so RuleDoLts greys both together.
    // LastLabel must be asked before the next captioned control is added.
    m_LtsControls.push_back(Edit(cid, "CID", "LTSSetupTime", "LTS Setup Time (mins)", 3));
    m_LtsControls.push_back(LastLabel());
    m_LtsControls.push_back(Edit(cid, "CID", "LTSTestTime", "LTS Test Time (mins)", 3));
    m_LtsControls.push_back(LastLabel());
    auto* fixTemp = Check(cid, "CID", "FixDeviceTemperature", "Fix Device Temperature");
    auto* peakTemp = Check(cid, "CID", "SetPeakTemp", "Set Peak Temperature");
    Edit(cid, "CID", "AdjustTemperatureValue", "Adjust Temperature", 3);
    // Kept because RuleTemperatureMode rewrites this caption to say which of the two temperature
    // modes the value belongs to.
    m_TemperatureLabel = LastLabel();
    auto* c7Off = Check(cid, "CID", "DisableSmartC7", "Disable Smart C7");
    auto* c7Zero = Check(cid, "CID", "SmartC7Be0", "Smart C7 be 0");
    Check(cid, "CID", "SCT", "SCT");
    Check(cid, "CID", "PHYEvent", "PHYEvent");
    Check(cid, "CID", "SupportDEVSLP", "Support DEVSLP");
    Check(cid, "CID", "DisableSmartTemp", "Disable SMART Temperature");
    Check(cid, "CID", "ToggleDASP", "Toggle DASP");
    Check(cid, "CID", "DisableSSC", "Disable SSC");
    Check(cid, "CID", "FlushDRAM", "Flush Dram as SPOR");
    Check(cid, "CID", "DevSlpNoSlb", "DEVSLP without Slumber");
    Edit(cid, "CID", "ReadRetryIteration", "Read retry iteration", 3);
    Edit(cid, "CID", "SmartVendorID", "SMART Vendor ID", 3);
    Edit(cid, "CID", "EraseCountThreshold", "Erase Cnt Th.", 5);
    Edit(cid, "CID", "ValidSpareBlockThreshold", "Valid Spr Bk Th.", 3);
    Edit(cid, "CID", "MaxEraseCountStep", "Max Erase Cnt Step", 5);
    Edit(cid, "CID", "AvgEraseCountStep", "Avg. Erase Cnt Step", 5);
    auto* sensorBox =
        Check(cid, "CID", "TMP102", "TMP102(90)", [] { return g_ShowTMP102 || g_ShowTMP10X; });
    m_Sensor = Combo(cid, "TMP10XADDR", "Sensor");
    // The item data is the index into kSensorAddress, not the address: the first entry reads
    // "TMP102(90)" and carries 0. UpdateFieldsFromControls turns the index back into the address
    // for TMP10XADDR.
    for (int i = 0; i < 3; ++i)
        m_Sensor->addItem(
            i == 2 ? "TMP103(E1)" : QString::asprintf("TMP102(%X)", kSensorAddress[i]), i);
    Check(cid, "CID", "RDTLedLowActive", "Enable LED Low Active");
    Check(cid, "CID", "ForceIMSetFeature", "Force IM Set Feature");
    Check(cid, "CID", "ReadLogDM3ULinkSwitch", "ReadLogDM3ULinkSwtich");
    Check(cid, "CID", "EnTLCCHKPAGE", "Enable TLC Check Page");
    Index(cid, "CID", "SSCRange", "SSC Range",
          {"Default", "-4980 ppm", "-4492 ppm", "-4003 ppm", "-2000 ppm", "4980 ppm", "4492 ppm",
           "4003 ppm", "2000 ppm"});
    auto* thermal = Check(cid, "CID", "EnThermalThrottling", "Enable Thermal Throttling");
    const char* stageKeys[] = {"ThermalThrottlingStage1", "ThermalThrottlingStage2",
                               "ThermalThrottlingStage3"};
    const char* stageRanges[] = {"(20~100)", "(20~100)", "(20~120)"};
    // Caption, box and range text of a stage are kept as one set, so that ApplyVisibility can hide
    // them and RuleThermal can grey them together. The range is display text and limits nothing;
    // the stage values are tested by CheckThermalStages when saving.
    for (int i = 0; i < 3; ++i) {
        auto* stage = Edit(cid, "CID", stageKeys[i],
                           i == 0   ? "Stage1"
                           : i == 1 ? "Stage2"
                                    : "Stage3",
                           3);
        QLabel* label = LastLabel();
        auto* range = new QLabel(stageRanges[i], cid.box);
        range->setObjectName(QString(stageKeys[i]) + "Range");
        cid.Add(nullptr, range);
        m_StageControls[i] = {label, stage, range};
    }
    Edit(cid, "CID", "NandPECycle_SLC", "Nand PE Cycle", 5);
    auto* peRange = new QLabel("(1 ~ 65535)", cid.box);
    peRange->setObjectName("NandPECycleRange");
    cid.Add(nullptr, peRange);
    // Entered by hand because show() and W look widgets up by this name; ApplyVisibility hides the
    // text or replaces it when two cycle counts are offered.
    m_ByName["NandPECycleRange"] = peRange;
    Edit(cid, "CID", "NandPECycle_TLC", "TLC PE Cycle", 3);
    auto* other = Button(cid, "OtherSetting", "Other Setting");
    auto* smart = Button(cid, "SmartOption", "Marwick Option");
    // The dialogs behind these two buttons are handed the configuration file's path, so the
    // buttons stay behind the password like the page's own fields.
    m_Lockable.push_back(other);
    m_Lockable.push_back(smart);

    connect(early, &QCheckBox::clicked, this, [this] { RuleEarlyMove(); });
    connect(doRdt, &QCheckBox::clicked, this, [this] { RuleDoRdt(); });
    connect(doLts, &QCheckBox::clicked, this, [this] { RuleDoLts(); });
    connect(fixTemp, &QCheckBox::clicked, this, [this] {
        RuleTemperatureMode("FixDeviceTemperature", "SetPeakTemp", "Fix Temperature");
    });
    connect(peakTemp, &QCheckBox::clicked, this, [this] {
        RuleTemperatureMode("SetPeakTemp", "FixDeviceTemperature", "Peak Temperature");
    });
    // Two check boxes rather than radio buttons, because both may be off. Each clears the other
    // when ticked; setChecked sends no clicked signal, so the two handlers cannot set each other
    // off.
    connect(c7Off, &QCheckBox::clicked, this, [c7Zero](bool on) {
        if (on) c7Zero->setChecked(false);
    });
    connect(c7Zero, &QCheckBox::clicked, this, [c7Off](bool on) {
        if (on) c7Off->setChecked(false);
    });
    connect(sensorBox, &QCheckBox::clicked, this, [this] { RuleSensor(); });
    connect(thermal, &QCheckBox::clicked, this, [this] { RuleThermal(); });
    connect(rdtSet, &QPushButton::clicked, this,
            [this] { OpenSubDialog(ParameterSubDialog::RdtSetting); });
    connect(other, &QPushButton::clicked, this,
            [this] { OpenSubDialog(ParameterSubDialog::OtherSetting); });
    connect(smart, &QPushButton::clicked, this,
            [this] { OpenSubDialog(ParameterSubDialog::SmartOption); });

    // The stretch takes up the spare height at the foot of each column, which keeps the groups
    // packed at the top.
    for (auto* c : column) c->addStretch(1);
}

// Reads the product flags once, when the page is constructed; a flag changed later shows no effect
// until this runs again. A hidden control still exists with its value, so the rules may go on
// using it. In show(), a name without a widget is skipped quietly, and withLabel also treats the
// caption, found as the name plus "Label".
void ParameterPageWidget::ApplyVisibility() {
    auto show = [this](const char* name, bool on, bool withLabel = false) {
        if (QWidget* w = m_ByName[name]) {
            w->setVisible(on);
            if (withLabel)
                if (auto* label = findChild<QLabel*>(QString(name) + "Label"))
                    label->setVisible(on);
        }
    };
    show("SetPeakTemp", g_ShowSetPeakTemp);
    show("DisableSmartC7", g_ShowDisableSmartC7Option);
    show("SmartC7Be0", g_ShowSmartC7Always0Option);
    show("ADJUSTTRANNINGFAILBYPASS", g_ShowAdjFailBypass);
    show("SSCRange", g_ShowSSCRange, true);
    show("ManualFlashDriving", g_ShowManualFlashDriving);
    show("ManualFlashDrivingValue", g_ShowManualFlashDriving, true);
    show("DOWNLOADSPI", g_ShowDownloadSPI);
    show("OutputDriveStrength", g_ShowOutputDriveStrength, true);
    show("FLASHODT", g_ShowFLASHODT_RW || g_ShowFLASHODT, true);
    show("FLASHODT_R", g_ShowFLASHODT_RW, true);
    // With one ODT setting there is nothing to tell apart, so the caption drops the word "Write".
    // The label comes from findChild untested: renaming the FLASHODT control without changing this
    // line would crash at start.
    if (!g_ShowFLASHODT_RW) findChild<QLabel*>("FLASHODTLabel")->setText("Flash ODT");
    findChild<QGroupBox*>("SataSignalGroup")->setVisible(g_ShowSataSignalAdjustment);
    show("SmartOption", g_MarwickLog || g_ShowSmartOption);
    if (g_ShowSmartOption) W<QPushButton>("SmartOption")->setText("Smart Option");
    // Any of three flags brings up the check box, but the stages follow two of them.
    // g_ShowThermalStage shows all three stages, g_EnableBasicThermalThrottle alone shows the
    // first, and g_ShowThermalThrottlingPolicy alone shows the check box with no stages.
    show("EnThermalThrottling",
         g_ShowThermalStage || g_EnableBasicThermalThrottle || g_ShowThermalThrottlingPolicy);
    for (int i = 0; i < 3; ++i) {
        const bool on = g_ShowThermalStage || (i == 0 && g_EnableBasicThermalThrottle);
        for (QWidget* w : m_StageControls[i]) w->setVisible(on);
    }
    show("IgnoreEraseFailStatus", g_ShowIgnoreEraseFailStatus);
    show("TranAdjMaxECC", g_ShowTranAdjMaxECC, true);
    // The two-count layout wins when both flags are set, which makes peOne false. The first box
    // serves both layouts; the TLC box appears in the two-count layout alone.
    const bool peBoth = g_ShowNandPECycle_SLCTLC, peOne = !peBoth && g_ShowNandPECycle;
    show("NandPECycle_SLC", peBoth || peOne, true);
    show("NandPECycleRange", peBoth || peOne);
    show("NandPECycle_TLC", peBoth, true);
    // In this layout the first caption names both counts, and the range text gives their units and
    // the limits 0~255. Three digits are enough for that, hence the shorter length of the first
    // box.
    if (peBoth) {
        findChild<QLabel*>("NandPECycle_SLCLabel")->setText("PE Cycle SLC/TLC");
        W<QLabel>("NandPECycleRange")->setText("SLC*1K/TLC*100,0~255");
        W<QLineEdit>("NandPECycle_SLC")->setMaxLength(3);
    }
    show("TMP102", g_ShowTMP102 || g_ShowTMP10X);
    show("TMP10XADDR", g_ShowTMP10X, true);
    // With the sensor list shown, the part is picked there, so the check box no longer names a
    // single one.
    if (g_ShowTMP10X) W<QCheckBox>("TMP102")->setText("TMP Sensor");
    show("ShortStroke", g_ShowShortStroke);
    show("STRONGPAGEMODE", g_ShowWholeDriveStrongPage);
    show("QuickErase", g_ShowQuickErase);
    // Stored in the file, or nothing at all, but never offered to the operator.
    show("AUTODATEADJUST", false);
    show("Run2Plane", false);
}

// ---- Start, selection and reload ------------------------------------------------------------

void ParameterPageWidget::OnInitDialog() {
    // Clears what an earlier configuration could have left, then loads in a fixed order: paths,
    // the remembered "Load Config from" file, the name list, and at last the selected
    // configuration. The method ends with the page locked and counted as saved.
    m_Page.m_WindowlessBuild = 0;
    m_Page.cfg.DOWNLOADSPI = 0;
    m_Page.cfg.OutputDriveStrength = 0;
    m_Page.m_FlashTypeCode = 0;
    g_ThermalThrottlingOn = 0;
    m_Page.BuildFilePaths();

    // Points into m_SettingFilePath, so that string must not change while this method still uses
    // the pointer. BuildFilePaths therefore runs first.
    const char* settings = m_Page.m_SettingFilePath.c_str();
    m_Page.m_LoadConfigFromPath.clear();
    m_Page.m_LoadConfigFromTitle.clear();
    m_Page.m_LoadConfigFrom = GetPrivateProfileInt("INITIAL", "ISLOADCONFIGAS", 0, settings);
    if (m_Page.m_LoadConfigFrom) {
        char path[520] = {}, title[260] = {};
        GetPrivateProfileString("INITIAL", "LOADCONFIGASFILENAMEPATH", "", path, sizeof path,
                                settings);
        GetPrivateProfileString("INITIAL", "LOADCONFIGASFILENAMETITLE", "", title, sizeof title,
                                settings);
        m_Page.m_LoadConfigFromPath = path;
        m_Page.m_LoadConfigFromTitle = title;
        // The remembered file is copied into the Config folder afresh at start. If that works, the
        // names are read again so that the list includes it. If not, the page forgets the file and
        // unticks the box, and the stored flag follows when EnableConfigControls passes the box's
        // state to WriteLoadConfigFrom.
        if (m_Page.CopyLoadConfigAsFileToDefaultDir()) {
            m_Page.RefreshConfigNames();
            m_LoadFrom->setChecked(true);
        } else {
            m_Page.m_LoadConfigFrom = 0;
            m_Page.m_LoadConfigFromPath.clear();
            m_Page.m_LoadConfigFromTitle.clear();
            m_LoadFrom->setChecked(false);
        }
    }
    m_LoadFromPath->setText(QString::fromStdString(m_Page.m_LoadConfigFromPath));
    FillConfigListCombo();
    m_ListNo->setCurrentIndex(g_ConfigCurrentIndex);
    m_Page.m_UseBetaDataBase = GetPrivateProfileInt("FUNCTION", "UseBetaDataBase", 0, settings);
    // setCurrentIndex does not send activated, so the handler is called directly; without this
    // call the page would show a name in the list but load no configuration.
    OnSelchangeComboListNo(m_ListNo->currentIndex());
    EnableConfigControls(0);
    m_Page.m_Saved = 1;
}

void ParameterPageWidget::FillConfigListCombo() { FillConfigNames(m_ListNo); }

QString ParameterPageWidget::ListText(int pos) const { return EntryText(m_ListNo, pos); }

void ParameterPageWidget::SelectConfigList() {
    // A start makes the selection current from its helper thread: the files are read and
    // written there, only the controls are set on the UI thread, which answers meanwhile.
    std::string name;
    // The name is filled in by the lambda through a reference and read right after, so this relies
    // on RunOnThreadOf returning once the lambda has run. Raising m_Loading here covers the whole
    // reload; ShowReloadedConfig lowers it at the end.
    RunOnThreadOf(this, [&] {
        m_ListNo->setCurrentIndex(g_ConfigSelectedIndex);
        name = ListText(g_ConfigSelectedIndex).toLocal8Bit().toStdString();
        m_Loading = true;
    });
    // The name is published before the reload, in the same order as OnSelchangeComboListNo does
    // it. Both calls work with m_Page and leave the widgets alone, which is what lets them run
    // outside the UI thread.
    m_Page.PublishConfigName(name.c_str());
    m_Page.ReloadConfig();
    RunOnThreadOf(this, [this] { ShowReloadedConfig(); });
}

// The index and the name are set first, so the main window's list and the reload both work with
// the new selection. The main window may not exist yet, as during the page's own start, and is
// then passed over.
void ParameterPageWidget::OnSelchangeComboListNo(int pos) {
    g_ConfigSelectedIndex = pos;
    m_Page.PublishConfigName(ListText(pos).toLocal8Bit().constData());
    if (g_MainDlgPtr) {
        g_MainDlgPtr->FillConfigList();
        g_MainDlgPtr->RestoreConfigSelection();
    }
    ReloadConfig();
}

void ParameterPageWidget::FillFlashList() {
    m_FlashList->clear();
    for (const FoundFlash& f : m_Page.m_FoundFlash)
        m_FlashList->addItem(QString::fromLatin1(f.name));
    // Index -1 leaves the list without a selection when no part was found, and
    // FillOutputDriveStrengthCombo then falls back on the stored flash name.
    m_FlashList->setCurrentIndex(m_Page.m_FoundFlash.empty() ? -1 : m_Page.m_FlashListPos);
}

void ParameterPageWidget::ReloadConfig() {
    // Raised before the fields change and lowered in ShowReloadedConfig. In between,
    // OnMaskPosChanged and OnHexCharChanged return at once; otherwise they would read half-filled
    // controls back into cfg.
    m_Loading = true;
    m_Page.ReloadConfig();
    ShowReloadedConfig();
}

// Expects the fields already reloaded and m_Loading raised by the caller. The flash list is filled
// first because the drive strength list is chosen by its current text, and the controls are locked
// at the end.
void ParameterPageWidget::ShowReloadedConfig() {
    FillFlashList();
    // The field beside the list shows the part the configuration stores.
    m_FlashNameEdit->setText(QString::fromLatin1(m_Page.m_FlashName));
    const std::string unlisted = m_Page.m_StoredFlashListed
                                     ? std::string()
                                     : "The flash part " + std::string(m_Page.m_FlashName) +
                                           " of " + std::string(g_ConfigName) +
                                           ".ini is not in the flash database " +
                                           mp::NativePath(m_Page.m_FlashDbPath) +
                                           ". Please select the flash and save the config.";
    // The text names the part, the configuration and the database, so reloading the same
    // configuration stays silent while another unlisted one is reported. A listed part empties the
    // memory, and coming back to the unlisted one brings the message again.
    if (!unlisted.empty() && unlisted != m_SaidUnlistedFlash) mp::ShowMessage(unlisted, "ERROR");
    m_SaidUnlistedFlash = unlisted;
    FillOutputDriveStrengthCombo();
    UpdateControlsFromFields();
    m_Page.m_Saved = 1;
    m_Loading = false;
    // Locking has to come after the controls are set: RuleCapacity, run from
    // UpdateControlsFromFields, enables the size list or the manual box without asking Ready(),
    // and this call greys them again.
    EnableConfigControls(0);
}

// A part picked here counts as listed, which keeps SaveConfigAll from taking the list's part a
// second time. The drive strength choices depend on the part, so their list is rebuilt at the end.
void ParameterPageWidget::OnFlashListChange(int pos) {
    m_Page.m_StoredFlashListed = 1;
    m_Page.OnSelchangeFlashName(pos);
    CopyBounded(m_Page.m_FlashName, sizeof m_Page.m_FlashName,
                m_FlashList->itemText(pos).toLatin1().constData());
    FillOutputDriveStrengthCombo();
}

void ParameterPageWidget::OnFlashSearch(bool automatic) {
    if (automatic)
        m_Page.SearchFlashAuto();
    else
        m_Page.SearchFlashManual();
    FillFlashList();
    // The first part found is taken over at once, as if the operator had picked it. When the
    // search finds nothing, the list is empty and the earlier part stays in the fields.
    if (!m_Page.m_FoundFlash.empty()) OnFlashListChange(0);
}

void ParameterPageWidget::FillOutputDriveStrengthCombo() {
    // Uses the part selected in the list and, when nothing is selected, the stored name, so an
    // empty search result still gives the choices for the configured part.
    const auto list = CParameterPage::DriveStrengthListFor(
        m_FlashList->currentIndex() >= 0 ? m_FlashList->currentText().toLatin1().constData()
                                         : m_Page.m_FlashName);
    m_Ods->clear();
    for (const auto& e : list.entries) m_Ods->addItem(e.text, e.itemValue);
    // A stored position this part's list lacks shows as "Not support": the save then asks for
    // a real choice.
    const int pos = m_Page.cfg.OutputDriveStrength;
    // With four entries a stored 2 is shown as it is, while a stored 5 or a negative value falls
    // to position 0.
    m_Ods->setCurrentIndex(pos >= 0 && pos < m_Ods->count() ? pos : 0);
    m_Page.UpdateOutputDriveStrength();
}

// ---- Fields and controls --------------------------------------------------------------------

void ParameterPageWidget::UpdateControlsFromFields() {
    // Copies cfg into the controls. The bound controls go first because the rest builds on them:
    // RuleCapacity reads the capacity type from its list, and the serial length step reads rule,
    // length and mask from controls set just above it.
    ConfigValues& v = m_Page.cfg;
    ShowBindings(v);
    m_DramVendor->setCurrentIndex(FindCode(m_DramVendor, v.DRAMVENDOR, 8));
    m_DramSize->setCurrentIndex(FindCode(m_DramSize, v.DRAMSize, 8));
    // A speed code the list does not hold selects position 2. The position is also kept in
    // m_FlashSpeedPos, so the list and that member agree.
    const int speed = FindCode(m_FlashSpeed, v.FlashDDRSpeed);
    m_Page.m_FlashSpeedPos = speed >= 0 ? speed : 2;
    m_FlashSpeed->setCurrentIndex(m_Page.m_FlashSpeedPos);
    // Looks the stored address up in kSensorAddress and takes the first sensor when it is not
    // there: 0xE1 gives position 2, an unknown address 0. Without the sensor list the position is
    // left as it was.
    if (g_ShowTMP10X) {
        int pos = 0;
        for (int i = 0; i < 3; ++i)
            if (kSensorAddress[i] == v.TMP10XADDR) pos = i;
        m_Page.m_TempSensorPos = pos;
    }
    m_Sensor->setCurrentIndex(m_Page.m_TempSensorPos);
    (v.COPYCOMPARETYPE == 0 ? m_CopyPercent : m_CopyMb)->setChecked(true);
    m_SnRule->setCurrentIndex(v.SNRULE);
    m_SnLen->setCurrentIndex(v.SNLEN);
    m_Begin->setText(QString::fromLatin1(v.SERIALBEGIN));
    m_End->setText(QString::fromLatin1(v.SERIALEND));
    m_Mask->setText(QString::fromLatin1(v.SERIALMASK));
    W<QLineEdit>("WWNStr")->setEnabled(v.WWN != 0);

    RuleCapacity();
    // Must follow the rule, length and mask controls, because it reads them back, adjusts the mask
    // to the length and has the serial range worked out again.
    OnSerialLengthChange();
    m_CopyPercentBar->setValue(v.COPYCOMPAREPERCENTAGE);
    m_CopyMbBar->setValue(v.COPYCOMPAREPERCENTAGEMB);
    // Greys the bars but leaves their values, so the stored spans stay visible and are kept by a
    // save although the copy test is off.
    if (v.COPYCOMPARE == 0)
        SetEnabled({m_CopyPercentBar, m_CopyMbBar, W<QPushButton>("CopyCompareSet")}, false);
}

// Reads the controls into cfg and then checks them; the result is nonzero when both checks pass.
// cfg holds the new values even when a check refuses them, so a caller must stop on 0 before
// writing. savePath is empty for the current file and names the new file for a save elsewhere.
int ParameterPageWidget::UpdateFieldsFromControls(const std::string& savePath) {
    ConfigValues& v = m_Page.cfg;
    ReadBindings(&v);
    v.COPYCOMPARETYPE = m_CopyPercent->isChecked() ? 0 : 1;
    v.COPYCOMPAREPERCENTAGE = m_CopyPercentBar->value();
    v.COPYCOMPAREPERCENTAGEMB = m_CopyMbBar->value();
    // The meaning of DISKSIZE depends on the capacity type, which ReadBindings has just read. With
    // IDEMA it is the item's code, otherwise the position: "120GB" at IDEMA position 8 stores 2,
    // and "256GB" at position 2 of the default list also stores 2.
    if (m_DiskSize->currentIndex() >= 0)
        v.DISKSIZE =
            v.CAPACITYTYPE == 1 ? m_DiskSize->currentData().toInt() : m_DiskSize->currentIndex();
    if (v.CAPACITYTYPE == 1) m_Page.m_IdemaListPos = m_DiskSize->currentIndex();
    // A list without a selection keeps the loaded value in cfg. Its currentData would convert to 0
    // and quietly replace a code the list does not know.
    if (m_FlashSpeed->currentIndex() >= 0) v.FlashDDRSpeed = m_FlashSpeed->currentData().toInt();
    if (m_DramVendor->currentIndex() >= 0) v.DRAMVENDOR = m_DramVendor->currentData().toInt();
    if (m_DramSize->currentIndex() >= 0) v.DRAMSize = m_DramSize->currentData().toInt();
    if (m_Ods->currentIndex() >= 0) v.OutputDriveStrength = m_Ods->currentIndex();
    m_Page.UpdateOutputDriveStrength();
    if (g_ShowTMP10X && m_Sensor->currentIndex() >= 0) {
        m_Page.m_TempSensorPos = m_Sensor->currentIndex();
        m_Page.m_TempSensorValue = m_Sensor->currentData().toInt();
        // The item data indexes kSensorAddress: the third entry carries 2 and stores 0xE1.
        v.TMP10XADDR = kSensorAddress[m_Page.m_TempSensorValue];
    }
    if (m_SnRule->currentIndex() >= 0) v.SNRULE = m_SnRule->currentIndex();
    if (m_SnLen->currentIndex() >= 0) v.SNLEN = m_SnLen->currentIndex();
    CopyBounded(v.SERIALBEGIN, sizeof v.SERIALBEGIN, m_Begin->text().toLatin1().constData());
    CopyBounded(v.SERIALEND, sizeof v.SERIALEND, m_End->text().toLatin1().constData());
    CopyBounded(v.SERIALMASK, sizeof v.SERIALMASK, m_Mask->text().toLatin1().constData());
    // The run settings are checked when the ranges have passed; a range failure ends the check
    // there.
    return m_Page.CheckFieldRanges() && m_Page.CheckRunSettings(savePath);
}

// ---- Locking and dependent controls ---------------------------------------------------------

void ParameterPageWidget::EnableConfigControls(int enable) {
    // Works in two steps. The registered controls are switched together and those that depend on
    // another control are then greyed, whatever the argument; when unlocking, the rules below
    // enable again the ones whose condition holds. A new dependent control needs a place in the
    // greyed set and in a rule.
    m_Page.m_ControlsReady = 1;
    m_FlashList->setEnabled(enable != 0);
    for (QWidget* w : m_Lockable) w->setEnabled(enable != 0);
    // The configuration list and the browse button follow the "Load Config from" box, not the
    // lock. This call also passes the box's state to m_Page on locking and unlocking alike.
    OnCheckLoadConfigFrom();

    SetEnabled({W<QWidget>("PRETEST_OPTION"), W<QWidget>("ISP_TYPE"), W<QWidget>("QcSetting"),
                W<QWidget>("RdtSet"), m_DiskSize, W<QWidget>("MANUALCAP"),
                W<QWidget>("STARTMASKCHAR"), W<QWidget>("ENDMASKCHAR"), W<QWidget>("HEXCHAR"),
                W<QWidget>("AUTODATEADJUST"), W<QWidget>("ChannelCeSet"), W<QWidget>("EarlyMoveTH"),
                W<QWidget>("EarlyRetireTH"), W<QWidget>("EarlyRetirePE"), m_Sensor},
               false);
    for (QWidget* w : m_LtsControls) w->setEnabled(false);
    for (QWidget* w : m_PretestGroup) w->setEnabled(false);
    for (auto& stage : m_StageControls)
        for (QWidget* w : stage) w->setEnabled(false);
    if (!enable) return;

    RulePretest();
    RuleDownloadIsp();
    // Sets the button without going through RuleCopyTestClick, which would also move the bars:
    // with the copy test off it would set them to 0, and the next save would store that in place
    // of the spans.
    W<QWidget>("CopyCompareSet")->setEnabled(W<QCheckBox>("COPYCOMPARE")->isChecked());
    RuleQc();
    RuleDoRdt();
    RuleDoLts();
    RuleCapacity();
    RuleAutoDateMask();
    RulePretest();
    RuleEarlyMove();
    RuleThermal();
    RuleSensor();
}

// The Set button needs both check boxes. When Pretest is off it is greyed directly, because
// AdjustChannelCE may still be ticked underneath and RuleAdjChannelCe would then enable it.
void ParameterPageWidget::RulePretest() {
    const bool on = Ready() && W<QCheckBox>("PRETEST")->isChecked();
    for (QWidget* w : m_PretestGroup) w->setEnabled(on);
    W<QWidget>("EnableODTandDiffClock")->setEnabled(on);
    if (on)
        RuleAdjChannelCe();
    else
        W<QWidget>("ChannelCeSet")->setEnabled(false);
}

void ParameterPageWidget::RuleAdjChannelCe() {
    const bool checked = W<QCheckBox>("AdjustChannelCE")->isChecked();
    W<QWidget>("ChannelCeSet")->setEnabled(Ready() && checked);
}

void ParameterPageWidget::RuleDownloadIsp() {
    auto* rdt = W<QCheckBox>("DoRDT");
    auto* lts = W<QCheckBox>("DoLTS");
    auto* type = W<QComboBox>("ISP_TYPE");
    // Without an ISP download neither RDT nor LTS can run, so both are unticked. Their rules are
    // called by hand, as setChecked sends no clicked signal; they free Standby and return the ISP
    // type to 0. Greying comes last, so nothing in those rules undoes it.
    if (W<QCheckBox>("DOWNLOADISP")->isChecked()) {
        if (!rdt->isChecked() && !lts->isChecked()) type->setCurrentIndex(0);
        SetEnabled({type, rdt, lts}, Ready());
    } else {
        rdt->setChecked(false);
        lts->setChecked(false);
        RuleDoRdt();
        RuleDoLts();
        SetEnabled({type, rdt, lts}, false);
    }
}

void ParameterPageWidget::RuleIspType() {
    auto* rdt = W<QCheckBox>("DoRDT");
    auto* lts = W<QCheckBox>("DoLTS");
    // Position 1 is the self-test firmware, which RDT and LTS need. Going back to the normal one
    // unticks both and runs their rules. Those set the type to 0 again, which is harmless:
    // setCurrentIndex does not send activated, so this method is not entered a second time.
    if (W<QComboBox>("ISP_TYPE")->currentIndex() == 1) {
        SetEnabled({rdt, lts}, Ready());
    } else {
        rdt->setChecked(false);
        lts->setChecked(false);
        RuleDoRdt();
        RuleDoLts();
    }
}

// RDT and LTS share two effects: the ISP type goes to 1, and Standby is ticked and locked. They
// are undone when the second of the two goes off. With both ticked, unticking RDT greys RdtSet
// alone because DoLTS still holds the rest; unticking LTS afterwards frees Standby and sets the
// type to 0. Standby itself stays ticked.
void ParameterPageWidget::RuleDoRdt() {
    auto* standby = W<QCheckBox>("STANDBY");
    if (W<QCheckBox>("DoRDT")->isChecked()) {
        W<QWidget>("RdtSet")->setEnabled(Ready());
        W<QComboBox>("ISP_TYPE")->setCurrentIndex(1);
        standby->setChecked(true);
        standby->setEnabled(false);
    } else {
        W<QWidget>("RdtSet")->setEnabled(false);
        if (!W<QCheckBox>("DoLTS")->isChecked()) {
            standby->setEnabled(Ready());
            W<QComboBox>("ISP_TYPE")->setCurrentIndex(0);
        }
    }
}

// The counterpart of RuleDoRdt: it looks at DoRDT before freeing Standby and the ISP type, so the
// two can be called one after the other in either order. Its own controls are the two LTS times
// with their captions.
void ParameterPageWidget::RuleDoLts() {
    auto* standby = W<QCheckBox>("STANDBY");
    if (W<QCheckBox>("DoLTS")->isChecked()) {
        W<QComboBox>("ISP_TYPE")->setCurrentIndex(1);
        for (QWidget* w : m_LtsControls) w->setEnabled(Ready());
        standby->setChecked(true);
        standby->setEnabled(false);
    } else {
        if (!W<QCheckBox>("DoRDT")->isChecked()) {
            standby->setEnabled(Ready());
            W<QComboBox>("ISP_TYPE")->setCurrentIndex(0);
        }
        for (QWidget* w : m_LtsControls) w->setEnabled(false);
    }
}

// Unticking shows both spans as 0, and a save made then stores 0. Ticking again brings back the
// spans held in cfg, so an accidental click loses nothing that had been loaded or saved before.
void ParameterPageWidget::RuleCopyTestClick() {
    auto* set = W<QWidget>("CopyCompareSet");
    if (W<QCheckBox>("COPYCOMPARE")->isChecked()) {
        SetEnabled({m_CopyPercentBar, m_CopyMbBar, set}, Ready());
        m_CopyPercentBar->setValue(m_Page.cfg.COPYCOMPAREPERCENTAGE);
        m_CopyMbBar->setValue(m_Page.cfg.COPYCOMPAREPERCENTAGEMB);
    } else {
        SetEnabled({m_CopyPercentBar, m_CopyMbBar, set}, false);
        m_CopyPercentBar->setValue(0);
        m_CopyMbBar->setValue(0);
    }
}

void ParameterPageWidget::RuleQc() {
    W<QWidget>("QcSetting")->setEnabled(Ready() && W<QCheckBox>("QC")->isChecked());
}

void ParameterPageWidget::RuleEarlyMove() {
    const bool on = Ready() && W<QCheckBox>("ENEARLYMOVERETIRE")->isChecked();
    SetEnabled(
        {W<QWidget>("EarlyMoveTH"), W<QWidget>("EarlyRetireTH"), W<QWidget>("EarlyRetirePE")}, on);
}

// A speed with a nonzero code ticks the ODT and differential clock box. With code 0 the box is
// cleared and greyed, except when the first byte of the flash ID is 0x98 or 0x45, where it stays
// as it is. OnButtonSaveConfig calls this as well, before the fields are read, so a save follows
// the rule even if the speed list was not touched.
void ParameterPageWidget::RuleFlashSpeed() {
    auto* odt = W<QCheckBox>("EnableODTandDiffClock");
    if (m_FlashSpeed->currentData().toInt() != 0) {
        odt->setEnabled(Ready());
        odt->setChecked(true);
        return;
    }
    const uint8_t maker = m_Page.m_FlashRecord.Id()[0];
    if (maker == 0x98 || maker == 0x45) return;
    odt->setChecked(false);
    odt->setEnabled(false);
}

void ParameterPageWidget::RuleThermal() {
    const bool checked = W<QCheckBox>("EnThermalThrottling")->isChecked();
    for (auto& stage : m_StageControls)
        for (QWidget* w : stage) w->setEnabled(Ready() && checked);
    // The global follows the check box and not the lock. It is refreshed when the box is clicked
    // and when the page is unlocked.
    g_ThermalThrottlingOn = checked ? 1 : 0;
}

// "Fix Device Temperature" and "Set Peak Temperature" exclude each other and name the value.
void ParameterPageWidget::RuleTemperatureMode(const char* master, const char* other,
                                              const char* label) {
    if (W<QCheckBox>(master)->isChecked()) {
        m_TemperatureLabel->setText(label);
        // Clears the other box without its clicked signal. Were its handler to run, it would find
        // its own box off and set the caption back to "Adjust Temperature", over the text just
        // written.
        W<QCheckBox>(other)->setChecked(false);
    } else {
        m_TemperatureLabel->setText("Adjust Temperature");
    }
}

void ParameterPageWidget::RuleSensor() {
    m_Sensor->setEnabled(Ready() && W<QCheckBox>("TMP102")->isChecked());
}

void ParameterPageWidget::FillDiskSizeList() {
    const int type = W<QComboBox>("CAPACITYTYPE")->currentIndex();
    // Holds a code from kIdemaSizes for the IDEMA type and a list position for the others, so the
    // same number means different sizes when the type changes.
    const int stored = m_Page.cfg.DISKSIZE;
    m_DiskSize->clear();
    if (type == 1) {
        for (const CodeEntry& e : kIdemaSizes) m_DiskSize->addItem(e.text, e.code);
        // A code the table lacks falls to the first row. The position is also kept in
        // m_IdemaListPos, apart from the code in cfg.
        const int pos = FindCode(m_DiskSize, stored, 28);
        m_Page.m_IdemaListPos = pos >= 0 ? pos : 0;
        m_DiskSize->setCurrentIndex(m_Page.m_IdemaListPos);
        return;
    }
    if (type == 4) {
        const char* qte[] = {"32GB",  "50GB",  "60GB",  "64GB",   "100GB", "120GB", "150GB",
                             "200GB", "240GB", "300GB", "340GB",  "350GB", "400GB", "480GB",
                             "700GB", "800GB", "960GB", "1600GB", "1920GB"};
        // The bound 19 is the number of texts above and must change with them. The item data
        // repeats the position, which is what DISKSIZE stores for this type.
        for (int i = 0; i < 19; ++i) m_DiskSize->addItem(qte[i], i);
    } else {
        int i = 0;
        for (const char* s : {"Auto", "128GB", "256GB", "512GB", "1024GB", "2048GB", "4096GB"})
            m_DiskSize->addItem(s, i++);
    }
    // Protects against a value kept from another type: a stored 17, "4TB" under IDEMA, lies beyond
    // the seven default sizes and selects "Auto" at position 0.
    m_DiskSize->setCurrentIndex(stored >= 0 && stored < m_DiskSize->count() ? stored : 0);
}

// The list is refilled first, because its content depends on the capacity type. Exactly one of
// size list and manual box is then enabled, without asking Ready(): a caller on a locked page has
// to lock the controls afterwards, as ShowReloadedConfig does.
void ParameterPageWidget::RuleCapacity() {
    FillDiskSizeList();
    const int type = W<QComboBox>("CAPACITYTYPE")->currentIndex();
    const bool manual = type == 2 || type == 3;
    m_DiskSize->setEnabled(!manual);
    W<QWidget>("MANUALCAP")->setEnabled(manual);
    // The same box takes sectors for type 2 and gigabytes for type 3, so the unit beside it has to
    // change with the type. For the other types the box is greyed and the old unit stays.
    if (manual) m_ManualCapUnit->setText(type == 2 ? "sectors" : "GB");
}

// ---- Serial number and WWN ------------------------------------------------------------------

void ParameterPageWidget::FillRuleList(int length) {
    // The first entry carries the length in its text, "20 Bytes" for 20, which is why the list is
    // rebuilt when the length changes. Clearing drops the selection, so a caller that needs it
    // must remember it and set it again.
    m_SnRule->clear();
    m_SnRule->addItems(
        {QString::asprintf("%d Bytes", length), "No Increase", "Keep SN", "Random SN"});
}

// Applies a new serial length to the rule list, the boxes, the labels and the mask, then has the
// range worked out again. The rule is read first because FillRuleList clears the selection. With
// no length selected nothing changes.
void ParameterPageWidget::OnSerialLengthChange() {
    const int rule = m_SnRule->currentIndex();
    const int lengthPos = m_SnLen->currentIndex();
    if (lengthPos < 0) return;
    ConfigValues& v = m_Page.cfg;
    v.SNRULE = rule;
    v.SNLEN = lengthPos;
    const int length = lengthPos + 10;
    m_Page.m_SerialLength = length;
    FillRuleList(length);
    m_SnRule->setCurrentIndex(rule);
    // In Qt a lower limit also cuts the text already in the box, so going from 20 to 12 characters
    // drops the last eight of a full serial.
    for (QLineEdit* e : {m_Begin, m_End, m_Mask, W<QLineEdit>("HEXCHAR")}) e->setMaxLength(length);
    for (QLabel* l : m_LenLabels) l->setText(QString::number(length));
    std::string mask = m_Mask->text().toLatin1().toStdString();
    // Brings the mask to exactly the serial length: from 10 to 12 characters it gains "##" at the
    // end, and from 12 to 10 it loses its last two.
    mask.resize(static_cast<size_t>(length), '#');
    CopyBounded(v.SERIALMASK, sizeof v.SERIALMASK, mask.c_str());
    // cfg gets the mask before the box does, so OnMaskChanged finds this text equal to the stored
    // one and returns without working out the range a second time.
    m_Mask->setText(QString::fromLatin1(v.SERIALMASK));
    m_Page.UpdateSerialRange();
}

void ParameterPageWidget::ReadDateControls() {
    ConfigValues& v = m_Page.cfg;
    v.AUTODATEMASK = W<QCheckBox>("AUTODATEMASK")->isChecked() ? 1 : 0;
    v.AUTODATEADJUST = W<QCheckBox>("AUTODATEADJUST")->isChecked() ? 1 : 0;
    CopyBounded(v.HEXCHAR, sizeof v.HEXCHAR,
                W<QLineEdit>("HEXCHAR")->text().toLatin1().constData());
    // The first two characters count, so "123" reads as 12. An empty box or one that does not
    // start with a number gives 0.
    v.STARTMASKCHAR = atoi(W<QLineEdit>("STARTMASKCHAR")->text().left(2).toLatin1().constData());
    v.ENDMASKCHAR = atoi(W<QLineEdit>("ENDMASKCHAR")->text().left(2).toLatin1().constData());
}

void ParameterPageWidget::RuleAutoDateMask() {
    const bool on = Ready() && W<QCheckBox>("AUTODATEMASK")->isChecked();
    SetEnabled({W<QWidget>("HEXCHAR"), W<QWidget>("STARTMASKCHAR"), W<QWidget>("ENDMASKCHAR"),
                W<QWidget>("AUTODATEADJUST")},
               on);
    // The date fields are read and the range is worked out for both states of the box, since
    // switching the date mask off changes the serial range just as switching it on does.
    ReadDateControls();
    m_Page.UpdateSerialRange();
}

void ParameterPageWidget::OnMaskPosChanged(QLineEdit* edit, int field) {
    // Acts on typing alone, with the date mask on and both positions filled in; a box emptied
    // halfway through an edit would otherwise count as position 0.
    if (m_Loading || !W<QCheckBox>("AUTODATEMASK")->isChecked()) return;
    if (W<QLineEdit>("STARTMASKCHAR")->text().isEmpty() ||
        W<QLineEdit>("ENDMASKCHAR")->text().isEmpty())
        return;
    // field is the position taken over last. Text that still means the same number, such as "05"
    // for 5, needs no new range.
    if (atoi(edit->text().left(2).toLatin1().constData()) == field) return;
    ReadDateControls();
    m_Page.UpdateSerialRange();
}

void ParameterPageWidget::OnHexCharChanged(const QString& text) {
    if (m_Loading || !W<QCheckBox>("AUTODATEMASK")->isChecked()) return;
    if (W<QLineEdit>("STARTMASKCHAR")->text().isEmpty() ||
        W<QLineEdit>("ENDMASKCHAR")->text().isEmpty())
        return;
    const QString stored = QString::fromLatin1(m_Page.cfg.HEXCHAR);
    // A letter typed that the list already holds changes nothing.
    if (text.size() > stored.size() && !stored.isEmpty() && stored.contains(text.back())) return;
    ReadDateControls();
    m_Page.UpdateSerialRange();
}

// The serial edits write nothing: "Save Config" writes what they show.
void ParameterPageWidget::OnMaskChanged(const QString& text) {
    ConfigValues& v = m_Page.cfg;
    const int length = m_Page.m_SerialLength;
    // Waits until the mask has its full length, so a half-typed mask does not reach the range
    // calculation. A text equal to the stored mask is the page's own setText or no change at all.
    if (length <= 0 || text.size() != length || text == QString::fromLatin1(v.SERIALMASK)) return;
    CopyBounded(v.SERIALMASK, sizeof v.SERIALMASK, text.toLatin1().constData());
    // The begin and end serials have no handlers of their own, so what the boxes show is taken
    // into cfg here, ahead of the calculation that works with it.
    CopyBounded(v.SERIALBEGIN, sizeof v.SERIALBEGIN, m_Begin->text().toLatin1().constData());
    CopyBounded(v.SERIALEND, sizeof v.SERIALEND, m_End->text().toLatin1().constData());
    ReadDateControls();
    m_Page.UpdateSerialRange();
}

// May be called from another thread, as the boxes are set on the widget's own. The texts are
// captured by reference and must stay valid until the lambda has run.
void ParameterPageWidget::ShowSerialRange(const char* begin, const char* mask, const char* end) {
    RunOnThreadOf(this, [&] {
        m_Begin->setText(QString::fromLatin1(begin));
        m_Mask->setText(QString::fromLatin1(mask));
        m_End->setText(QString::fromLatin1(end));
    });
}

int ParameterPageWidget::IsWwn16Checked() { return W<QCheckBox>("WWN16")->isChecked() ? 1 : 0; }

// setChecked does not trigger the click handler that normally greys the value box, so that is done
// here as well.
void ParameterPageWidget::DisableWwn() {
    W<QCheckBox>("WWN")->setChecked(false);
    W<QLineEdit>("WWNStr")->setEnabled(false);
}

// ---- Commands -------------------------------------------------------------------------------

int ParameterPageWidget::AskPassword() { return AskConfigPassword(); }

// A run in progress is refused before the password is asked for. m_Saved drops to 0 as soon as the
// page opens for editing, even if nothing is changed afterwards; it returns to 1 on a save or a
// reload.
void ParameterPageWidget::OnButtonEditConfig() {
    if (g_MpRunActive.load() == 1) {
        mp::ShowMessage("Thread is running", "");
        return;
    }
    if (!AskPassword()) return;
    m_Page.m_Saved = 0;
    EnableConfigControls(1);
}

void ParameterPageWidget::OnButtonCreateCSS() {
    // Read before the call because m_Page may set m_Saved in it; the change from 0 to 1 is the
    // sign that the edits were given up.
    const int wasSaved = m_Page.m_Saved;
    m_Page.OnButtonCreateCSS();
    // Building with the stored configuration in place of unsaved edits reloads it and locks
    // the page, so the page shows what the images were built from.
    if (!wasSaved && m_Page.m_Saved) ReloadConfig();
}

// Hands over the texts as typed rather than the values in cfg, because the SATA check runs before
// UpdateFieldsFromControls has read the boxes. Index 0 belongs to Gen1, so the names use gen + 1.
SataTxTexts ParameterPageWidget::TxTexts() const {
    SataTxTexts tx;
    for (int gen = 0; gen < 3; ++gen) {
        const std::string n = std::to_string(gen + 1);
        tx.preEmphasis[gen] =
            W<QLineEdit>(("SataTxPreEmphasisGen" + n).c_str())->text().toStdString();
        tx.amplitude[gen] = W<QLineEdit>(("SataTxAmplitudeGen" + n).c_str())->text().toStdString();
    }
    return tx;
}

namespace {

// Compares the names as given and then as NativePath spells them, so two spellings that it brings
// to the same form do not count as different files.
bool SameFile(const std::string& a, const std::string& b) {
    return a == b || mp::NativePath(a) == mp::NativePath(b);
}

}  // namespace

// Nothing is written by this method until the field checks and the serial confirmation have
// passed; on 0 the configuration path is unchanged too. An empty target, or one naming the current
// file, saves in place. After success m_Page works on the target file.
int ParameterPageWidget::SaveConfigAll(const std::string& target) {
    const bool elsewhere = !target.empty() && !SameFile(target, m_Page.m_ConfigPath);
    if (!UpdateFieldsFromControls(elsewhere ? target : std::string())) return 0;
    if (!m_Page.ConfirmFirstSerialCut()) return 0;
    if (elsewhere) {
        // The new file starts as a copy of the current one, so keys this page does not write, such
        // as those set in the sub dialogs, come along. Switching m_ConfigPath afterwards sends the
        // writes below to the copy and leaves the original as it was.
        mp::CopyFileReplace(mp::NativePath(m_Page.m_ConfigPath), mp::NativePath(target));
        m_Page.m_ConfigPath = target;
    }
    // A stored part the database does not list was never taken: the save takes the part the
    // list shows, with its database line.
    if (!m_Page.m_StoredFlashListed && m_Page.m_FlashListPos >= 0)
        OnFlashListChange(m_Page.m_FlashListPos);
    const QString flash = m_FlashList->itemText(m_Page.m_FlashListPos);
    if (!m_Page.m_ConfigPath.empty()) {
        WritePrivateProfileString("TEST", "FLASHNAME", flash.toLatin1().constData(),
                                  m_Page.m_ConfigPath.c_str());
        // Written when a database line is at hand. Without one, the line already in the file is
        // kept instead of being replaced by an empty value.
        if (m_Page.m_FlashInfoKept[0])
            WritePrivateProfileString("TEST", "FLASHDBINFO", m_Page.m_FlashInfoKept,
                                      m_Page.m_ConfigPath.c_str());
    }
    m_FlashNameEdit->setText(flash);
    m_Page.SaveConfig();
    return 1;
}

namespace {
// A run reads its configuration from the start's grant to its end (its serials are written
// back meanwhile): a save waits for the run.
bool SaveRefusedDuringRun() {
    if (g_MpRunActive.load() != 1) return false;
    mp::ShowMessage("Thread is running", "");
    return true;
}
}  // namespace

void ParameterPageWidget::OnButtonSaveConfig() {
    if (SaveRefusedDuringRun()) return;
    const QByteArray name = ListText(g_ConfigSelectedIndex).toLocal8Bit();
    m_Page.PublishConfigName(name.constData());
    if (g_MainDlgPtr) g_MainDlgPtr->ShowConfigSummary(g_ConfigName);
    // Run before the fields are read, so the ODT box that gets saved agrees with the speed
    // selected now.
    RuleFlashSpeed();
    // This and the checks after it look at the controls, not at cfg. The first refusal ends the
    // save with the page still unlocked and m_Saved at 0, so the operator can correct the entry
    // and try again.
    if (!m_Page.CheckSataTxAndSecurity(TxTexts())) return;
    if (!m_Page.CheckRdtFirmwareChoice(
            W<QCheckBox>("DOWNLOADISP")->isChecked(), W<QComboBox>("ISP_TYPE")->currentIndex(),
            W<QCheckBox>("DoRDT")->isChecked(), W<QCheckBox>("DoLTS")->isChecked()))
        return;
    // The stage values are checked for products that show all three stages, unless
    // g_DoNotCheckThermalStage turns the check off.
    if (g_ShowThermalStage && !g_DoNotCheckThermalStage) {
        auto text = [this](const char* key) { return W<QLineEdit>(key)->text().toStdString(); };
        if (!m_Page.CheckThermalStages(W<QCheckBox>("EnThermalThrottling")->isChecked(),
                                       text("ThermalThrottlingStage1").c_str(),
                                       text("ThermalThrottlingStage2").c_str(),
                                       text("ThermalThrottlingStage3").c_str()))
            return;
    }
    // Past this point the file is written, so the page may be marked as saved and locked.
    if (!SaveConfigAll()) return;
    m_Page.m_Saved = 1;
    EnableConfigControls(0);
}

namespace {

// Gives the position of the first character of the file name, accepting both kinds of separator: 7
// for "Config\a.ini", and 0 for a name without a folder.
size_t LastSeparator(const std::string& path) {
    const size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? 0 : at + 1;
}

// The file name without its extension.
std::string FileTitle(const std::string& path) {
    // Cuts at the last dot, so "a.b.ini" gives "a.b". A dot in first place is not taken for an
    // extension, and ".ini" stays whole.
    std::string name = path.substr(LastSeparator(path));
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

}  // namespace

void ParameterPageWidget::OnButtonSaveConfigAs() {
    if (SaveRefusedDuringRun()) return;
    std::string chosen;
    // A path that ends in a separator has an empty title and is treated like a cancelled dialog.
    if (!m_FileDialogs->ChooseSaveFile(mp::ProgramPath("\\Config\\"), &chosen) ||
        FileTitle(chosen).empty()) {
        mp::ShowMessage("Not selected any file to save new setting.", "ERROR", mp::MB_ICONSTOP);
        return;
    }
    // Remembered before the steps below; together with outside it decides whether the page ends in
    // the "Load Config from" state.
    const bool wasLoadFrom = m_Page.m_LoadConfigFrom != 0;
    std::string source = chosen;
    // The search starts behind the last separator, so a dot in a folder name is not cut:
    // "v1.2\new.cfg" becomes "v1.2\new.ini".
    const size_t dot = source.find('.', LastSeparator(source));
    if (dot != std::string::npos) source.resize(dot);
    source += ".ini";
    const std::string title = FileTitle(chosen);
    // The title becomes a file name in the Config folder, so it is checked before the target path
    // is put together and before anything is saved.
    if (!mp::IsSafeFileComponent(title, kConfigNameSize - 5)) {
        mp::ShowMessage("Not selected any file to save new setting.", "ERROR", mp::MB_ICONSTOP);
        return;
    }

    const std::string target = m_Page.m_ProgramFolder + "\\Config\\" + title + ".ini";
    // A refused save leaves the page, its "Load Config from" state and the folder as they were.
    if (!SaveConfigAll(target)) return;
    m_Page.m_LoadConfigFromPath = source;
    m_Page.m_LoadConfigFromTitle = title;
    const bool outside = !SameFile(source, target);
    // The save goes to the Config folder, where the page keeps its working file. If the operator
    // chose another place, the finished file is then copied there, so both hold the same content.
    if (outside) mp::CopyFileReplace(mp::NativePath(target), mp::NativePath(source));

    // The names are read again and the list rebuilt before the selection is set. The handler is
    // then called by hand, because setCurrentIndex sends no activated signal, and reloads the page
    // from the selected file.
    m_Page.RefreshConfigNames();
    FillConfigListCombo();
    m_ListNo->setCurrentIndex(g_ConfigSelectedIndex);
    OnSelchangeComboListNo(g_ConfigSelectedIndex);

    if (outside || wasLoadFrom) {
        m_LoadFromPath->setText(QString::fromStdString(source));
        const char* settings = m_Page.m_SettingFilePath.c_str();
        WritePrivateProfileString("INITIAL", "LOADCONFIGASFILENAMEPATH", source.c_str(), settings);
        WritePrivateProfileString("INITIAL", "LOADCONFIGASFILENAMETITLE",
                                  m_Page.m_LoadConfigFromTitle.c_str(), settings);
        // Ticking by code sends no clicked signal, so OnCheckLoadConfigFrom is called to lock the
        // list, enable the browse button and pass the state on.
        m_LoadFrom->setChecked(true);
        OnCheckLoadConfigFrom();
        m_Page.CopyLoadConfigAsFileToDefaultDir();
    }
    m_Page.m_Saved = 1;
    EnableConfigControls(0);
}

// While a chosen file supplies the configuration, the list is locked and the browse button open;
// otherwise it is the other way round. EnableConfigControls calls this too, so neither control
// depends on the page being unlocked.
void ParameterPageWidget::OnCheckLoadConfigFrom() {
    const bool on = m_LoadFrom->isChecked();
    m_LoadFromBrowse->setEnabled(on);
    m_ListNo->setEnabled(!on);
    m_Page.WriteLoadConfigFrom(on ? 1 : 0);
}

void ParameterPageWidget::OnButtonLoadConfigFrom() {
    m_Page.m_LoadConfigFromPath.clear();
    std::string chosen;
    if (!m_FileDialogs->ChooseOpenFile(mp::ProgramPath("\\Config\\"), &chosen)) {
        // Cancelling gives up the "Load Config from" state altogether instead of returning to the
        // file chosen before. The box is unticked by code, so its handler is called to open the
        // list again.
        m_LoadFromPath->clear();
        m_LoadFrom->setChecked(false);
        OnCheckLoadConfigFrom();
        mp::ShowMessage("Not selected any file. Changed to use Config folder content.", "ERROR",
                        mp::MB_ICONSTOP);
        return;
    }
    m_LoadFromPath->setText(QString::fromStdString(chosen));
    m_Page.m_LoadConfigFromPath = chosen;
    m_Page.m_LoadConfigFromTitle = FileTitle(chosen);
    const char* settings = m_Page.m_SettingFilePath.c_str();
    WritePrivateProfileString("INITIAL", "LOADCONFIGASFILENAMEPATH", chosen.c_str(), settings);
    WritePrivateProfileString("INITIAL", "LOADCONFIGASFILENAMETITLE",
                              m_Page.m_LoadConfigFromTitle.c_str(), settings);
    // The page works on the copy in the Config folder. If copying fails, the method stops before
    // the list and the selection change, and the configuration shown stays loaded.
    if (!m_Page.CopyLoadConfigAsFileToDefaultDir()) {
        mp::ShowMessage("Can't copy selected file to Config folder", "ERROR", mp::MB_ICONSTOP);
        return;
    }
    m_Page.RefreshConfigNames();
    FillConfigListCombo();
    m_ListNo->setCurrentIndex(g_ConfigSelectedIndex);
    OnSelchangeComboListNo(g_ConfigSelectedIndex);
    m_Page.m_Saved = 1;
    EnableConfigControls(0);
}

int ParameterPageWidget::RunSubDialog(ParameterSubDialog which) {
    // An installed opener takes the place of the dialogs, and its result is returned unchanged.
    // Otherwise the result is 1 for an accepted dialog and 0 for anything else.
    if (Opener()) return Opener()(which, *this);
    const std::string& path = m_Page.m_ConfigPath;
    switch (which) {
        case ParameterSubDialog::SmartOption: {
            CSmartOptionDlg dlg;
            return dlg.DoModalEdit(path) == QDialog::Accepted ? 1 : 0;
        }
        case ParameterSubDialog::QcCheck: {
            CQCCheckSettingDlg dlg;
            return dlg.DoModalWithPath(path) == QDialog::Accepted ? 1 : 0;
        }
        case ParameterSubDialog::RdtSetting: {
            CRdtSettingDlg dlg;
            return dlg.DoModalEdit(path) == QDialog::Accepted ? 1 : 0;
        }
        case ParameterSubDialog::ChannelCe: {
            CAdjustChannelCEDlg dlg;
            return dlg.DoModalEdit(g_LastScanReply, path) == QDialog::Accepted ? 1 : 0;
        }
        case ParameterSubDialog::OtherSetting: {
            COtherSettingDlg dlg;
            return dlg.DoModalEdit(path) == QDialog::Accepted ? 1 : 0;
        }
        case ParameterSubDialog::CopyCompare: {
            ConfigValues& v = m_Page.cfg;
            // The pattern order is a character array in cfg, so the dialog edits a string copy
            // that is written back after OK. The other three values are passed as pointers into
            // cfg and may change even if the dialog is cancelled; OpenSubDialog puts them back.
            std::string order = v.COPYCOMPAREPATTERNORDER;
            CSetCopyCompareDlg dlg;
            if (dlg.DoModalEdit(&order, &v.COPYCOMPAREFAILCOUNT, &v.COPYCOMPARERANDOM,
                                &v.COPYCOMPARELBACOUNT, path) != QDialog::Accepted)
                return 0;
            CopyBounded(v.COPYCOMPAREPATTERNORDER, sizeof v.COPYCOMPAREPATTERNORDER, order.c_str());
            return 1;
        }
        default:
            return 0;
    }
}

void ParameterPageWidget::OpenSubDialog(ParameterSubDialog which) {
    // A dialog on a configuration that has no file would write beside the folder.
    if (m_Page.m_ConfigPath.empty()) return;
    // The other dialogs get the file path and no pointer into cfg, so there is nothing to restore
    // after them.
    if (which != ParameterSubDialog::CopyCompare) {
        RunSubDialog(which);
        return;
    }
    // The copy-compare dialog edits four of the page's values; anything but OK puts them back.
    ConfigValues& v = m_Page.cfg;
    // Copied before the dialog opens, since RunSubDialog lets it write straight into cfg. A result
    // other than 1, including one from an installed opener, restores the four values.
    std::string order = v.COPYCOMPAREPATTERNORDER;
    const int failCount = v.COPYCOMPAREFAILCOUNT, random = v.COPYCOMPARERANDOM,
              lbaCount = v.COPYCOMPARELBACOUNT;
    if (RunSubDialog(which) == 1) return;
    CopyBounded(v.COPYCOMPAREPATTERNORDER, sizeof v.COPYCOMPAREPATTERNORDER, order.c_str());
    v.COPYCOMPAREFAILCOUNT = failCount;
    v.COPYCOMPARERANDOM = random;
    v.COPYCOMPARELBACOUNT = lbaCount;
}
