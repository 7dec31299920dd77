#include "tools/update_cid.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/drive_scan.h"
#include "app/page_globals.h"
#include "app/test_report.h"
#include "device/board_recovery.h"
#include "device/device_tables.h"
#include "device/drive_use.h"
#include "device/flash_info.h"
#include "device/legacy_engine_record.h"
#include "device/legacy_transport.h"
#include "device/run_globals.h"
#include "device/serial_rules.h"
#include "device/switch_block.h"
#include "device/utilities.h"
#include "legacy/legacy_maintenance.h"
#include "platform/clock.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"

int g_AUTOSCANDEVICE = 0;
int g_SERIALMETHOD = 0;
int g_SNLEN = 20;
int g_AUTODATE = 0;
int g_AUTODATEADJUST = 0;
int g_AUTODATESTART = 3;
int g_AUTODATEEND = 10;
char g_HEXCHARS[16] = {};
char g_SERIALBEGIN[255] = "AA000000000000000000";
char g_SERIALEND[255] = "AA999999999999999999";
char g_SERIALMASK[256] = "AA##################";
char g_CurrentSerial[64] = "AA000000000000000000";
char g_FixedSerial[64] = {};
char g_SerialDigitLimit[256] = {};
char g_RandomSerial[64] = {};
char g_UptModelName[255] = {};
char g_UptVendorSpecific[255] = {};
char g_UptFirmwareVersion[255] = {};
std::mutex g_UpdateCidSerialLock;

