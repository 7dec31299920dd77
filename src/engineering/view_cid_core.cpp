/*
 * Runs the engineering window's single-command buttons and keeps its edits in two settings files.
 * A button handler takes a DeviceOp, which admits one operation at a time, then calls OpenDevice,
 * sends its command, refreshes the hex view and calls CloseDevice. Opening a drive means holding
 * its port and disk, probing it and locking its volume; closing undoes all of this. InitDialogCore
 * must run before FirstPaint, which needs the program folder to build the settings path, and
 * DestroyCore stops the dump thread and saves the port.
 */
#include "engineering/view_cid_core.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/drive_letters.h"
#include "device/drive_probe.h"
#include "device/switch_block.h"
#include "device/utilities.h"
#include "device/vendor_commands.h"
#include "device/vendor_tunnel.h"
#include "engineering/lba_step_list.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/storage.h"

// Nonzero means that g_pDramCopy holds a dump that "Write RAM" can compare with. It is reset both
// when the window is set up and when it is destroyed, so a dump does not carry over to the next
// window.
int g_bDramDumped = 0;
std::vector<uint8_t> g_pDramCopy;

// The order must follow FlashAddrEdit, because the same index picks the edit, its ARG key and the
// field BuildFlashAddrArgs reads.
const int kFlashAddrEditIds[kAddrEditCount] = {
    IDC_EDIT_ADDR_HIDDEN, IDC_EDIT_PAGE,  IDC_EDIT_CHUNK, IDC_EDIT_RETRY,    IDC_EDIT_INTLV,
    IDC_EDIT_GP,          IDC_EDIT_BLOCK, IDC_EDIT_CDB0,  IDC_EDIT_CDB0 + 1, IDC_EDIT_OPTION};
// There are radio buttons for the first five sizes; 32K, index 5, can be chosen in the combo box
// alone.
const int kBufferRadioIds[5] = {IDC_RADIO_1K, IDC_RADIO_2K, IDC_RADIO_4K, IDC_RADIO_8K,
                                IDC_RADIO_16K};

namespace {

constexpr uint32_t kReadTimeout = 30;
constexpr uint32_t kWriteTimeout = 3000;
// The 32K choice reads 64 + 1 sectors, 33280 bytes, which fits. A larger page-size choice needs a
// larger buffer here.
constexpr int kPageBufferBytes = 33792;  // 66 sectors: the largest page read

constexpr const char* kUiSetting = "UISETTING";
constexpr const char* kCopyCmp = "CopyCmpSetting";
constexpr const char* kArg = "ARG";
constexpr const char* kArgFlash = "ARGFlashRW";
constexpr const char* kLbaRw = "LBAREADWRITE";

struct CopyCmpKey {
    int id;
    const char* key;
    const char* defaultText;
};
constexpr CopyCmpKey kCopyCmpKeys[5] = {{IDC_EDIT_STARTBLOCK, "STARTBLOCK", "0"},
                                        {IDC_EDIT_ENDBLOCK, "ENDBLOCK", "0"},
                                        {IDC_EDIT_STARTPAGE, "STARTPAGE", "0"},
                                        {IDC_EDIT_ENDPAGE, "ENDPAGE", "0"},
                                        {IDC_EDIT_TESTLOOP, "TESTLOOP", "1"}};

std::string Numbered(const char* prefix, int n) { return prefix + std::to_string(n); }

}  // namespace

std::string ArgSetFile::UiPath() { return mp::ProgramPath(kUiName); }

// Puts the dialog directly left of the window and moves the window right when there is no room.
// With a dialog 300 wide, a window at 500 puts it at 200; a window at 100 is moved to 300 and the
// dialog goes to 0.
DockPlacement DockBeside(int windowX, int windowY, int dialogWidth) {
    DockPlacement p{windowX, windowY, 0, windowY};
    if (p.windowX < dialogWidth) p.windowX = dialogWidth;
    p.dialogX = p.windowX - dialogWidth;
    return p;
}

// A small distance still counts as docked: a window at 500 beside a dialog that ends at 490 has a
// gap of 10. A negative gap is an overlap, accepted up to 19.
bool IsDocked(int windowX, int dialogX, int dialogWidth) {
    const int gap = windowX - (dialogX + dialogWidth);
    return gap >= -19 && gap <= 20;
}

ViewCidCore::ViewCidCore() = default;

