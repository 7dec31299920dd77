// The engineering window's file tools: the hex view to and from files, the checksum, the
// info-block conversion, the command file and the two difference reports. None touches a drive;
// every chooser cancelled ends its tool without effect.
#include <QAbstractButton>
#include <QProgressBar>
#include <cstdio>

#include "controls/file_chooser.h"
#include "engineering/ui/hex_edit.h"
#include "engineering/ui/view_cid_dlg.h"
#include "engineering/view_cid_file_tools.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "tools/bad_block_info_file.h"

namespace {

// The CDB edits are numbered consecutively from IDC_EDIT_CDB0, so adding an index gives the edit
// of that command byte. The loops over sixteen edits below rely on this too. Number 1133 is the
// same progress bar that the step log loader uses.
enum : int {
    IDC_BUTTON_SAVE_FILE = 1082,
    IDC_BUTTON_OPEN_FILE = 2030,
    IDC_BUTTON_CHECKSUM = 1110,
    IDC_BUTTON_SAVE_INFO = 1221,
    IDC_BUTTON_SAVE_CMD = 1228,
    IDC_BUTTON_LOAD_CMD = 1229,
    IDC_BUTTON_CMP_BAD = 1248,
    IDC_BUTTON_DMUS_CMP = 1236,
    IDC_PROGRESS_FILE = 1133,
    IDC_EDIT_CDB10 = IDC_EDIT_CDB0 + 10,
    IDC_EDIT_CDB11 = IDC_EDIT_CDB0 + 11,
};
// Passed to ItemText as the limit for each CDB edit when the command file is saved.
constexpr size_t kCdbTextChars = 63;

}  // namespace

void CViewCIDDlg::ConnectFileTools() {
    Connect(IDC_BUTTON_SAVE_FILE, [this] { OnButtonSaveFile(); });
    Connect(IDC_BUTTON_OPEN_FILE, [this] { OnButtonOpenFile(); });
    Connect(IDC_BUTTON_CHECKSUM, [this] { OnButtonCheckSum(); });
    Connect(IDC_BUTTON_SAVE_INFO, [this] { OnButtonSaveInfoFile(); });
    Connect(IDC_BUTTON_SAVE_CMD, [this] { OnButtonSaveCMD(); });
    Connect(IDC_BUTTON_LOAD_CMD, [this] { OnButtonLoadCMD(); });
    Connect(IDC_BUTTON_CMP_BAD, [this] { OnButtonCmp2BadFiles(); });
    Connect(IDC_BUTTON_DMUS_CMP, [this] { OnButtonDMUSCmp(); });
}

// The request takes the name before the folder, while the parameters come the other way round, so
// keep the order in the braces. Without a chooser set, the result is false, which callers treat
// like Cancel.
bool CViewCIDDlg::ChooseOpen(const char* filter, const std::string& folder, const std::string& name,
                             std::string* path) {
    FileChooserRequest request{filter, name, folder};
    return m_pFileChooser && m_pFileChooser->ChooseOpenFile(request, path);
}

bool CViewCIDDlg::ChooseSave(const char* filter, const std::string& folder, const std::string& name,
                             std::string* path) {
    FileChooserRequest request{filter, name, folder};
    return m_pFileChooser && m_pFileChooser->ChooseSaveFile(request, path);
}

// Only an oversized file returns false, after its own message. Other read failures return true
// with *opened set to 0, so each caller decides whether to report them or end quietly.
bool CViewCIDDlg::ReadToolFile(const std::string& path, std::vector<uint8_t>* data, int* opened) {
    mp::ReadResult result = mp::ReadFileBytes(path, data, kFileToolMaxBytes);
    *opened = result == mp::ReadResult::kOk;
    if (result != mp::ReadResult::kTooLarge) return true;
    char text[160];
    // Shifting right by 20 turns bytes into whole MiB: a limit of 67108864 bytes would print as
    // 64.
    snprintf(text, sizeof text, "The file is too large to load (more than %zu MiB).",
             kFileToolMaxBytes >> 20);
    // The path is appended outside the fixed buffer, so a long one is not cut off.
    mp::ShowMessage(text + std::string("\r\n") + path, "");
    return false;
}

// Besides the view, this fills the two command edits that hold the sector count, which
// OnButtonSCSIWrite and OnButtonSCSIRead later read as part of their CDB.
void CViewCIDDlg::ShowFileInView(const std::vector<uint8_t>& data) {
    std::string e10, e11;
    SectorCountTexts(data.size(), &e10, &e11);
    SetItemText(IDC_EDIT_CDB11, e11);
    SetItemText(IDC_EDIT_CDB10, e10);
    RefreshHexView(data.data(), static_cast<int>(data.size()), 0);
}

