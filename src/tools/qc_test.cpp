/*
 * Compares connected drives with the selected QC setting file and shows the outcome in a list
 * whose row 0 holds the expected values and whose other rows are the ports. Choosing a setting
 * loads the switches and expected values into the page, and QC Start then reads each connected
 * port in turn into a QcDriveData, evaluates it and colours its cells. Scanning must come first,
 * since it decides which ports count as connected. Scan and start exclude each other through the
 * scanning flag, and both give way to a production run.
 */
#include "tools/qc_test.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/page_globals.h"
#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/flash_info.h"
#include "device/run_globals.h"
#include "device/vendor_commands.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "tools/side_loop_hold.h"
#include "tools/side_scan.h"

namespace {

// OnButtonQCStart compares ReadDrive's result with this text to recognise a failed open, so it
// serves as a signal as well as a message.
constexpr const char* kGetHandleFailText = "Get handle fail";

constexpr int kParameterBytes = 512;
constexpr int kIdTableBytes = 512;
constexpr uint32_t kCidBytes = 2560;
constexpr uint8_t kCidReadMode = 0x11;
// Offset into the CID block of the byte whose bits tell the link speed; it must stay below
// kCidBytes.
constexpr int kCidSpeedByte = 386;
constexpr uint8_t kFwModeIsp = 2;

// Low byte first: the bytes 34 12 (hex) give 0x1234, where Be16 gives 0x3412.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// An IDENTIFY text field: words with their high byte first.
void IdText(const uint8_t* table, int offset, int length, char* out) {
    // Swaps each byte pair, so "BA" in the table becomes "AB". The length must be even, and out
    // needs length + 1 bytes. Padding blanks are kept, which is why Evaluate pads the expected
    // texts before comparing.
    for (int i = 0; i + 1 < length; i += 2) {
        out[i] = static_cast<char>(table[offset + i + 1]);
        out[i + 1] = static_cast<char>(table[offset + i]);
    }
    out[length] = '\0';
}

// A text padded with blanks to width (cut at width).
std::string Padded(const char* text, size_t width) {
    std::string s(text, strnlen(text, width));
    s.resize(width, ' ');
    return s;
}

std::string Field(const char* text, size_t width) {
    return std::string(text, strnlen(text, width));
}

}  // namespace

// An unknown speed gives an empty text, whereas DramText falls back to its first entry for an
// unknown code.
const char* CQCTestPage::SpeedText(int speed) {
    static const char* const kTexts[] = {"Gen1 (1.5Gb/s)", "Gen2 (3Gb/s)", "Gen3 (6Gb/s)"};
    return speed >= 0 && speed <= 2 ? kTexts[speed] : "";
}

const char* CQCTestPage::DramText(int code) {
    static const char* const kTexts[] = {"16MB",  "32MB",  "64MB", "128MB",
                                         "256MB", "512MB", "1GB",  "2GB"};
    return code >= 0 && code <= 7 ? kTexts[code] : kTexts[0];
}

// Preselects the first name but does not load its settings; that happens through
// OnSelchangeComboIni or LoadQcSettings. With an empty list the earlier selection stays.
int CQCTestPage::FillQcIniList(std::vector<std::string>* names) {
    names->clear();
    const std::string folder = QcSettingFolder();
    if (!mp::FolderExists(folder) && !mp::MakeFolders(folder)) {
        mp::ShowMessage(
            "Can't create folder, please help to create it manually.\r\nPath = " + folder, "ERROR");
        return 0;
    }
    ListQcSettingNames(names);
    if (!names->empty()) selectedName = names->front();
    return static_cast<int>(names->size());
}

// The stored flag is what QC Start later relies on to know that the switches and values came from
// an existing file.
int CQCTestPage::LoadQcSettings(const std::string& path) {
    settingFound = ReadQcTestSettings(path, items, &settings);
    return settingFound;
}

// An empty entry keeps the previous selection and its settings. Otherwise row 0 is blanked and
// recoloured first, then filled from whatever was loaded.
void CQCTestPage::OnSelchangeComboIni(const std::string& entry) {
    if (entry.empty()) return;
    selectedName = entry;
    for (int c = kFirstValueColumn; c < kColumns; ++c) list_->SetCellText(0, c, "");
    for (int c = 1; c < kColumns; ++c) {
        list_->SetCellBkColor(LIGHTYELLOW, 0, c);
        list_->SetCellTextColor(BLUE, 0, c);
    }
    // A typed entry that is no plain file name names no file: every check stays off and QC
    // Start refuses it.
    if (mp::IsSafeFileComponent(entry + ".ini")) {
        LoadQcSettings(QcSettingFilePath(entry));
    } else {
        std::fill(items, items + kQcTestItems, 0);
        settings = QcConfigRecord{};
        settingFound = 0;
    }
    ShowQcSettingsRow();
}