ViewCidCore::~ViewCidCore() {
    // A view that derives from the window stops the dump thread in its own destructor; this
    // is the last safety net.
    StopDumpThread();
    // A handle left open by an operation cut short still gets its volume unlocked.
    if (m_hDevice != kInvalidDriveHandle) CloseDevice();
}

ViewCidCore::DeviceOp::DeviceOp(ViewCidCore* owner) : owner_(owner) {
    granted_ = owner->BeginDeviceOp();
}

ViewCidCore::DeviceOp::~DeviceOp() {
    // An operation that was refused must not end the one that is running, so the claim is given
    // back only by the object that got it.
    if (granted_) owner_->EndDeviceOp();
}

bool ViewCidCore::BeginDeviceOp() {
    int idle = 0;
    // Test and set are one atomic step, so two threads cannot both find the window idle. The claim
    // does not nest: a second one is refused even inside the first.
    if (m_nDeviceOps.compare_exchange_strong(idle, 1)) return true;
    mp::ShowMessage("Another device operation is still running.", "WARNING");
    return false;
}

void ViewCidCore::EndDeviceOp() {
    // Cleared before the hook is called, so DeviceOpsEnded already finds the window free for a new
    // operation.
    m_nDeviceOps = 0;
    DeviceOpsEnded();
}

std::string ViewCidCore::ItemText(int id, size_t maxChars) const {
    std::string text = GetItemText(id);
    if (text.size() > maxChars) text.resize(maxChars);
    return text;
}

void ViewCidCore::WriteArg(const char* section, const char* key, const std::string& value) const {
    // A missing or unwritable file loses the write, as every profile write here does.
    WritePrivateProfileString(section, key, value.c_str(), m_szArgSetPath);
}

void ViewCidCore::WriteUi(const char* section, const char* key, const std::string& value) const {
    WritePrivateProfileString(section, key, value.c_str(), ArgSetFile::UiPath().c_str());
}

void ViewCidCore::InitDialogCore() {
    m_TransportType = 0;
    LimitText(IDC_EDIT_RETRY, 2);
    LimitText(IDC_EDIT_FILL, 4);
    OnCheckTLC();
    ShowItem(IDC_BUTTON_CHUNK_ECC, true);
    ShowItem(IDC_STATIC_SOFTMODE, true);
    ShowItem(IDC_STATIC_STEPSZ, true);
    ShowItem(IDC_COMBO_SOFTMODE, true);
    ShowItem(IDC_COMBO_STEPSZ, true);
    std::vector<std::string> modes, steps;
    // The entries count up from 0, so the selected index is also the value; OnButtonReadFlash
    // passes GetComboSel straight into the command.
    for (int i = 0; i <= 3; ++i) modes.push_back(std::to_string(i));
    for (int i = 0; i <= 8; ++i) steps.push_back(std::to_string(i));
    FillCombo(IDC_COMBO_SOFTMODE, modes);
    FillCombo(IDC_COMBO_STEPSZ, steps);
    SetComboSel(IDC_COMBO_SOFTMODE, 0);
    SetComboSel(IDC_COMBO_STEPSZ, 0);
    // FirstPaint builds the path of the argument file from this folder, so it has to be filled in
    // before the first paint.
    GetProgramFolder(m_szProgramDir, sizeof(m_szProgramDir));
    LimitText(IDC_EDIT_DRAM_ADDR, 8);
    g_bDramDumped = 0;
    if (g_Fennix) {
        ShowItem(IDC_BUTTON_DL_DRAMSET, true);
        ShowItem(IDC_BUTTON_DL_PRETEST, true);
    }
}