namespace {

constexpr int kPorts = 16;
constexpr int kVendorSpecificLength = 62;
constexpr const char* kPackageTag = "TY6395";

const char* const kScanFrames[10] = {"S",      "Sc",      "Sca",      "Scan",       "Scann",
                                     "Scanni", "Scannin", "Scanning", "Scanning !", ""};

// Maker codes of the manual scan's own flash-ID rule.
constexpr uint8_t kManualMakers[] = {0xEC, 0x98, 0xC1, 0x45, 0xAD, 0x2C,
                                     0xB5, 0x20, 0x89, 0x07, 0xC8, 0x9B};

std::string Printf(const char* format, long long value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Words [first, first + count) of an IDENTIFY table, each high byte first; a zero byte ends
// the text as it would end the formatted string.
std::string IdWords(const uint8_t* table, int first, int count) {
    std::string s;
    for (int w = first; w < first + count; ++w) {
        for (uint8_t c : {table[2 * w + 1], table[2 * w]}) {
            if (c == 0) return s;
            s += static_cast<char>(c);
        }
    }
    return s;
}

bool AllZero(const uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i)
        if (bytes[i]) return false;
    return true;
}

uint64_t ReplySectors(const uint8_t* reply) {
    return (static_cast<uint64_t>(reply[24]) << 32) | (static_cast<uint64_t>(reply[20]) << 24) |
           (static_cast<uint64_t>(reply[21]) << 16) | (static_cast<uint64_t>(reply[22]) << 8) |
           reply[23];
}

// The disk index the snapshots and port choice use for disk d: its letter - 'C' when it has
// a letter, else its number (the index SnapDriveIndex records for the port's drive).
int WalkIndex(int d) {
    if (g_ENABLESORTUSB) return d;
    return g_DiskLetter[d] >= 'C' && g_DiskLetter[d] <= 'Z' ? g_DiskLetter[d] - 'C' : d;
}

void CopyText(char* dest, size_t size, const std::string& text, size_t maxChars) {
    const std::string cut = text.substr(0, std::min(maxChars, size - 1));
    CopyBounded(dest, size, cut.c_str());
}

void SetReportEndTime() {
    const mp::LocalDateTime t = mp::LocalNow();
    char text[64];
    std::snprintf(text, sizeof text, "%.4d/%.2d/%.2d %.2d:%.2d:%.2d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    std::lock_guard<std::mutex> g(g_LogLock);
    CopyBounded(g_TestReport.endTime, sizeof g_TestReport.endTime, text);
}

}  // namespace

UpdateCidOps DefaultUpdateCidOps() {
    UpdateCidOps ops;
    ops.scan = DefaultSideScanOps();
    ops.vendorRead = [](DriveHandle handle, const uint8_t* block16, void* buffer, uint32_t length) {
        return SCSICommandReadByHandle(0, nullptr, nullptr, 0, 0, 0, handle, buffer, length,
                                       block16);
    };
    ops.recoverTestBoard = [](DriveHandle handle, uint8_t transportType) {
        return RecoverTestBoardDriveNewer(handle, transportType);
    };
    return ops;
}

std::string FixEndSerialText(const std::string& end, const std::string& begin, int length,
                             int hex) {
    std::string e = end.substr(0, static_cast<size_t>(std::max(length, 0)));
    if (e != begin || length < 3 || static_cast<int>(e.size()) < length) return e;
    for (int back = 1; back <= 3; ++back) e[length - back] = hex ? 'F' : '9';
    return e;
}

std::string PadSerialMask(const std::string& mask, int length) {
    std::string m = mask.substr(0, static_cast<size_t>(std::max(length, 0)));
    while (static_cast<int>(m.size()) < length + 1) m += '#';
    return m;
}

std::string UpdateCidMakerName(uint8_t firstByte) {
    if (firstByte == 0xC8) return "POWERCHIP";
    const char* name = FlashMakerName(firstByte);
    return name ? name : "";
}

const char* UpdateCidCellType(uint8_t byte42) {
    if (byte42 & 0x40) return " (MLC)";
    if (byte42 & 0x80) return " (TLC)";
    return " (SLC)";
}

COnlyUpdateCIDIdentifyPage::COnlyUpdateCIDIdentifyPage(mp::PortListSink* list,
                                                       mp::TimerService* timers,
                                                       UpdateCidView* view, UpdateCidOps ops)
    : PortListPtr(list), timers_(timers), view_(view), ops_(std::move(ops)) {
    for (int p = 0; p <= kPorts; ++p) {
        PortSlot[p].port = p;
        PortSlot[p].owner = this;
        SnapDriveIndex[p] = 0xFF;
    }
}

COnlyUpdateCIDIdentifyPage::~COnlyUpdateCIDIdentifyPage() {
    AutoTestRunning = 0;
    // Jobs and passes started by a thread that ends meanwhile are joined on a later round.
    for (;;) {
        std::vector<PageThread> threads;
        {
            std::lock_guard<std::mutex> g(threadLock_);
            threads.swap(threads_);
        }
        if (threads.empty()) break;
        for (PageThread& t : threads) t.thread.join();
    }
}

void COnlyUpdateCIDIdentifyPage::LaunchThread(std::function<void()> body) {
    ++liveThreads_;
    std::lock_guard<std::mutex> g(threadLock_);
    // Threads that have ended are joined here, so a long auto test keeps only the live ones.
    for (auto it = threads_.begin(); it != threads_.end();) {
        if (*it->ended) {
            it->thread.join();
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
    auto ended = std::make_shared<std::atomic<bool>>(false);
    threads_.push_back({std::thread([this, ended, body = std::move(body)] {
                            body();
                            --liveThreads_;
                            *ended = true;
                        }),
                        ended});
}

std::string COnlyUpdateCIDIdentifyPage::CurrentSerialText() const {
    std::lock_guard<std::mutex> g(g_UpdateCidSerialLock);
    return std::string(g_CurrentSerial, strnlen(g_CurrentSerial, sizeof g_CurrentSerial));
}

// ---- Initialisation and settings ----

int COnlyUpdateCIDIdentifyPage::OnInitDialog() {
    g_SaveLogFile = 0;  // the older engine then writes no daily log
    settingsPath_ = mp::ProgramPath("\\RAR_UD\\Setting.set");
    layoutPath_ = mp::ProgramPath("\\default.ini");

    const std::string ic = mp::ProfileString(settingsPath_, "CONTROLLER", "ICVersion", "", 260);
    if (ic.find(kPackageTag) == std::string::npos) {
        mp::ShowMessage("This package is not TY6395EN's package, please check it.", "ERROR",
                        mp::MB_OK | mp::MB_ICONERROR);
        return 0;
    }

    g_ENABLEAUTOTEST = 0;
    UpdateModelName = UpdateVendorSpecific = UpdateFirmwareVersion = UpdateSerialNumber = 0;
    UpdateCID = 0;
    UseVendorSpecificFile = 0;
    KeepLastSN = 0;
    AutoTestRunning = 0;
    DetectBusy = 0;
    ScanAnimStep = 0;
    g_Scanning = 0;
    g_MpRunActive = 0;
    g_ENABLESORTUSB = 0;
    for (auto& reply : PortReply) reply.reset();
    g_AttachKind = 0;
    g_BridgeIoMode = 0;
    g_TesterFeatureFlag = 0;
    g_LongVendorWrite = 0;
    ReadSettings();
    return 1;
}

void COnlyUpdateCIDIdentifyPage::StartInitialScan() {
    if (g_AUTOSCANDEVICE) LaunchThread([this] { AutoScanDeviceThread(this); });
}

void COnlyUpdateCIDIdentifyPage::ReadSettings() {
    g_AUTOSCANDEVICE = mp::ProfileInt(settingsPath_, "FUNCTION", "AUTOSCANDEVICE", 0);
    g_SN16 = mp::ProfileInt(settingsPath_, "OPTION", "SN16", 0);
    ShowCID = mp::ProfileInt(settingsPath_, "OPTION", "MainPageOnlyUpdateCID_Identify_ShowCID", 0);
    GetPrivateProfileString("OPTION", "ENABLELOGPATH", "", g_ENABLELOGPATH, sizeof g_ENABLELOGPATH,
                            settingsPath_.c_str());
    KeepLastSN = mp::ProfileInt(layoutPath_, "TEST", "KeepLastSNSetting", 0);
    if (KeepLastSN) {
        ReadSerialSettings();
        return;
    }
    std::lock_guard<std::mutex> g(g_UpdateCidSerialLock);
    g_SNLEN = 20;
    g_SERIALMETHOD = 0;
    g_AUTODATE = g_AUTODATEADJUST = 0;
    CopyBounded(g_SERIALBEGIN, sizeof g_SERIALBEGIN, "AA000000000000000000");
    CopyBounded(g_CurrentSerial, sizeof g_CurrentSerial, g_SERIALBEGIN);
    CopyBounded(g_SERIALEND, sizeof g_SERIALEND, "AA999999999999999999");
    CopyBounded(g_SERIALMASK, sizeof g_SERIALMASK, "AA##################");
    g_AUTODATESTART = 3;
    g_AUTODATEEND = 10;
    g_HEXCHARS[0] = 0;
}

void COnlyUpdateCIDIdentifyPage::ReadSerialSettings() {
    const char* f = layoutPath_.c_str();
    std::lock_guard<std::mutex> g(g_UpdateCidSerialLock);
    g_SERIALMETHOD = GetPrivateProfileInt("TEST", "SERIALMETHOD", 0, f);
    if (g_SERIALMETHOD < 0 || g_SERIALMETHOD > 4) g_SERIALMETHOD = 0;
    // The length selects one of the list's entries: a value outside 10..20 is brought into it.
    g_SNLEN = std::clamp(GetPrivateProfileInt("TEST", "SNLEN", 20, f), 10, kSerialMaxLength);
    GetPrivateProfileString("TEST", "SERIALBEGIN", "AA000000000000000000", g_SERIALBEGIN,
                            static_cast<uint32_t>(g_SNLEN + 1), f);
    GetPrivateProfileString("TEST", "SERIALEND", "AA999999999999999999", g_SERIALEND,
                            sizeof g_SERIALEND, f);
    GetPrivateProfileString("TEST", "SERIALMASK", "AA##################", g_SERIALMASK,
                            sizeof g_SERIALMASK, f);
    g_AUTODATE = GetPrivateProfileInt("TEST", "AUTODATE", 0, f);
    g_AUTODATEADJUST = GetPrivateProfileInt("TEST", "AUTODATEADJUST", 0, f);
    g_AUTODATESTART = GetPrivateProfileInt("TEST", "AUTODATESTART", 3, f);
    g_AUTODATEEND = GetPrivateProfileInt("TEST", "AUTODATEEND", 10, f);
    GetPrivateProfileString("TEST", "HEXCHARS", "", g_HEXCHARS, sizeof g_HEXCHARS, f);
    CopyBounded(g_CurrentSerial, sizeof g_CurrentSerial, g_SERIALBEGIN);
}

void COnlyUpdateCIDIdentifyPage::WriteSerialSettings() {
    const char* f = layoutPath_.c_str();
    std::lock_guard<std::mutex> g(g_UpdateCidSerialLock);
    const auto number = [](int v) { return std::to_string(v); };
    WritePrivateProfileString("TEST", "SERIALMETHOD", number(g_SERIALMETHOD).c_str(), f);
    WritePrivateProfileString("TEST", "SNLEN", number(g_SNLEN).c_str(), f);
    WritePrivateProfileString("TEST", "SERIALBEGIN", g_CurrentSerial, f);
    WritePrivateProfileString("TEST", "SERIALEND", g_SERIALEND, f);
    WritePrivateProfileString("TEST", "SERIALMASK", g_SERIALMASK, f);
    WritePrivateProfileString("TEST", "AUTODATE", number(g_AUTODATE).c_str(), f);
    WritePrivateProfileString("TEST", "AUTODATEADJUST", number(g_AUTODATEADJUST).c_str(), f);
    WritePrivateProfileString("TEST", "AUTODATESTART", number(g_AUTODATESTART).c_str(), f);
    WritePrivateProfileString("TEST", "HEXCHARS", g_HEXCHARS, f);
    WritePrivateProfileString("TEST", "AUTODATEEND", number(g_AUTODATEEND).c_str(), f);
}

// ---- Cells ----

void COnlyUpdateCIDIdentifyPage::SetCell(int port, int logicalColumn, const std::string& text) {
    const int column = g_ListColumnIndex[logicalColumn];
    if (column > 0 && PortListPtr) PortListPtr->SetCellText(port - 1, column, text);
}

void COnlyUpdateCIDIdentifyPage::ShowStatus(int port, const std::string& text, int colour) {
    const int column = g_ListColumnIndex[COL_STATUS];
    if (column <= 0 || !PortListPtr) return;
    PortListPtr->SetCellTextColor(colour, port - 1, column);
    PortListPtr->SetCellText(port - 1, column, text);
}

void COnlyUpdateCIDIdentifyPage::ClearRowCells(int port) {
    for (int c = COL_STATUS; c <= COL_WRITEPROTECT; ++c) SetCell(port, c, "");
}

void COnlyUpdateCIDIdentifyPage::ClearAllRows() {
    for (int port = 1; port <= kPorts; ++port)
        for (int c = COL_PROGRESS; c <= COL_WRITEPROTECT; ++c) SetCell(port, c, "");
}

void COnlyUpdateCIDIdentifyPage::ShowIdColumns(int port, const uint8_t* table) {
    SetCell(port, COL_SERIAL, IdWords(table, 10, 10));
    SetCell(port, COL_VIDPID, IdWords(table, 27, 20));
    SetCell(port, COL_INQUIRY, IdWords(table, 23, 4));
}

int COnlyUpdateCIDIdentifyPage::VendorRead(DriveHandle handle, const uint8_t* block16, void* buffer,
                                           uint32_t length) {
    return ops_.vendorRead ? ops_.vendorRead(handle, block16, buffer, length) : 0;
}

int COnlyUpdateCIDIdentifyPage::ReadBadBlockCount(DriveHandle handle) {
    uint8_t block[16] = {0xF0, 0x04};
    block[11] = 1;
    uint8_t page[512] = {};
    if (!VendorRead(handle, block, page, sizeof page)) return 0;
    return page[54] | page[55] << 8;
}

// ---- Scans ----

void COnlyUpdateCIDIdentifyPage::ScanDrive() { SideRebuildPlain(ops_.scan.device); }

void COnlyUpdateCIDIdentifyPage::Scanusb() {
    // After STOP the scan waits for the jobs: its probes would interleave with their commands.
    if (g_MpRunActive || stopping_ || SideScanRefusedByRun()) return;
    int idle = 0;
    if (!g_Scanning.compare_exchange_strong(idle, 1)) return;
    view_->SetBusyUI();
    g_FoundDeviceCount = 0;
    ScanDrive();
    bool first = true;
    std::memset(g_SideFlashId, 0, sizeof g_SideFlashId);
    for (int port = 1; port <= kPorts; ++port) ScanPortManual(port, &first);
    g_Scanning = 0;
    view_->SetIdleUI();
}

void COnlyUpdateCIDIdentifyPage::ScanPortManual(int port, bool* firstDrive) {
    const bool statusShown = g_ListColumnIndex[COL_STATUS] > 0;
    if (!g_PortDeviceFound[port]) {
        if (statusShown) {
            ClearRowCells(port);
            ShowStatus(port, "", RED);
        }
        return;
    }
    if (!HubConnect[port]) {
        if (statusShown) {
            ClearRowCells(port);
            ShowStatus(port, "No Card !", RED);
        }
        return;
    }
    const ScanDeviceOps& dev = ops_.scan.device;
    // The probe holds the drive; a drive another user holds is left out of this scan.
    DriveActionHold probe;
    if (!probe.TryHoldPort(port, "Scan Drive")) {
        HubConnect[port] = 0;
        if (statusShown) {
            ClearRowCells(port);
            ShowStatus(port, kUpdateCidDeviceBusy, RED);
        }
        return;
    }
    DriveHandle handle = kInvalidDriveHandle;
    const bool opened = HubConnect[port] == 1 && g_PortDriveId[port] != 0xFF && dev.openPortDrive &&
                        dev.openPortDrive(port, &handle, 1) && handle != kInvalidDriveHandle;
    if (!opened) {
        HubConnect[port] = 0;
        if (statusShown) {
            ClearRowCells(port);
            ShowStatus(port, "Card Fail !", BLACK);
        }
        return;
    }
    const auto close = [&] {
        if (dev.closePortDrive) dev.closePortDrive(port, handle, 1);
    };
    if (g_AttachKind == ATTACH_TESTER_BOARD && g_BridgeIoMode && ops_.recoverTestBoard)
        ops_.recoverTestBoard(handle, g_PortTransportType[port]);
    ShowStatus(port, "Ready", BLUE);

    uint8_t reply[1024] = {};
    if (!dev.readFlashId || !dev.readFlashId(handle, reply, g_PortTransportType[port])) {
        ClearRowCells(port);
        ShowStatus(port, "Read FlashID fail!", RED);
        return close();
    }
    const uint8_t* flashId = nullptr;
    for (int e = 0; e < 32 && !flashId; ++e) {
        const uint8_t* entry = reply + 48 + 8 * e;
        bool maker = false;
        for (uint8_t m : kManualMakers) maker = maker || entry[0] == m;
        if (maker && entry[1] != 0xFF && entry[2] != 0xFF && entry[3] != 0xFF && entry[4] != 0xFF)
            flashId = entry;
    }
    if (!flashId) {
        ClearRowCells(port);
        ShowStatus(port, "FlashID is Empty!", RED);
        return close();
    }
    if (AllZero(g_SideFlashId, 6)) std::memcpy(g_SideFlashId, flashId, 6);
    if (reply[4] != 2) {
        ClearRowCells(port);
        ShowStatus(port, "Not ISP Mode", RED);
        return close();
    }
    SetCell(port, COL_CAPACITY, Printf("%d MB", static_cast<int>(ReplySectors(reply) / 2048)));
    SetCell(port, COL_BADBLOCK, Printf("%d", ReadBadBlockCount(handle)));

    uint8_t table[512] = {};
    uint8_t idBlock[16] = {0xF0, 0x3F};
    idBlock[11] = 1;
    if (VendorRead(handle, idBlock, table, sizeof table)) {
        ShowIdColumns(port, table);
        if (*firstDrive) {
            FillFromDriveIdentity(table);
            uint8_t page[1024] = {};
            uint8_t pageBlock[16] = {0xF0, 0x0A, reply[564], reply[565]};
            pageBlock[8] = 0x11;
            pageBlock[11] = 2;
            if (VendorRead(handle, pageBlock, page, sizeof page)) ShowCIDBytes(page + 384);
            *firstDrive = false;
        }
    }
    // The first drive's maker on every row.
    SetCell(port, COL_FLASH, UpdateCidMakerName(g_SideFlashId[0]) + UpdateCidCellType(reply[42]));
    close();
}

void COnlyUpdateCIDIdentifyPage::FillFromDriveIdentity(const uint8_t* table) {
    UpdateCidDriveIdentity identity;
    identity.model = IdWords(table, 27, 20);
    identity.vendorSpecific = IdWords(table, 129, 31).substr(0, kVendorSpecificLength);
    identity.firmware = IdWords(table, 23, 4);
    std::string serial = IdWords(table, 10, 10);
    while (!serial.empty() && serial.back() == ' ') serial.pop_back();
    {
        std::lock_guard<std::mutex> g(g_UpdateCidSerialLock);
        // The length list holds 10..20: a shorter drive serial keeps the shortest length.
        if (!KeepLastSN)
            g_SNLEN = std::clamp(static_cast<int>(serial.size()), 10, kSerialMaxLength);
        const std::string begin =
            KeepLastSN ? std::string(g_CurrentSerial, strnlen(g_CurrentSerial, 64)) : serial;
        identity.beginSerial = begin.substr(0, static_cast<size_t>(g_SNLEN));
        if (!KeepLastSN) {
            CopyText(g_SERIALBEGIN, sizeof g_SERIALBEGIN, serial, g_SNLEN);
            CopyText(g_CurrentSerial, sizeof g_CurrentSerial, serial, g_SNLEN);
        }
        const std::string mask = PadSerialMask(g_SERIALMASK, g_SNLEN);
        if (static_cast<int>(strlen(g_SERIALMASK)) < g_SNLEN + 1)
            CopyBounded(g_SERIALMASK, sizeof g_SERIALMASK,
                        (std::string(g_SERIALMASK) + mask.substr(strlen(g_SERIALMASK))).c_str());
        if (!KeepLastSN) {
            std::string end = identity.beginSerial;
            for (int i = 0; i < g_SNLEN && i < static_cast<int>(end.size()); ++i)
                if (g_SERIALMASK[i] == '#') end[i] = g_SN16 ? 'F' : '9';
            CopyBounded(g_SERIALEND, sizeof g_SERIALEND, end.c_str());
        }
    }
    view_->ShowDriveIdentity(identity);
}

void COnlyUpdateCIDIdentifyPage::ShowCIDBytes(const uint8_t* bytes128) {
    view_->ShowCIDBytes(bytes128);
}

int COnlyUpdateCIDIdentifyPage::ChoosePortForDrive(int driveIndex) const {
    for (int p = 1; p <= kPorts; ++p)
        if (SnapDriveIndex[p] == driveIndex) return p;
    for (int p = 1; p <= kPorts; ++p)
        if (HubConnect[p] == 0) return p;
    return 255;
}

void COnlyUpdateCIDIdentifyPage::AutoScanDeviceLoop() {
    const ScanDeviceOps& dev = ops_.scan.device;
    for (int& present : g_FixedSlotPresent) present = 1;
    for (auto& busy : g_DriveBusy) busy = 0;
    if (dev.rebuildDriveLetterTables) dev.rebuildDriveLetterTables();
    g_FoundDeviceCount = 0;

    // Ports whose job runs keep their tables, and their drives are not probed.
    bool busyIndex[256] = {};
    for (int p = 1; p <= kPorts; ++p) {
        if (PortSlot[p].state == 1) {
            busyIndex[SnapDriveIndex[p]] = SnapDriveIndex[p] != 0xFF;
            ++g_FoundDeviceCount;
            continue;
        }
        g_PortDeviceFound[p] = 0;
        HubConnect[p] = 0;
        g_PortDriveId[p] = 0xFF;
    }
    for (int d = 0; d < kMaxDisks; ++d) g_DriveBusy[d] = busyIndex[WalkIndex(d)] ? 1 : 0;

    for (int d = 0; d < kMaxDisks; ++d) {
        if (g_DriveBusy[d]) continue;
        if (!g_ENABLESORTUSB && (d == g_SystemDiskNumber || d == g_ProgramDiskNumber)) continue;
        const uint8_t letter =
            g_DiskLetter[d] >= 'C' ? g_DiskLetter[d] : static_cast<uint8_t>('C' + d);
        const int proposed = g_ENABLESORTUSB ? d : ChoosePortForDrive(WalkIndex(d));
        uint8_t reply[1024] = {};
        const int port =
            dev.scanSingleUsbDevice ? dev.scanSingleUsbDevice(d, letter, proposed, reply) : 0;
        if (port < 1 || port > kPorts || HubConnect[port] != 1) continue;
        if (!PortReply[port]) PortReply[port] = std::make_unique<std::array<uint8_t, 1024>>();
        std::memcpy(PortReply[port]->data(), reply, sizeof reply);
    }

    for (int port = 1; port <= kPorts; ++port) ScanPortAuto(port);

    for (int p = 0; p <= kPorts; ++p) {
        SnapHubConnect[p] = HubConnect[p].load();
        SnapDeviceFound[p] = g_PortDeviceFound[p];
        const uint8_t id = g_PortDriveId[p];
        SnapDriveIndex[p] = id < 'C' ? id : static_cast<uint8_t>(id - 'C');
    }
}

void COnlyUpdateCIDIdentifyPage::ScanPortAuto(int port) {
    UpdateCIDPortSlot& slot = PortSlot[port];
    if (!g_PortDeviceFound[port]) {
        if (SnapDeviceFound[port]) {
            ClearRowCells(port);
            ShowStatus(port, "", RED);
        }
        SnapHubConnect[port] = 0;
        slot.state = 0;
        return;
    }
    if (!HubConnect[port]) {
        if (!SnapDeviceFound[port] || SnapHubConnect[port] == 1) {
            ClearRowCells(port);
            ShowStatus(port, "No Card !", RED);
        }
        SnapHubConnect[port] = 0;
        slot.state = 0;
        return;
    }
    if (HubConnect[port] == SnapHubConnect[port]) return;

    const ScanDeviceOps& dev = ops_.scan.device;
    DriveHandle handle = kInvalidDriveHandle;
    if (!dev.openPortDrive || !dev.openPortDrive(port, &handle, 1) ||
        handle == kInvalidDriveHandle) {
        HubConnect[port] = 0;
        ClearRowCells(port);
        ShowStatus(port, "Card Fail !", RED);
        return;
    }
    const auto close = [&] {
        if (dev.closePortDrive) dev.closePortDrive(port, handle, 1);
    };
    if (g_ListColumnIndex[COL_STATUS] != 0) {
        ClearRowCells(port);
        ShowStatus(port, "Ready", BLUE);
    }
    static const uint8_t kNoReply[1024] = {};
    const uint8_t* reply = PortReply[port] ? PortReply[port]->data() : kNoReply;
    const uint8_t* flashId = nullptr;
    for (int k = 0; k < 8 && !flashId; ++k)
        for (int l = 0; l < 4 && !flashId; ++l)
            if (IsValidFlashID(reply + 48 + 32 * k + 8 * l)) flashId = reply + 48 + 32 * k + 8 * l;
    if (!flashId) {
        close();
        HubConnect[port] = 0;
        ClearRowCells(port);
        ShowStatus(port, "FlashID is Empty!!", BLUE);
        return;
    }
    if (AllZero(g_SideFlashId, 6)) std::memcpy(g_SideFlashId, flashId, 6);
    if (reply[4] != 2) {
        // The port keeps HubConnect, so the timer still starts its job (the engine fails it).
        ClearRowCells(port);
        ShowStatus(port, "Not ISP Mode", RED);
        return close();
    }
    SetCell(port, COL_CAPACITY, Printf("%d M", static_cast<int>(ReplySectors(reply) / 2048)));
    // Each drive's own maker.
    SetCell(port, COL_FLASH, UpdateCidMakerName(reply[32]) + UpdateCidCellType(reply[42]));
    SetCell(port, COL_BADBLOCK, Printf("%d", ReadBadBlockCount(handle)));
    uint8_t table[512] = {};
    uint8_t idBlock[16] = {0xF0, 0x3F};
    idBlock[11] = 1;
    if (VendorRead(handle, idBlock, table, sizeof table)) ShowIdColumns(port, table);
    close();
}

int COnlyUpdateCIDIdentifyPage::AutoScanDeviceThread(COnlyUpdateCIDIdentifyPage* page) {
    page->Scanusb();
    return 1;
}

int COnlyUpdateCIDIdentifyPage::AUTO_DETECT_THREAD_UPT_CIDID(COnlyUpdateCIDIdentifyPage* page) {
    page->AutoScanDeviceLoop();
    page->DetectBusy = 0;  // last: the timer reads the snapshots once it sees this
    return 1;
}

void COnlyUpdateCIDIdentifyPage::StartDetection() {
    LaunchThread([this] { AUTO_DETECT_THREAD_UPT_CIDID(this); });
}

// ---- Runs ----

void COnlyUpdateCIDIdentifyPage::FixEndSerial() {
    std::string begin;
    int length = 0;
    {
        std::lock_guard<std::mutex> g(g_UpdateCidSerialLock);
        begin = std::string(g_SERIALBEGIN, strnlen(g_SERIALBEGIN, sizeof g_SERIALBEGIN));
        length = g_SNLEN;
    }
    const std::string shown = view_->EndSerialText().substr(0, static_cast<size_t>(length));
    const std::string fixed = FixEndSerialText(shown, begin, length, g_SN16);
    if (fixed != shown) view_->SetEndSerialText(fixed);
}

void COnlyUpdateCIDIdentifyPage::CollectFields(const UpdateCidFields& f) {
    std::lock_guard<std::mutex> g(g_UpdateCidSerialLock);
    CopyText(g_UptModelName, sizeof g_UptModelName, f.model, 40);
    CopyText(g_UptVendorSpecific, sizeof g_UptVendorSpecific, f.vendorSpecific,
             kVendorSpecificLength);
    CopyText(g_UptFirmwareVersion, sizeof g_UptFirmwareVersion, f.firmware, 8);
    g_SERIALMETHOD = f.methodSelection;
    CopyText(g_SERIALBEGIN, sizeof g_SERIALBEGIN, f.beginSerial, kSerialMaxLength);
    CopyBounded(g_CurrentSerial, sizeof g_CurrentSerial, g_SERIALBEGIN);
    CopyBounded(g_FixedSerial, sizeof g_FixedSerial, g_SERIALBEGIN);
    CopyText(g_SERIALEND, sizeof g_SERIALEND, f.endSerial, kSerialMaxLength);
    CopyBounded(g_SerialDigitLimit, sizeof g_SerialDigitLimit, g_SERIALEND);
    CopyText(g_SERIALMASK, sizeof g_SERIALMASK, f.serialMask, kSerialMaxLength);
    g_SNLEN = f.lengthSelection + 10;
    for (int i = 0; i < 128; ++i) {
        const std::string text = f.cidBytes[i].substr(0, 2);
        CIDBytes[i] = static_cast<uint8_t>(std::strtoul(text.c_str(), nullptr, 16));
    }
}

int COnlyUpdateCIDIdentifyPage::LoadVendorSpecificFile() {
    std::string name;
    {
        std::lock_guard<std::mutex> g(g_UpdateCidSerialLock);
        name = g_UptVendorSpecific;
    }
    const std::string tail = "\\VendorSpecific\\" + name;
    const std::string shown = mp::ProgramFolder() + tail;
    // The edit names one file inside the folder; anything that would leave it is not opened.
    FILE* file = nullptr;
    if (mp::IsSafeFileComponent(name, kVendorSpecificLength))
        file = std::fopen(mp::ProgramPath(tail).c_str(), "rb");
    if (!file) {
        char text[512];
        std::snprintf(text, sizeof text, "Fail to load Vendor Specific information from < %s >",
                      shown.c_str());
        mp::ShowMessage(text, "ERROR", mp::MB_OK);
        return 0;
    }
    uint8_t bytes[kVendorSpecificLength] = {};
    const size_t got = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    std::lock_guard<std::mutex> g(g_UpdateCidSerialLock);
    std::memcpy(VendorSpecificBytes, bytes, got);
    return 1;
}

int COnlyUpdateCIDIdentifyPage::CheckRequiredStrings() const {
    std::lock_guard<std::mutex> g(g_UpdateCidSerialLock);
    return !g_UptModelName[0] || !g_UptFirmwareVersion[0] || !g_CurrentSerial[0];
}

void COnlyUpdateCIDIdentifyPage::OnButtonStart() {
    if (AutoTestRunning) {
        AutoTestRunning = 0;
        ++autoGeneration_;
        // The jobs already started run to their end: the page stays busy (its timer keeps
        // looking) until they have, so no scan or second update reaches their drives.
        stopping_ = true;
        view_->SetStoppingUI();
        if (timers_) timers_->SetTimer(kUpdateCidAutoTimer, 1000);
        OnTimer(kUpdateCidAutoTimer);
        return;
    }
    if (g_MpRunActive || stopping_) {
        mp::ShowMessage("Thread is running", "WARNING", mp::MB_OK);
        return;
    }
    SerialEndReached = 0;
    if (g_AUTODATE && g_AUTODATEADJUST) FixEndSerial();
    CollectFields(view_->ReadFields());
    {
        std::lock_guard<std::mutex> g(g_UpdateCidSerialLock);
        std::memset(VendorSpecificBytes, 0, sizeof VendorSpecificBytes);
        if (!UseVendorSpecificFile)
            std::memcpy(VendorSpecificBytes, g_UptVendorSpecific, kVendorSpecificLength);
    }
    if (UseVendorSpecificFile && !LoadVendorSpecificFile()) return;
    if (CheckRequiredStrings()) {
        mp::ShowMessage(
            "No Device please insert device and press scan device or fill the string in "
            "specific field!\n",
            "No Device or ATA string is empty", mp::MB_OK | mp::MB_ICONWARNING);
        return;
    }
    // The run owns its ports until its last job has ended: the auto test every port (drives
    // come and go), a manual run the ports with a drive, and each the ports whose engine is
    // still running past its bound (refused, the hold keeps them as it stands).
    std::vector<int> ports;
    for (int p = 1; p <= kPorts; ++p)
        if (g_ENABLEAUTOTEST || HubConnect[p] || engineLeft_[p]) ports.push_back(p);
    if (!runHold_.TryHold(ports, "Only Update CID/Identify")) {
        mp::ShowMessage("Thread is running", "WARNING", mp::MB_OK);
        ReleaseRunWhenDone();
        return;
    }
    view_->SetBusyUI();
    view_->SetStartButtonText("STOP");

    if (g_ENABLEAUTOTEST) {
        ++autoGeneration_;
        AutoTestRunning = 1;
        view_->SetScanButtonText("");
        ClearAllRows();
        std::memset(g_SideFlashId, 0, sizeof g_SideFlashId);
        for (int p = 0; p <= kPorts; ++p) {
            SnapHubConnect[p] = 0;
            SnapDeviceFound[p] = 0;
            SnapDriveIndex[p] = 0xFF;
            PortSlot[p].state = 0;
            PortSlot[p].owner = this;
        }
        DetectBusy = 1;
        StartDetection();
        ScanAnimStep = 0;
        if (timers_) timers_->SetTimer(kUpdateCidAutoTimer, 1000);
        return;
    }
    // Set before the thread starts, so the end-of-run timer never sees a run not yet begun.
    g_MpRunActive = 1;
    manualRunning_ = true;
    if (timers_) timers_->SetTimer(kUpdateCidManualTimer, 2000);
    LaunchThread([this] { ManualUpdateCIDThread(this); });
}

void COnlyUpdateCIDIdentifyPage::OnTimer(int timerId) {
    if (timerId >= 3 && timerId <= 18) {
        // The job's bound is counted in the ticks of its progress timer (one a second).
        const int port = timerId - 2;
        if (++jobTicks_[port] >= UpdateCidJobBoundSeconds()) overdue_[port] = 1;
        if (g_ListColumnIndex[COL_PROGRESS] > 0) {
            int v = g_PortProgress[timerId - 3] + 10;
            if (v > 99) v = 0;
            g_PortProgress[timerId - 3] = v;
            if (PortListPtr) PortListPtr->SetRowProgress(timerId - 3, v);
        }
        return;
    }
    if (timerId == kUpdateCidManualTimer) {
        if (g_MpRunActive) return;
        if (timers_) timers_->KillTimer(kUpdateCidManualTimer);
        view_->ShowBeginSerial(CurrentSerialText());
        if (g_AUTODATE && g_AUTODATEADJUST) FixEndSerial();
        if (KeepLastSN) WriteSerialSettings();
        view_->SetIdleUI();
        return;
    }
    if (timerId != kUpdateCidAutoTimer) return;
    if (stopping_) {
        // Threads waiting for engines left behind at their bound do not keep the page busy.
        if (liveThreads_ > enginesLeft_) return;
        if (timers_) timers_->KillTimer(kUpdateCidAutoTimer);
        stopping_ = false;
        view_->ShowBeginSerial(CurrentSerialText());
        if (g_AUTODATE && g_AUTODATEADJUST) FixEndSerial();
        if (KeepLastSN) WriteSerialSettings();
        view_->SetIdleUI();
        SetReportEndTime();
        ReleaseRunWhenDone();
        return;
    }
    view_->SetScanButtonText(kScanFrames[ScanAnimStep]);
    ScanAnimStep = (ScanAnimStep + 1) % 10;
    if (DetectBusy) return;
    std::vector<int> ports;
    for (int p = 1; p <= kPorts; ++p)
        if (SnapHubConnect[p] == 1 && PortSlot[p].state == 0) ports.push_back(p);
    DetectBusy = 1;
    // The starts are spaced on a thread of their own: this handler never waits.
    const int generation = autoGeneration_;
    LaunchThread([this, ports, generation] { StartJobsThenScan(ports, generation); });
}

void COnlyUpdateCIDIdentifyPage::StartJobsThenScan(std::vector<int> ports, int generation) {
    // STOP (or a STOP and a new START) starts no further job and no further pass of this one.
    const auto stopped = [&] { return !AutoTestRunning || autoGeneration_ != generation; };
    for (size_t i = 0; i < ports.size(); ++i) {
        if (stopped()) return;
        UpdateCIDPortSlot* slot = &PortSlot[ports[i]];
        slot->port = ports[i];
        slot->state = 1;
        LaunchThread([slot] { AUTO_BUILD_THREAD_UPT_CIDID(slot); });
        mp::SleepMs(kUpdateCidJobStartSpacingMs);
    }
    if (stopped()) return;
    DetectBusy = 1;
    StartDetection();
}

int COnlyUpdateCIDIdentifyPage::AUTO_BUILD_THREAD_UPT_CIDID(UpdateCIDPortSlot* slot) {
    slot->state = 1;
    DebugTrace(" -----PORT : %d,  AUTO_BUILD_THREAD_UPT_CIDID START  ----- \n", slot->port.load());
    slot->owner->RunUpdateCIDPortJob(slot);
    DebugTrace(" -----PORT : %d,  AUTO_BUILD_THREAD_UPT_CIDID END  ----- \n", slot->port.load());
    slot->state = 2;
    return 1;
}

int COnlyUpdateCIDIdentifyPage::ManualUpdateCIDThread(COnlyUpdateCIDIdentifyPage* page) {
    g_MpRunActive = 1;
    page->SerialPastEnd = 0;
    for (int port = 0; port <= kPorts; ++port) {
        if (!HubConnect[port]) continue;
        UpdateCIDPortSlot slot;
        slot.owner = page;
        slot.port = port;
        int autoDate = 0;
        const int ran = page->RunUpdateCIDPortJob(&slot);
        {
            std::lock_guard<std::mutex> g(g_UpdateCidSerialLock);
            autoDate = g_AUTODATE;
        }
        if (!ran && page->SerialPastEnd && !autoDate) {
            mp::ShowMessage("The begin serial is already larger than end serial, please check it.",
                            "ERROR", mp::MB_OK);
            break;
        }
    }
    SetReportEndTime();
    page->manualRunning_ = false;
    page->ReleaseRunWhenDone();
    g_MpRunActive = 0;
    return 1;
}

int COnlyUpdateCIDIdentifyPage::RunUpdateCIDPortJob(UpdateCIDPortSlot* slot) {
    const int port = slot->port;
    const int row = port - 1;
    const ScanDeviceOps& dev = ops_.scan.device;
    if (engineLeft_[port]) {
        ShowStatus(port, kUpdateCidEngineBusy, RED);
        return 0;
    }
    auto job = std::make_unique<TY6395Job>();
    if (!dev.openPortDrive || !dev.openPortDrive(port, &job->DeviceHandle, 1) ||
        job->DeviceHandle == kInvalidDriveHandle) {
        ShowStatus(port, kUpdateCidOpenFail, RED);
        return 0;
    }
    const auto close = [&] {
        if (dev.closePortDrive) dev.closePortDrive(port, job->DeviceHandle, 1);
    };
    job->UpdateISPJob = 1;
    job->UpdateModelName = UpdateModelName;
    job->UpdateVendorSpecific = UpdateVendorSpecific;
    job->UpdateFirmwareVersion = UpdateFirmwareVersion;
    job->UpdateSerialNumber = UpdateSerialNumber;
    job->UpdateCID = UpdateCID;
    {
        // One job's serial choice and advance never interleave with another's.
        std::lock_guard<std::mutex> g(g_UpdateCidSerialLock);
        job->SerialMode = g_SERIALMETHOD;
        CopyBounded(job->ModelName, sizeof job->ModelName, g_UptModelName);
        std::memcpy(job->VendorSpecific, VendorSpecificBytes, sizeof job->VendorSpecific);
        for (int i = 0; i <= 60; i += 2)
            if (job->VendorSpecific[i] && !job->VendorSpecific[i + 1])
                job->VendorSpecific[i + 1] = ' ';
        job->VendorSpecific[sizeof job->VendorSpecific - 1] = 0;
        CopyBounded(job->FirmwareVersion, sizeof job->FirmwareVersion, g_UptFirmwareVersion);
        std::memcpy(job->CIDBytes, CIDBytes, sizeof job->CIDBytes);
        SerialPastEnd = 0;
        std::memset(job->SerialNumber, 0, sizeof job->SerialNumber);

        switch (g_SERIALMETHOD) {
            case 4:
                MakeRandomSerial(g_RandomSerial, g_SNLEN, port);
                std::memcpy(job->SerialNumber, g_RandomSerial, 20);
                break;
            case 2:
                std::memcpy(job->SerialNumber, g_FixedSerial, 20);
                break;
            case 0: {
                std::memcpy(job->SerialNumber, g_CurrentSerial, 20);
                bool equal = true;
                for (int i = 0; i < g_SNLEN; ++i) {
                    const signed char c = static_cast<signed char>(g_CurrentSerial[i]);
                    const signed char l = static_cast<signed char>(g_SerialDigitLimit[i]);
                    if (c == l) continue;
                    equal = false;
                    if (c > l) SerialPastEnd = 1;
                    break;
                }
                if (SerialEndReached) SerialPastEnd = 1;
                if (equal) SerialEndReached = 1;
                break;
            }
            default:  // 1 keep the drive's serial, 3 no serial
                break;
        }
        job->SerialNumber[20] = 0;
        if (SerialPastEnd && !g_AUTODATE) {
            close();
            ShowStatus(port, kUpdateCidStopAction, RED);
            return 0;
        }
        if (g_SERIALMETHOD == 0 && UpdateSerialNumber) {
            if (g_SN16)
                IncrementSerialHex(g_CurrentSerial, g_SERIALMASK);
            else
                IncrementSerialDecimal(g_CurrentSerial, g_SERIALMASK);
        }
    }
    if (PortListPtr && g_ListColumnIndex[COL_STATUS] > 0) {
        PortListPtr->SetCellTextColor(0, row, g_ListColumnIndex[COL_STATUS]);
        PortListPtr->SetCellText(row, g_ListColumnIndex[COL_STATUS], "");
    }

    auto engine = std::make_shared<TY6395Test>();
    engine->BuildInitial(*job, port);
    engine->Job.PortList = PortListPtr;
    engine->Job.PortNumber = port;
    engine->Timers = timers_;
    engine->Steps = EngineSteps;
    jobTicks_[port] = 0;
    overdue_[port] = 0;
    if (timers_) timers_->SetTimer(port + 2, 1000);
    if (engine->Begin()) {
        while (!engine->Job.Done && !overdue_[port]) mp::SleepMs(200);
    }
    if (!engine->Job.Done) {
        // Past the engine's own time-outs: the port fails and the run goes on. The engine
        // still has the drive, so its handle is closed (and the engine freed) by a thread that
        // waits for its end; until then the port takes no other job.
        if (timers_) timers_->KillTimer(port + 2);
        ShowStatus(port, kUpdateCidOverdue, RED);
        engineLeft_[port] = 1;
        ++enginesLeft_;
        const DriveHandle handle = job->DeviceHandle;
        LaunchThread([this, engine, port, handle] {
            while (!engine->Job.Done) mp::SleepMs(200);
            if (ops_.scan.device.closePortDrive) ops_.scan.device.closePortDrive(port, handle, 1);
            engineLeft_[port] = 0;
            --enginesLeft_;
            ReleaseRunWhenDone();
        });
        return 0;
    }
    close();
    engine.reset();

    if (g_PortProgress[row] > 0) {
        if (g_ListColumnIndex[COL_PROGRESS] != 0 && PortListPtr)
            PortListPtr->SetRowProgress(row, 0);
        g_PortProgress[row] = 0;
    }
    return 1;
}

void COnlyUpdateCIDIdentifyPage::ReleaseRunWhenDone() {
    std::lock_guard<std::mutex> g(runLock_);
    if (manualRunning_ || AutoTestRunning || stopping_ || enginesLeft_ > 0) return;
    runHold_.Release();
}

int UpdateCidJobBoundSeconds() {
    // The job fails at the first command that runs to its time-out, so beside its fixed waits
    // it can spend one command time-out in the update, one in the identity read and each of
    // the reset's tries: the restart command, the ready checks (a 5 s command and a 1 s pause
    // each), the board's ten ready checks and the ten checks of the running ISP (1 s pauses).
    constexpr int kReadyCommandSeconds = 5, kMarginSeconds = 300;
    const int vendor = g_VendorTimeout.load();
    return 3 * vendor + kLegacyResetWaitMs / 1000 +
           kLegacyReadyTries * (kReadyCommandSeconds + kLegacyReadyPauseMs / 1000) +
           10 * (kReadyCommandSeconds + 1) + 10 * (vendor + 1) + kMarginSeconds;
}

void COnlyUpdateCIDIdentifyPage::OnDestroy() {
    if (AutoTestRunning) OnButtonStart();  // STOP
    mp::UiDispatcher* ui = mp::GetUiDispatcher();
    const auto idle = [this] { return !g_MpRunActive && liveThreads_ == 0; };
    while (!idle()) {
        // Steps of 2000 ms on the station's clock; the workers' queued calls are served
        // meanwhile, so none of them can wait on this thread.
        const uint64_t until = mp::TickMs() + 2000;
        if (ui)
            ui->WaitPumping([&] { return idle() || mp::TickMs() >= until; });
        else
            mp::SleepMs(2000);
    }
    for (auto& reply : PortReply) reply.reset();
}
