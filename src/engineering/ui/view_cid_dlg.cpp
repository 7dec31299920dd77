/*
 * Builds the engineering window from a table of controls and gives the ViewCidCore logic access to
 * them by number. BuildControls turns the table into widgets, records the numbered ones in items_
 * and wires clicks and edits to handler methods. The accessors then find a widget through items_
 * and do nothing, or return an empty value, when the number or the widget's type does not fit.
 * Closing is held back while a device operation runs and is resumed from DeviceOpsEnded. A second,
 * parentless window can be docked beside this one; it follows moves and is deleted by OnDestroy.
 * OpenEngineeringWindow puts the password dialog in front of it all.
 */
#include "engineering/ui/view_cid_dlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <cstring>
#include <vector>

#include "config/ui/password_dlg.h"
#include "controls/file_chooser.h"
#include "controls/line_edit_start.h"
#include "controls/text_fit.h"
#include "device/utilities.h"
#include "engineering/ui/duplicate_data_dlg.h"
#include "engineering/ui/hex_edit.h"

namespace {

// Selects the widget class in BuildControls' switch. A new kind needs its own case there, because
// the code after the switch uses the created widget without a null check.
enum Kind : uint8_t { kButton, kCheck, kRadio, kEdit, kLabel, kGroup, kCombo, kProgress, kTree };
// Bits, not alternatives: kHidden | kDisabled is 3, and BuildControls tests each bit by itself.
enum Flags : uint8_t { kVisible = 0, kHidden = 1, kDisabled = 2 };

// One control of the window: its number (0 for labels and frames without one), kind, text,
// objectName, position and size in dialog units, and whether it starts hidden or disabled.
struct ControlSpec {
    // Key into items_, so a nonzero number must be unique in the table and must not equal one that
    // BuildControls assigns by hand; a repeat would replace the earlier entry.
    int id;
    Kind kind;
    // Latin-1 text, used by buttons, checks, radios, labels and groups and ignored for the other
    // kinds. In a button "&" marks a shortcut letter, so a visible ampersand is written twice, as
    // in "Copy && Cmp".
    const char* text;
    // For a control with number 0 this is the only handle, since such a control is not entered in
    // items_.
    const char* name;
    // Horizontal units are a quarter of the font's average character width, vertical ones an
    // eighth of its height. The h of a combo is not used for its box.
    int x, y, w, h;
    uint8_t flags;
};

// Left edges of the columns right of the hex view. They depend on the widths in the table: an edit
// at 432 is 36 wide and ends at 468, two units before "<" at 470; "<" is 12 wide and ends at 482,
// two before ">" at 484. Widening one means moving those after it.
constexpr int kColLabel = 402, kColEdit = 432, kColPrev = 470, kColNext = 484;
// Left edges of the two button columns. With the width kBw the first ends at 500 + 58 = 558, four
// units before the second.
constexpr int kColB = 500, kColC = 562;
constexpr int kBw = 58, kCw = 80, kBh = 14;

// clang-format off
const ControlSpec kControls[] = {
    // The flash address column.
    {0, kLabel, "Block", "labelBlock", kColLabel, 9, 28, 8, 0},
    {IDC_EDIT_BLOCK, kEdit, "", "editBlock", kColEdit, 7, 36, 12, 0},
    {1254, kButton, "<", "buttonBlockPrev", kColPrev, 7, 12, 12, 0},
    {1253, kButton, ">", "buttonBlockNext", kColNext, 7, 12, 12, 0},
    {0, kLabel, "Page", "labelPage", kColLabel, 25, 28, 8, 0},
    {IDC_EDIT_PAGE, kEdit, "", "editPage", kColEdit, 23, 36, 12, 0},
    {1247, kButton, "<", "buttonPagePrev", kColPrev, 23, 12, 12, 0},
    {1246, kButton, ">", "buttonPageNext", kColNext, 23, 12, 12, 0},
    {0, kLabel, "Chunk", "labelChunk", kColLabel, 41, 28, 8, 0},
    {IDC_EDIT_CHUNK, kEdit, "", "editChunk", kColEdit, 39, 36, 12, 0},
    {1250, kButton, "<", "buttonChunkPrev", kColPrev, 39, 12, 12, 0},
    {1249, kButton, ">", "buttonChunkNext", kColNext, 39, 12, 12, 0},
    {0, kLabel, "Retry", "labelRetry", kColLabel, 57, 28, 8, 0},
    {IDC_EDIT_RETRY, kEdit, "", "editRetry", kColEdit, 55, 36, 12, 0},
    {1252, kButton, "<", "buttonRetryPrev", kColPrev, 55, 12, 12, 0},
    {1251, kButton, ">", "buttonRetryNext", kColNext, 55, 12, 12, 0},
    {0, kLabel, "G.P", "labelGP", kColLabel, 73, 28, 8, 0},
    {IDC_EDIT_GP, kEdit, "", "editGP", kColEdit, 71, 36, 12, 0},
    {1257, kButton, "<", "buttonGPPrev", kColPrev, 71, 12, 12, 0},
    {1256, kButton, ">", "buttonGPNext", kColNext, 71, 12, 12, 0},
    {0, kLabel, "Intlv", "labelIntlv", kColLabel, 89, 28, 8, 0},
    {IDC_EDIT_INTLV, kEdit, "", "editIntlv", kColEdit, 87, 36, 12, 0},
    {0, kLabel, "Option", "labelOption", kColLabel, 105, 28, 8, 0},
    {IDC_EDIT_OPTION, kEdit, "", "editOption", kColEdit, 103, 36, 12, 0},
    {0, kLabel, "Port", "labelPort", kColLabel, 121, 28, 8, 0},
    {IDC_EDIT_PORT, kEdit, "", "editPort", kColEdit, 119, 36, 12, 0},
    {0, kLabel, "Offset", "labelOffset", kColLabel, 137, 28, 8, 0},
    {IDC_EDIT_OFFSET, kEdit, "", "editOffset", kColEdit, 135, 36, 12, 0},
    {IDC_EDIT_ADDR_HIDDEN, kEdit, "", "editAddrHidden", kColEdit, 151, 36, 12, kHidden},
    {0, kLabel, "Page Size", "labelPageSize", kColLabel, 169, 42, 8, 0},
    {IDC_COMBO_BUFFER, kCombo, "", "comboBuffer", kColEdit + 14, 167, 40, 80, 0},
    {IDC_STATIC_SOFTMODE, kLabel, "SoftMode", "labelSoftMode", kColLabel, 187, 42, 8, kHidden},
    {IDC_COMBO_SOFTMODE, kCombo, "", "comboSoftMode", kColEdit + 14, 185, 40, 60, kHidden},
    {IDC_STATIC_STEPSZ, kLabel, "StepSZ", "labelStepSZ", kColLabel, 205, 42, 8, kHidden},
    {IDC_COMBO_STEPSZ, kCombo, "", "comboStepSZ", kColEdit + 14, 203, 40, 60, kHidden},
    {IDC_CHECK_DIE_BASE, kCheck, "Die-Base", "checkDieBase", kColLabel, 221, 60, 10, 0},
    {IDC_CHECK_TLC, kCheck, "TLC", "checkTLC", kColLabel, 235, 60, 10, 0},
    {1441, kCheck, "Check2", "checkCheck2", kColLabel, 249, 60, 10, kHidden},
    {0, kLabel, "StPage", "labelStPage", kColB, 251, 28, 8, 0},
    {IDC_EDIT_STPAGE, kEdit, "", "editStPage", kColB + 30, 249, 28, 12, 0},
    {0, kLabel, "EndPg", "labelEndPg", kColB, 267, 28, 8, 0},
    {IDC_EDIT_ENDPG, kEdit, "", "editEndPg", kColB + 30, 265, 28, 12, 0},
    // Flash and block buttons.
    {2024, kButton, "Read Flash", "buttonReadFlash", kColB, 7, kBw, kBh, 0},
    {2027, kButton, "Erase Flash", "buttonEraseFlash", kColB, 23, kBw, kBh, 0},
    {2028, kButton, "Write Flash", "buttonWriteFlash", kColB, 39, kBw, kBh, 0},
    {2031, kButton, "Read PAR", "buttonReadPAR", kColB, 55, kBw, kBh, 0},
    {1084, kButton, "Erase Info", "buttonEraseInfo", kColB, 71, kBw, kBh, 0},
    {1094, kButton, "Erase All", "buttonEraseAll", kColB, 87, kBw, kBh, 0},
    {1255, kButton, "Set", "buttonSet", kColB, 103, kBw, kBh, 0},
    {2032, kButton, "Write Block", "buttonWriteBlock", kColB, 119, kBw, kBh, 0},
    {2033, kButton, "Write RAM", "buttonWriteRAM", kColB, 135, kBw, kBh, 0},
    {1562, kButton, "SvPgToF", "buttonSvPgToF", kColB, 151, kBw, kBh, 0},
    {IDC_BUTTON_CMP_TLC, kButton, "Cmp TLC", "buttonCmpTLC", kColB, 167, kBw, kBh, 0},
    {IDC_BUTTON_CHUNK_ECC, kButton, "Chunk ECC", "buttonChunkECC", kColB, 183, kBw, kBh, kHidden | kDisabled},
    {1397, kButton, "D Fail ECC", "buttonDFailECC", kColB, 199, kBw, kBh, 0},
    {1459, kButton, "Page Trans", "buttonPageTrans", kColB, 215, kBw, kBh, 0},
    {1491, kButton, "TransLBA", "buttonTransLBA", kColB, 231, kBw, kBh, 0},
    // Firmware-stage and window buttons; "Read Flash ID" is the compact layout's right edge.
    {IDC_READ_FLASH_ID, kButton, "Read Flash ID", "buttonReadFlashID", kColC, 7, kCw, kBh, 0},
    {IDC_EXIT, kButton, "Exit", "buttonExit", kColC, 23, kCw, kBh, 0},
    {1132, kButton, "Download ISP", "buttonDownloadISP", kColC, 39, kCw, kBh, 0},
    {2091, kButton, "DL Shim", "buttonDLShim", kColC, 55, kCw, kBh, 0},
    {2141, kButton, "DL MPISP", "buttonDLMPISP", kColC, 71, kCw, kBh, 0},
    {2149, kButton, "DL AE MPISP", "buttonDLAEMPISP", kColC, 87, kCw, kBh, 0},
    {2150, kButton, "Jump Romcode", "buttonJumpRomcode", kColC, 103, kCw, kBh, 0},
    {2077, kButton, "Dump ISP", "buttonDumpISP", kColC, 119, kCw, kBh, 0},
    {IDC_BUTTON_DL_DRAMSET, kButton, "DL DramSet", "buttonDLDramSet", kColC, 135, kCw, kBh, kHidden},
    {IDC_BUTTON_DL_PRETEST, kButton, "DL Pretest", "buttonDLPretest", kColC, 151, kCw, kBh, kHidden},
    {2285, kButton, "Sha Test", "buttonShaTest", kColC, 167, kCw, kBh, 0},
    {2201, kButton, "Reset CPU", "buttonResetCPU", kColC, 183, kCw, kBh, 0},
    {IDC_BUTTON_CHANGE_SMART, kButton, "Change Smart Data", "buttonChangeSmartData", kColC, 199, kCw, kBh, kDisabled},
    {2202, kButton, "Button2", "buttonButton2", kColC, 215, kCw, kBh, 0},
    {2206, kButton, "Format NTFS", "buttonFormatNTFS", kColC, 231, kCw, kBh, kHidden},
    // The extended area: the copy-and-compare test; "Pattern" is its right edge.
    {0, kGroup, "Block Compare", "groupBlockCompare", 666, 3, 76, 150, 0},
    {0, kLabel, "Start Blk", "labelStartBlock", 670, 17, 38, 8, 0},
    {IDC_EDIT_STARTBLOCK, kEdit, "", "editStartBlock", 710, 15, 30, 12, 0},
    {0, kLabel, "End Blk", "labelEndBlock", 670, 33, 38, 8, 0},
    {IDC_EDIT_ENDBLOCK, kEdit, "", "editEndBlock", 710, 31, 30, 12, 0},
    {0, kLabel, "Start Pg", "labelStartPage", 670, 49, 38, 8, 0},
    {IDC_EDIT_STARTPAGE, kEdit, "", "editStartPage", 710, 47, 30, 12, 0},
    {0, kLabel, "End Pg", "labelEndPage", 670, 65, 38, 8, 0},
    {IDC_EDIT_ENDPAGE, kEdit, "", "editEndPage", 710, 63, 30, 12, 0},
    {0, kLabel, "Loop", "labelTestLoop", 670, 81, 38, 8, 0},
    {IDC_EDIT_TESTLOOP, kEdit, "", "editTestLoop", 710, 79, 30, 12, 0},
    {IDC_BUTTON_PATTERN, kButton, "Pattern", "buttonPattern", 670, 99, 68, kBh, 0},
    {1317, kButton, "Copy && Cmp", "buttonCopyCmp", 670, 117, 68, kBh, 0},
    // Under the hex view: the options row, the raw command block and the LBA tools.
    {0, kLabel, "LBA", "labelLBA", 16, 296, 16, 8, 0},
    {IDC_EDIT_LBA, kEdit, "", "editLBA", 34, 294, 50, 12, 0},
    {0, kLabel, "Count", "labelCount", 88, 296, 24, 8, 0},
    {IDC_EDIT_COUNT, kEdit, "", "editCount", 114, 294, 30, 12, 0},
    {1053, kButton, "L Write", "buttonLWrite", 150, 293, 40, kBh, 0},
    {1054, kButton, "L Read", "buttonLRead", 194, 293, 40, kBh, 0},
    {1125, kLabel, "", "labelLbaTime", 238, 296, 60, 8, 0},
    {1060, kButton, "SCSI Write", "buttonSCSIWrite", 16, 311, 50, kBh, 0},
    {1061, kButton, "SCSI Read", "buttonSCSIRead", 70, 311, 50, kBh, 0},
    {1083, kButton, "Pretest", "buttonPretest", 124, 311, 40, kBh, kDisabled},
    {1051, kButton, "D P S", "buttonDPS", 168, 311, 34, kBh, 0},
    {1052, kButton, "D B S", "buttonDBS", 206, 311, 34, kBh, 0},
    {1059, kButton, "D D S", "buttonDDS", 244, 311, 34, kBh, 0},
    {0, kLabel, "DRAM Addr", "labelDramAddr", 16, 331, 50, 8, 0},
    {IDC_EDIT_DRAM_ADDR, kEdit, "", "editDramAddr", 68, 329, 44, 12, 0},
    {1492, kButton, "DumpDRAM", "buttonDumpDRAM", 116, 328, 48, kBh, 0},
    {1493, kButton, "Erase Cnt", "buttonEraseCnt", 168, 328, 48, kBh, kDisabled},
    {1494, kButton, "Save EC", "buttonSaveEC", 220, 328, 44, kBh, kDisabled},
    {2030, kButton, "Open File", "buttonOpenFile", 16, 346, 48, kBh, 0},
    {1082, kButton, "Save File", "buttonSaveFile", 68, 346, 48, kBh, 0},
    {1228, kButton, "Save CMD", "buttonSaveCMD", 120, 346, 48, kBh, 0},
    {1229, kButton, "Load CMD", "buttonLoadCMD", 172, 346, 48, kBh, 0},
    {0, kLabel, "Fill", "labelFill", 16, 366, 16, 8, 0},
    {IDC_EDIT_FILL, kEdit, "", "editFill", 34, 364, 30, 12, 0},
    {1329, kButton, "Fill Data", "buttonFillData", 68, 363, 48, kBh, 0},
    {1323, kButton, "Dump Full Disk", "buttonDumpFullDisk", 120, 363, 64, kBh, 0},
    {IDC_PROGRESS, kProgress, "", "progress", 16, 384, 380, 10, 0},
    // Created hidden; nothing in the window shows them.
    {IDC_BUTTON_EXTEND, kButton, ">>", "buttonExtend", 2, 24, 11, 14, kHidden},
    {2029, kButton, "Write Mem", "buttonWriteMem", 16, 402, 48, kBh, kHidden},
    {2023, kButton, "Read Mem", "buttonReadMem", 68, 402, 48, kBh, kHidden},
    {1055, kButton, "Read SFR", "buttonReadSFR", 120, 402, 48, kBh, kHidden},
    {1056, kButton, "Calculate Addr", "buttonCalculateAddr", 172, 402, 64, kBh, kHidden},
    {1192, kEdit, "", "editCalculateAddr", 240, 403, 40, 12, kHidden},
    {1057, kButton, "Write WPRO", "buttonWriteWPRO", 284, 402, 48, kBh, kHidden},
    {1110, kButton, "CheckSum", "buttonCheckSum", 16, 418, 48, kBh, kHidden},
    {1221, kButton, "Save Info File", "buttonSaveInfoFile", 68, 418, 64, kBh, kHidden},
    {0, kGroup, "Compare Tool", "groupCompareTool", 136, 414, 120, 20, kHidden},
    {1248, kButton, "CMP 2BadFiles", "buttonCmp2BadFiles", 140, 418, 56, kBh, kHidden},
    {1236, kButton, "DMUS Cmp", "buttonDMUSCmp", 200, 418, 52, kBh, kHidden},
    {1338, kGroup, "", "groupStepReplay", 260, 414, 110, 20, kHidden},
    {1336, kButton, "Load File", "buttonLoadFile", 264, 418, 48, kBh, kHidden},
    {1337, kButton, "Next Step", "buttonNextStep", 316, 418, 48, kBh, kHidden},
    {0, kGroup, "Parsing", "groupParsing", 374, 414, 80, 20, kHidden},
    {1103, kEdit, "", "editHPage", 458, 418, 30, 12, kHidden},
    {IDC_EDIT_OFFSET2, kEdit, "", "editOffset2", 492, 418, 30, 12, kHidden},
    {IDC_RADIO_1K, kRadio, "1K", "radio1K", 200, 244, 24, 10, kHidden},
    {IDC_RADIO_2K, kRadio, "2K", "radio2K", 226, 244, 24, 10, kHidden},
    {IDC_RADIO_4K, kRadio, "4K", "radio4K", 252, 244, 24, 10, kHidden},
    {IDC_RADIO_8K, kRadio, "8K", "radio8K", 278, 244, 24, 10, kHidden},
    {IDC_RADIO_16K, kRadio, "16K", "radio16K", 304, 244, 28, 10, kHidden},
    {1133, kProgress, "", "progressCopyCmp", 16, 398, 300, 4, kHidden},
    {1340, kTree, "", "treeSteps", 416, 300, 100, 60, kHidden},
};
// clang-format on

constexpr int kWindowWidthDlu = 754, kWindowHeightDlu = 433;

// Converts core text for display, the reverse of the toLocal8Bit calls in GetItemText. Going
// through c_str() ends the text at the first zero byte, so a buffer with padding behind its
// terminator shows only the part before it.
QString Text(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }

}  // namespace

