/*
 * Edits tuning, security, WWN and firmware self-test settings, many of them shown only when a
 * global flag allows it. The constructor ties each control to a section, key and default: m_Fields
 * is looked up by key, m_Fennix is a plain list handled as a whole. Load and Store pick the
 * conversion from the control's type. OnInitDialog shows, loads and then applies the rules that
 * link the security boxes; the same rules run on clicks. OnOK checks the input and stores the
 * fields whose flags are on.
 */
#include "config/ui/other_setting_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>

#include "config/config_globals.h"
#include "device/switch_block.h"
#include "device/utilities.h"
#include "platform/message_sink.h"
#include "platform/paths.h"

COtherSettingDlg::COtherSettingDlg(QWidget* parent) : ConfigDialogBase(parent) {
    setObjectName("OtherSettingDlg");
    setWindowTitle("Other Setting");
    auto* layout = new QVBoxLayout(this);
    // Lays out one control and records it in m_Fields, where the rules, checks and stores find it
    // by key. A null label lets the control fill the row, as for check boxes, which carry their
    // own text.
    auto add = [this](QFormLayout* form, const char* section, const char* key, const char* def,
                      QWidget* control, const char* label) {
        if (label)
            form->addRow(Labelled(control, label), control);
        else
            form->addRow(control);
        m_Fields[key] = {section, key, def, control};
        return m_Fields[key];
    };

    // Tuning.
    auto* tuning = new QFormLayout;
    add(tuning, "CID", "DynamicSLCSize", "0", NewEdit("DynamicSLCSize", 3),
        "Dynamic SLC Cache Size(1unit : 4GB) (0 ~ 255)");
    add(tuning, "CID", "ThermalThrottlingPolicy", "0", NewEdit("ThermalThrottlingPolicy", 3),
        "Thermal Throttling Policy (0 ~ 255)");
    add(tuning, "CID", "EnShadowErase", "0", NewCheck("EnShadowErase", "Enable Shallow Erase"),
        nullptr);
    add(tuning, "CID", "SupportSCP", "0", NewList("SupportSCP", {"Use GPIO 10", "Use GPIO 15"}),
        "Support SCP");
    add(tuning, "CID", "GUIDSTR", "00000000000000000000000000000000", NewEdit("GUIDSTR", 32),
        "GUID: (32)");
    add(tuning, "CID", "CloseSLCBlockEarlyMoveTH", "0", NewEdit("CloseSLCBlockEarlyMoveTH", 5),
        "Close SLC block Early Move Threshold (*1K)");
    add(tuning, "CID", "OpenSLCBlockForceEarlyMoveTH", "0",
        NewEdit("OpenSLCBlockForceEarlyMoveTH", 5),
        "Open SLC block Force Early Move Threshold (*1K)");
    add(tuning, "CID", "TLCBlockEarlyMoveTH", "0", NewEdit("TLCBlockEarlyMoveTH", 5),
        "TLC block Early Move Threshold (*1K)");
    // The stored value is the list position. As these lists start at 0, position and number agree:
    // the default 10 selects the entry "10".
    add(tuning, "CID", "TTDeltaT2", "10", NewList("TTDeltaT2", NumberList("%d", 0, 20)),
        "TT. Delta T2");
    add(tuning, "CID", "TTDeltaT3", "10", NewList("TTDeltaT3", NumberList("%d", 0, 20)),
        "TT. Delta T3");
    add(tuning, "CID", "IdleTBeforeStandbyFlow", "0",
        NewList("IdleTBeforeStandbyFlow", NumberList("%d", 0, 255)), "Idel T. before StandBy Flow");
    layout->addLayout(tuning);

    // Security.
    auto* security = new QGroupBox("Security Function", this);
    security->setObjectName("SecurityGroup");
    auto* secForm = new QFormLayout(security);
    // Configuration key first, then the text on screen. The two can differ: the code's "TCG" is
    // the box labelled Opal, and "IEEE1667" is eDrive.
    const char* boxes[][2] = {{"AES", "AES"},
                              {"TCG", "Opal"},
                              {"IEEE1667", "eDrive"},
                              {"Pyrite", "Pyrite"},
                              {"Opalite", "Opalite"},
                              {"ResetAPI", "Reset API after FW Commit"},
                              {"TOLK_Security", "Tolk"},
                              {"EnLoadPSIDFile", "Load PSID From File"}};
    for (auto& b : boxes) add(secForm, "CID", b[0], "0", NewCheck(b[0], b[1]), nullptr);
    add(secForm, "CID", "PSID", "0", NewEdit("PSID", 32), "PSID :");
    add(secForm, "CID", "MSID", "0", NewEdit("MSID", 32), "MSID : (16/32)");
    layout->addWidget(security);

    // Customer WWN rule.
    m_WwnGroup = new QGroupBox("Trelby WWN Option", this);
    m_WwnGroup->setObjectName("WwnGroup");
    auto* wwn = new QVBoxLayout(m_WwnGroup);
    m_Mavro = new QRadioButton("Mavro WWN", m_WwnGroup);
    m_Mavro->setObjectName("EnMAVROWWN");
    m_Trelby = new QRadioButton("Trelby WWN", m_WwnGroup);
    m_Trelby->setObjectName("EnTRELBYWWN");
    wwn->addWidget(m_Mavro);
    wwn->addWidget(m_Trelby);
    auto* wwnGroup = new QButtonGroup(this);
    wwnGroup->addButton(m_Mavro);
    wwnGroup->addButton(m_Trelby);
    layout->addWidget(m_WwnGroup);

    // Signed firmware.
    m_FennixGroup = new QGroupBox("Fennix", this);
    m_FennixGroup->setObjectName("FennixGroup");
    auto* fennix = new QGridLayout(m_FennixGroup);
    int row = 0, col = 0;
    // Works like add, but fills a grid and appends to m_Fennix, so these controls can't be reached
    // through Box or Line.
    auto addFennix = [&](const char* section, const char* key, const char* def, QWidget* control,
                         const char* label) {
        // As a child of the group, the control disappears with it when the group is hidden.
        control->setParent(m_FennixGroup);
        if (label) {
            fennix->addWidget(Labelled(control, label), row, col);
            fennix->addWidget(control, row, col + 1);
        } else {
            fennix->addWidget(control, row, col, 1, 2);
        }
        // Twelve fields go below each other, then the next pair of grid columns (caption, control)
        // begins: the 13th field lands in row 0, column 2.
        if (++row == 12) row = 0, col += 2;
        m_Fennix.push_back({section, key, def, control});
    };
    addFennix("Others", "PublicKey", "0", NewList("PublicKey", {"Key A", "Key B", "Key C"}),
              "IC Public Key");
    addFennix("CID", "RollbackEpoch", "0000", NewEdit("RollbackEpoch", 4),
              "Rollback Epoch Identifier  0x");
    addFennix("TEST", "PhyLossLevel", "9", NewList("PhyLossLevel", NumberList("%d", 0, 255)),
              "Phy Loss Level");
    addFennix("TEST", "PhyAdjustLevel", "0", NewList("PhyAdjustLevel", NumberList("%d", 0, 255)),
              "Phy Adjust Level");
    addFennix("TEST", "SataIPM", "0",
              NewList("SataIPM", {"IPM Normal", "IPM Disable Partial", "IPM Disable Slumber",
                                  "IPM Disable Partial Slumber"}),
              "Sata IPM");
    addFennix("RDT", "EnSampling", "0", NewCheck("EnSampling", "Enable Sampling Test"), nullptr);
    addFennix("RDT", "EnFullDieTest", "0", NewCheck("EnFullDieTest", "Full Die Test"), nullptr);
    // The self-test parameter blocks: full die for TLC and SLC, then sampling for both.
    struct Item {
        const char* tail;
        const char* tlcDefault;
        const char* slcDefault;
        int width;  // edits: characters; 0: ECC list, -1: bad-block list, -2: test mode
        const char* label;
    };
    const Item fullDie[] = {
        {"FullDieCycle", "0001", "0001", 4, "Cycle           0x"},
        {"FullDieLogInterval", "0001", "0001", 4, "Log Interval 0x"},
        {"FullDieECCTH", "49", "24", 0, nullptr},
        {"FullDieBadTH", "29", "19", -1, "Bad TH"},
    };
    const Item sampling[] = {
        {"SamplingCycle", "0001", "0001", 4, "Cycle           0x"},
        {"SamplingLogInterval", "0001", "0001", 4, "Log Interval 0x"},
        {"SamplingBlockQuantity", "0100", "0100", 4, "Block Num  0x"},
        {"SamplingStartBlock", "0000", "0000", 4, "Start Block  0x"},
        {"SamplingEndBlock", "0000", "0000", 4, "End Block"},
        {"SamplingDWellTime", "00000000", "00000000", 8, "DWell T 0x"},
        {"SamplingECCTH", "49", "24", 0, "ECC Bit TH"},
        {"SamplingTestMode", "1", "1", -2, "Test Mode"},
    };
    // The stored value is the position, and this list starts at 1, so the TLC default 49 selects
    // "50 bits" and the SLC default 24 selects "25 bits".
    const QStringList ecc = NumberList("%d bits", 1, 255);
    // The extra first entry makes position and number agree: the default 29 selects "29", and 0
    // means "Don't care".
    const QStringList bad = QStringList{"Don't care"} + NumberList("%d", 1, 255);
    auto addBlock = [&](const Item* items, size_t count) {
        // The cell type becomes the front of each key, for example TLCFullDieCycle and then
        // SLCFullDieCycle. All TLC items of a block come before its SLC items.
        for (const std::string cell : {"TLC", "SLC"}) {
            for (size_t i = 0; i < count; ++i) {
                const Item& it = items[i];
                m_KeyNames.push_back(cell + it.tail);  // a deque: the texts never move
                const char* k = m_KeyNames.back().c_str();
                QWidget* control = it.width > 0     ? static_cast<QWidget*>(NewEdit(k, it.width))
                                   : it.width == 0  ? NewList(k, ecc)
                                   : it.width == -1 ? NewList(k, bad)
                                                    : NewList(k, {"Address", "Random"});
                // Used for the one item without a label of its own, the full die ECC threshold,
                // which reads "TLC ECC TH" or "SLC ECC TH".
                const std::string eccLabel = cell + " ECC TH";
                addFennix("RDT", k, cell == "TLC" ? it.tlcDefault : it.slcDefault, control,
                          it.label ? it.label : eccLabel.c_str());
            }
        }
    };
    addBlock(fullDie, std::size(fullDie));
    addBlock(sampling, std::size(sampling));
    layout->addWidget(m_FennixGroup);
    layout->addWidget(OkCancel("Save", "Cancel"));

    // clicked is sent for user clicks but not for setChecked, so the rules can tick and clear each
    // other's boxes without calling themselves again. It also means that a rule which depends on
    // another has to be called directly.
    connect(Box("AES"), &QCheckBox::clicked, this, [this] { RuleAes(); });
    connect(Box("TCG"), &QCheckBox::clicked, this, [this] { RuleOpal(); });
    // eDrive, Pyrite and Opalite exclude each other: ticking one clears the other two, while
    // unticking changes nothing else.
    connect(Box("IEEE1667"), &QCheckBox::clicked, this, [this](bool on) {
        if (!on) return;
        Box("AES")->setChecked(true);
        Box("Opalite")->setChecked(false);
        Box("Pyrite")->setChecked(false);
    });
    connect(Box("Pyrite"), &QCheckBox::clicked, this, [this](bool on) {
        if (!on) return;
        Box("Opalite")->setChecked(false);
        Box("IEEE1667")->setChecked(false);
    });
    connect(Box("Opalite"), &QCheckBox::clicked, this, [this](bool on) {
        if (!on) return;
        Box("AES")->setChecked(true);
        Box("Pyrite")->setChecked(false);
        Box("IEEE1667")->setChecked(false);
    });
    connect(Box("EnLoadPSIDFile"), &QCheckBox::clicked, this, [this] { RuleLoadPsid(); });
}

