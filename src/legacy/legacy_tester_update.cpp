/*
 * Updates the firmware of the test board or bridge behind one port and checks the result by
 * comparing what it reads back. UpdateTesterThread picks the path from g_BridgeIoMode: 2 rewrites
 * the bridge's serial flash, 0 writes the EEPROM, and other values write the EEPROM and then the
 * SD image. Images come in through Job and are altered in place where the device's own identity or
 * configuration must survive. The outcome travels through Job.ErrorCode, set to a failure code
 * before the work and cleared after success.
 */
#include "legacy/legacy_tester_update.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "device/device_tables.h"
#include "device/legacy_engine_record.h"
#include "device/legacy_transport.h"
#include "device/run_globals.h"
#include "device/transport.h"
#include "legacy/legacy_files.h"
#include "legacy/legacy_result.h"
#include "platform/paths.h"
#include "platform/ui_bridge.h"

namespace {

constexpr int kSector = 512;
constexpr uint32_t kBridgeReadTimeout = 30;
constexpr uint32_t kBridgeWriteTimeout = 3000;
// The text takes 10 bytes from here, hence the 534-byte minimum in UpdateTesterThread.
constexpr int kEepromVersionOffset = 524;
constexpr int kSdVersionOffset = 0x1FE0B;
constexpr int kBridgeVersionOffset = 0x2020;
// Code left by a failed update; UpdateTesterSD replaces it with the next one as it starts, so 14h
// means the EEPROM part had passed.
constexpr int kUpdateFail = 0x13;
constexpr int kUpdateSdFail = 0x14;

// The bridge's 6-byte commands on the port's handle.
struct Bridge {
    DriveHandle handle;
    int Read(const uint8_t* cdb6, void* data, uint32_t length) const {
        return SPTISSD_ReadNoStatus(cdb6, 6, length, data, kBridgeReadTimeout, handle);
    }
    int Write(const uint8_t* cdb6, const void* data, uint32_t length) const {
        uint8_t cdb[16] = {};
        memcpy(cdb, cdb6, 6);
        return SPTISSD_WriteNoStatus(cdb, 6, length, data, kBridgeWriteTimeout, handle);
    }
};

// One step of the serial-flash set-up: a 6-byte F3 command, then data out, data in or none.
struct FlashStep {
    uint8_t cdb[6];
    enum { kNone, kOut, kIn } kind;
    uint8_t length;
    // Bytes not listed are zero, so {0x90} with length 4 sends 90h 00h 00h 00h. RunFlashStep
    // copies just these four into the transfer buffer.
    uint8_t data[4];
};

// Read ID, JEDEC ID and wake-up of the bridge's serial flash, ending in its chip erase. The
// values read are not examined.
const FlashStep kFlashSetUp[] = {
    {{0xF3, 0x02, 0x00, 0x04, 0x00, 0x02}, FlashStep::kOut, 4, {0x90}},
    {{0xF3, 0x04, 0x00, 0x00, 0x00, 0x02}, FlashStep::kOut, 2, {0x9D, 0x05}},
    {{0xF3, 0x02, 0x00, 0x04, 0x00, 0x02}, FlashStep::kOut, 4, {0x90}},
    {{0xF3, 0x04, 0x00, 0x00, 0x00, 0x02}, FlashStep::kIn, 2, {}},
    {{0xF3, 0x02, 0x00, 0x04, 0x00, 0x04}, FlashStep::kOut, 4, {0x90}},
    {{0xF3, 0x04, 0x00, 0x00, 0x00, 0x04}, FlashStep::kIn, 4, {}},
    {{0xF3, 0x02, 0x00, 0x04, 0x00, 0x04}, FlashStep::kOut, 4, {0x90}},
    {{0xF3, 0x04, 0x00, 0x00, 0x00, 0x04}, FlashStep::kIn, 4, {}},
    {{0xF3, 0x02, 0x00, 0x01, 0x00, 0x03}, FlashStep::kOut, 2, {0x9F}},
    {{0xF3, 0x04, 0x00, 0x00, 0x00, 0x03}, FlashStep::kIn, 3, {}},
    {{0xF3, 0x02, 0x00, 0x04, 0x00, 0x03}, FlashStep::kOut, 4, {0xAB}},
    {{0xF3, 0x04, 0x00, 0x00, 0x00, 0x03}, FlashStep::kIn, 3, {}},
    {{0xF3, 0x08, 0x00, 0x00, 0x0E, 0x05}, FlashStep::kNone, 0, {}},
    {{0xF3, 0x01, 0x00, 0x00, 0x01, 0x00}, FlashStep::kNone, 0, {}},
    {{0xF3, 0x09, 0xC7, 0x00, 0x00, 0x00}, FlashStep::kNone, 0, {}},
};

int RunFlashStep(const Bridge& b, const FlashStep& s, uint8_t* buffer) {
    memset(buffer, 0, kLegacyBridgePiece);
    switch (s.kind) {
        case FlashStep::kOut:
            memcpy(buffer, s.data, sizeof(s.data));
            return b.Write(s.cdb, buffer, s.length);
        case FlashStep::kIn:
            return b.Read(s.cdb, buffer, s.length);
        default:
            return b.Read(s.cdb, nullptr, 0);
    }
}

void PieceCdb(uint8_t opcode, int piece, uint8_t* cdb6) {
    // The address goes high byte first: piece 892 starts at 892 * 64 = DF00h and sends DFh, 00h.
    // The last piece, 895, starts at DFC0h, so 16 bits hold every piece address.
    const int address = piece * kLegacyBridgePiece;
    const uint8_t cdb[6] = {opcode, 0x00, uint8_t(address >> 8), uint8_t(address), 0x40, 0x00};
    memcpy(cdb6, cdb, 6);
}

}  // namespace