// Loads the stored settings into the window once. The flag is cleared at the very end, and later
// paints return at the first line.
void ViewCidCore::FirstPaint() {
    if (!m_bFirstPaint) return;
    m_pStepList = nullptr;
    m_nCurStep = 0;

    const std::string ui = ArgSetFile::UiPath();
    // Write the opposite and toggle: the window comes up as stored and the key keeps its value.
    const int extended = GetPrivateProfileInt(kUiSetting, "EXTENDWINDOW", 0, ui.c_str());
    // With 1 stored, 0 is written here; OnButtonExtend then reads 0, shows the extended layout and
    // writes 1 back.
    WriteUi(kUiSetting, "EXTENDWINDOW", extended ? "0" : "1");
    OnButtonExtend();

    const int bufferIndex = GetPrivateProfileInt(kUiSetting, "BUFFER1K2K", 0, ui.c_str());
    for (const CopyCmpKey& k : kCopyCmpKeys)
        SetItemText(k.id, mp::ProfileString(ui, kCopyCmp, k.key, k.defaultText, 127));

    std::vector<std::string> sizes;
    for (int kib : {1, 2, 4, 8, 16, 32}) sizes.push_back(std::to_string(kib) + "K");
    FillCombo(IDC_COMBO_BUFFER, sizes);
    SetComboSel(IDC_COMBO_BUFFER, ClampBufferIndex(bufferIndex));
    m_nBufferSectors = BufferSectorsOfIndex(bufferIndex);

    const std::string argPath = std::string(m_szProgramDir) + ArgSetFile::kArgName;
    // The path is cut to the buffer less one byte, which leaves room for the closing zero. A first
    // character other than zero is also what tells SavePortIdx that the path is ready.
    const size_t n = std::min(argPath.size(), sizeof(m_szArgSetPath) - 1);
    std::memcpy(m_szArgSetPath, argPath.data(), n);
    m_szArgSetPath[n] = 0;
    for (int i = 0; i < 16; ++i)
        SetItemText(IDC_EDIT_CDB0 + i,
                    mp::ProfileString(m_szArgSetPath, kArg, Numbered("ARG", i).c_str(), "0", 15));
    for (int i = 0; i < kAddrEditCount; ++i)
        SetItemText(kFlashAddrEditIds[i], mp::ProfileString(m_szArgSetPath, kArgFlash,
                                                            Numbered("ARG", i).c_str(), "0", 15));

    m_nPortIdx = GetPrivateProfileInt(kArg, "PORTIDX", 0, m_szArgSetPath);
    // Port 0 stands for no chosen port: the edit stays empty and OpenDevice searches for a drive
    // that answers.
    if (m_nPortIdx > 16) m_nPortIdx = 0;
    // The port edit's change handler takes the number back from the text.
    SetItemText(IDC_EDIT_PORT, m_nPortIdx != 0 ? std::to_string(m_nPortIdx) : "");

    SetItemText(IDC_EDIT_OFFSET, mp::ProfileString(m_szArgSetPath, kArg, "OFFSET", "", 15));
    SetItemText(IDC_EDIT_LBA, mp::ProfileString(m_szArgSetPath, kLbaRw, "LBAAddress", "", 15));
    SetItemText(IDC_EDIT_COUNT, mp::ProfileString(m_szArgSetPath, kLbaRw, "LBACOUNT", "", 15));

    m_hDevice = kInvalidDriveHandle;
    m_bFirstPaint = 0;
}

// The state lives in the settings file and not in a member: the key is read at each press and
// holds the layout now shown. FirstPaint relies on this to restore the window.
void ViewCidCore::OnButtonExtend() {
    const std::string ui = ArgSetFile::UiPath();
    if (GetPrivateProfileInt(kUiSetting, "EXTENDWINDOW", 0, ui.c_str()) != 0) {
        ApplyLayout(false);
        WriteUi(kUiSetting, "EXTENDWINDOW", "0");
        SetItemText(IDC_BUTTON_EXTEND, ">>");
    } else {
        ApplyLayout(true);
        WriteUi(kUiSetting, "EXTENDWINDOW", "1");
        SetItemText(IDC_BUTTON_EXTEND, "<<");
    }
}

void ViewCidCore::DestroyCore() {
    // The dump thread is stopped first, so that it cannot still be running while the step list and
    // the DRAM copy are freed.
    StopDumpThread();
    FreeStepList(m_pStepList);
    m_pStepList = nullptr;
    g_bDramDumped = 0;
    g_pDramCopy.clear();
    g_pDramCopy.shrink_to_fit();
    SavePortIdx();
}

void ViewCidCore::SavePortIdx() {
    // Before the first paint the path is not built yet: there is nothing to save.
    if (!m_szArgSetPath[0]) return;
    WriteArg(kArg, "PORTIDX", std::to_string(m_nPortIdx));
}

namespace {
constexpr const char* kWindowHolder = "the engineering window";
}  // namespace