// The key must be one registered in m_Fields, as at() throws for an unknown one. The result is
// null if the control is not a check box, and callers use it unchecked; Line follows the same rule
// for edits.
QCheckBox* COtherSettingDlg::Box(const char* key) const {
    return qobject_cast<QCheckBox*>(m_Fields.at(key).control);
}

QLineEdit* COtherSettingDlg::Line(const char* key) const {
    return qobject_cast<QLineEdit*>(m_Fields.at(key).control);
}

// The path has to be set before OnInitDialog, which reads every value through it.
int COtherSettingDlg::DoModalEdit(const std::string& configPath) {
    SetConfigPath(configPath);
    OnInitDialog();
    return exec();
}

// Numbers go through ReadInt with the default converted from text. Any value other than 0 ticks a
// box, and a list takes the value as its position. Edits keep the text as it is, so leading zeros
// such as 0001 survive.
void COtherSettingDlg::Load(const Field& f) {
    if (auto* box = qobject_cast<QCheckBox*>(f.control)) {
        box->setChecked(ReadInt(f.section, f.key, atoi(f.def)) != 0);
    } else if (auto* list = qobject_cast<QComboBox*>(f.control)) {
        list->setCurrentIndex(ReadInt(f.section, f.key, atoi(f.def)));
    } else if (auto* edit = qobject_cast<QLineEdit*>(f.control)) {
        edit->setText(QString::fromStdString(ReadText(f.section, f.key, f.def, 63)));
    }
}