void CViewCIDDlg::OnButtonSaveFile() {
    // Before any data the view reports 20 lines and supplies none: that many zero bytes.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(GetHexLength(), 0)), 0);
    // The bytes are copied before the chooser opens, and its size caps how many the view may
    // supply.
    GetHexData(bytes.data(), static_cast<int>(bytes.size()));
    std::string path;
    if (!ChooseSave(kBinFileFilter, m_szProgramDir, "", &path)) return;
    mp::WriteFileBytes(path, bytes.data(), bytes.size());
    m_HexView->viewport()->update();
}

void CViewCIDDlg::OnButtonOpenFile() {
    std::string path;
    if (!ChooseOpen(kBinFileFilter, m_szProgramDir, "", &path)) return;
    // A negative size gets the message here; a read that fails afterwards ends the tool quietly.
    if (mp::FileSize(path) < 0) {
        mp::ShowMessage("open file fail", "");
        return;
    }
    std::vector<uint8_t> data;
    int opened = 0;
    if (!ReadToolFile(path, &data, &opened) || !opened) return;
    ShowFileInView(data);
}

void CViewCIDDlg::OnButtonCheckSum() {
    std::string path;
    if (!ChooseOpen(kBinFileFilter, m_szProgramDir, "", &path)) return;
    std::vector<uint8_t> data;
    int opened = 0;
    if (!ReadToolFile(path, &data, &opened)) return;
    if (!opened) {
        mp::ShowMessage("Read File Fail", "");
        return;
    }
    char text[16];
    // At least eight hex digits with leading zeros, so a sum of 0x1A2B shows as 00001A2B.
    snprintf(text, sizeof text, "%.8X", ByteCheckSum(data.data(), data.size()));
    mp::ShowMessage(text, "");
    ShowFileInView(data);
}

void CViewCIDDlg::OnButtonSaveInfoFile() {
    std::string in, out;
    if (!ChooseOpen(kInfoImageFilter, "", kInfoDefaultName, &in)) return;
    // Both paths are chosen before anything is read, so cancelling either one leaves no output.
    if (!ChooseSave(kBadOutFilter, "", kInfoDefaultName, &out)) return;
    // The image is read into a buffer of its own size, however many banks it holds.
    std::vector<uint8_t> image;
    int opened = 0;
    if (!ReadToolFile(in, &image, &opened) || !opened) return;
    ConvertInfoBlockImage(image, WithExtension(out, ".bad", ".Bad"));
}

void CViewCIDDlg::OnButtonSaveCMD() {
    std::string path;
    if (!ChooseSave(kCmdFileFilter, "", "", &path)) return;
    std::string texts[16];
    // The edits are saved as text, not parsed into bytes.
    for (int i = 0; i < 16; ++i) texts[i] = ItemText(IDC_EDIT_CDB0 + i, kCdbTextChars);
    CmdFile::Save(WithExtension(path, ".cmd", ".CMD"), texts);
}

void CViewCIDDlg::OnButtonLoadCMD() {
    std::string path;
    if (!ChooseOpen(kCmdFileFilter, "", "", &path)) return;
    std::string texts[16];
    CmdFile::Load(path, texts);
    // All sixteen edits are overwritten; an entry that Load leaves untouched is an empty string
    // and clears its edit.
    for (int i = 0; i < 16; ++i) SetItemText(IDC_EDIT_CDB0 + i, texts[i]);
}

void CViewCIDDlg::OnButtonCmp2BadFiles() {
    std::string a, b, report;
    if (!ChooseOpen(kBadBlockFileFilter, "", "", &a)) return;
    if (!ChooseOpen(kBadBlockFileFilter, "", "", &b)) return;
    if (!ChooseSave(kDiffFileFilter, "", "", &report)) return;
    // The second question appears only after Yes to the first. No gives kFull, Yes then Yes gives
    // kAddressOnly, and Yes then No gives kIgnorePlaneBits.
    BadCompareMode mode = BadCompareMode::kFull;
    if (mp::ShowMessage("Ignore the Plane Bits?!", "", mp::MB_YESNO) == mp::IDYES)
        mode = mp::ShowMessage("Compare Address Only?", "", mp::MB_YESNO) == mp::IDYES
                   ? BadCompareMode::kAddressOnly
                   : BadCompareMode::kIgnorePlaneBits;
    std::string text = CompareBadFiles(a, b, mode);
    mp::WriteFileBytes(report, text.data(), text.size());
}

void CViewCIDDlg::OnButtonDMUSCmp() {
    std::string in, report;
    if (!ChooseOpen(kRecordFileFilter, "", "", &in)) return;
    if (!ChooseSave(kDiffFileFilter, "", "", &report)) return;
    std::vector<uint8_t> data;
    int opened = 0;
    if (!ReadToolFile(in, &data, &opened)) return;
    // The cast gives null when the item is missing or is not a progress bar; the comparison then
    // runs without showing progress.
    auto* bar = qobject_cast<QProgressBar*>(Item(IDC_PROGRESS_FILE));
    if (bar) bar->setRange(0, 100);
    std::string text = DmusCompare(data, [bar](int percent) {
        if (bar) bar->setValue(percent);
    });
    mp::WriteFileBytes(report, text.data(), text.size());
}