void CQCTestPage::ShowQcSettingsRow() {
    list_->SetCellText(0, 1, selectedName + ".ini");
    const QcConfigRecord& s = settings;
    std::string texts[kQcTestItems] = {Field(s.MODELNAME, 40), Field(s.SN, 20),
                                       Field(s.FWVERSION, 8), std::to_string(s.BADBLOCK),
                                       SpeedText(s.SATASPEED)};
    // Type 0 with CAPACITY 9 shows "IDEMA-240GB"; type 1 shows the number itself as sectors.
    // Another type leaves the text empty.
    if (s.DISKSIZETYPE == 0)
        texts[5] = IdemaCapacityName(static_cast<int>(s.CAPACITY));
    else if (s.DISKSIZETYPE == 1)
        texts[5] = std::to_string(static_cast<uint32_t>(s.CAPACITY)) + " Sectors";
    texts[6] = s.NCQ == 0 ? "Disable" : s.NCQ == 1 ? "Enable" : "";
    texts[7] = DramText(s.DRAMSIZE);
    // A switched-off item shows "-" whatever value the file holds, so the row tells which checks
    // will count.
    for (int i = 0; i < kQcTestItems; ++i)
        list_->SetCellText(0, kFirstValueColumn + i, items[i] ? texts[i] : "-");
}

void CQCTestPage::ClearValueCells(int row) {
    for (int c = kFirstValueColumn; c < kColumns; ++c) list_->SetCellText(row, c, "");
}

void CQCTestPage::ClearPortRow(int row) { ClearValueCells(row); }

void CQCTestPage::ScanDrive(const ScanDeviceOps& ops) { SideRebuildFixedAware(ops); }

// Returns 0 without touching the list when a production run or another scan is active. Otherwise
// the scan runs within this call, and each port row is redrawn from the rebuilt device state.
int CQCTestPage::OnButtonScanDrive(const QcScanControls& controls, const ScanDeviceOps& ops) {
    if (g_MpRunActive) return 0;
    int idle = 0;
    // Test and claim are one atomic step, so of two callers arriving together just one scans.
    if (!g_Scanning.compare_exchange_strong(idle, 1)) return 0;
    if (controls.setScanText) controls.setScanText("Scanning..");
    if (controls.enableStart) controls.enableStart(false);
    ScanDrive(ops);
    for (int port = 1; port <= kPorts; ++port) {
        for (int c = kFirstValueColumn; c < kColumns; ++c) list_->SetCellBkColor(WHITE, port, c);
        // Ready needs both flags. A device found without a connected drive shows "No Card", and a
        // port without a device is blank. Values from an earlier check stay on a Ready row until
        // the next QC Start.
        if (g_PortDeviceFound[port] && HubConnect[port]) {
            list_->SetCellTextColor(BLUE, port, kStateColumn);
            list_->SetCellText(port, kStateColumn, "Ready");
            continue;
        }
        ClearValueCells(port);
        list_->SetCellTextColor(DARKGRAY, port, kStateColumn);
        list_->SetCellText(port, kStateColumn, g_PortDeviceFound[port] ? "No Card" : "");
    }
    if (controls.setScanText) controls.setScanText("Scan Drive");
    if (controls.enableStart) controls.enableStart(true);
    // Released after the texts and buttons are restored, because QC Start refuses to run while
    // this is set.
    g_Scanning = 0;
    return 1;
}

// Lengths must match exactly and letters are compared with case: "AB##" fits "AB12" but not
// "AB123". Blanks in the drive's serial count as characters.
int CQCTestPage::MatchSerialPattern(const char* pattern, const char* serial) {
    const size_t n = strlen(pattern);
    if (n != strlen(serial)) return 0;
    for (size_t i = 0; i < n; ++i)
        if (pattern[i] != '#' && pattern[i] != serial[i]) return 0;
    return 1;
}

// The match is exact, with no tolerance. An unknown type or an index outside the table leaves the
// expected count at 0, which no drive reporting sectors can meet.
int CQCTestPage::CheckCapacity(uint64_t sectors) const {
    uint64_t expected = 0;
    if (settings.DISKSIZETYPE == 1)
        expected = settings.CAPACITY;
    else if (settings.DISKSIZETYPE == 0 && settings.CAPACITY <= kIdemaCapacityCount)
        expected = IdemaCapacitySectors(static_cast<int>(settings.CAPACITY));
    return sectors == expected ? 1 : 0;
}