// The reverse of Load: a box is written as 1 or 0, a list as its position, and an edit as at most
// 63 characters, the limit Load reads with.
void COtherSettingDlg::Store(const Field& f) const {
    if (auto* box = qobject_cast<QCheckBox*>(f.control))
        WriteInt(f.section, f.key, box->isChecked() ? 1 : 0);
    else if (auto* list = qobject_cast<QComboBox*>(f.control))
        WriteInt(f.section, f.key, list->currentIndex());
    else if (auto* edit = qobject_cast<QLineEdit*>(f.control))
        WriteText(f.section, f.key, edit->text().left(63).toStdString());
}

// Can run again for another configuration, since it sets visibility and values anew. For the WWN
// choice, Trelby wins when both keys are set, and neither button gets ticked when both are 0.
void COtherSettingDlg::OnInitDialog() {
    auto show = [this](const char* key, bool on) {
        QWidget* w = m_Fields.at(key).control;
        w->setVisible(on);
        // The caption is looked up by name, for example GUIDSTRLabel, so that it hides with its
        // control. Check boxes were added without a caption and have none to find.
        if (auto* label = findChild<QLabel*>(QString(key) + "Label")) label->setVisible(on);
    };
    show("DynamicSLCSize", g_B16 && g_ShowDynamicSLCSize);
    show("ThermalThrottlingPolicy", g_B16 && g_ShowThermalThrottlingPolicy);
    show("EnShadowErase", g_ShowEnableShallowErase);
    show("SupportSCP", g_B16 && g_ShowSupportSCP);
    show("GUIDSTR", g_B16 && g_ShowGUID);
    for (const char* k :
         {"CloseSLCBlockEarlyMoveTH", "OpenSLCBlockForceEarlyMoveTH", "TLCBlockEarlyMoveTH"})
        show(k, g_ShowReadCountSetting);
    for (const char* k : {"TTDeltaT2", "TTDeltaT3", "IdleTBeforeStandbyFlow"})
        show(k, g_ShowQuillmarCustomization);
    show("ResetAPI", g_ShowResetAPI);
    show("TOLK_Security", g_ShowTolk);
    show("EnLoadPSIDFile", g_EnableLoadPSID);
    m_WwnGroup->setVisible(g_ENABLETRELBYWWN);
    // Without signed firmware the dialog ends below the security and WWN groups.
    m_FennixGroup->setVisible(g_Fennix);
    Line("ThermalThrottlingPolicy")->setEnabled(g_ThermalThrottlingOn != 0);

    if (g_Fennix)
        for (const Field& f : m_Fennix) Load(f);
    // Loads hidden fields too, except those skipped here because their feature is off; OnOK does
    // not store the skipped ones either.
    for (auto& [key, f] : m_Fields) {
        if (key == "SupportSCP" && !g_ShowSupportSCP) continue;
        if (key == "EnLoadPSIDFile" && !g_EnableLoadPSID) continue;
        if ((key == "TTDeltaT2" || key == "TTDeltaT3" || key == "IdleTBeforeStandbyFlow") &&
            !g_ShowQuillmarCustomization)
            continue;
        Load(f);
    }
    // Runs after all fields are loaded, because the values may contradict each other: with AES = 0
    // and TCG = 1 in the configuration, Opal is unticked here and the fields that depend on it are
    // cleared.
    RuleAes();
    (ReadInt("CID", "EnTRELBYWWN", 0) ? m_Trelby : m_Mavro)
        ->setChecked(ReadInt("CID", "EnTRELBYWWN", 0) || ReadInt("CID", "EnMAVROWWN", 0));
    // Groups and rows were shown or hidden above, so the size is worked out last.
    adjustSize();
}

