/*
 * Builds four small dialogs from shared widget helpers and moves values between their controls and
 * a record, an INI file or a drive operation. The debug dialog copies its record into the controls
 * before it runs and back on OK. The SMART and chunk ECC dialogs set their defaults once, in the
 * constructor, and pass the raw texts of their edits on when the run button is clicked. The
 * authentication dialog needs an INI path first, so it loads its edits in Open and writes them
 * back on Save.
 */
#include "engineering/ui/engineering_small_dlgs.h"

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
#include <QVBoxLayout>

#include "controls/file_chooser.h"
#include "platform/paths.h"

namespace {

// Item i shows the number i, so callers can use currentIndex() as the value. A count of 0 gives an
// empty combo to be filled later.
QComboBox* NumberCombo(QWidget* parent, const char* name, int count) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    for (int i = 0; i < count; ++i) c->addItem(QString::number(i));
    return c;
}

QRadioButton* Radio(QWidget* parent, const char* text, const char* name) {
    auto* r = new QRadioButton(QLatin1String(text), parent);
    r->setObjectName(QLatin1String(name));
    return r;
}

QPushButton* Button(QWidget* parent, const char* text, const char* name) {
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(QLatin1String(name));
    // Push buttons in a QDialog are auto-default, so Enter would press whichever has the focus.
    // With this off, Enter goes to the button marked with setDefault.
    b->setAutoDefault(false);
    return b;
}

QLineEdit* Edit(QWidget* parent, const char* name, int maxLength) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setMaxLength(maxLength);
    return e;
}

// A group box holding two exclusive radios side by side.
QGroupBox* Pair(QWidget* parent, const char* title, QRadioButton* a, QRadioButton* b) {
    auto* box = new QGroupBox(QLatin1String(title), parent);
    // The radios arrive as children of the dialog, next to those of other pairs. The group limits
    // the exclusion to these two, and adding them to the row makes the box their parent.
    auto* group = new QButtonGroup(box);
    group->addButton(a);
    group->addButton(b);
    auto* row = new QHBoxLayout(box);
    row->addWidget(a);
    row->addWidget(b);
    return box;
}

std::string Text(const QLineEdit* e) { return e->text().toStdString(); }

}  // namespace

// ---- "Debug/Setting"