// On 1, m_hDevice is open and the port and disk stay held. On 0, the handle is closed and whatever
// was held is released, so a caller can go on to the next port. The volume is not locked for the
// window yet; OpenDevice does that.
int ViewCidCore::HoldAndProbePort(int port, OpenReason* why) {
    *why = OpenReason::kHeldByRunOrPage;
    // Who holds the drive is known before it gets any command: the port, then its disk.
    if (!m_DriveHold.TryHoldPort(port, kWindowHolder)) return 0;
    char path[256] = {};
    // With sorted USB ports the path comes from the disk number, or from the fixed slot if that
    // fails; the slot table starts at 0, hence port - 1. Otherwise a low id is a physical drive
    // number, and an id from kFirstDriveLetter upwards is the letter itself, so 0x45 opens drive
    // E.
    if (g_ENABLESORTUSB) {
        if (!BuildDiskPathFromNumber(path, g_PortDiskNumber[port]))
            std::snprintf(path, sizeof(path), "%.254s", g_FixedSlotPath[port - 1]);
    } else if (const int id = g_PortDriveId[port]; id < kFirstDriveLetter) {
        std::snprintf(path, sizeof(path), "\\\\.\\PhysicalDrive%d", id);
    } else {
        std::snprintf(path, sizeof(path), "\\\\.\\%c:", id);
    }
    m_hDevice = OpenDrivePath(path);
    // Only the disk the scan registered at the port: another disk under its name is not asked.
    if (m_hDevice != kInvalidDriveHandle && !PortReachesItsDisk(port, m_hDevice)) {
        CloseDriveHandle(m_hDevice);
        m_hDevice = kInvalidDriveHandle;
    }
    // Kept apart from a missing answer: when the disk is already held, no command is sent and the
    // reason set at the top stays in place.
    bool busy = false;
    if (m_hDevice != kInvalidDriveHandle && !m_DriveHold.AddDisk(DiskIdentityOf(m_hDevice)))
        busy = true;
    // The flash-ID query is the window's own first command; it fails on a drive another program
    // holds, before it writes.
    int answered = 0;
    bool lockRefused = false;
    if (m_hDevice != kInvalidDriveHandle && !busy)
        answered = m_nResult = Send_Inquiry_XP(g_PortDriveId[port], &lockRefused);
    // The hold and the handle are kept on this path; CloseDevice gives both back later.
    if (answered) {
        *why = OpenReason::kOpened;
        return 1;
    }
    if (!busy) *why = lockRefused ? OpenReason::kHeldByOtherProgram : OpenReason::kNoAnswer;
    if (m_hDevice != kInvalidDriveHandle) CloseDriveHandle(m_hDevice);
    m_hDevice = kInvalidDriveHandle;
    m_DriveHold.Release();
    return 0;
}

// Tries the ports in rising order and takes the first that answers, which then becomes the
// window's port and shows in the edit. If none does, the reason kept is the most telling one: a
// drive held by a run or page outranks one held by another program, and that one outranks no
// answer.
int ViewCidCore::FindAnsweringPort(OpenReason* why) {
    *why = OpenReason::kNoAnswer;
    for (int port = 1; port <= kMaxPorts; ++port) {
        // Ports without a drive id or without a connection are skipped before any hold is tried,
        // so they do not influence the reason.
        if (g_PortDriveId[port] == 0xFF || HubConnect[port] == 0) continue;
        OpenReason reason;
        if (HoldAndProbePort(port, &reason)) {
            m_nPortIdx = port;
            SetItemText(IDC_EDIT_PORT, std::to_string(port));
            *why = OpenReason::kOpened;
            return 1;
        }
        // Drives that are there but in use say more than those that did not answer.
        if (reason == OpenReason::kHeldByRunOrPage ||
            (reason == OpenReason::kHeldByOtherProgram && *why == OpenReason::kNoAnswer))
            *why = reason;
    }
    return 0;
}

const char* ViewCidCore::OpenRefusalText(OpenReason why) {
    switch (why) {
        case OpenReason::kHeldByRunOrPage:
            return kDeviceBusyText;
        case OpenReason::kHeldByOtherProgram:
            return "Can't get disk handle";
        default:
            return "Test fail, device exist?";
    }
}