// Opal needs AES. TCG has to be cleared before RuleOpal runs, because RuleOpal ticks AES whenever
// it finds Opal ticked and would undo the user's click.
void COtherSettingDlg::RuleAes() {
    const bool aes = Box("AES")->isChecked();
    Box("TCG")->setEnabled(aes);
    if (!aes) Box("TCG")->setChecked(false);
    RuleOpal();
}

// Opal is the master switch for the other security options. Turning it off disables and also
// empties them, so that OnOK writes zeros and empty texts instead of leftovers; turning it on
// ticks AES.
void COtherSettingDlg::RuleOpal() {
    const bool opal = Box("TCG")->isChecked();
    for (const char* k : {"IEEE1667", "PSID", "MSID", "Opalite", "ResetAPI", "TOLK_Security",
                          "Pyrite", "EnLoadPSIDFile"})
        m_Fields.at(k).control->setEnabled(opal);
    if (!opal) {
        for (const char* k :
             {"IEEE1667", "Opalite", "Pyrite", "ResetAPI", "TOLK_Security", "EnLoadPSIDFile"})
            Box(k)->setChecked(false);
        Line("PSID")->clear();
        Line("MSID")->clear();
        return;
    }
    Box("AES")->setChecked(true);
    // The loop above has just enabled the PSID edit, so it must be locked again if the PSID comes
    // from a file.
    if (g_EnableLoadPSID) RuleLoadPsid();
}

