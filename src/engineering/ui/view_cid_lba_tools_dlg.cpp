// The engineering window's LBA tools: timed sector writes and reads by LBA and the replay of a
// recorded step log, one step per click.
#include <QGroupBox>
#include <QProgressBar>
#include <algorithm>
#include <cstdio>

#include "controls/file_chooser.h"
#include "device/sector_io.h"
#include "device/utilities.h"
#include "device/vendor_tunnel.h"
#include "engineering/lba_step_list.h"
#include "engineering/ui/hex_edit.h"
#include "engineering/ui/view_cid_dlg.h"
#include "engineering/view_cid_file_tools.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/msvc_rand.h"

namespace {

// IDC_PROGRESS_LOG is the same control number as the file tools' progress bar.
enum : int {
    IDC_BUTTON_LWRITE = 1053,
    IDC_BUTTON_LREAD = 1054,
    IDC_STATIC_LBA_TIME = 1125,
    IDC_BUTTON_READ_SFR = 1055,
    IDC_BUTTON_CALC_ADDR = 1056,
    IDC_BUTTON_WRITE_WPRO = 1057,
    IDC_EDIT_CALC_ADDR = 1192,
    IDC_BUTTON_PRETEST = 1083,
    IDC_BUTTON_LOAD_FILE = 1336,
    IDC_BUTTON_NEXT_STEP = 1337,
    IDC_GROUP_REPLAY = 1338,
    IDC_PROGRESS_LOG = 1133,
    IDC_BUTTON_SCSI_WRITE = 1060,
    IDC_BUTTON_SCSI_READ = 1061,
};
// One piece is 65536 / 512 = 128 sectors, which fits the single command byte that carries the
// piece's sector count. A piece of 256 sectors would be stored there as 0.
constexpr uint32_t kRawPieceBytes = 65536;
// Applies to the raw write alone; the raw read shares the 30-second limit of the LBA transfers.
constexpr uint32_t kRawWriteTimeoutSeconds = 3000;
constexpr uint32_t kLbaTimeoutSeconds = 30;

}  // namespace

void CViewCIDDlg::ConnectLbaTools() {
    Connect(IDC_BUTTON_LWRITE, [this] { OnButtonLWrite(); });
    Connect(IDC_BUTTON_LREAD, [this] { OnButtonLRead(); });
    Connect(IDC_BUTTON_READ_SFR, [this] { OnButtonReadSFR(); });
    Connect(IDC_BUTTON_CALC_ADDR, [this] { OnButtonCalculateAddr(); });
    Connect(IDC_BUTTON_WRITE_WPRO, [this] { OnButtonWriteWPRO(); });
    Connect(IDC_BUTTON_PRETEST, [this] { OnButtonPretest(); });
    Connect(IDC_BUTTON_LOAD_FILE, [this] { OnButtonLoadFile(); });
    Connect(IDC_BUTTON_NEXT_STEP, [this] { OnButtonNextStep(); });
    Connect(IDC_BUTTON_SCSI_WRITE, [this] { OnButtonSCSIWrite(); });
    Connect(IDC_BUTTON_SCSI_READ, [this] { OnButtonSCSIRead(); });
}

// Zero and negative counts pass, and callers must treat them as "nothing to transfer". The product
// is formed in 64 bits, so a large count cannot overflow before it is compared with the limit.
bool CViewCIDDlg::ReadLbaCount(int* count) {
    *count = DecTextToInt(ItemText(IDC_EDIT_COUNT, 15).c_str());
    if (*count <= 0 || static_cast<uint64_t>(*count) * 512 <= kFileToolMaxBytes) return true;
    char text[160];
    snprintf(text, sizeof text, "Count %d is too large: at most %zu sectors.", *count,
             kFileToolMaxBytes / 512);
    mp::ShowMessage(text, "");
    return false;
}

// The grant is taken here and not in LbaWrite, because OnButtonNextStep calls LbaWrite while
// already holding its own.
void CViewCIDDlg::OnButtonLWrite() {
    DeviceOp op(this);
    if (op.Granted()) LbaWrite();
}

void CViewCIDDlg::OnButtonLRead() {
    DeviceOp op(this);
    if (op.Granted()) LbaRead();
}

// Sends Count sectors from the hex view to the LBA in the edit. With a count of zero or less no
// write is issued: the device is still opened and closed, the time shows 0 and the view is
// refreshed with an empty buffer.
void CViewCIDDlg::LbaWrite() {
    int n = 0;
    if (!ReadLbaCount(&n)) return;
    if (!OpenDevice()) return;
    uint32_t lba = static_cast<uint32_t>(DecTextToInt(ItemText(IDC_EDIT_LBA, 15).c_str()));
    std::vector<uint8_t> buffer(n > 0 ? static_cast<size_t>(n) * 512 : 0, 0);
    uint64_t ms = 0;
    if (n > 0) {
        // The buffer starts zeroed and its size caps the copy, so a view longer than Count sectors
        // is cut and bytes it does not supply go out as zeros.
        GetHexData(buffer.data(), static_cast<int>(buffer.size()));
        uint64_t start = mp::TickMs();
        m_nResult =
            WriteLBA(&m_Status, m_hDevice, lba, 0, buffer.data(),
                     static_cast<uint32_t>(buffer.size()), kLbaTimeoutSeconds, m_TransportType);
        ms = mp::TickMs() - start;
    }
    SetItemText(IDC_STATIC_LBA_TIME, "          ");
    SetItemText(IDC_STATIC_LBA_TIME, "Write : " + std::to_string(ms));
    RefreshHexView(buffer.data(), static_cast<int>(buffer.size()), 0);
    CloseDevice();
}

