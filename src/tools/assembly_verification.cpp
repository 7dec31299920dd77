/*
 * Reads assembled drives back and compares them with the expected values of a model file.
 * CompareAll loads the model once, resets the page and takes the ports one after another.
 * ComparePort opens the drive, makes five vendor reads in a fixed order, since two later ones use
 * address bytes from the first, and leaves a state number, a state line and a detail text for the
 * page to show. Serials are compared as TakeBarcodeSerials last stored them. A scan writes to the
 * same state and state line, so it replaces what a compare showed there.
 */
#include "tools/assembly_verification.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/drive_scan.h"
#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/drive_probe.h"
#include "device/legacy_transport.h"
#include "device/port_map.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "tools/side_loop_hold.h"

namespace {

struct DdrPll {
    int mhz;
    uint8_t code;
};

// The PLL settings the controller knows: the low steps, then 100 to 200 MHz in 5 MHz steps.
constexpr DdrPll kLowSteps[] = {{35, 0x9A}, {50, 0x08}, {60, 0x0A}, {70, 0x0C}, {80, 0x0E}};
constexpr int kStepFrom = 100, kStepTo = 200, kStep = 5;
// Code of 100 MHz; each 5 MHz step adds one, so 125 MHz is 0x17 and 200 MHz is 0x26.
constexpr uint8_t kStepFirstCode = 0x12;

constexpr uint32_t kFlashInfoBytes = 1024;
constexpr uint32_t kInfoPageBytes = 4608;
constexpr uint32_t kPretestHeaderOffset = 2558;
constexpr uint32_t kDdrCodeByte = 91;
constexpr uint32_t kIdTableBytes = 512;
constexpr uint32_t kParameterBytes = 1024;
constexpr uint32_t kRdtInfoBytes = 2560;

std::string Printf(const char* format, int value) {
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// A vendor read block of class F0h: the sub-command and its data phase in sectors.
struct ReadBlock {
    uint8_t bytes[16] = {0xF0};
    // The length goes out in 512-byte sectors, 4608 bytes as 9, so it has to be a whole multiple
    // of 512 and below 256 sectors to fit the byte.
    ReadBlock(uint8_t sub, uint32_t length) {
        bytes[1] = sub;
        bytes[11] = static_cast<uint8_t>(length / 512);
    }
};

// What the five reads of a port give.
struct DriveValues {
    uint64_t capacity = 0;
    uint8_t ddrCode = 0;
    char serial[21] = {};
    char firmware[9] = {};
    char model[41] = {};
    uint8_t wwn[8] = {};  // ID table bytes 216..223
    int markedBad = 0, originalBad = 0;
    bool normalFirmware = false;
};

int Le16(const uint8_t* p) { return p[0] | p[1] << 8; }

}  // namespace

AssemblyReadOps DefaultAssemblyReadOps() {
    AssemblyReadOps ops;
    ops.openPortDrive = [](int port, DriveHandle* handle, int lock) {
        return OpenPortDrive(port, handle, lock);
    };
    ops.closePortDrive = [](int port, DriveHandle handle, int unlock) {
        return ClosePortDrive(port, handle, unlock);
    };
    ops.vendorRead = [](DriveHandle handle, const uint8_t* block, void* buffer, uint32_t length) {
        return SCSICommandReadByHandle(0, nullptr, nullptr, 0, 0, 0, handle, buffer, length, block);
    };
    return ops;
}

// Gives 0 for a frequency outside the table, such as 90 or 127 MHz, so 0 doubles as the code for
// no known setting.
uint8_t CAssemblyVerificationPage::DdrPllMhzToCode(int mhz) {
    for (const DdrPll& p : kLowSteps)
        if (p.mhz == mhz) return p.code;
    if (mhz >= kStepFrom && mhz <= kStepTo && (mhz - kStepFrom) % kStep == 0)
        return static_cast<uint8_t>(kStepFirstCode + (mhz - kStepFrom) / kStep);
    return 0;
}

// The low-step codes all lie outside 12h to 26h, so no code stands for two frequencies and the
// order of the two searches does not matter.
int CAssemblyVerificationPage::DdrPllCodeToMhz(uint8_t code) {
    for (const DdrPll& p : kLowSteps)
        if (p.code == code) return p.mhz;
    const int lastCode = kStepFirstCode + (kStepTo - kStepFrom) / kStep;
    if (code >= kStepFirstCode && code <= lastCode)
        return kStepFrom + (code - kStepFirstCode) * kStep;
    return 0;
}

std::string CAssemblyVerificationPage::AssemblyModelFile(const std::string& model) {
    // The names come from the folder listing; anything else reads as the empty name, whose
    // file ("\QOR\.ini") gives the defaults.
    const std::string name = mp::IsSafeFileComponent(model, 256) ? model : "";
    return mp::ProgramPath("\\QOR\\" + name + ".ini");
}

AssemblyModel CAssemblyVerificationPage::ReadModel(const std::string& modelName) {
    const std::string file = AssemblyModelFile(modelName);
    AssemblyModel model;
    // A missing key reads as 0. Text goes through strtoull, so values above the signed 32-bit
    // range, such as 3000000000, come through whole.
    auto unsignedKey = [&](const char* key) {
        const std::string text = mp::ProfileString(file, "VERIFICATION", key, "0");
        return static_cast<uint32_t>(std::strtoull(text.c_str(), nullptr, 10));
    };
    model.capacity = unsignedKey("CAPACITY");
    model.runtimeBad = unsignedKey("RUNTIME_BAD");
    const int mhz = mp::ProfileInt(file, "VERIFICATION", "DDR_PLL_FREQUENCY_MHZ", 0) & 0xFF;
    model.ddrCode = DdrPllMhzToCode(mhz);
    char fw[9] = {};
    GetPrivateProfileString("VERIFICATION", "FW_VER", "", fw, sizeof(fw), file.c_str());
    // ComparePort compares eight bytes, so a shorter FW_VER is filled with blanks: "AB12" becomes
    // those four characters and four blanks.
    std::snprintf(model.fwVer, sizeof(model.fwVer), "%-8s", fw);
    return model;
}

CAssemblyVerificationPage::ModelFolder CAssemblyVerificationPage::ListModels(
    std::vector<std::string>* names) {
    names->clear();
    std::vector<mp::FolderEntry> entries;
    const std::string folder = mp::ProgramPath("\\QOR");
    if (!mp::FolderExists(folder) || !mp::ListFolder(folder, &entries))
        return ModelFolder::kMissing;
    bool found = false;
    for (const mp::FolderEntry& e : entries) {
        const size_t n = e.name.size();
        if (n < 4 || strcasecmp(e.name.c_str() + n - 4, ".ini") != 0) continue;
        found = true;  // a folder named *.ini counts as found, as the file search sees it
        if (e.isFolder) continue;
        names->push_back(e.name.substr(0, std::min<size_t>(e.name.find('.'), 256)));
    }
    return found ? ModelFolder::kFound : ModelFolder::kEmpty;
}

int CAssemblyVerificationPage::OnInitDialog() {
    firstMove = 1;
    LoadTesterPortMapping();
    ResetPorts();
    g_BarcodeRescanPending = 0;
    return 1;
}

void CAssemblyVerificationPage::ResetPorts() {
    // Ports count from 1, so element 0 of each per-port array stays unused. The bar-code serials
    // are left alone, which lets CompareAll reset the page and still check against them.
    for (int p = 1; p <= kPorts; ++p) state_[p] = 0;
    ClearScreen();
}

void CAssemblyVerificationPage::ClearScreen() {
    for (int p = 1; p <= kPorts; ++p) {
        stateText_[p].clear();
        detail_[p].clear();
    }
}

int CAssemblyVerificationPage::ScanDrives(SideScanSink* sink, const SideScanOps& ops) {
    return RunSidePortStatusPass(
        sink, [&] { SideRebuildPlain(ops.device); }, ops);
}

void CAssemblyVerificationPage::ShowScanStatus(int port, SideScanStatus status) {
    if (port < 1 || port > kPorts) return;
    state_[port] = status == SideScanStatus::kReady ? kStateReady : 0;
    stateText_[port] = SideScanStatusText(status);
}

int CAssemblyVerificationPage::TakeBarcodeSerials(const char serials[][64]) {
    int any = 0;
    for (int p = 1; p <= kPorts; ++p) {
        const char* serial = serials[p - 1];
        if (serial[0]) any = 1;
        // Clearing first leaves no tail of a longer earlier serial, and copying at most 32 of the
        // 33 bytes keeps the ending zero. An empty serial clears the port's old one.
        std::memset(barcode_[p], 0, sizeof(barcode_[p]));
        std::memcpy(barcode_[p], serial, strnlen(serial, 32));
    }
    return any;
}

void CAssemblyVerificationPage::CompareAll(const std::string& modelName,
                                           const AssemblyReadOps& ops) {
    const AssemblyModel model = ReadModel(modelName);
    ResetPorts();
    // Cleared before the loop, or a stop left from an earlier run would end this one at once.
    stopRequested = false;
    SideLoopHold hold("Compare All");
    for (int p = 1; p <= kPorts && !stopRequested; ++p) {
        std::string refusal;
        if (HubConnect[p] && !hold.HoldPort(p, &refusal))
            stateText_[p] = refusal;
        else
            ComparePort(p, model, ops);
        hold.ReleasePort();
        const std::string openFailed = Printf("Open Drive Port%d Fail !!", p);
        // ComparePort returns nothing, so a failed open is known by its text alone; this string
        // has to stay identical to the one written there.
        if (stateText_[p] == openFailed) stateText_[p] = hold.OpenFailureText(p, openFailed);
        PumpMessages();
    }
}

// Once the drive is open, each way out closes it: a failed read through fail, a finished check at
// the end. After a failed read the port state keeps the 0 from ResetPorts.
void CAssemblyVerificationPage::ComparePort(int port, const AssemblyModel& model,
                                            const AssemblyReadOps& ops) {
    if (!HubConnect[port]) {
        stateText_[port] = Printf("Drive%d not connected!!", port);
        return;
    }
    DriveHandle handle = kInvalidDriveHandle;
    if (!ops.openPortDrive || !ops.openPortDrive(port, &handle, 1) ||
        handle == kInvalidDriveHandle) {
        stateText_[port] = Printf("Open Drive Port%d Fail !!", port);
        return;
    }
    auto read = [&](const ReadBlock& block, uint8_t* buffer, uint32_t length) {
        // A zeroed buffer means bytes a read does not deliver count as 0, not as what an earlier
        // read left.
        std::memset(buffer, 0, length);
        return ops.vendorRead && ops.vendorRead(handle, block.bytes, buffer, length);
    };
    auto fail = [&](const char* text) {
        stateText_[port] = text;
        if (ops.closePortDrive) ops.closePortDrive(port, handle, 1);
    };

    DriveValues v;
    uint8_t info[kFlashInfoBytes];
    ReadBlock flashInfo(0x20, kFlashInfoBytes);
    if (!read(flashInfo, info, kFlashInfoBytes)) return fail("Read Flash ID Fail !!");
    if (!(info[9] & 0x80)) return fail("It is not ISP mode!!");
    v.capacity = ReplyCapacitySectors(info);

    std::vector<uint8_t> page(kInfoPageBytes);
    ReadBlock infoPage(0x0A, kInfoPageBytes);
    // The flash information supplies the page's address bytes, here from 560 and 561 and for the
    // RDT read from 564 and 565.
    infoPage.bytes[2] = info[560];
    infoPage.bytes[3] = info[561];
    infoPage.bytes[4] = 1;
    infoPage.bytes[8] = 0x11;
    if (!read(infoPage, page.data(), kInfoPageBytes)) return fail("Read InfoPage Fail !!");
    // Offset 2558 + 91 = 2649. It is taken now because the RDT read reuses this buffer.
    v.ddrCode = page[kPretestHeaderOffset + kDdrCodeByte];

    uint8_t table[kIdTableBytes];
    if (!read(ReadBlock(0x3F, kIdTableBytes), table, kIdTableBytes))
        return fail("Read ID Table Fail !!");
    GetIdentifySerial(table, v.serial);
    GetIdentifyFirmware(table, v.firmware);
    GetIdentifyModel(table, v.model);
    std::memcpy(v.wwn, table + 216, 8);

    uint8_t parameter[kParameterBytes];
    if (!read(ReadBlock(0x04, kParameterBytes), parameter, kParameterBytes))
        return fail("Read Parameter Page Fail !!");
    v.originalBad = Le16(parameter + 70);
    // Counts of 30 at byte 54 and 25 at byte 70 give 5. Should the difference be negative, the
    // unsigned comparison below sees a huge number and the check fails.
    v.markedBad = Le16(parameter + 54) - v.originalBad;

    ReadBlock rdtInfo(0x0A, kRdtInfoBytes);
    rdtInfo.bytes[2] = info[564];
    rdtInfo.bytes[3] = info[565];
    rdtInfo.bytes[8] = 0x11;
    if (!read(rdtInfo, page.data(), kRdtInfoBytes)) return fail("Read RDT Info Fail !!");
    v.normalFirmware = page[14] == ' ' && page[15] == ' ';

    // The checks in order; the state counts those passed before the first failing one.
    const bool passed[] = {
        g_ENABLEQORTALVIK || std::strcmp(v.serial, barcode_[port]) == 0,
        v.capacity == static_cast<uint64_t>(model.capacity),
        std::memcmp(v.firmware, model.fwVer, 8) == 0,
        static_cast<uint32_t>(v.markedBad) < model.runtimeBad,
        v.ddrCode == model.ddrCode,
    };
    // Entry i is the message for passed[i], so both lists have to keep the same order and length.
    static const char* const kFailTexts[] = {"SN Compare fail !", "Capacity Compare fail !",
                                             "FW Ver. Compare fail !", "Runtime Bad Blk too much !",
                                             "DDR PLL Frequency fail !"};
    // With serial and capacity right and the firmware wrong, count stops at 2: state 2 and the
    // firmware message. The limit is tested first, so passed[5] is not read.
    int count = 0;
    while (count < kStateAllPassed && passed[count]) ++count;
    state_[port] = count;
    stateText_[port] = count == kStateAllPassed ? "All Item Pass!" : kFailTexts[count];

    // Lines are appended, so the text has to be empty on entry; ResetPorts sees to that.
    std::string& d = detail_[port];
    if (g_ENABLEQORTALVIK)
        d += v.normalFirmware ? "It is Normal F.W.\r\n" : "It is NOT Normal F.W.\r\n";
    d += std::string("SN : ") + v.serial + "\r\n";
    d += Printf("Cap : %d\r\n", static_cast<int>(static_cast<uint32_t>(v.capacity)));
    d += std::string("FW Version : ") + v.firmware + "\r\n";
    char wwn[64];
    // Each pair of bytes is printed swapped, as 16-bit words stored low byte first: 01h 50h shows
    // as 5001.
    std::snprintf(wwn, sizeof(wwn), "WWN : %02X%02X %02X%02X %02X%02X %02X%02X\r\n", v.wwn[1],
                  v.wwn[0], v.wwn[3], v.wwn[2], v.wwn[5], v.wwn[4], v.wwn[7], v.wwn[6]);
    d += wwn;
    d += std::string("Model Name : ") + v.model + "\r\n";
    d += "=======================\r\n";
    d += Printf("Marked Bad Blk : %d\r\n", v.markedBad);
    d += Printf("Original Bad BLk : %d\r\n", v.originalBad);
    d += Printf("DDR PLL Freq : %d MHz\r\n", DdrPllCodeToMhz(v.ddrCode));
    if (ops.closePortDrive) ops.closePortDrive(port, handle, 1);
}