// A typed PSID and one from the file exclude each other: choosing the file empties and locks the
// edit, and unticking unlocks it without bringing the old text back.
void COtherSettingDlg::RuleLoadPsid() {
    const bool fromFile = Box("EnLoadPSIDFile")->isChecked();
    Line("PSID")->setEnabled(!fromFile);
    if (fromFile) Line("PSID")->clear();
}

// Returns 1 when OnOK may go on and 0 after showing a message. No PSID is demanded while Opal is
// off or when one of the flags below waives it. Otherwise either 32 characters must be typed or
// psid.txt in the program folder must open; the contents of neither are examined.
int COtherSettingDlg::CheckPsid() const {
    if (!Box("TCG")->isChecked()) return 1;
    if (g_EnInitCardWithSNChanger && g_ENPSIDChange) return 1;
    if (g_SkipFillPSID) return 1;
    if (g_ShowBarcodePSIDMSID || g_ShowBarcodePSID) return 1;
    if (!Box("EnLoadPSIDFile")->isChecked()) {
        if (Line("PSID")->text().size() == 32) return 1;
        mp::ShowMessage("Please check PSID length whether is 32!!\n", "ERROR");
        return 0;
    }
    const std::string file = mp::ProgramFolder() + "\\psid.txt";
    if (FILE* f = fopen(mp::NativePath(file).c_str(), "r+")) {
        fclose(f);
        return 1;
    }
    mp::ShowMessage("Can't find psid file - " + file + "\n", "ERROR");
    return 0;
}

// Here only the combined barcode flag waives the check; with g_ShowBarcodePSID alone, an MSID of
// 16 or 32 characters is still needed while Opal is on.
int COtherSettingDlg::CheckMsid() const {
    if (g_ShowBarcodePSIDMSID || !Box("TCG")->isChecked()) return 1;
    const auto size = Line("MSID")->text().size();
    if (size == 16 || size == 32) return 1;
    mp::ShowMessage("Please check MSID length whether is 16 or 32!!\n", "ERROR");
    return 0;
}