// Counterpart of LbaWrite, with the data flowing from the device into the hex view. The caller
// must already hold the device operation.
void CViewCIDDlg::LbaRead() {
    int n = 0;
    if (!ReadLbaCount(&n)) return;
    uint32_t lba = static_cast<uint32_t>(DecTextToInt(ItemText(IDC_EDIT_LBA, 15).c_str()));
    if (!OpenDevice()) return;
    std::vector<uint8_t> buffer(n > 0 ? static_cast<size_t>(n) * 512 : 0, 0);
    uint64_t ms = 0;
    if (n > 0) {
        uint64_t start = mp::TickMs();
        m_nResult =
            ReadLBA(&m_Status, m_hDevice, lba, 0, buffer.data(),
                    static_cast<uint32_t>(buffer.size()), kLbaTimeoutSeconds, m_TransportType);
        // Only the transfer itself is timed, not opening the device or refreshing the view.
        ms = mp::TickMs() - start;
    }
    SetItemText(IDC_STATIC_LBA_TIME, "          ");
    SetItemText(IDC_STATIC_LBA_TIME, "Read : " + std::to_string(ms));
    RefreshHexView(buffer.data(), static_cast<int>(buffer.size()), 0);
    CloseDevice();
}

void CViewCIDDlg::OnButtonCalculateAddr() {
    int v = HexTextToInt(GetItemText(IDC_EDIT_CALC_ADDR).c_str());
    char text[64];
    // Splits the value into a quotient and remainder by 8: hex 1F is 31, shown as 03 and 07.
    snprintf(text, sizeof text, "%.2X ....... %.2X", v / 8, v % 8);
    mp::ShowMessage(text, "");
}

void CViewCIDDlg::OnButtonLoadFile() {
    std::string path;
    FileChooserRequest request{kLbaLogFilter, "", ""};
    if (!m_pFileChooser || !m_pFileChooser->ChooseOpenFile(request, &path)) return;
    std::string text;
    mp::ReadResult read = mp::ReadFileText(path, &text, kFileToolMaxBytes);
    if (read == mp::ReadResult::kTooLarge) {
        mp::ShowMessage("The log file is too large to load.\r\n" + path, mp::kApplicationName);
        return;
    }
    if (read != mp::ReadResult::kOk) {
        mp::ShowMessage("File Can't Open, Please Try Again!", mp::kApplicationName);
        return;
    }
    // The old list is freed only after the new file has been read, so a cancelled or failed load
    // keeps the current list and position.
    FreeStepList(m_pStepList);
    auto* bar = qobject_cast<QProgressBar*>(Item(IDC_PROGRESS_LOG));
    if (bar) bar->setRange(0, 100);
    m_pStepList = BuildStepList(text, [bar](int percent) {
        if (bar) bar->setValue(percent);
    });
    if (bar) bar->setValue(0);
    // Step numbers start at 1.
    m_nCurStep = 1;
    if (LbaStep* first = FindStep(m_pStepList, 1)) {
        SetItemText(IDC_EDIT_LBA, std::to_string(first->Lba));
        SetItemText(IDC_EDIT_COUNT, std::to_string(first->Count));
    }
    ShowStep(m_nCurStep);
}

// Runs the current step, then advances and shows the next one. LbaRead and LbaWrite take the
// address and count from the edits, not from the step, so ShowStep must have filled them
// beforehand, and a value changed between clicks is the one used.
void CViewCIDDlg::OnButtonNextStep() {
    if (!m_pStepList) {
        mp::ShowMessage("Please Load the File First", mp::kApplicationName);
        return;
    }
    LbaStep* step = FindStep(m_pStepList, m_nCurStep);
    if (!step) {
        // The step number stays put here, so further clicks report EOF again.
        mp::ShowMessage("EOF", mp::kApplicationName);
    } else {
        DeviceOp op(this);
        // Without the grant the step is not counted as done, and the next click tries it again.
        if (!op.Granted()) return;
        int n = 0;
        if (!step->IsWrite) {
            LbaRead();
        } else if (ReadLbaCount(&n)) {
            std::vector<uint8_t> buffer(n > 0 ? static_cast<size_t>(n) * 512 : 0);
            // The fill text is read as hex and cut to its low byte, so 1FF fills with FF. An empty
            // edit selects pseudo-random data, seeded from the clock at each such step.
            std::string pattern = ItemText(IDC_EDIT_FILL, 4);
            if (!pattern.empty()) {
                std::fill(buffer.begin(), buffer.end(),
                          static_cast<uint8_t>(HexTextToInt(pattern.c_str())));
            } else {
                mp::Srand(static_cast<uint32_t>(mp::GetClock().UnixSeconds()));
                for (uint8_t& b : buffer) b = static_cast<uint8_t>(mp::Rand());
            }
            // LbaWrite takes its data from the hex view, so the generated buffer has to be placed
            // there first.
            RefreshHexView(buffer.data(), static_cast<int>(buffer.size()), 0);
            LbaWrite();
        }
        // A write step too large to hold was refused once, with its message; the replay
        // passes it rather than refusing it again at every click.
        ++m_nCurStep;
    }
    ShowStep(m_nCurStep);
}