// The order matters: anything that reaches a control by its number finds it only after
// BuildControls has filled items_, so InitDialogCore comes second.
CViewCIDDlg::CViewCIDDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CViewCIDDlg"));
    setWindowTitle(QStringLiteral("View CID"));
    setModal(true);
    // One chooser shared by all instances of this window. It outlives each of them, so
    // m_pFileChooser is never deleted here.
    static QtFileChooser s_chooser;
    m_pFileChooser = &s_chooser;
    BuildControls();
    InitDialogCore();
}

// The child widgets are still alive in this body, as Qt deletes them later in the QWidget
// destructor, and this class's overrides still apply. Left to a base destructor, neither would
// hold.
CViewCIDDlg::~CViewCIDDlg() { OnDestroy(); }

// Runs once, from the constructor. Widgets come first, connections next, and the adjustments that
// depend on final button sizes last, because each stage uses what the one before has made.
void CViewCIDDlg::BuildControls() {
    // The font is measured once here, so a later font change does not rescale the window.
    const QFontMetrics fm(font());
    const int bx = fm.averageCharWidth(), by = fm.height();
    // Multiplies before dividing to lose less to rounding: with an average width of 7, 14 units
    // give 98 / 4 = 24 pixels, while dividing first would give 21.
    auto px = [bx](int dlu) { return dlu * bx / 4; };
    auto py = [by](int dlu) { return dlu * by / 8; };
    resize(px(kWindowWidthDlu), py(kWindowHeightDlu));

    m_HexView = new CHexEdit(this);
    m_HexView->setObjectName(QStringLiteral("hexView"));
    m_HexView->setGeometry(px(16), py(7), px(380), py(250));
    // With an entry in items_ the view can be enabled or shown by number like any other control;
    // the text accessors do not handle it.
    items_[IDC_HEXVIEW] = m_HexView;
    auto* duplicate = new QPushButton(QStringLiteral("<<"), this);
    duplicate->setObjectName(QStringLiteral("buttonDuplicate"));
    duplicate->setGeometry(px(1), py(7), px(14), py(14));
    // A push button in a QDialog is auto-default unless told otherwise and could then be pressed
    // by Enter. It is switched off here and for the table's buttons, leaving only the one chosen
    // further down.
    duplicate->setAutoDefault(false);
    items_[IDC_BUTTON_DUPLICATE] = duplicate;
    for (int i = 0; i < 16; ++i) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("editCdb%1").arg(i));
        edit->setGeometry(px(16 + i * 19), py(272), px(17), py(12));
        // The sixteen boxes take consecutive numbers, IDC_EDIT_CDB0 + 0 to + 15, so a box can be
        // found from its byte index. None of these numbers may be used for another control.
        items_[IDC_EDIT_CDB0 + i] = edit;
        // The byte's number over its own box ("00" to "0F"): one caption per box, placed
        // from the box's geometry, so that no number drifts over a neighbour's box.
        auto* caption =
            new QLabel(QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0')).toUpper(), this);
        caption->setObjectName(QStringLiteral("labelCdbColumn%1").arg(i));
        caption->setAlignment(Qt::AlignCenter);
        caption->setGeometry(edit->x(), py(262), edit->width(), py(8));
    }

    for (const ControlSpec& c : kControls) {
        QWidget* w = nullptr;
        const QString text = QString::fromLatin1(c.text);
        switch (c.kind) {
            case kButton: {
                auto* b = new QPushButton(text, this);
                b->setAutoDefault(false);
                w = b;
                break;
            }
            case kCheck:
                w = new QCheckBox(text, this);
                break;
            case kRadio:
                w = new QRadioButton(text, this);
                break;
            case kEdit:
                w = new QLineEdit(this);
                break;
            case kLabel: {
                auto* l = new QLabel(text, this);
                // Without this a label guesses the format, and a text set later that looks like
                // markup would be rendered instead of shown as it is.
                l->setTextFormat(Qt::PlainText);
                w = l;
                break;
            }
            case kGroup:
                w = new QGroupBox(text, this);
                // Siblings created later lie on top, so a frame could cover controls made before
                // it and take their clicks. Lowering it puts it behind all of them.
                w->lower();
                break;
            case kCombo:
                w = new QComboBox(this);
                break;
            case kProgress:
                w = new QProgressBar(this);
                break;
            case kTree:
                w = new QTreeWidget(this);
                break;
        }
        w->setObjectName(QString::fromLatin1(c.name));
        // A combo's height in the template is its drop-down list's; the box itself is one line.
        w->setGeometry(px(c.x), py(c.y), px(c.w), py(c.kind == kCombo ? 12 : c.h));
        // An explicit hide survives the showing of the dialog; children left alone appear together
        // with their parent.
        if (c.flags & kHidden) w->setVisible(false);
        if (c.flags & kDisabled) w->setEnabled(false);
        // Number 0 is shared by many labels and frames, so storing it would only keep the last
        // one.
        if (c.id) items_[c.id] = w;
    }
    m_Progress = qobject_cast<QProgressBar*>(items_[IDC_PROGRESS]);
    auto* readId = qobject_cast<QPushButton*>(items_[IDC_READ_FLASH_ID]);
    // The window's one default button: Enter in a line edit presses it and so runs OnOK.
    readId->setDefault(true);
    readId->setAutoDefault(true);

    // Buttons of this issue; the others belong to the tools that fill them.
    Connect(IDC_READ_FLASH_ID, [this] { OnOK(); });
    // Goes through reject() like Escape and the title bar's close button, so leaving by this
    // button also waits for a running device operation.
    Connect(IDC_EXIT, [this] { reject(); });
    Connect(2024, [this] { OnButtonReadFlash(); });
    Connect(2027, [this] { OnButtonEraseFlash(); });
    Connect(2028, [this] { OnButtonWriteFlash(); });
    Connect(2029, [this] { OnButtonWriteMem(); });
    Connect(IDC_BUTTON_EXTEND, [this] { OnButtonExtend(); });
    Connect(IDC_BUTTON_DUPLICATE, [this] { OnButtonDuplicate(); });
    Connect(2206, [this] { OnButtonFormatNTFS(); });
    // Firmware stages.
    Connect(1132, [this] { OnButtonDownloadISP(); });
    Connect(2091, [this] { OnButtonDLShim(); });
    Connect(2141, [this] { OnButtonDLMPISP(); });
    Connect(2149, [this] { OnButtonDLAEMPISP(); });
    Connect(2150, [this] { OnButtonJumpRomcode(); });
    Connect(2201, [this] { OnButtonResetCPU(); });
    Connect(IDC_BUTTON_DL_DRAMSET, [this] { OnButtonDLDramSet(); });
    Connect(IDC_BUTTON_DL_PRETEST, [this] { OnButtonDLPretest(); });
    Connect(2077, [this] { OnButtonDumpISP(); });
    Connect(2285, [this] { OnButtonShaTest(); });
    // The check boxes are wired through clicked, which only user action sends; SetChecked from
    // code does not run these handlers.
    Connect(IDC_CHECK_DIE_BASE, [this] { OnCheckDieBase(); });
    Connect(IDC_CHECK_TLC, [this] { OnCheckTLC(); });
    // The index is captured by value because the loop variable is gone by the time of a click. The
    // handler gets the position in kBufferRadioIds, 0 to 4, not the control's number.
    for (int i = 0; i < 5; ++i) Connect(kBufferRadioIds[i], [this, i] { OnButtonBuffer(i); });
    // activated is sent for a choice by the user, even of the entry already current, but not for
    // FillCombo or SetComboSel. Code that changes the selection must therefore call the handler
    // itself if it wants its effect.
    connect(qobject_cast<QComboBox*>(items_[IDC_COMBO_BUFFER]), &QComboBox::activated, this,
            [this] { OnSelchangeComboBuffer(); });
    ConnectChange(IDC_EDIT_PORT, &ViewCidCore::OnChangeEditPort);
    ConnectChange(IDC_EDIT_STARTBLOCK, &ViewCidCore::OnChangeEditStartBlock);
    ConnectChange(IDC_EDIT_ENDBLOCK, &ViewCidCore::OnChangeEditEndBlock);
    ConnectChange(IDC_EDIT_STARTPAGE, &ViewCidCore::OnChangeEditStartPage);
    ConnectChange(IDC_EDIT_ENDPAGE, &ViewCidCore::OnChangeEditEndPage);
    ConnectChange(IDC_EDIT_TESTLOOP, &ViewCidCore::OnChangeEditTestLoop);
    ConnectChange(IDC_EDIT_LBA, &ViewCidCore::OnChangeEditLBA);
    ConnectChange(IDC_EDIT_COUNT, &ViewCidCore::OnChangeEditCount);
    ConnectFileTools();
    ConnectLbaTools();
    ConnectMaintenanceTools();
    ConnectFlashTools();
    // The template's widths are for its own font: a caption that reaches its button's frame
    // gets the room, and the boxes show their texts from the start.
    FitButtonTexts(this);
    ShowLineEditStarts(this);
    // "<<" grew to its text towards the hex view: the view starts after it, so that the
    // button never covers the first digits of the addresses.
    if (QWidget* duplicate = findChild<QWidget*>(QStringLiteral("buttonDuplicate"))) {
        const QRect view = m_HexView->geometry();
        // right() is the last pixel inside the button, so adding 2 leaves one free pixel: a button
        // at x 1 that is 40 wide ends at 40, and the view may start at 42.
        const int left = duplicate->geometry().right() + 2;
        // Only the left edge moves; the right edge stays, so the view gets narrower and does not
        // run into the address column. A view starting at 28 with a limit of 42 loses 14 pixels. A
        // view that already starts far enough right is left alone.
        if (view.left() < left) m_HexView->setGeometry(view.adjusted(left - view.left(), 0, 0, 0));
    }
}