// Returns 1 with the drive held, opened and locked, and the caller must then call CloseDevice on
// each exit. On 0 everything is given back and the message has been shown.
int ViewCidCore::OpenDevice() {
    // The window works on the port's drive from here to CloseDevice: a run, a page action or a
    // scan's probe on that drive must not send its commands in between, nor this window in
    // theirs.
    OpenReason& why = m_OpenReason;
    int answered = 0;
    // The search runs when the port number is outside 1 to kMaxPorts or its port is not connected.
    // A connected port that fails to answer is reported and not replaced by another drive.
    if (m_nPortIdx >= 1 && m_nPortIdx <= kMaxPorts && HubConnect[m_nPortIdx])
        answered = HoldAndProbePort(m_nPortIdx, &why);
    else
        answered = FindAnsweringPort(&why);
    if (answered) {
        // The commands that follow pass this type on, so it is set before any handler gets the
        // drive.
        m_TransportType = QueryTransportType(m_hDevice);
        // The lock (dismounting what the drive has mounted); a drive whose lock is refused is
        // held by another program and gets no command from this window.
        bool locked = m_hDevice->Lock();
        m_hDevice->Dismount();
        // A mounted volume can refuse the first lock, so the lock is tried once more after the
        // dismount.
        if (!locked) locked = m_hDevice->Lock();
        if (locked) return 1;
        m_hDevice->Unlock();
        CloseDriveHandle(m_hDevice);
        m_hDevice = kInvalidDriveHandle;
        m_DriveHold.Release();
        why = OpenReason::kHeldByOtherProgram;
    }
    // A drive in use says so: the operator waits for its holder, or frees it, rather than
    // looking for a fault in a drive that is fine.
    mp::ShowMessage(OpenRefusalText(why),
                    why == OpenReason::kHeldByOtherProgram ? "ERROR" : "WARNING");
    return 0;
}

// May be called with no drive open, as OnButtonFormatNTFS does after a failed opening. Resetting
// the handle keeps a second call from closing it twice, and the hold is released in either case.
int ViewCidCore::CloseDevice() {
    if (m_hDevice != kInvalidDriveHandle) {
        UnlockAndCloseDrive(m_hDevice);
        m_hDevice = kInvalidDriveHandle;
    }
    m_DriveHold.Release();
    return 1;
}

// Reading the edits also stores them, so the address used by an operation is the one FirstPaint
// brings back next time. Each text is cut to 9 characters first.
void ViewCidCore::ReadFlashAddrEdits(FlashAddrArgs* out) {
    std::string texts[kAddrEditCount];
    for (int i = 0; i < kAddrEditCount; ++i) {
        texts[i] = ItemText(kFlashAddrEditIds[i], 9);
        WriteArg(kArgFlash, Numbered("ARG", i).c_str(), texts[i]);
    }
    *out = BuildFlashAddrArgs(texts);
}

void ViewCidCore::ReadCdbEdits(uint8_t* cdb16) {
    std::string texts[16];
    for (int i = 0; i < 16; ++i) {
        texts[i] = ItemText(IDC_EDIT_CDB0 + i, 9);
        WriteArg(kArg, Numbered("ARG", i).c_str(), texts[i]);
    }
    BuildCdbFromTexts(texts, cdb16);
}

void ViewCidCore::OnOK() {
    DeviceOp op(this);
    if (!op.Granted() || !OpenDevice()) return;
    m_nResult = ReadFlashID(&m_Status, m_hDevice, m_DataBuf, 1024, m_TransportType);
    RefreshHexView(m_DataBuf, 1024, 0);
    CloseDevice();
}