uint16_t LegacyCrc16Usb(const uint8_t* data, size_t length) {
    // Bits are taken lowest first, so the polynomial appears mirrored as A001h. The nine
    // characters 123456789 give B4C8h; a length of 0 gives 0.
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc ^ 0xFFFF;
}

void LegacyEepromSumTrailer(uint8_t* image, int size) {
    uint16_t sum = 0;
    // The sum wraps at 16 bits: 510 bytes of FFh add up to 1FC02h, stored as 02h FCh.
    for (int i = 0; i < size - 2; ++i) sum = static_cast<uint16_t>(sum + image[i]);
    image[size - 2] = static_cast<uint8_t>(sum);
    image[size - 1] = static_cast<uint8_t>(sum >> 8);
}

void LegacyBridgeImageTrailer(uint8_t* image) {
    // The CRC stops before DF00h, so the configuration piece merged in by UpdateTester does not
    // change it. A CRC of B4C8h stores B4h, C8h and the low byte of their sum, 7Ch.
    const uint16_t crc = LegacyCrc16Usb(image, kLegacyBridgeConfigOffset);
    image[0xDFFD] = static_cast<uint8_t>(crc >> 8);
    image[0xDFFE] = static_cast<uint8_t>(crc);
    image[0xDFFF] = static_cast<uint8_t>(image[0xDFFD] + image[0xDFFE]);
}

void LegacyEepromVersionText(const uint8_t* eeprom, char* text) {
    memcpy(text, eeprom + kEepromVersionOffset, 10);
}

void LegacySdVersionText(const uint8_t* sd, char* text) {
    const uint8_t* v = sd + kSdVersionOffset;
    if (v[0] >= 0x4B) {
        text[0] = '2';
        text[1] = '0';
        text[2] = '1';
        // The code letter becomes the fourth character: K is 4Bh, and 4Bh - 26 = 31h, the digit 1,
        // so the text begins 2011.
        text[3] = static_cast<char>(v[0] - 26);
    }
    text[4] = '-';
    text[5] = static_cast<char>(v[1]);
    text[6] = static_cast<char>(v[2]);
    text[7] = '-';
    text[8] = static_cast<char>(v[3]);
    text[9] = static_cast<char>(v[4]);
}

void LegacyBridgeVersionText(const uint8_t* sd, char* text) {
    memset(text, 0, 10);
    memcpy(text, sd + kBridgeVersionOffset, 4);
}

int TY6395Test::ResetPortCells() {
    if (!Job.PortList) return 1;
    for (int entry = 1; entry <= 9; ++entry) {
        const int column = g_ListColumnIndex[entry];
        if (column <= 0) continue;
        if (entry == COL_STATUS) {
            Job.PortList->SetCellTextColor(6, Job.RowIndex, column);
            Job.PortList->SetCellText(Job.RowIndex, column, "Initial");
        } else {
            Job.PortList->SetCellText(Job.RowIndex, column, "");
        }
    }
    return 1;
}