// Serves push buttons, check boxes and radios alike. A number that is unknown or not a button is
// skipped silently, so a mistyped one shows up only as a button that does nothing.
void CViewCIDDlg::Connect(int id, std::function<void()> handler) {
    auto* button = qobject_cast<QAbstractButton*>(Item(id));
    if (button) connect(button, &QAbstractButton::clicked, this, [handler] { handler(); });
}

// The handler runs inside the setText call that changed the text, before SetItemText returns. A
// handler that sets its own box to a different text is therefore entered again.
void CViewCIDDlg::ConnectChange(int id, void (ViewCidCore::*handler)()) {
    auto* edit = qobject_cast<QLineEdit*>(Item(id));
    // textChanged also follows texts set by code, as the change notification does.
    if (edit) connect(edit, &QLineEdit::textChanged, this, [this, handler] { (this->*handler)(); });
}

// Uses find because operator[] would add a null entry for an unknown number. Null is a normal
// result, and as qobject_cast passes null through, the accessors need one check for both a missing
// control and one of the wrong type.
QWidget* CViewCIDDlg::Item(int id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

// Kinds without a single text, such as combos and progress bars, give an empty string, the same as
// an empty edit. A button's text is returned with its ampersands as stored.
std::string CViewCIDDlg::GetItemText(int id) const {
    QWidget* w = Item(id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toLocal8Bit().toStdString();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().toLocal8Bit().toStdString();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toLocal8Bit().toStdString();
    return {};
}

// For an edit wired with ConnectChange this also runs the change handler, and a limit set by
// LimitText cuts the text short. Other kinds of control are left unchanged.
void CViewCIDDlg::SetItemText(int id, const std::string& text) {
    QWidget* w = Item(id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(Text(text));
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(Text(text));
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(Text(text));
    }
}

// Replaces the whole list. The first entry added becomes the current one, so the selection falls
// back to index 0, or to -1 for an empty list; a caller that wants to keep a choice must set it
// again.
void CViewCIDDlg::FillCombo(int id, const std::vector<std::string>& items) {
    auto* combo = qobject_cast<QComboBox*>(Item(id));
    if (!combo) return;
    combo->clear();
    for (const std::string& s : items) combo->addItem(Text(s));
}

// Returns -1 both for a combo without a selection and for a number that is no combo, so check it
// before using it as an index.
int CViewCIDDlg::GetComboSel(int id) const {
    auto* combo = qobject_cast<QComboBox*>(Item(id));
    return combo ? combo->currentIndex() : -1;
}

void CViewCIDDlg::SetComboSel(int id, int index) {
    if (auto* combo = qobject_cast<QComboBox*>(Item(id))) combo->setCurrentIndex(index);
}

bool CViewCIDDlg::IsChecked(int id) const {
    auto* b = qobject_cast<QAbstractButton*>(Item(id));
    return b && b->isChecked();
}

void CViewCIDDlg::SetChecked(int id, bool checked) {
    auto* b = qobject_cast<QAbstractButton*>(Item(id));
    if (!b) return;
    // A radio's own group would keep one checked; the handler clears the others itself.
    const bool exclusive = b->autoExclusive();
    // While the flag is set, Qt refuses to uncheck the only checked radio and unchecks its
    // neighbours when another is checked. With it off, exactly this button changes, and two radios
    // can be checked until the caller clears the other.
    b->setAutoExclusive(false);
    b->setChecked(checked);
    // Put back so that clicks by the user still leave a single radio checked.
    b->setAutoExclusive(exclusive);
}

void CViewCIDDlg::EnableItem(int id, bool enable) {
    if (QWidget* w = Item(id)) w->setEnabled(enable);
}

// Reaches numbered controls only; a label with number 0 beside a hidden edit cannot be switched
// along with it.
void CViewCIDDlg::ShowItem(int id, bool show) {
    if (QWidget* w = Item(id)) w->setVisible(show);
}

void CViewCIDDlg::LimitText(int id, int characters) {
    if (auto* e = qobject_cast<QLineEdit*>(Item(id))) e->setMaxLength(characters);
}

// Replaces the view's bytes and turns all columns on, overriding any options set before.
void CViewCIDDlg::RefreshHexView(const uint8_t* data, int length, int firstByte) {
    m_HexView->SetData(data, length, firstByte);
    m_HexView->SetOptions(1, 1, 1, 1);
    // repaint draws before this call returns, whereas update would wait for the event loop and
    // show nothing during a long operation. The viewport is addressed because a scroll area paints
    // its content there.
    m_HexView->viewport()->repaint();
}

int CViewCIDDlg::GetHexData(uint8_t* out, int max) const { return m_HexView->GetData(out, max); }

int CViewCIDDlg::GetHexLength() const { return m_HexView->GetLength(); }

// Switches between the narrow and the wide window by width alone: controls beyond the edge are cut
// off, not hidden. The width comes from the button's actual geometry, so it follows any widening
// of its caption.
void CViewCIDDlg::ApplyLayout(bool extended) {
    QWidget* edge = Item(extended ? IDC_BUTTON_PATTERN : IDC_READ_FLASH_ID);
    // right() + 1 is the first pixel after the button, and 30 more are the margin: a button at 983
    // that is 140 wide has right() 1122, giving a width of 1153.
    resize(edge->geometry().right() + 1 + 30, height());
}

void CViewCIDDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // Start-up work that needs the window on screen hangs on the first paint, not on the
    // constructor. The flag is not cleared here, so FirstPaint is called for as long as it stays
    // set.
    if (m_bFirstPaint) FirstPaint();
}

void CViewCIDDlg::DeviceOpsEnded() {
    // Queued, so the window closes from the event loop after the operation's own calls have
    // returned, not underneath them. The slot is looked up by name at run time, so renaming it
    // would not be caught by the compiler.
    if (closePending_) QMetaObject::invokeMethod(this, "reject", Qt::QueuedConnection);
}

// A close request during an operation takes two passes. The first asks for a stop, sets
// closePending_ and leaves the window open; DeviceOpsEnded then queues a second call, which finds
// nothing running and closes. If another operation has started in between, that one is stopped and
// waited for in the same way.
void CViewCIDDlg::reject() {
    if (DeviceOpRunning()) {
        // Closing now would leave the operation a closed handle and a destroyed window.
        RequestStop();
        closePending_ = true;
        return;
    }
    // Cleared so that the end of a later operation does not queue another close.
    closePending_ = false;
    QDialog::reject();
}

void CViewCIDDlg::closeEvent(QCloseEvent* event) {
    if (DeviceOpRunning()) {
        // A close event counts as accepted unless ignored, and the window would then go at once.
        // reject() only notes the request in this case.
        event->ignore();
        reject();
        return;
    }
    QDialog::closeEvent(event);
}

// Hands a copy of the view's bytes to the duplicate window, creating and docking that window on
// first use and reusing it afterwards.
void CViewCIDDlg::OnButtonDuplicate() {
    // GetData gives nothing before the view had data: an empty view loads nothing.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(m_HexView->GetLength(), 0)));
    const int n =
        bytes.empty() ? 0 : m_HexView->GetData(bytes.data(), static_cast<int>(bytes.size()));
    const int line = HexTextToInt(ItemText(IDC_EDIT_OFFSET2, 127).c_str());
    if (!m_pDuplicateDlg) {
        // Without a parent it is a top-level window of its own that Qt does not delete with this
        // dialog; OnDestroy has to do that.
        m_pDuplicateDlg = new CDuplicateDataDlg(nullptr);
        // Shown first, so that its frame is known when it is placed.
        m_pDuplicateDlg->show();
        const QRect win = frameGeometry();
        // Gives positions for both windows, as this one may have to shift to make room for the
        // other.
        const DockPlacement p =
            DockBeside(win.x(), win.y(), m_pDuplicateDlg->frameGeometry().width());
        // Moving this window sends a moveEvent and so runs OnMove, which already sees the new
        // dialog; the final position is set on the next line.
        if (p.windowX != win.x()) move(p.windowX, p.windowY);
        m_pDuplicateDlg->move(p.dialogX, p.dialogY);
    }
    // Needed for later clicks, when the window exists but may have been hidden.
    m_pDuplicateDlg->show();
    // With no bytes the duplicate window opens or stays with what it already held.
    if (n > 0) m_pDuplicateDlg->LoadData(bytes.data(), n, line);
}

// Keeps a docked duplicate window at this one's side. The test compares this window's new x with
// the place the other still has from before the move, so once IsDocked no longer holds, the two
// move independently. Only horizontal positions are tested.
void CViewCIDDlg::OnMove() {
    if (!m_pDuplicateDlg) return;
    const QRect win = frameGeometry(), dlg = m_pDuplicateDlg->frameGeometry();
    if (!IsDocked(win.x(), dlg.x(), dlg.width())) return;
    const DockPlacement p = DockBeside(win.x(), win.y(), dlg.width());
    // This move re-enters OnMove through moveEvent; it is skipped when x is unchanged, which ends
    // the chain once DockBeside agrees with the current position.
    if (p.windowX != win.x()) move(p.windowX, p.windowY);
    m_pDuplicateDlg->move(p.dialogX, p.dialogY);
}

void CViewCIDDlg::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    OnMove();
}

// May be called more than once; the flag is set before any work, so a repeated or nested call
// returns at once. The duplicate window is closed before it is deleted, and the null pointer makes
// a late OnMove do nothing.
void CViewCIDDlg::OnDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    if (m_pDuplicateDlg) {
        m_pDuplicateDlg->Close();
        delete m_pDuplicateDlg;
        m_pDuplicateDlg = nullptr;
    }
    DestroyCore();
}

// Blocks until the engineering window is closed. The window is a local object, so its destructor,
// and with it OnDestroy, runs before this returns.
void OpenEngineeringWindow(QWidget* owner) {
    CPasswordDlg password(owner);
    // Has to be set before Run, which shows the dialog and leaves its result in m_Accepted.
    password.m_EngineeringMode = 1;
    password.Run();
    // Without acceptance the engineering window is not even constructed, so InitDialogCore does
    // not run either.
    if (!password.m_Accepted) return;
    CViewCIDDlg window(owner);
    window.exec();
}
