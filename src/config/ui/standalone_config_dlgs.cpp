/*
 * Implements five independent modal dialogs that differ mainly in where their result goes. The MTP
 * dialog reads and writes [CID] keys of a configuration, the CID option and new-config dialogs use
 * the globals g_CidOption and g_NewListNo, the flash dialog writes through pointers its caller
 * supplies, and the sector count stays in a member. In each of them the result is stored in OnOK
 * before accept(), so cancelling changes nothing. Tables tie captions to keys or fields, with the
 * row number doubling as the index of the control.
 */
#include "config/ui/standalone_config_dlgs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "device/utilities.h"
#include "platform/message_sink.h"

CidOptionValues g_CidOption;
std::string g_NewListNo;

namespace {

// def is the text handed to ReadText as the default for the key, and shortMessage is what
// eventFilter shows when the field is left with fewer than two characters.
struct MtpKey {
    const char* key;
    const char* label;
    const char* def;
    const char* shortMessage;
};
const MtpKey kMtpKeys[11] = {
    {"SlaveAddress", "Slave Address", "63", "SlaveAddress,Please fill up 2 digits"},
    {"STORAGE33", "STORAGE33", "7F", "STORAGE33,Please fill up 2 digits"},
    {"ISOMOSReg", "ISOMOSReg", "64", "ISOMOSReg,Please fill up 2 digits"},
    {"CapcitorDetect", "CapcitorDetect", "18", "CapcitorDetect,Please fill up 2 digits"},
    {"ApplicationReg", "ApplicationReg", "34", "ApplicationReg,Please fill up 2 digits"},
    {"STORAGE50", "STORAGE50", "7F", "Storage50,Please fill up 2 digits"},
    {"RegulatorReg", "RegulatorReg", "0F", "RegulatorReg,Please fill up 2 digits"},
    {"DetectTime", "DetectTime", "45", "DetectTime,Please fill up 2 digits"},
    {"RELEASE33", "RELEASE33", "02", "Release33,Please fill up 2 digits"},
    {"RELEASE50", "RELEASE50", "17", "Release50,Please fill up 2 digits"},
    {"BSTMOSandISOMOSReg", "BSTMOS and ISOMOSReg", "16",
     "BSTMOSandISOMOSReg,Please fill up 2 digits"},
};

}  // namespace

// ---- MTP Setting ----------------------------------------------------------------------------

CMtpSettingDlg::CMtpSettingDlg(QWidget* parent) : ConfigDialogBase(parent) {
    setObjectName("MtpSettingDlg");
    setWindowTitle("MTP Setting");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("** All fields are hex **", this));
    auto* form = new QFormLayout;
    for (int i = 0; i < 11; ++i) {
        m_Edits[i] = NewEdit(kMtpKeys[i].key, 2);
        m_Edits[i]->installEventFilter(this);
        form->addRow(Labelled(m_Edits[i], kMtpKeys[i].label), m_Edits[i]);
    }
    // The list starts empty because OnInitDialog fills it each time the dialog is opened.
    m_CapHealth = NewList("CAPHealthFAIL", {});
    form->addRow(Labelled(m_CapHealth, "CAPHealthFAIL"), m_CapHealth);
    layout->addLayout(form);
    layout->addWidget(OkCancel());
}

int CMtpSettingDlg::DoModalEdit(const std::string& configPath) {
    SetConfigPath(configPath);
    OnInitDialog();
    return exec();
}

void CMtpSettingDlg::OnInitDialog() {
    // Without the clear, a second DoModalEdit on the same object would add the entry again.
    m_CapHealth->clear();
    m_CapHealth->addItem("Don't Write Protect");
    for (int i = 0; i < 11; ++i)
        m_Edits[i]->setText(
            QString::fromStdString(ReadText("CID", kMtpKeys[i].key, kMtpKeys[i].def, 2)));
    m_CapHealth->setCurrentIndex(ReadInt("CID", "CAPHealthFAIL", 0));
}

// Sees the focus events of the edits because the constructor installed the dialog as their filter.
// A short entry is only reported: the event still goes on to the base class, so the focus moves
// away and the text stays as typed.
bool CMtpSettingDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        for (int i = 0; i < 11; ++i)
            if (watched == m_Edits[i] && m_Edits[i]->text().size() < 2)
                mp::ShowMessage(kMtpKeys[i].shortMessage, "ERROR");
    }
    return ConfigDialogBase::eventFilter(watched, event);
}

void CMtpSettingDlg::OnOK() {
    WriteInt("CID", "CAPHealthFAIL", m_CapHealth->currentIndex());
    for (int i = 0; i < 11; ++i)
        WriteText("CID", kMtpKeys[i].key, m_Edits[i]->text().left(2).toStdString());
    accept();
}