void ViewCidCore::OnButtonReadFlash() {
    DeviceOp op(this);
    if (!op.Granted()) return;
    FlashAddrArgs a;
    // Done before the drive is opened, so the address is stored even when no drive answers.
    ReadFlashAddrEdits(&a);
    if (!OpenDevice()) return;
    std::memset(m_CmdBlock, 0, sizeof(m_CmdBlock));
    std::vector<uint8_t> page(kPageBufferBytes, 0);
    const int length = (m_nBufferSectors + 1) * 512;
    if (IsChecked(IDC_CHECK_DIE_BASE)) {
        // Puts the 16-bit numbers together again from the address bytes: 0x12 and 0x34 become
        // block 0x1234. The interleave byte passes on its top two bits, so 0xC0 gives 3.
        const uint16_t block = static_cast<uint16_t>(a.bytes[0] << 8 | a.bytes[1]);
        const uint16_t pageNo = static_cast<uint16_t>(a.bytes[5] << 8 | a.bytes[2]);
        m_nResult = ReadISPBlock(&m_Status, m_hDevice, block, pageNo, a.bytes[6] >> 6, 0x11,
                                 page.data(), length, m_TransportType);
    } else {
        BuildReadFlashPageBlock(a, m_nBufferSectors, g_ControllerIcVersion,
                                GetComboSel(IDC_COMBO_SOFTMODE), GetComboSel(IDC_COMBO_STEPSZ),
                                m_CmdBlock);
        m_nResult = TYX_VDR_CMD(&m_Status, m_hDevice, m_CmdBlock, 16, page.data(), length,
                                kReadTimeout, kDirDataIn, m_TransportType);
    }
    // The offset edit is decimal and counts rows of 16 bytes: 3 makes the view start at byte 48.
    const int firstByte = DecTextToInt(ItemText(IDC_EDIT_OFFSET, 31).c_str()) * 16;
    RefreshHexView(page.data(), length, firstByte);
    CloseDevice();
}

void ViewCidCore::OnButtonEraseFlash() {
    DeviceOp op(this);
    if (!op.Granted() || !OpenDevice()) return;
    FlashAddrArgs a;
    ReadFlashAddrEdits(&a);
    BuildEraseFlashBlock(a, m_CmdBlock);
    std::memset(m_DataBuf, 0, sizeof(m_DataBuf));
    m_nResult = TYX_VDR_CMD(&m_Status, m_hDevice, m_CmdBlock, 16, m_DataBuf, 512, kReadTimeout,
                            kDirDataIn, m_TransportType);
    if (!m_nResult) mp::ShowMessage("Erase Fail", "");
    RefreshHexView(m_DataBuf, 512, 0);
    CloseDevice();
}

void ViewCidCore::OnButtonWriteFlash() {
    DeviceOp op(this);
    if (!op.Granted()) return;
    FlashAddrArgs a;
    ReadFlashAddrEdits(&a);
    if (!OpenDevice()) return;
    uint8_t reply[1024] = {};
    std::memset(m_CmdBlock, 0, sizeof(m_CmdBlock));
    m_CmdBlock[0] = VSC_VENDOR_F0;
    m_CmdBlock[1] = VSC_READ_FLASH_ID;
    m_CmdBlock[11] = 2;
    TYX_VDR_CMD(&m_Status, m_hDevice, m_CmdBlock, 16, reply, sizeof(reply), kReadTimeout,
                kDirDataIn, m_TransportType);
    const int sectors = SectorsPerPageFromReply(reply);
    // The command has one byte for the count, so 256 sectors could not be expressed; the check
    // comes before the block is built.
    if (sectors >= kMaxProgramSectors) {
        mp::ShowMessage("It exceeds 256 sectorperpage", "");
        CloseDevice();
        return;
    }
    BuildWriteFlashPageBlock(a, sectors, m_CmdBlock);
    // The minimum size matters for the refresh below, which follows the chosen read size and not
    // the page. A page of 8 sectors sends 4096 bytes, while the 32K choice shows 33280.
    std::vector<uint8_t> data(std::max(sectors * 512, kMinProgramBuffer), 0);
    GetHexData(data.data(), static_cast<int>(data.size()));
    m_nResult = TYX_VDR_CMD(&m_Status, m_hDevice, m_CmdBlock, 16, data.data(), sectors * 512,
                            kWriteTimeout, kDirDataOut, m_TransportType);
    mp::ShowMessage(m_nResult ? "Write Flash OK" : "Write Flash Fail", "");
    RefreshHexView(data.data(), (m_nBufferSectors + 1) * 512, 0);
    CloseDevice();
}

void ViewCidCore::OnButtonWriteMem() {
    DeviceOp op(this);
    if (!op.Granted()) return;
    FlashAddrArgs a;
    ReadFlashAddrEdits(&a);
    if (!OpenDevice()) return;
    BuildWriteMemBlock(a, m_CmdBlock);
    SendViewSector();
}

// Sends the first 512 bytes of the hex view with the command that the caller has built in
// m_CmdBlock. The drive must be open on entry and is closed on return, so callers do not close it
// themselves.
void ViewCidCore::SendViewSector() {
    std::memset(m_DataBuf, 0, sizeof(m_DataBuf));
    GetHexData(m_DataBuf, 512);
    m_nResult = TYX_VDR_CMD(&m_Status, m_hDevice, m_CmdBlock, 16, m_DataBuf, 512, kWriteTimeout,
                            kDirDataOut, m_TransportType);
    RefreshHexView(m_DataBuf, 512, 0);
    CloseDevice();
}

