/*
 * Runs a page that reads up to eight drives one after another and shows, cell by cell, whether
 * they meet a settings file. Start-up loads the port map, and a scan then reports port states
 * through the page's sink methods, calling the page's button callbacks while it runs. QC Start
 * reads the settings file afresh, fills a new drive record per port, turns it into pass flags and
 * texts, and writes these to the list. The flash information has to be read first, because its
 * bytes address later reads and feed the capacity check. Scan and QC Start share the list, the
 * column map and the global run flags.
 */
#include "tools/qc_tool.h"

#include <algorithm>
#include <cstring>

#include "app/drive_scan.h"
#include "app/page_globals.h"
#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/drive_probe.h"
#include "device/flash_info.h"
#include "device/port_map.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "tools/qc_test.h"
#include "tools/side_loop_hold.h"

namespace {

// QC Start compares a failure with this exact text to tell a failed open from a failed read, so
// both places must build it here.
std::string OpenFailText(int port) { return "Open Drive Port" + std::to_string(port) + " Fail !!"; }

constexpr uint32_t kFlashInfoBytes = 1024;
constexpr uint32_t kIspBufferBytes = 2560;
constexpr uint32_t kInfoPageBytes = 4608;
constexpr uint32_t kPretestHeaderOffset = 2558;
constexpr uint32_t kIdTableBytes = 512;
constexpr uint32_t kParameterBytes = 1024;
constexpr uint8_t kBlockReadMode = 0x11;
constexpr int kSpeedByte = 386;
constexpr int kNcqByte = 384;
constexpr uint64_t kGigabyte = 2097152;  // sectors

// A 16-byte vendor read block of class F0h with its data phase in sectors at byte 11.
struct VendorRead {
    // The rest of the block starts as zero; callers fill in address and mode bytes afterwards.
    uint8_t bytes[16] = {0xF0};
    VendorRead(uint8_t sub, uint32_t length) {
        bytes[1] = sub;
        // The length has to be a multiple of 512 and fit a byte as a sector count: 4608 bytes give
        // 9.
        bytes[11] = static_cast<uint8_t>(length / 512);
    }
};

// Byte order differs by source: the flash information and the pretest header are read high byte
// first, the parameter page low byte first.
uint32_t Be16(const uint8_t* p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

// Stops at the first NUL or at width, so a field that fills its whole width needs no terminator.
std::string Field(const char* text, size_t width) {
    return std::string(text, strnlen(text, width));
}
// Cuts or blank-fills to exactly width characters: "USB DISK" at width 40 gets 32 trailing blanks.
std::string Padded(const std::string& text, size_t width) {
    std::string s = text.substr(0, width);
    s.resize(width, ' ');
    return s;
}

// Pages per block as the flash information codes it.
uint32_t PageCount(const uint8_t* f) {
    // The first set bit decides, so the order of the tests matters: byte 43 goes before byte 47,
    // and with no bit set the count is 64.
    if (f[43] & 0x10) return 128;
    if (f[43] & 0x20) return 256;
    if (f[43] & 0x40) return 192;
    if (f[43] & 0x80) return 258;
    if (f[47] & 0x80) return 512;
    return 64;
}

// The marketed size in GB of a flash of raw sectors.
uint64_t MarketedGigabytes(uint64_t raw, uint32_t ab) {
    // Here ab is channels times chip enables. One or an even product is rounded down to a listed
    // size; other products, and sizes of 32 GB or less, take the 15/16 rule below.
    if (ab == 1 || ab % 2 == 0) {
        // Ordered from large to small so that the first step exceeded wins: 130 GB of raw sectors
        // passes the 128 step and gives 120.
        static const uint64_t kSteps[][2] = {{1024, 1000}, {768, 750}, {512, 500}, {256, 250},
                                             {128, 120},   {64, 60},   {32, 30}};
        for (const auto& step : kSteps)
            if (raw > step[0] * kGigabyte) return step[1];
    }
    // Integer division drops the fraction: 100 GB raw with a product of 3 gives 93, and 16 GB
    // gives 15.
    return raw * 15 / (16 * kGigabyte);
}

}  // namespace

CQCToolPage::CQCToolPage(mp::PortListSink* list) : list_(list) {
    // List cells are addressed through this map, which starts as the identity; a new cell access
    // should go through it too.
    for (int c = 0; c < kColumns; ++c) columnMap_[c] = c;
}

// When the port map fails, this returns before the layout path and the button count are set.
int CQCToolPage::OnInitDialog() {
    settingsPath = mp::ProgramPath("\\RAR_UD\\Setting.set");
    if (!LoadFixedPortMap()) return 0;
    layoutPath = mp::ProgramPath("\\Config\\default.ini");
    ReadPortCount();
    return 1;
}

// Fills g_FixedSlotKey only in fixed-port mode. A missing map file is created empty along with its
// folder, and the slot keys start at 0. Either failure returns before the tester port mapping is
// loaded.
int CQCToolPage::LoadFixedPortMap() {
    settingsPath = mp::ProgramPath("\\RAR_UD\\Setting.set");
    learning.portInfoRootPath =
        mp::ProfileString(settingsPath, "FIXUSBPORT", "PortInfo_RootPath", "C");
    // The production page's resolver: both pages always open the same file.
    portMapPath = FixUsbPortSetPath(learning.portInfoRootPath);
    g_ENABLESORTUSB = mp::ProfileInt(settingsPath, "FUNCTION", "ENABLESORTUSB", 0);
    fixUsbPortShown = g_ENABLESORTUSB != 0;
    if (fixUsbPortShown) {
        if (mp::FileExists(portMapPath)) {
            const mp::ProfileSnapshot map(portMapPath);
            for (int s = 0; s < kMaxPorts; ++s) {
                const std::string key = "PORTINDEX" + std::to_string(s);
                // A slot without an entry in the map reads as 0, the same value a newly created
                // map gives.
                g_FixedSlotKey[s] = map.GetInt("INITIAL", key.c_str(), 0);
            }
        } else {
            const std::string folder = portMapPath.substr(0, portMapPath.find_last_of('/'));
            if (!mp::FolderExists(folder) && !mp::MakeFolders(folder)) {
                mp::ShowMessage("Can't create " + folder, "ERROR", mp::MB_OK);
                return 0;
            }
            if (!mp::WriteFileBytes(portMapPath, "", 0)) {
                mp::ShowMessage("Can't create " + portMapPath, "ERROR", mp::MB_OK);
                return 0;
            }
            for (int s = 0; s < kMaxPorts; ++s) g_FixedSlotKey[s] = 0;
        }
    }
    LoadTesterPortMapping();
    return 1;
}

void CQCToolPage::ReadPortCount() {
    g_NumOfButton =
        mp::ProfileInt(mp::ProgramPath("\\Config\\default.ini"), "TEST", "NUMOFBUTTON", 8);
}

// The caller's list is emptied first; on either failure selectedName keeps its earlier value.
int CQCToolPage::FillQcIniList(std::vector<std::string>* names) {
    names->clear();
    if (!mp::FolderExists(QcSettingFolder())) {
        mp::ShowMessage("Can't find QC Setting Folder [QC]", "FAIL", mp::MB_OK | mp::MB_ICONSTOP);
        return 0;
    }
    ListQcSettingNames(names);
    if (names->empty()) {
        mp::ShowMessage("Can't find any QC Setting INI file", "FAIL", mp::MB_OK | mp::MB_ICONSTOP);
        return 0;
    }
    selectedName = names->front();
    return static_cast<int>(names->size());
}

void CQCToolPage::OnSelchangeComboIni(const std::string& entry) {
    if (entry.empty()) return;
    selectedName = entry;
    // Reset before the read, so an entry refused as a file name shows the default settings instead
    // of those of the previous selection.
    shown = QcToolSettings{};
    // A typed entry that is no plain file name names no file.
    if (mp::IsSafeFileComponent(entry + ".ini"))
        ReadQcToolSettings(QcSettingFilePath(entry), QcToolSettings{}, &shown);
    ClearQcToolRow(0);
    // Column 1 is coloured as well, because in row 0 the State column holds the file name.
    for (int c = 1; c < kColumns; ++c) {
        list_->SetCellBkColor(LIGHTYELLOW, 0, columnMap_[c]);
        list_->SetCellTextColor(BLUE, 0, columnMap_[c]);
    }
    ShowRowZero();
}

void CQCToolPage::ShowRowZero() {
    const QcToolSettings& s = shown;
    // The index is the list column, so the empty first text stands for column 0, which the loop
    // skips. From column 2 on the order must match the items in Evaluate and DriveTexts, or
    // settings and drive values would stand under different headings.
    const std::string texts[kColumns] = {"",
                                         selectedName + ".ini",
                                         s.MODELNAME,
                                         s.SN,
                                         s.FWVERSION,
                                         std::to_string(s.badBlocks),
                                         QcToolSpeedText(s.SATASPEED),
                                         QcToolCapacityText(s.DISKSIZETYPE, s.CAPACITY),
                                         QcToolDramText(s.DRAMSIZE),
                                         QcToolFlashModeText(s.FLASHMODE),
                                         QcToolNcqText(s.NCQ)};
    for (int c = 1; c < kColumns; ++c) list_->SetCellText(0, columnMap_[c], texts[c]);
}

void CQCToolPage::ClearQcToolRow(int row) {
    for (int c = kFirstValueColumn; c < kColumns; ++c) list_->SetCellText(row, columnMap_[c], "");
}

void CQCToolPage::StateText(int port, int color, const std::string& text) {
    list_->SetCellTextColor(color, port, columnMap_[kStateColumn]);
    list_->SetCellText(port, columnMap_[kStateColumn], text);
}

void CQCToolPage::ScanDrive(const ScanDeviceOps& ops) { SideRebuildLearning(ops, &learning); }

// Hands the page to the status pass as its sink, with the learning rebuild as a callback. buttons_
// points at the caller's object and is therefore set just for the duration of the pass; the sink
// methods do nothing to the buttons while it is null.
int CQCToolPage::OnButtonScanDrive(const QcToolButtons& buttons, const SideScanOps& ops) {
    if (buttons.pumpMessages) buttons.pumpMessages();
    buttons_ = &buttons;
    const int done = RunSidePortStatusPass(
        this, [&] { ScanDrive(ops.device); }, ops);
    buttons_ = nullptr;
    return done;
}

int CQCToolPage::OnButtonFixUsbPort(const QcToolButtons& buttons, const SideScanOps& ops) {
    // Has to be set before the scan starts, because ScanDrive passes this learning record to the
    // rebuild.
    learning.learn = 1;
    return OnButtonScanDrive(buttons, ops);
}

void CQCToolPage::SetScanButtonText(const std::string& text) {
    if (buttons_ && buttons_->setScanText) buttons_->setScanText(text);
}

void CQCToolPage::DisableScanControls() {
    if (!buttons_) return;
    if (buttons_->enableStart) buttons_->enableStart(false);
    if (buttons_->enableSetting) buttons_->enableSetting(false);
}

// The setting button comes back after any finished scan, the start button only when a controller
// was found.
void CQCToolPage::ScanFinished(int controllerFound) {
    if (!buttons_) return;
    if (buttons_->enableSetting) buttons_->enableSetting(true);
    if (buttons_->enableStart) buttons_->enableStart(controllerFound != 0);
}

// Removes the red backgrounds an earlier QC Start left on failed values. QC Start calls it too,
// before it looks at the port.
void CQCToolPage::BeginPort(int port) {
    for (int c = kFirstValueColumn; c < kColumns; ++c)
        list_->SetCellBkColor(WHITE, port, columnMap_[c]);
}

void CQCToolPage::ShowPortStatus(int port, SideScanStatus status) {
    switch (status) {
        case SideScanStatus::kNoDevice:
        case SideScanStatus::kNoDrive:
            ClearQcToolRow(port);
            StateText(port, DARKGRAY, SideScanStatusText(status));
            break;
        case SideScanStatus::kOpenFailed:
        case SideScanStatus::kBusy:
            ClearQcToolRow(port);
            StateText(port, RED, SideScanStatusText(status));
            break;
        // Unlike the other states, a ready port keeps the texts in its value cells.
        case SideScanStatus::kReady:
            StateText(port, BLUE, SideScanStatusText(status));
            break;
        case SideScanStatus::kEmpty:
            ClearQcToolRow(port);
            StateText(port, BLACK, "");
            break;
    }
}

int CQCToolPage::MatchSerialPattern(const char* pattern, const char* serial) {
    return CQCTestPage::MatchSerialPattern(pattern, serial);
}

// Chooses one of four rules. Bit 0 of flash byte 13 comes first and ignores both settings; then a
// nonzero size type compares the header with the IDEMA count, capacity 0 compares block counts,
// and any other capacity compares the header with the binary size.
int CQCToolPage::CheckCapacity(int capacity, int diskSizeType, const uint8_t* f, const uint8_t* p,
                               const uint8_t* h) {
    const uint32_t reported = Le32(p + 76);
    const uint32_t headerCapacity = Be32(h + 21);
    uint32_t a = static_cast<uint32_t>(ReplyChannelCount(f));
    const uint32_t b = static_cast<uint32_t>(ReplyCeCount(f));
    if ((f[10] & 1) && p[62] != 0) {
        // A shift of 32 or more has no meaning for a 32-bit count: the item fails.
        if (p[62] >= 32) return 0;
        // The shift multiplies the channel count by a power of two: 4 channels with a shift of 1
        // count as 8.
        a <<= p[62];
    }
    // Sectors in one block taken across all channels and chip enables: 4 * 2 * 256 pages * 16
    // sectors is 32768.
    const uint32_t unit = a * b * PageCount(f) * f[3];

    if (f[13] & 1) {
        // Widened to 64 bits before multiplying, since a 16-bit block count times unit can exceed
        // 32 bits.
        const uint64_t raw = static_cast<uint64_t>(Be16(f + 16)) * unit;
        const uint64_t size = MarketedGigabytes(raw, a * b);
        // Above 50 GB this is the IDEMA formula: 120 gives 97696368 + 1953504 * 70 = 234441648. Up
        // to 50 GB it is 93 percent of the binary size, so 30 gives 58510540. The drive must
        // report exactly this count.
        const uint64_t expected =
            size > 50 ? 97696368 + 1953504 * (size - 50) : size * kGigabyte * 93 / 100;
        return reported == expected ? 1 : 0;
    }
    if (diskSizeType != 0) return headerCapacity == QcToolIdemaSectors(capacity) ? 1 : 0;
    if (capacity == 0) {
        // Guards the division below; a zero factor in the flash information fails the item.
        if (unit == 0) return 0;
        uint32_t blockValue = Be16(f + 18);
        if (h[12] & 1) blockValue /= 2;
        // The division drops a partial block: 60000000 reported sectors with a unit of 32768 make
        // 1831 blocks. With bit 0 of header byte 12 set, a stored value of 3662 is halved to 1831
        // and matches.
        return reported / unit == blockValue ? 1 : 0;
    }
    return headerCapacity == QcToolDefaultSectors(capacity) ? 1 : 0;
}

// All nine comparisons are computed, then those switched off are overridden to pass. Model and
// revision must match over their full width including trailing blanks, since the setting is padded
// and the drive's text is not. The bad block limit is exclusive and unsigned: a limit of 10 passes
// 9 and fails 10, and a negative limit turns into a very large one.
void CQCToolPage::Evaluate(const QcToolSettings& s, const QcToolDrive& d, bool pass[kQcToolItems]) {
    const bool checks[kQcToolItems] = {
        Padded(s.MODELNAME, 40) == Field(d.model, 40),
        MatchSerialPattern(s.SN.substr(0, 20).c_str(), d.serial) != 0,
        Padded(s.FWVERSION, 8) == Field(d.revision, 8),
        static_cast<uint32_t>(d.allBadBlocks) < static_cast<uint32_t>(s.badBlocks),
        d.speed == s.SATASPEED,
        CheckCapacity(s.CAPACITY, s.DISKSIZETYPE, d.flashInfo, d.parameter, d.header) != 0,
        d.dramCode == s.DRAMSIZE,
        d.ddr == s.FLASHMODE,
        d.ncq == s.NCQ,
    };
    for (int i = 0; i < kQcToolItems; ++i) pass[i] = !s.items[i] || checks[i];
}

void CQCToolPage::DriveTexts(const QcToolDrive& d, std::string texts[kQcToolItems]) {
    texts[0] = Field(d.model, 40);
    texts[1] = Field(d.serial, 20);
    texts[2] = Field(d.revision, 8);
    texts[3] = std::to_string(d.allBadBlocks);
    texts[4] = QcToolSpeedText(d.speed);
    // Sectors to whole megabytes, rounded down: 234441648 sectors show as 114473 MB.
    texts[5] = std::to_string(static_cast<int>(d.capacity / 2048)) + " MB";
    texts[6] = QcToolDramText(d.dramCode);
    texts[7] = QcToolFlashModeText(d.ddr);
    texts[8] = QcToolNcqText(d.ncq);
}

int CQCToolPage::ReadPretestHeader(const AssemblyReadOps& ops, DriveHandle handle,
                                   const uint8_t* flashInfo, uint8_t* header) {
    VendorRead block(0x0A, kInfoPageBytes);
    block.bytes[2] = flashInfo[560];
    block.bytes[3] = flashInfo[561];
    block.bytes[4] = 1;
    block.bytes[8] = kBlockReadMode;
    // The whole page is read into a local buffer, so header stays untouched when the read fails.
    // The copied part ends at byte 3070, inside the 4608 bytes.
    std::vector<uint8_t> page(kInfoPageBytes, 0);
    if (!ops.vendorRead || !ops.vendorRead(handle, block.bytes, page.data(), kInfoPageBytes))
        return 0;
    std::memcpy(header, page.data() + kPretestHeaderOffset, kPretestHeaderBytes);
    return 1;
}

// Opens the drive, does five reads and closes it again; every failure after a successful open
// leaves through fail, which closes the handle. A new early return must do the same.
std::string CQCToolPage::ReadDrive(int port, const AssemblyReadOps& ops, QcToolDrive* d) {
    DriveHandle h = kInvalidDriveHandle;
    if (!ops.openPortDrive || !ops.openPortDrive(port, &h, 1) || h == kInvalidDriveHandle)
        return OpenFailText(port);
    const auto fail = [&](const char* text) {
        if (ops.closePortDrive) ops.closePortDrive(port, h, 1);
        return std::string(text);
    };
    const auto read = [&](const VendorRead& block, uint8_t* buffer, uint32_t length) {
        // Clearing first keeps bytes of an earlier read out of a short or failed one.
        std::memset(buffer, 0, length);
        return ops.vendorRead && ops.vendorRead(h, block.bytes, buffer, length);
    };

    uint8_t* f = d->flashInfo;
    if (!read(VendorRead(0x20, kFlashInfoBytes), f, kFlashInfoBytes))
        return fail("Read Flash ID Fail !!");
    // Tested before anything else is taken from the reply, so a drive in another mode yields no
    // values.
    if (!(f[9] & 0x80)) return fail("It is not ISP mode!!");
    d->capacity = ReplyCapacitySectors(f);
    d->dramCode = f[12] & 7;
    d->ddr = (f[46] & 7) ? 1 : 0;

    VendorRead isp(0x0A, kIspBufferBytes);
    // The address of the ISP buffer comes from the flash information, which must therefore already
    // be in f.
    isp.bytes[2] = f[564];
    isp.bytes[3] = f[565];
    isp.bytes[8] = kBlockReadMode;
    std::vector<uint8_t> buffer(kIspBufferBytes);
    if (!read(isp, buffer.data(), kIspBufferBytes)) return fail("Read ISP Buffer Fail !!");
    const uint8_t speed = buffer[kSpeedByte];
    // Bit 2 wins over bit 3: 0x0C gives speed 0, 0x08 gives 1, and neither bit gives 2.
    d->speed = (speed & 0x04) ? 0 : (speed & 0x08) ? 1 : 2;
    d->ncq = (buffer[kNcqByte] & 0x02) ? 1 : 0;

    if (!ReadPretestHeader(ops, h, f, d->header)) return fail("Read PretestHeader Fail !!");

    uint8_t id[kIdTableBytes];
    if (!read(VendorRead(0x3F, kIdTableBytes), id, kIdTableBytes))
        return fail("Read ID Table Fail !!");
    GetIdentifySerial(id, d->serial);
    GetIdentifyFirmware(id, d->revision);
    GetIdentifyModel(id, d->model);

    if (!read(VendorRead(0x04, kParameterBytes), d->parameter, kParameterBytes))
        return fail("Read Parameter Page Fail !!");
    // Low byte first: 0x2C followed by 0x01 is 300.
    d->allBadBlocks = d->parameter[54] | d->parameter[55] << 8;
    if (ops.closePortDrive) ops.closePortDrive(port, h, 1);
    return "";
}

int CQCToolPage::OnButtonQCStart(const std::string& entry, const AssemblyReadOps& ops) {
    // The drives are opened and locked: not beside a production run or a scan.
    if (g_MpRunActive || g_Scanning) {
        mp::ShowMessage("Thread is running", "");
        return 0;
    }
    // Without its file every item would be off and every readable drive would pass.
    const bool named = !entry.empty() && mp::IsSafeFileComponent(entry + ".ini");
    // Built even for a refused entry, because the message below names it.
    const std::string file = entry.empty() ? QcSettingFolder() + "/" : QcSettingFilePath(entry);
    QcToolSettings s;
    // The named test comes first, so a name that is no plain file name is never opened.
    if (!named || !ReadQcToolSettings(file, QcToolSettings{}, &s)) {
        mp::ShowMessage("QC setting file not found, no drive is checked.\r\nFile = " + file,
                        "ERROR");
        return 0;
    }
    // Cleared after the refusals and before the first port, so a stop left over from an earlier
    // run cannot end this one.
    stopRequested = false;
    SideLoopHold hold("QC Start");
    for (int port = 1; port <= kPorts; ++port) {
        // Events are handled before the flag is tested, so a close request waiting in the queue
        // stops the run before another drive is opened.
        PumpMessages();
        if (stopRequested) break;
        BeginPort(port);
        if (!HubConnect[port]) {
            ClearQcToolRow(port);
            StateText(port, DARKGRAY, "Drive" + std::to_string(port) + " not connected!!");
            continue;
        }
        std::string refusal;
        if (!hold.HoldPort(port, &refusal)) {
            ClearQcToolRow(port);
            StateText(port, RED, refusal);
            continue;
        }
        // Created anew for each port, so no value of the previous drive can carry over.
        QcToolDrive drive;
        std::string failure = ReadDrive(port, ops, &drive);
        // Released right after the read, success or not; judging and showing need just the copied
        // data.
        hold.ReleasePort();
        // Only an open failure is passed to the hold for its own wording; read failures keep their
        // text.
        if (failure == OpenFailText(port)) failure = hold.OpenFailureText(port, failure);
        if (!failure.empty()) {
            ClearQcToolRow(port);
            StateText(port, RED, failure);
            continue;
        }
        bool pass[kQcToolItems];
        Evaluate(s, drive, pass);
        const bool all = std::all_of(pass, pass + kQcToolItems, [](bool p) { return p; });
        StateText(port, all ? DARKGREEN : RED, all ? "QC Pass" : "QC Fail");
        std::string texts[kQcToolItems];
        DriveTexts(drive, texts);
        for (int i = 0; i < kQcToolItems; ++i) {
            // Item 0 goes to column 2 and item 8 to column 10.
            const int c = columnMap_[kFirstValueColumn + i];
            list_->SetCellTextColor(DARKBLUE, port, c);
            list_->SetCellText(port, c, texts[i]);
            if (!pass[i]) list_->SetCellBkColor(RED, port, c);
        }
    }
    // Also reached after a stop or with failed drives: 1 means the run was started, not that the
    // drives passed.
    return 1;
}