int TY6395Test::UpdateTesterEEPROM() {
    TY6395Job& j = Job;
    SetPortStatus("Tester EEPROM Update...");
    const int size = j.TesterEepromSize;
    // The sector count travels in one CDB byte, which limits the image to 255 sectors, 130560
    // bytes.
    if (!j.TesterEepromImage || size < 2 || size % kSector != 0 || size / kSector > 255) return 0;
    const int sectors = size / kSector;
    std::unique_ptr<uint8_t[]> back(new (std::nothrow) uint8_t[size]);
    if (!back) return 0;
    uint8_t settings[kSector] = {};
    uint8_t cdb[16] = {0xF0, 0x02};
    cdb[8] = 0x20;
    cdb[11] = 1;
    if (!SendCDBIn(this, cdb, settings, kSector, 0)) return 0;
    // The board's identity stays: every second byte from A4h, as long as the reply holds it.
    uint8_t* image = j.TesterEepromImage;
    const int identity = settings[0xA2];
    // The count comes from the reply: 10 at A2h copies 8 bytes, at A4h, A6h and so on up to B2h,
    // and a value below 3 copies none. The largest, 255, would reach offset 668, so the bounds
    // below keep the loop inside the 512-byte reply and off the image's two sum bytes.
    for (int i = 0; i <= identity - 3; ++i) {
        const int at = 0xA4 + 2 * i;
        if (at >= kSector || at >= size - 2) break;
        image[at] = settings[at];
    }
    // Must follow the identity copy, since those bytes are part of the sum.
    LegacyEepromSumTrailer(image, size);
    uint8_t write[16] = {0xF1, 0x0E};
    write[11] = static_cast<uint8_t>(sectors);
    if (!SendCDBOutByHandle(0, nullptr, nullptr, 0, 0, 0, j.DeviceHandle, image, size, write))
        return 0;
    uint8_t read[16] = {0xF0, 0x0E};
    read[11] = static_cast<uint8_t>(sectors);
    if (!SendCDBIn(this, read, back.get(), size, 0)) return 0;
    return memcmp(back.get(), image, size) == 0 ? 1 : 0;
}

int TY6395Test::UpdateTesterSD() {
    TY6395Job& j = Job;
    SetPortStatus("Tester SD Update...");
    j.ErrorCode = kUpdateSdFail;
    if (!j.TesterSDImage || j.TesterSDSize != kLegacySdImageSize) return 0;
    std::unique_ptr<uint8_t[]> back(new (std::nothrow) uint8_t[kLegacySdImageSize]);
    if (!back) return 0;
    const uint8_t* image = j.TesterSDImage;
    for (int half = 0; half < 2; ++half) {
        uint8_t cdb[16] = {0xF1, 0x81};
        cdb[10] = static_cast<uint8_t>(half);
        cdb[11] = 0x80;
        if (!SendCDBOutByHandle(0, nullptr, nullptr, 0, 0, 0, j.DeviceHandle,
                                image + half * kLegacySdHalf, kLegacySdHalf, cdb))
            return 0;
    }
    // Read back only after both halves are written, so a second write that disturbed the first
    // half would show.
    for (int half = 0; half < 2; ++half) {
        uint8_t cdb[16] = {0xF0, 0x80};
        cdb[10] = static_cast<uint8_t>(half);
        cdb[11] = 0x80;
        if (!SendCDBInByHandle(0, nullptr, nullptr, 0, 0, 0, j.DeviceHandle,
                               back.get() + half * kLegacySdHalf, kLegacySdHalf, cdb))
            return 0;
    }
    // Set before the comparison, so the text names the image's version even when the comparison
    // fails.
    LegacySdVersionText(image, j.FirmwareRevisionText);
    return memcmp(back.get(), image, kLegacySdImageSize) == 0 ? 1 : 0;
}