// All eight comparisons are computed in ITEM order, and the switches are applied afterwards. The
// bad block limit is exclusive: with BADBLOCK 10, counts of 6 and 3 pass but 6 and 4 fail.
void CQCTestPage::Evaluate(const QcDriveData& d, bool pass[kQcTestItems]) const {
    const QcConfigRecord& s = settings;
    const bool checks[kQcTestItems] = {
        Padded(s.MODELNAME, 40) == Field(d.model, 40),
        MatchSerialPattern(Field(s.SN, 20).c_str(), d.serial) != 0,
        Padded(s.FWVERSION, 8) == Field(d.revision, 8),
        d.badBlocks70 + d.badBlocks138 < static_cast<uint32_t>(s.BADBLOCK),
        d.speed == s.SATASPEED,
        CheckCapacity(d.capacity) != 0,
        d.ncq == s.NCQ,
        d.dramCode == s.DRAMSIZE,
    };
    // A switched-off item counts as passed, so with all switches off any drive would pass.
    for (int i = 0; i < kQcTestItems; ++i) pass[i] = !items[i] || checks[i];
}

void CQCTestPage::DriveTexts(const QcDriveData& d, std::string texts[kQcTestItems]) {
    texts[0] = Field(d.model, 40);
    texts[1] = Field(d.serial, 20);
    texts[2] = Field(d.revision, 8);
    texts[3] = std::to_string(static_cast<int>(d.badBlocks70));
    texts[4] = SpeedText(d.speed);
    // Takes sectors as 512 bytes, so 2048 of them make one MB: 468862128 sectors show as "228936
    // MB", the remainder dropped.
    texts[5] = std::to_string(static_cast<uint32_t>(d.capacity / 2048)) + " MB";
    texts[6] = d.ncq ? "Enable" : "Disable";
    texts[7] = DramText(d.dramCode);
}

// Clears the value cells first so that readings of an earlier drive do not stand beside the
// failure text.
void CQCTestPage::FailPort(int port, const std::string& text) {
    ClearValueCells(port);
    list_->SetCellTextColor(RED, port, kStateColumn);
    list_->SetCellText(port, kStateColumn, text);
}

// Returns an empty string on success and otherwise the text to show. After a failure *d may be
// partly filled and must not be used. Once the drive is open, each way out closes it, the failing
// ones through the fail helper.
std::string CQCTestPage::ReadDrive(int port, QcDriveData* d) {
    DriveHandle h = kInvalidDriveHandle;
    if (!OpenPortDrive(port, &h, 1) || h == kInvalidDriveHandle) return kGetHandleFailText;
    const uint8_t type = QueryTransportType(h);
    TransportStatus st{};
    const auto fail = [port, h](const char* text) {
        ClosePortDrive(port, h, 1);
        return std::string(text);
    };

    uint8_t reply[kFlashInfoReplySize] = {};
    if (!ReadFlashID(&st, h, reply, sizeof reply, type)) return fail("ReadFlashID Fail");
    // The mask keeps the code within 0..7, the range DramText and the DRAMSIZE setting use: 0x0D
    // gives 5, shown as "512MB".
    d->dramCode = reply[12] & 7;
    int cidBlock = -1;
    // Bit 0x04 wins when both bits are set. With neither, the block stays -1 and the CID read
    // further down is skipped.
    if (reply[9] & 0x04)
        cidBlock = Be16(reply + 564);
    else if (reply[9] & 0x08)
        cidBlock = Be16(reply + 566);
    // Tested before the parameter, CID and ID table reads, so a drive in another mode is sent none
    // of them.
    if (reply[4] != kFwModeIsp) return fail("Not ISP mode");

    uint8_t parameter[kParameterBytes] = {};
    if (!ReadParameter(&st, h, parameter, type)) return fail("Read Parameter Fail");
    d->badBlocks70 = Le16(parameter + 70);
    d->badBlocks138 = Le16(parameter + 138);
    // Byte 24 is the top byte, above the four bytes 20..23 stored high byte first: 1B F2 44 B0
    // with byte 24 zero gives 468862128 sectors. The casts come before the shifts because shifting
    // a plain int by 32 is undefined.
    d->capacity = static_cast<uint64_t>(reply[24]) << 32 | static_cast<uint64_t>(reply[20]) << 24 |
                  static_cast<uint64_t>(reply[21]) << 16 | static_cast<uint64_t>(reply[22]) << 8 |
                  reply[23];

    // Without a CID block the CID counts as all zero: Gen3.
    std::vector<uint8_t> cid(kCidBytes, 0);
    if (cidBlock >= 0 && !ReadISPBlock(&st, h, static_cast<uint16_t>(cidBlock), 0, 0, kCidReadMode,
                                       cid.data(), kCidBytes, type))
        return fail("Read CID Fail");
    const uint8_t speed = cid[kCidSpeedByte];
    // Bit 0x04 is tested first, so a byte of 0x0C counts as Gen1, 0x08 alone as Gen2 and neither
    // bit as Gen3. The results match the SATASPEED numbering.
    d->speed = (speed & 0x04) ? 0 : (speed & 0x08) ? 1 : 2;

    uint8_t id[kIdTableBytes] = {};
    if (!ReadIDTable(&st, h, id, type)) return fail("Read IDtable Fail");
    // Offsets are bytes of the ATA IDENTIFY data, twice the word number: serial at word 10,
    // firmware revision at word 23, model at word 27.
    IdText(id, 20, 20, d->serial);
    IdText(id, 46, 8, d->revision);
    IdText(id, 54, 40, d->model);
    // Byte 153 is the high byte of word 76, so its bit 0 is bit 8 of that word, the NCQ support
    // flag.
    d->ncq = id[153] & 1;
    ClosePortDrive(port, h, 1);
    return "";
}