// Returns 1 for 0 to 255, and otherwise shows the message and returns 0: 255 passes, 256 and -1 do
// not. An empty edit counts as 0 and passes.
int COtherSettingDlg::CheckByteText(QLineEdit* edit, const char* message) const {
    const int value = atoi(edit->text().toLatin1().constData());
    if (value >= 0 && value <= 255) return 1;
    mp::ShowMessage(message);
    return 0;
}

void COtherSettingDlg::OnOK() {
    // Both checks show their own message, and returning without accept keeps the dialog open for a
    // correction.
    if (!CheckPsid() || !CheckMsid()) return;
    // CheckPsid and CheckMsid pass when Opal is off, so the barcode modes need this separate test
    // that AES and Opal are both ticked.
    if (g_ShowBarcodePSIDMSID == 1 || g_ShowBarcodePSID == 1) {
        if (!Box("AES")->isChecked()) {
            mp::ShowMessage("Please check AES because you turn on ShowBarcodePSIDMSID!");
            return;
        }
        if (!Box("TCG")->isChecked()) {
            mp::ShowMessage("Please check Opal because you turn on ShowBarcodePSIDMSID!");
            return;
        }
    }
    // Stored under the same flag that made OnInitDialog load them; without it the controls hold no
    // configuration values, and writing them would replace the stored ones.
    if (g_Fennix)
        for (const Field& f : m_Fennix) Store(f);
    if (g_ShowEnableShallowErase) Store(m_Fields.at("EnShadowErase"));
    if (g_ShowDynamicSLCSize) {
        if (!CheckByteText(Line("DynamicSLCSize"), "Dynamic SLC Cache Size > 255 or < 0!")) return;
        Store(m_Fields.at("DynamicSLCSize"));
    }
    if (g_ShowThermalThrottlingPolicy) {
        if (!CheckByteText(Line("ThermalThrottlingPolicy"),
                           "Thermal Throttling Policy > 255 or < 0!"))
            return;
        Store(m_Fields.at("ThermalThrottlingPolicy"));
    }
    if (g_ShowGUID) {
        const QByteArray guid = Line("GUIDSTR")->text().toLatin1();
        bool ok = guid.size() >= 32;
        // The length is tested first, so the index stays inside the text; the loop ends at the
        // first character that is not a hex digit.
        for (int i = 0; ok && i < 32; ++i) ok = IsHexChar(guid[i]) != 0;
        if (!ok) {
            mp::ShowMessage("Please Check GUID format!");
            return;
        }
        Store(m_Fields.at("GUIDSTR"));
    }
    if (g_ShowSupportSCP) Store(m_Fields.at("SupportSCP"));
    // These are stored whatever the flags say. With Opal off, RuleOpal has already emptied PSID
    // and MSID and unticked the options that depend on it.
    for (const char* k : {"AES", "TCG", "IEEE1667", "Pyrite", "Opalite", "ResetAPI",
                          "TOLK_Security", "PSID", "MSID"})
        Store(m_Fields.at(k));
    if (g_EnableLoadPSID) Store(m_Fields.at("EnLoadPSIDFile"));
    if (g_ShowReadCountSetting)
        for (const char* k :
             {"CloseSLCBlockEarlyMoveTH", "OpenSLCBlockForceEarlyMoveTH", "TLCBlockEarlyMoveTH"})
            Store(m_Fields.at(k));
    // Both keys are written each time, so picking one rule also resets the other key to 0.
    if (g_ENABLETRELBYWWN) {
        WriteInt("CID", "EnMAVROWWN", m_Mavro->isChecked() ? 1 : 0);
        WriteInt("CID", "EnTRELBYWWN", m_Trelby->isChecked() ? 1 : 0);
    }
    // The same flag guards the loading of these three lists, so they are written only if they were
    // read.
    if (g_ShowQuillmarCustomization)
        for (const char* k : {"TTDeltaT2", "TTDeltaT3", "IdleTBeforeStandbyFlow"})
            Store(m_Fields.at(k));
    accept();
}