int TY6395Test::UpdateTester() {
    TY6395Job& j = Job;
    SetPortStatus("Tester EEPROM Update...");
    if (!j.TesterSDImage || j.TesterSDSize < kLegacyBridgeImageSize) return 0;
    alignas(16) uint8_t buffer[kLegacyBridgePiece];
    uint8_t* image = j.TesterSDImage;
    LegacyBridgeVersionText(image, j.FirmwareRevisionText);
    const Bridge bridge{j.DeviceHandle};
    uint8_t cdb[6];
    PieceCdb(0xE4, kLegacyBridgeConfigOffset / kLegacyBridgePiece, cdb);
    if (!bridge.Read(cdb, buffer, kLegacyBridgePiece)) return 0;
    // The port's own configuration replaces the image's. It has to be read before the flash
    // set-up, whose last step erases the chip.
    memcpy(image + kLegacyBridgeConfigOffset, buffer, kLegacyBridgePiece);
    LegacyBridgeImageTrailer(image);
    char name[48];
    snprintf(name, sizeof(name), "\\Log file\\TYX%d.bin", j.RowIndex + 1);
    // Keeps a copy of the merged image per port, row 0 as TYX1.bin, before anything is erased. The
    // update goes on whatever this call returns.
    WriteLegacySharedFile(mp::ProgramPath(name), image, kLegacyBridgeImageSize);

    const uint8_t reset[6] = {0xF3, 0x06};
    bridge.Read(reset, nullptr, 0);  // its result does not count
    for (const FlashStep& s : kFlashSetUp)
        if (!RunFlashStep(bridge, s, buffer)) return 0;
    for (int k = 0; k < kLegacyBridgePieces; ++k) {
        PieceCdb(0xE5, k, cdb);
        memcpy(buffer, image + k * kLegacyBridgePiece, kLegacyBridgePiece);
        if (!bridge.Write(cdb, buffer, kLegacyBridgePiece)) return 0;
    }
    for (int k = 0; k < kLegacyBridgePieces; ++k) {
        PieceCdb(0xE4, k, cdb);
        if (!bridge.Read(cdb, buffer, kLegacyBridgePiece) ||
            memcmp(buffer, image + k * kLegacyBridgePiece, kLegacyBridgePiece) != 0)
            return 0;
    }
    const uint8_t status[6] = {0xF3, 0x05, 0x01, 0x01, 0x00, 0x01};
    // The four status bytes are not examined; only a failed command counts.
    if (!bridge.Read(status, buffer, 4)) return 0;
    const uint8_t close[6] = {0xF3, 0x00};
    if (!bridge.Read(close, nullptr, 0)) return 0;
    j.ErrorCode = 0;
    return 1;
}

int UpdateTesterThread(TY6395Test* t) {
    TY6395Job& j = t->Job;
    j.ErrorCode = j.StageCode = j.ItemCode = 0;
    t->ResetPortCells();
    // Set after the cells are reset and before any path can fail, so a path that returns 0 without
    // a code of its own shows 13h.
    j.ErrorCode = kUpdateFail;
    if (g_BridgeIoMode == 2) {
        if (t->UpdateTester()) {
            j.TesterUpdateMode = 1;
            j.ErrorCode = 0;
        }
    } else {
        if (g_BridgeIoMode == 0 && j.TesterEepromImage && j.TesterEepromSize >= 534)
            LegacyEepromVersionText(j.TesterEepromImage, j.FirmwareRevisionText);
        else if (g_BridgeIoMode != 0 && j.TesterSDImage && j.TesterSDSize >= kLegacySdImageSize)
            LegacySdVersionText(j.TesterSDImage, j.FirmwareRevisionText);
        // The short circuit keeps the order: the SD image is written only after the EEPROM
        // verified, and in mode 0 not at all.
        if (t->UpdateTesterEEPROM() && (g_BridgeIoMode == 0 || t->UpdateTesterSD())) {
            j.TesterUpdateMode = 1;
            j.ErrorCode = 0;
        }
    }
    if (t->Timers) t->Timers->KillTimer(j.RowIndex + 3);
    t->ShowPortResult(j.ErrorCode, 0);
    if (j.RowIndex >= 0 && j.RowIndex < 16) {
        g_PortErrorCode[j.RowIndex] = j.StageCode;
        g_PortErrorSubCode[j.RowIndex] = j.ItemCode;
    }
    // Last, after the result has been shown and stored, because Done marks the end of the run. The
    // return value is 0 either way; success is read from ErrorCode.
    j.Done = 1;
    return 0;
}