CDebugSettingDlg::CDebugSettingDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CDebugSettingDlg"));
    setWindowTitle(QStringLiteral("Debug/Setting"));
    // The three combos stay empty here: OnInitDialog fills them, and it cannot run yet because the
    // opener sets m_Record after construction.
    m_Channel = NumberCombo(this, "comboChannel", 0);
    m_Ce = NumberCombo(this, "comboIntlvOddA", 0);
    m_Plane = NumberCombo(this, "comboPlaneSwitch", 0);
    m_Auto = Radio(this, "Auto mode", "radioAutoMode");
    m_Tlc = Radio(this, "TLC mode", "radioTlcMode");
    m_Slc = Radio(this, "SLC mode", "radioSlcMode");
    m_OnePlane = Radio(this, "Force one plane", "radioForceOnePlane");
    m_MPlane = Radio(this, "M plane operation", "radioMPlane");
    m_EccOff = Radio(this, "Disable", "radioEccDisable");
    m_EccOn = Radio(this, "Enable", "radioEccEnable");
    m_StrongOff = Radio(this, "Disable", "radioStrongDisable");
    m_StrongOn = Radio(this, "Enable", "radioStrongEnable");
    m_ScrambleOff = Radio(this, "Disable", "radioScrambleDisable");
    m_ScrambleOn = Radio(this, "Enable", "radioScrambleEnable");
    m_NoOrphan = new QCheckBox(QStringLiteral("Disable use orphan table"), this);
    m_NoOrphan->setObjectName(QStringLiteral("checkNoOrphanTable"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Channel Selection"), this), 0, 0);
    grid->addWidget(m_Channel, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("IntlvOddA"), this), 0, 1);
    grid->addWidget(m_Ce, 1, 1);
    auto* planeSwitch = new QGroupBox(QStringLiteral("Plane Switch"), this);
    planeSwitch->setObjectName(QStringLiteral("groupPlaneSwitch"));
    (new QVBoxLayout(planeSwitch))->addWidget(m_Plane);
    grid->addWidget(planeSwitch, 2, 0);
    auto* planeMode = Pair(this, "Plane Mode", m_OnePlane, m_MPlane);
    planeMode->setObjectName(QStringLiteral("groupPlaneMode"));
    grid->addWidget(planeMode, 2, 1);
    grid->addWidget(Pair(this, "ECC Mode Switch", m_EccOff, m_EccOn), 3, 0);
    grid->addWidget(Pair(this, "Strong Page", m_StrongOff, m_StrongOn), 3, 1);
    grid->addWidget(Pair(this, "Scramble", m_ScrambleOff, m_ScrambleOn), 4, 0);
    auto* program = new QGroupBox(QStringLiteral("Program Mode with TLC"), this);
    auto* programGroup = new QButtonGroup(program);
    auto* programRow = new QHBoxLayout(program);
    // Pair takes just two radios, so the three program modes get a button group of their own.
    for (auto* r : {m_Auto, m_Tlc, m_Slc}) {
        programGroup->addButton(r);
        programRow->addWidget(r);
    }
    grid->addWidget(program, 4, 1);
    grid->addWidget(m_NoOrphan, 5, 0, 1, 2);
    auto* ok = Button(this, "OK", "buttonOK");
    ok->setDefault(true);
    auto* cancel = Button(this, "Cancel", "buttonCancel");
    grid->addWidget(ok, 6, 0);
    grid->addWidget(cancel, 6, 1);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Copies m_Record into the controls. Each combo is cleared before it is filled, so running the
// dialog again does not add the numbers twice.
void CDebugSettingDlg::OnInitDialog() {
    auto fill = [](QComboBox* c, int n, int sel) {
        c->clear();
        for (int i = 0; i < n; ++i) c->addItem(QString::number(i));
        // A value beyond the list selects nothing instead of a wrong entry; if it stays that way,
        // OnOK stores 0 for it.
        c->setCurrentIndex(sel < n ? sel : -1);
    };
    fill(m_Channel, 4, m_Record.channel);
    fill(m_Ce, 8, m_Record.ce);
    // The plane number is held in the top two bits: planeBits 0x80 selects entry 2.
    fill(m_Plane, 4, m_Record.planeBits >> 6);
    (m_Record.eccEnable ? m_EccOn : m_EccOff)->setChecked(true);
    (m_Record.strongPage ? m_StrongOn : m_StrongOff)->setChecked(true);
    (m_Record.scramble ? m_ScrambleOn : m_ScrambleOff)->setChecked(true);
    // Modes 0, 1 and 3 have a radio; another value checks none of them here.
    if (m_Record.programMode == 0) m_Auto->setChecked(true);
    if (m_Record.programMode == 1) m_Tlc->setChecked(true);
    if (m_Record.programMode == 3) m_Slc->setChecked(true);
    m_NoOrphan->setChecked(m_Record.noOrphanTable != 0);
    (m_Record.forceOnePlane ? m_OnePlane : m_MPlane)->setChecked(true);
}

// Writes the controls back to m_Record and closes with Accepted. Cancel does not come through
// here, so it leaves the record as the opener filled it.
void CDebugSettingDlg::OnOK() {
    // currentIndex() is -1 when nothing is selected; max turns that into 0 before the cast, which
    // would otherwise make it 255.
    m_Record.channel = static_cast<uint8_t>(std::max(0, m_Channel->currentIndex()));
    m_Record.ce = static_cast<uint8_t>(std::max(0, m_Ce->currentIndex()));
    // The inverse of the shift in OnInitDialog: entry 3 becomes 0xC0, and the lower six bits are
    // written as 0.
    m_Record.planeBits = static_cast<uint8_t>(std::max(0, m_Plane->currentIndex()) << 6);
    m_Record.eccEnable = m_EccOn->isChecked() ? 1 : 0;
    m_Record.strongPage = m_StrongOn->isChecked() ? 1 : 0;
    m_Record.scramble = m_ScrambleOn->isChecked() ? 1 : 0;
    // With none of the three radios checked, programMode keeps the value it came with.
    if (m_Auto->isChecked()) m_Record.programMode = 0;
    if (m_Tlc->isChecked()) m_Record.programMode = 1;
    if (m_Slc->isChecked()) m_Record.programMode = 3;
    m_Record.noOrphanTable = m_NoOrphan->isChecked() ? 1 : 0;
    m_Record.forceOnePlane = m_OnePlane->isChecked() ? 1 : 0;
    accept();
}

// Fills the controls anew on each run, then returns 1 when OnOK accepted and 2 for every other way
// of closing. Read m_Record as a result only after 1.
int CDebugSettingDlg::DoModal() {
    OnInitDialog();
    return exec() == QDialog::Accepted ? 1 : 2;
}

// ---- "Change Smart Data"

CChangeSmartDataDlg::CChangeSmartDataDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CChangeSmartDataDlg"));
    setWindowTitle(QStringLiteral("Change Smart Data"));
    // Two characters are enough for one byte in hex; the value edit takes up to twelve.
    m_Id = Edit(this, "editIdAttribute", 2);
    m_Value = Edit(this, "editValue", 12);
    auto* valueLabel = new QLabel(QStringLiteral("Value(hex)"), this);
    auto* twelve = new QLabel(QStringLiteral("12"), this);
    auto* ok = Button(this, "OK", "buttonOK");
    auto* run = Button(this, "Run", "buttonRun");
    auto* cancel = Button(this, "Cancel", "buttonCancel");
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("ID Attribute(hex)"), this), 0, 0);
    grid->addWidget(m_Id, 0, 1);
    grid->addWidget(valueLabel, 1, 0);
    grid->addWidget(m_Value, 1, 1);
    grid->addWidget(twelve, 1, 2);
    grid->addWidget(run, 2, 0);
    grid->addWidget(ok, 2, 1);
    grid->addWidget(cancel, 2, 2);
    // The layout hides the value row and OK: the value sent is the edit's twelve zeros.
    for (QWidget* w : {static_cast<QWidget*>(valueLabel), static_cast<QWidget*>(m_Value),
                       static_cast<QWidget*>(twelve), static_cast<QWidget*>(ok)})
        w->hide();
    connect(run, &QPushButton::clicked, this, [this] { OnButtonRun(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // exec() does not call OnInitDialog, so the defaults are set here, once both edits exist.
    // Showing the same object again keeps what was typed.
    OnInitDialog();
}

void CChangeSmartDataDlg::OnInitDialog() {
    m_Id->setText(QStringLiteral("0C"));
    m_Value->setText(QStringLiteral("0"));
}

// Passes both texts on as typed, with no check or conversion here, and does not itself close the
// dialog.
void CChangeSmartDataDlg::OnButtonRun() { RunSmartUpdate(Text(m_Id), Text(m_Value)); }

// ---- "Dump Chunk ECC status"

CDumpChunkECCDlg::CDumpChunkECCDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CDumpChunkECCDlg"));
    setWindowTitle(QStringLiteral("Dump Chunk ECC status"));
    static const char* const kNames[4] = {"editBlockFrom", "editBlockTo", "editPageFrom",
                                          "editPageTo"};
    // The order is block from, block to, page from, page to, and OnButtonChunkECC hands the texts
    // on in that order. Blocks take up to four hex digits (FFFF), pages up to three (FFF).
    for (int i = 0; i < 4; ++i) m_Range[i] = Edit(this, kNames[i], i < 2 ? 4 : 3);
    m_Channel = NumberCombo(this, "comboChannel", 4);
    m_Ce = NumberCombo(this, "comboCE", 8);
    auto* run = Button(this, "Chunk ECC", "buttonChunkECC");
    // Undoes what Button() switched off, so that Enter starts the report.
    run->setAutoDefault(true);
    run->setDefault(true);
    auto* cancel = Button(this, "Cancel", "buttonCancel");
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Block (Hex)"), this), 0, 0);
    grid->addWidget(m_Range[0], 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("~"), this), 0, 2);
    grid->addWidget(m_Range[1], 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Page (Hex)"), this), 1, 0);
    grid->addWidget(m_Range[2], 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("~"), this), 1, 2);
    grid->addWidget(m_Range[3], 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Channel"), this), 2, 0);
    grid->addWidget(m_Channel, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("CE"), this), 2, 2);
    grid->addWidget(m_Ce, 2, 3);
    grid->addWidget(run, 3, 1);
    grid->addWidget(cancel, 3, 3);
    connect(run, &QPushButton::clicked, this, [this] { OnButtonChunkECC(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    OnInitDialog();
}

void CDumpChunkECCDlg::OnInitDialog() {
    for (auto* e : m_Range) e->setText(QStringLiteral("0"));
    m_Channel->setCurrentIndex(0);
    m_Ce->setCurrentIndex(0);
}

// Collects the four range texts, the channel and the CE number and starts the report. The save
// path is asked for through a callback, so RunChunkReport decides when, and whether, the chooser
// appears.
void CDumpChunkECCDlg::OnButtonChunkECC() {
    std::string range[4];
    for (int i = 0; i < 4; ++i) range[i] = Text(m_Range[i]);
    // The local chooser is the fallback when SetFileChooser was not used. A chooser set there is
    // not deleted by this class and must outlive the click.
    QtFileChooser station;
    FileChooser* chooser = m_pChooser ? m_pChooser : &station;
    // The callback refers to local variables, so it must not be kept and called after this method
    // has returned.
    RunChunkReport(m_Channel->currentIndex(), m_Ce->currentIndex(), range, [&](std::string* path) {
        FileChooserRequest request{kChunkReportFilter, "", mp::ProgramFolder()};
        return chooser->ChooseSaveFile(request, path);
    });
}

// ---- "FW Authentication"

CFWAuthenticationDlg::CFWAuthenticationDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CFWAuthenticationDlg"));
    setWindowTitle(QStringLiteral("FW Authentication"));
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < 32; ++i) {
        // The string must live until Edit has copied it into the object name, so it is a named
        // variable and not a temporary pointer.
        const std::string name = "editOffset" + std::to_string(i + 1);
        auto* e = Edit(this, name.c_str(), 2);
        m_Offsets.push_back(e);
        // Eight rows in four pairs of label and edit, filled downwards: i = 17 is offset 18, in
        // row 1 with its label in column 4 and its edit in column 5.
        grid->addWidget(new QLabel(QString::number(i + 1) + QStringLiteral(" 0x"), this), i % 8,
                        (i / 8) * 2);
        grid->addWidget(e, i % 8, (i / 8) * 2 + 1);
    }
    m_Random = new QCheckBox(QStringLiteral("Each Device Random"), this);
    m_Random->setObjectName(QStringLiteral("checkEachDeviceRandom"));
    // Although hidden, the box still carries the setting: OnInitDialog checks it from the file and
    // OnOK reads it back, so saving keeps the flag as 0 or 1.
    m_Random->hide();
    auto* generate = Button(this, "Generate Random", "buttonGenerateRandom");
    auto* save = Button(this, "Save", "buttonSave");
    save->setDefault(true);
    auto* cancel = Button(this, "Cancel", "buttonCancel");
    grid->addWidget(m_Random, 8, 0, 1, 2);
    grid->addWidget(generate, 9, 0, 1, 2);
    grid->addWidget(save, 9, 4, 1, 2);
    grid->addWidget(cancel, 9, 6, 1, 2);
    connect(generate, &QPushButton::clicked, this, [this] { OnButtonGenerateRandom(); });
    connect(save, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The path must be stored before OnInitDialog, which reads the file from it; OnOK later saves to
// the same path.
void CFWAuthenticationDlg::Open(const std::string& iniPath) {
    m_IniPath = iniPath;
    OnInitDialog();
}

int CFWAuthenticationDlg::DoModal(const std::string& iniPath) {
    Open(iniPath);
    return exec() == QDialog::Accepted ? 1 : 2;
}

// Loads the settings from m_IniPath over whatever the edits hold. It relies on the constructor
// having put exactly 32 edits into m_Offsets.
void CFWAuthenticationDlg::OnInitDialog() {
    const FwAuthSettings s = LoadFwAuth(m_IniPath);
    for (int i = 0; i < 32; ++i) m_Offsets[i]->setText(QString::fromStdString(s.offsets[i]));
    m_EachRandom = s.eachRandom;
    m_Random->setChecked(s.eachRandom != 0);
}

void CFWAuthenticationDlg::OnOK() {
    FwAuthSettings s;
    for (int i = 0; i < 32; ++i) s.offsets[i] = Text(m_Offsets[i]);
    s.eachRandom = m_Random->isChecked() ? 1 : 0;
    // When saving fails the dialog stays open with the typed values, and m_EachRandom keeps its
    // former value.
    if (!SaveFwAuth(m_IniPath, s)) return;
    m_EachRandom = s.eachRandom;
    accept();
}

// Replaces the texts of all 32 edits and nothing else: the file changes on Save, and Cancel drops
// the new values. GenerateFwAuthOffsets must return at least 32 strings, since the loop does not
// check the size.
void CFWAuthenticationDlg::OnButtonGenerateRandom() {
    const std::vector<std::string> values = GenerateFwAuthOffsets();
    for (int i = 0; i < 32; ++i) m_Offsets[i]->setText(QString::fromStdString(values[i]));
}
