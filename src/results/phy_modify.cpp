/*
 * Reaches a 16-bit PHY register indirectly, by writing address, data and control bytes into a
 * memory window and reading the window back. ReadPhyRegister and WritePhyRegister check the typed
 * text first, then pass their step sequence to RunSteps, which opens the drive, runs it and shows
 * the outcome. The steps build a 512-byte command sector and send it on the handle; the first one
 * that fails ends the sequence.
 */
#include "results/phy_modify.h"

#include <cctype>
#include <cstring>

#include "device/legacy_transport.h"
#include "platform/message_sink.h"
#include "results/result_access.h"

namespace {

constexpr uint8_t kLatchAddress = 0x18, kLatchData = 0x14, kReadRegister = 0x12,
                  kWriteRegister = 0x11;
// Must equal the two sectors that the write command announces in byte 11.
constexpr uint32_t kDataPhase = 1024;

void PutAddress(uint32_t address, uint8_t* sector) {
    // 0x50000068 goes out as 50 00 00 68 in bytes 2 to 5.
    for (int i = 0; i < 4; ++i) sector[2 + i] = static_cast<uint8_t>(address >> (24 - 8 * i));
}

// One memory read of the whole window.
int ReadWindow(DriveHandle handle, uint8_t* window1024) {
    uint8_t sector[512];
    BuildPhyMemoryRead(kPhyWindowBase, sector);
    std::memset(window1024, 0, kPhyWindowBytes);
    return SCSICommandReadByHandle(0, nullptr, nullptr, 0, 0, 0, handle, window1024,
                                   kPhyWindowBytes, sector);
}

// length must be 1 to 1024. The transfer is 1024 bytes regardless, zero-padded, and the command's
// length field tells how many of them count.
int WriteWindow(DriveHandle handle, uint32_t address, const uint8_t* payload, uint16_t length) {
    uint8_t sector[512];
    BuildPhyMemoryWrite(address, length, sector);
    uint8_t data[kDataPhase] = {};
    std::memcpy(data, payload, length);
    return SCSICommandWriteByHandle(0, nullptr, nullptr, 0, 0, 0, handle, sector, data, kDataPhase);
}

// Word and control byte go in one write, so the control lands on 0x6A directly behind its word:
// address 00A5h with 18h is sent as A5 00 18.
int WriteWord(DriveHandle handle, uint16_t word, uint8_t control) {
    const uint8_t bytes[3] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), control};
    return WriteWindow(handle, kPhyDataAddress, bytes, sizeof bytes);
}

int WriteControl(DriveHandle handle, uint8_t control) {
    return WriteWindow(handle, kPhyControlAddress, &control, 1);
}

// The drive-id open, the steps, and the messages in their order: a failed step's message
// while the drive is open, the success message after the close.
int RunSteps(int port, const char* doneText, const std::function<int(DriveHandle)>& steps) {
    int ok = 0;
    const AccessResult r =
        WithDriveIdDrive(port, AccessTrigger::kButton, [&](const ResultDrive& d) {
            ok = steps(d.handle);
            if (!ok) mp::ShowMessage(kPhyAccessFailText, "");
        });
    if (r == AccessResult::kNoDrive || r == AccessResult::kOpenFailed)
        mp::ShowMessage(kPhyOpenFailText, "");
    // kDone says only that the drive was reached, so ok is needed too; a failed step has already
    // shown its message.
    if (r != AccessResult::kDone || !ok) return 0;
    mp::ShowMessage(doneText, "");
    return 1;
}

}  // namespace

bool ParsePhyField(const std::string& text, uint16_t* value) {
    if (text.size() > 4) return false;
    uint16_t v = 0;
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        const int digit = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        // Four digits at most fill the 16 bits exactly, so nothing is shifted out: "1F" gives 1,
        // then 1Fh.
        v = static_cast<uint16_t>(v << 4 | digit);
    }
    *value = v;
    return true;
}

void BuildPhyMemoryRead(uint32_t address, uint8_t* sector) {
    std::memset(sector, 0, 512);
    sector[0] = 0xF0;
    sector[1] = 0x2A;
    PutAddress(address, sector);
    sector[11] = 2;
}

void BuildPhyMemoryWrite(uint32_t address, uint16_t payload, uint8_t* sector) {
    std::memset(sector, 0, 512);
    sector[0] = 0xF1;
    sector[1] = 0x2B;
    PutAddress(address, sector);
    // The field holds length minus one: 3 bytes give 00 02, 1024 give 03 FF.
    sector[6] = static_cast<uint8_t>((payload - 1) >> 8);
    sector[7] = static_cast<uint8_t>(payload - 1);
    sector[11] = 2;
}

int ReadPhyRegister(int port, const std::string& addressText, uint16_t* value) {
    uint16_t reg = 0;
    // The empty test stands apart because ParsePhyField accepts empty text as 0, which would
    // select register 0.
    if (addressText.empty() || !ParsePhyField(addressText, &reg)) {
        mp::ShowMessage(kPhyNoAddressText, "");
        return 0;
    }
    return RunSteps(port, kPhyReadDoneText, [&](DriveHandle h) {
        uint8_t window[kPhyWindowBytes];
        // The first window read only has to succeed; its content is overwritten. The value is
        // there to fetch only after the address is latched and 12h is written, hence the second
        // read.
        if (!ReadWindow(h, window) || !WriteWord(h, reg, kLatchAddress) ||
            !WriteControl(h, kReadRegister) || !ReadWindow(h, window))
            return 0;
        *value = static_cast<uint16_t>(window[0x68] | window[0x69] << 8);
        return 1;
    });
}

int WritePhyRegister(int port, const std::string& addressText, const std::string& valueText) {
    uint16_t reg = 0, value = 0;
    if (addressText.empty() || !ParsePhyField(addressText, &reg)) {
        mp::ShowMessage(kPhyNoAddressText, "");
        return 0;
    }
    if (!ParsePhyField(valueText, &value)) return 0;  // the page's field takes hex digits only
    return RunSteps(port, kPhyWriteDoneText, [&](DriveHandle h) {
        uint8_t window[kPhyWindowBytes];
        // The address must be latched before the data, as both pass through the same two bytes;
        // 11h comes last to end the write.
        return ReadWindow(h, window) && WriteWord(h, reg, kLatchAddress) &&
                       WriteWord(h, value, kLatchData) && WriteControl(h, kWriteRegister)
                   ? 1
                   : 0;
    });
}