// Returns 1 once the loop was entered, even if it was stopped or drives failed; the outcome of
// each port is found in the list alone.
int CQCTestPage::OnButtonQCStart() {
    // The drives are opened and locked: not beside a production run or a scan.
    if (g_MpRunActive || g_Scanning) {
        mp::ShowMessage("Thread is running", "");
        return 0;
    }
    // Without its file every check would be off and every drive would pass.
    if (selectedName.empty() || !settingFound) {
        const std::string file =
            selectedName.empty() ? QcSettingFolder() + "/" : QcSettingFilePath(selectedName);
        mp::ShowMessage("QC setting file not found, no drive is checked.\r\nFile = " + file,
                        "ERROR");
        return 0;
    }
    // Cleared before the loop so that a stop left from an earlier run does not end this one at the
    // first port.
    stopRequested = false;
    SideLoopHold hold("QC Start");
    for (int port = 1; port <= kPorts; ++port) {
        // Lets waiting window messages run between ports, so a stop request made there takes
        // effect before the next drive; a drive being read is finished first.
        PumpMessages();
        if (stopRequested) break;
        // Done before the connection test, so red cells from an earlier check also vanish on ports
        // that no longer have a drive.
        for (int c = kFirstValueColumn; c < kColumns; ++c) list_->SetCellBkColor(WHITE, port, c);
        if (!HubConnect[port]) continue;
        std::string refusal;
        // The port must be held before its drive is opened; a refusal is shown as that port's
        // failure and the loop goes on.
        if (!hold.HoldPort(port, &refusal)) {
            FailPort(port, refusal);
            continue;
        }
        QcDriveData drive;
        std::string failure = ReadDrive(port, &drive);
        // Released as soon as the reading ends, on success and failure alike, because evaluation
        // works on the copied values alone.
        hold.ReleasePort();
        if (failure == kGetHandleFailText) failure = hold.OpenFailureText(port, failure);
        if (!failure.empty()) {
            FailPort(port, failure);
            continue;
        }
        bool pass[kQcTestItems];
        Evaluate(drive, pass);
        // One failed item fails the port. Switched-off items are already true here and cannot
        // affect the result.
        const bool all = std::all_of(pass, pass + kQcTestItems, [](bool p) { return p; });
        list_->SetCellTextColor(all ? DARKGREEN : RED, port, kStateColumn);
        list_->SetCellText(port, kStateColumn, all ? "QC Pass" : "QC Fail");
        std::string texts[kQcTestItems];
        DriveTexts(drive, texts);
        for (int i = 0; i < kQcTestItems; ++i) {
            const int c = kFirstValueColumn + i;
            list_->SetCellTextColor(DARKBLUE, port, c);
            list_->SetCellText(port, c, texts[i]);
            // Marks just the items that caused the failure; the drive's values are shown for
            // switched-off items too, without the red background.
            if (!pass[i]) list_->SetCellBkColor(RED, port, c);
        }
    }
    return 1;
}