void ViewCidCore::OnButtonReadSFR() {
    DeviceOp op(this);
    if (!op.Granted() || !OpenDevice()) return;
    BuildRegisterBlock(VSC_VENDOR_F0, VSC_READ_SFR, m_CmdBlock);
    std::memset(m_DataBuf, 0, sizeof(m_DataBuf));
    m_nResult = TYX_VDR_CMD(&m_Status, m_hDevice, m_CmdBlock, 16, m_DataBuf, 512, kReadTimeout,
                            kDirDataIn, m_TransportType);
    RefreshHexView(m_DataBuf, 512, 0);
    CloseDevice();
}

void ViewCidCore::OnButtonWriteWPRO() {
    DeviceOp op(this);
    if (!op.Granted()) return;
    FlashAddrArgs unused;
    ReadFlashAddrEdits(&unused);  // keeps the address edits in the settings file
    if (!OpenDevice()) return;
    BuildRegisterBlock(VSC_VENDOR_F1, VSC_WRITE_WPRO, m_CmdBlock);
    SendViewSector();
}

void ViewCidCore::OnButtonFormatNTFS() {
    DeviceOp op(this);
    if (!op.Granted()) return;
    // Only the opening; it is closed again so that the next button can open the drive.
    m_nResult = OpenDevice();
    CloseDevice();
}

void ViewCidCore::SetBufferIndex(int index) {
    m_nBufferSectors = BufferSectorsOfIndex(index);
    // The index is stored as given; FirstPaint clamps it when it is read back.
    WriteUi(kUiSetting, "BUFFER1K2K", std::to_string(index));
}

void ViewCidCore::OnButtonBuffer(int index) {
    // The buttons are set one by one so that exactly the chosen size is checked.
    for (int i = 0; i < 5; ++i) SetChecked(kBufferRadioIds[i], i == index);
    SetBufferIndex(index);
}

void ViewCidCore::OnSelchangeComboBuffer() {
    const int index = GetComboSel(IDC_COMBO_BUFFER);
    // A combo box without a selection gives a negative index, which must not reach the settings
    // file.
    if (index < 0 || index > 5) return;
    SetBufferIndex(index);
}

void ViewCidCore::OnChangeEditPort() {
    // The number is taken unchecked, because OpenDevice tests the range each time and searches the
    // ports when it does not fit. This also runs when the code itself sets the edit.
    m_nPortIdx = DecTextToInt(ItemText(IDC_EDIT_PORT, 127).c_str());
}

void ViewCidCore::OnCheckTLC() { EnableItem(IDC_BUTTON_CMP_TLC, IsChecked(IDC_CHECK_TLC)); }

// This handler and its neighbours store the text at each change, so no separate save is needed
// when the window closes.
void ViewCidCore::OnChangeEditStartBlock() {
    WriteUi(kCopyCmp, "STARTBLOCK", ItemText(IDC_EDIT_STARTBLOCK, 127));
}
void ViewCidCore::OnChangeEditEndBlock() {
    WriteUi(kCopyCmp, "ENDBLOCK", ItemText(IDC_EDIT_ENDBLOCK, 127));
}
void ViewCidCore::OnChangeEditStartPage() {
    WriteUi(kCopyCmp, "STARTPAGE", ItemText(IDC_EDIT_STARTPAGE, 127));
}
void ViewCidCore::OnChangeEditEndPage() {
    WriteUi(kCopyCmp, "ENDPAGE", ItemText(IDC_EDIT_ENDPAGE, 127));
}
void ViewCidCore::OnChangeEditTestLoop() {
    WriteUi(kCopyCmp, "TESTLOOP", ItemText(IDC_EDIT_TESTLOOP, 127));
}
void ViewCidCore::OnChangeEditLBA() { WriteArg(kLbaRw, "LBAADDRESS", ItemText(IDC_EDIT_LBA, 127)); }
void ViewCidCore::OnChangeEditCount() {
    WriteArg(kLbaRw, "LBACOUNT", ItemText(IDC_EDIT_COUNT, 127));
}