// ---- Varlo CID option -----------------------------------------------------------------------

namespace {
const char* const kCidChecks[6] = {"Multi Channel Div Prog",
                                   "Enable Program Write Protect",
                                   "Enable Debug",
                                   "Look ahead",
                                   "DMA for NCQ",
                                   "Enable PreRead In Page"};
// Pointers to members, in the same order as kCidChecks. Row i of both arrays describes one check
// box, so a new option needs an entry in each, at the same position.
int CidOptionValues::*const kCidCheckFields[6] = {
    &CidOptionValues::MultiChannelDivProg, &CidOptionValues::EnableProgramWriteProtect,
    &CidOptionValues::EnableDebug,         &CidOptionValues::LookAhead,
    &CidOptionValues::DmaForNcq,           &CidOptionValues::EnablePreReadInPage};
// last is the highest number offered. Each list starts at 0, so the selected position is the value
// itself, and field says where in g_CidOption it is kept.
struct CidList {
    const char* label;
    int last;
    int CidOptionValues::*field;
};
const CidList kCidLists[8] = {
    {"PowerOnRefreshTimeTH", 255, &CidOptionValues::PowerOnRefreshTimeTH},
    {"Scan Page Div", 128, &CidOptionValues::ScanPageDiv},
    {"Refresh Error Bit TH", 42, &CidOptionValues::RefreshErrorBitTH},
    {"Refresh Page Cnt", 128, &CidOptionValues::RefreshPageCnt},
    {"Cmd Num Trig Refresh", 255, &CidOptionValues::CmdNumTrigRefresh},
    {"Idle Time Trig Refresh", 255, &CidOptionValues::IdleTimeTrigRefresh},
    {"Trig look ahead Cont TH", 255, &CidOptionValues::TrigLookAheadContTH},
    {"Continue Read Lenth", 255, &CidOptionValues::ContinueReadLength},
};
}  // namespace

// The controls take their values from g_CidOption here and not when the dialog is shown, so an
// object built before the globals change still shows the old ones.
CCidOptionDlg::CCidOptionDlg(QWidget* parent) : ConfigDialogBase(parent) {
    setObjectName("CidOptionDlg");
    setWindowTitle("Varlo CID option");
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < 6; ++i) {
        // The converted name is a temporary that lives until the end of this statement, so the
        // pointer is good for the duration of the call only.
        m_Checks[i] = NewCheck(QString("CidCheck%1").arg(i).toLatin1().constData(), kCidChecks[i]);
        m_Checks[i]->setChecked(g_CidOption.*kCidCheckFields[i] != 0);
        layout->addWidget(m_Checks[i]);
    }
    auto* form = new QFormLayout;
    for (int i = 0; i < 8; ++i) {
        m_Lists[i] = NewList(QString("CidList%1").arg(i).toLatin1().constData(),
                             NumberList("%d", 0, kCidLists[i].last));
        m_Lists[i]->setCurrentIndex(g_CidOption.*kCidLists[i].field);
        form->addRow(Labelled(m_Lists[i], kCidLists[i].label), m_Lists[i]);
    }
    layout->addLayout(form);
    layout->addWidget(OkCancel());
}

void CCidOptionDlg::OnOK() {
    for (int i = 0; i < 6; ++i) g_CidOption.*kCidCheckFields[i] = m_Checks[i]->isChecked() ? 1 : 0;
    for (int i = 0; i < 8; ++i) g_CidOption.*kCidLists[i].field = m_Lists[i]->currentIndex();
    accept();
}

// ---- Flash Management -----------------------------------------------------------------------