// When there is no step k, as after the last one, the edits keep their values and only the caption
// changes.
void CViewCIDDlg::ShowStep(int k) {
    if (LbaStep* node = FindStep(m_pStepList, k)) {
        SetItemText(IDC_EDIT_LBA, std::to_string(node->Lba));
        SetItemText(IDC_EDIT_COUNT, std::to_string(node->Count));
    }
    if (auto* group = qobject_cast<QGroupBox*>(Item(IDC_GROUP_REPLAY)))
        group->setTitle(QString::fromStdString(StepCaption(m_pStepList, k)));
}

// Sends the hex view's bytes with the command typed in the CDB edits, in pieces of up to 64 KiB.
// The typed sector count only decides whether data is sent at all; the amount comes from the
// view's length.
void CViewCIDDlg::OnButtonSCSIWrite() {
    DeviceOp op(this);
    if (!op.Granted()) return;
    uint32_t length = static_cast<uint32_t>(std::max(GetHexLength(), 0));
    uint8_t block[16];
    ReadCdbEdits(block);
    // For these two opcodes the count is looked for in bytes 7 and 8, where WRITE(10), 0x2A, keeps
    // its transfer length; for others byte 11 decides.
    const bool lengthInBytes78 = block[0] == 0x2A || block[0] == 0xD4;
    if ((lengthInBytes78 && block[7] == 0 && block[8] == 0) || (!lengthInBytes78 && !block[11]))
        length = 0;
    // Whole sectors: a tail shorter than a sector goes zero-padded, counted as one.
    const uint32_t sectors = (length + 511) / 512;
    char text[8];
    // A view of 70000 bytes makes 137 sectors, so edit 11 shows 89 and edit 10 shows 0. The
    // command block was read before this, so the new texts do not alter it.
    snprintf(text, sizeof text, "%X", sectors & 0xFF);
    SetItemText(IDC_EDIT_CDB0 + 11, text);
    snprintf(text, sizeof text, "%X", (sectors >> 8) & 0xFF);
    SetItemText(IDC_EDIT_CDB0 + 10, text);
    if (!OpenDevice()) return;
    std::vector<uint8_t> data(static_cast<size_t>(sectors) * 512, 0);
    GetHexData(data.data(), static_cast<int>(std::min<uint32_t>(length, data.size())));
    uint8_t command[512] = {};
    std::copy(block, block + 16, command);
    // With no data a single command goes out with its bytes as typed, and the loop below does not
    // run.
    if (data.empty()) {
        m_nResult = TYX_VDR_CMD(&m_Status, m_hDevice, command, 16, nullptr, 0,
                                kRawWriteTimeoutSeconds, kDirDataOut, m_TransportType);
    }
    for (uint32_t e = 0; e * kRawPieceBytes < data.size(); ++e) {
        uint32_t piece = std::min<uint32_t>(kRawPieceBytes, data.size() - e * kRawPieceBytes);
        // Byte 10 carries the piece's index and byte 11 its sector count, replacing what was
        // typed. The 137 sectors above go as piece 0 with 128 and piece 1 with 9.
        command[10] = static_cast<uint8_t>(e);
        command[11] = static_cast<uint8_t>(piece / 512);
        m_nResult = TYX_VDR_CMD(&m_Status, m_hDevice, command, 16,
                                data.data() + static_cast<size_t>(e) * kRawPieceBytes, piece,
                                kRawWriteTimeoutSeconds, kDirDataOut, m_TransportType);
    }
    m_HexView->viewport()->update();
    CloseDevice();
}

void CViewCIDDlg::OnButtonSCSIRead() {
    DeviceOp op(this);
    if (!op.Granted()) return;
    uint8_t block[16];
    ReadCdbEdits(block);
    if (!OpenDevice()) return;
    // Byte 11 alone sets the read size, at most 255 sectors or 130560 bytes. Zero leaves the
    // buffer empty, and the command is then sent with kDirNoData.
    std::vector<uint8_t> data(static_cast<size_t>(block[11]) * 512, 0);
    uint8_t command[512] = {};
    std::copy(block, block + 16, command);
    m_nResult = TYX_VDR_CMD(&m_Status, m_hDevice, command, 16, data.data(),
                            static_cast<uint32_t>(data.size()), kLbaTimeoutSeconds,
                            data.empty() ? kDirNoData : kDirDataIn, m_TransportType);
    RefreshHexView(data.data(), static_cast<int>(data.size()), 0);
    CloseDevice();
}