CFlashManagementDlg::CFlashManagementDlg(QWidget* parent) : ConfigDialogBase(parent) {
    setObjectName("FlashManagementDlg");
    setWindowTitle("Flash Management");
    auto* layout = new QVBoxLayout(this);
    // The caller's maker value is a position in this list, with 0 for "Don't Care" and 10 for the
    // last entry, so new makers belong at the end.
    m_MakerList =
        NewList("Maker", {"Don't Care", "Samsung", "Toshiba", "Hynix", "STM", "Power Flash",
                          "Micron", "Intel", "Numonyx", "SanDisk", "YMTC"});
    auto* form = new QFormLayout;
    form->addRow(Labelled(m_MakerList, "Maker"), m_MakerList);
    layout->addLayout(form);
    m_DontCare = NewCheck("DontCare", "Don't Care");
    layout->addWidget(m_DontCare);
    auto* grid = new QGridLayout;
    for (int n = 0; n < 8; ++n) {
        m_Ce[n] = NewCheck(QString("CE%1").arg(n).toLatin1().constData(), QString("CE%1").arg(n));
        m_Ch[n] = NewCheck(QString("CH%1").arg(n).toLatin1().constData(), QString("CH %1").arg(n));
        grid->addWidget(m_Ce[n], 0, n);
        grid->addWidget(m_Ch[n], 1, n);
        // Neither controller identity of the station has more than four channels.
        m_Ch[n]->setVisible(n < 4);
    }
    layout->addLayout(grid);
    layout->addWidget(OkCancel());
    // clicked is emitted for user clicks but not for setChecked, so the setChecked calls in
    // ShowMask do not come back into this handler.
    connect(m_DontCare, &QCheckBox::clicked, this, [this](bool on) {
        if (on) {
            ShowMask(-1);
        } else {
            // The boxes are enabled by hand because the stored mask may itself be -1, and
            // ShowMask(-1) would lock them and tick "Don't Care" again. In that case the user
            // starts with empty boxes.
            for (int n = 0; n < 8; ++n) {
                m_Ce[n]->setEnabled(true);
                m_Ch[n]->setEnabled(true);
            }
            if (m_Mask && *m_Mask != -1) ShowMask(*m_Mask);
        }
    });
}

// Spreads the mask over the boxes: bits 0 to 7 are CE0 to CE7 and bits 8 to 15 are CH 0 to CH 7.
// For example, 0x0103 ticks CE0, CE1 and CH 0. The value -1 has all bits set, so it is tested
// separately and shows as empty, disabled boxes.
void CFlashManagementDlg::ShowMask(int mask) {
    for (int n = 0; n < 8; ++n) {
        m_Ce[n]->setChecked(mask != -1 && ((mask >> n) & 1));
        m_Ch[n]->setChecked(mask != -1 && ((mask >> (8 + n)) & 1));
        m_Ce[n]->setEnabled(mask != -1);
        m_Ch[n]->setEnabled(mask != -1);
    }
    m_DontCare->setChecked(mask == -1);
}

int CFlashManagementDlg::DoModalEdit(int* maker, int* mask) {
    Open(maker, mask);
    return exec();
}

// Keeps both pointers until OnOK writes through them, so they must not be null and the integers
// must outlive the dialog's use. Open has to come before OK can be pressed.
void CFlashManagementDlg::Open(int* maker, int* mask) {
    m_Maker = maker;
    m_Mask = mask;
    m_MakerList->setCurrentIndex(*maker);
    ShowMask(*mask);
}

void CFlashManagementDlg::OnOK() {
    *m_Maker = m_MakerList->currentIndex();
    // The hidden channel boxes count as well, so bits 12 to 15 of a loaded mask survive an
    // unchanged OK. No box ticked gives 0, which is distinct from the -1 for "Don't Care".
    int mask = 0;
    for (int n = 0; n < 8; ++n) {
        if (m_Ce[n]->isChecked()) mask |= 1 << n;
        if (m_Ch[n]->isChecked()) mask |= 1 << (8 + n);
    }
    *m_Mask = m_DontCare->isChecked() ? -1 : mask;
    accept();
}

// ---- Add New Config, sector count -----------------------------------------------------------

CAddNewConfigDlg::CAddNewConfigDlg(QWidget* parent) : ConfigDialogBase(parent) {
    setObjectName("AddNewConfigDlg");
    setWindowTitle("Add New Config");
    auto* layout = new QFormLayout(this);
    m_Edit = NewEdit("NewListNo", 127);
    layout->addRow(Labelled(m_Edit, "Input List No."), m_Edit);
    layout->addRow(OkCancel());
}

// An empty entry returns before accept(), so the dialog stays open and g_NewListNo keeps its
// earlier value.
void CAddNewConfigDlg::OnOK() {
    if (m_Edit->text().isEmpty()) {
        mp::ShowMessage("Please Input New List No. ");
        return;
    }
    g_NewListNo = m_Edit->text().left(127).toStdString();
    accept();
}

CSectorCountDlg::CSectorCountDlg(QWidget* parent) : ConfigDialogBase(parent) {
    setObjectName("SectorCountDlg");
    setWindowTitle("Dialog");
    auto* layout = new QFormLayout(this);
    m_Edit = NewEdit("SectorCount", 15);
    layout->addRow(Labelled(m_Edit, "Sector Count"), m_Edit);
    layout->addRow(OkCancel());
}

// The caller reads m_SectorCount after the dialog closes; it stays 0 until an OK has stored a
// number.
void CSectorCountDlg::OnOK() {
    m_SectorCount = DecTextToInt(m_Edit->text().left(15).toLatin1().constData());
    accept();
}
