#include "legacy/legacy_maintenance.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/page_globals.h"
#include "device/device_tables.h"
#include "device/legacy_transport.h"
#include "legacy/legacy_device_initial.h"
#include "legacy/legacy_download.h"
#include "legacy/legacy_isp_update.h"
#include "legacy/legacy_long_write.h"
#include "legacy/legacy_result.h"
#include "platform/clock.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint8_t kRomBit = 0x40;
constexpr int kForceROMEraseBlocks = 9;  // blocks 0..8

// A 16-byte block with the register address big-endian in bytes 2..5.
void RegisterBlock(uint8_t* block, uint8_t cls, uint8_t sub, int length) {
    memset(block, 0, 16);
    block[0] = cls;
    block[1] = sub;
    for (int i = 0; i < 4; ++i)
        block[2 + i] = static_cast<uint8_t>(kLegacyForceROMRegister >> (24 - 8 * i));
    block[11] = static_cast<uint8_t>((length / 512) & 0x7F);
}

// F0h 0Ch of one block, 512 bytes in.
int EraseBlock(TY6395Test* t, int block) {
    uint8_t cmd[16] = {0xF0, 0x0C, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
    cmd[11] = 1;
    uint8_t scratch[kSector];
    return SCSICommandRead(t, cmd, scratch, kSector);
}

// Reads the register, sets or clears bit 6 of its first byte and writes it back. The sub codes
// of the read and the write failing.
int ChangeRomBit(TY6395Test* t, bool set, int readFail, int writeFail) {
    uint8_t reg[kSector] = {};
    if (!t->ReadForceROMRegister(reg, kSector)) {
        t->Job.SubErrorCode = readFail;
        return 0;
    }
    reg[0] = set ? reg[0] | kRomBit : reg[0] & ~kRomBit;
    if (!t->WriteForceROMRegister(reg, kSector)) {
        t->Job.SubErrorCode = writeFail;
        return 0;
    }
    return 1;
}

// Reads the flash information: 0 with subOnFail when the read fails, else the firmware mode
// through *mode.
int ReadMode(TY6395Test* t, int subOnFail, int* mode) {
    uint8_t reply[1024];
    if (!t->ReadFlashID(reply, 0)) {
        t->Job.SubErrorCode = subOnFail;
        return 0;
    }
    *mode = reply[kReplyFirmwareMode];
    return 1;
}

// The start of the clear and erase jobs: their code, their status and the flash information
// read with its check (sub code 2 when it fails).
int StartJob(TY6395Test* t, int code, const char* status, uint8_t* reply1024) {
    t->Job.ErrorCode = code;
    t->SetPortStatus(status);
    if (t->ReadFlashID(reply1024, 1)) return 1;
    t->Job.SubErrorCode = 2;
    return 0;
}

// The CPU reset and the wait until the drive answers again.
int ResetAndWait(TY6395Test* t) {
    t->SetPortStatus("Reset CPU");
    return t->ResetCPU() && LegacyTestUnitReadyLoop(t);
}

}  // namespace

int TY6395Test::ReadForceROMRegister(uint8_t* buffer, int length) {
    uint8_t block[16];
    RegisterBlock(block, 0xF0, 0x2A, length);
    return SCSICommandRead(this, block, buffer, static_cast<uint32_t>(length));
}

int TY6395Test::WriteForceROMRegister(const uint8_t* buffer, int length) {
    uint8_t sector[kSector] = {};
    RegisterBlock(sector, 0xF1, 0x2B, length);
    sector[6] = static_cast<uint8_t>(length >> 8);
    sector[7] = static_cast<uint8_t>(length);
    return SCSICommandWrite(this, sector, buffer, static_cast<uint32_t>(length));
}

int TY6395Test::JumpCPU(int length) {
    uint8_t block[16] = {0xF0, 0x2C};
    block[11] = static_cast<uint8_t>((length / 512) & 0x7F);
    std::vector<uint8_t> scratch(std::max(length, 0));
    return SCSICommandRead(this, block, scratch.data(), static_cast<uint32_t>(scratch.size()));
}

int TY6395Test::ResetCPU() {
    Job.ErrorCode = LEGACY_RESET_FAIL;
    Job.SubErrorCode = 0;
    if (!JumpCPU(kSector)) {
        Job.SubErrorCode = 2;
        return 0;
    }
    mp::SleepMs(kLegacyResetWaitMs);
    return 1;
}

int LegacyTestUnitReadyLoop(TY6395Test* t) {
    t->Job.SubErrorCode = 0x58;
    for (int attempt = 0; attempt < kLegacyReadyTries; ++attempt) {
        t->SetPortStatus("Test Unit Ready");
        if (LegacyTestUnitReady(t)) {
            t->SetPortStatus("Test Unit Ready ok");
            return 1;
        }
        t->SetPortStatus("Retry Test Unit Ready");
        mp::SleepMs(kLegacyReadyPauseMs);
    }
    return 0;
}

int TY6395Test::ForceROMCode() {
    TY6395Job& j = Job;
    j.ErrorCode = 0x19;
    SetPortStatus("Force ROM Code");
    int mode = 0;
    if (!ReadMode(this, 1, &mode)) return 0;
    if (mode != 0) {
        if (!ChangeRomBit(this, true, 2, 3)) return 0;
        if (!JumpCPU(kSector)) {
            j.SubErrorCode = 4;
            return 0;
        }
        if (!ReadMode(this, 5, &mode)) return 0;
        if (mode != 0) {
            j.SubErrorCode = 6;
            return 0;
        }
    }
    {
        LegacyLongWriteScope longWrite;
        if (!DownloadMPISP()) return 0;
    }
    j.ErrorCode = 0x19;
    if (!ReadMode(this, 7, &mode)) return 0;
    if (mode != 1) {
        j.SubErrorCode = 8;
        return 0;
    }
    for (int block = 0; block < kForceROMEraseBlocks; ++block)
        if (!EraseBlock(this, block)) {
            j.SubErrorCode = 9;
            return 0;
        }
    if (!ChangeRomBit(this, false, 10, 11)) return 0;
    SetPortStatus("Reset CPU");
    if (!JumpCPU(kSector)) {
        j.SubErrorCode = 12;
        return 0;
    }
    if (!ReadMode(this, 13, &mode)) return 0;
    return mode == 0 ? 1 : 0;
}

int TY6395Test::ClearSMARTAndUnformat() {
    TY6395Job& j = Job;
    uint8_t reply[1024];
    if (!StartJob(this, 0x15, "Clear SMART and Unformat", reply)) return 0;
    if (!(reply[9] & 0x80)) return 0;
    if (g_AttachKind == ATTACH_TESTER_BOARD || g_TesterBoardKind != 0)
        SetTesterBusyTimer(j.DeviceHandle, 1, std::min(2 * g_InitCardTimeoutSec, 0xFFFF));
    uint8_t block[16] = {0xF0, 0x0D};
    block[11] = 1;
    uint8_t scratch[kSector];
    if (!SCSICommandRead(this, block, scratch, kSector)) return 0;
    if (!ResetAndWait(this)) return 0;
    j.SubErrorCode = 0;
    return 1;
}

int TY6395Test::EraseSystemBlock() {
    TY6395Job& j = Job;
    uint8_t reply[1024];
    if (!StartJob(this, 0x17, "Erase System Block", reply)) return 0;
    // The two ISP blocks first, then the two information blocks.
    for (int at : {564, 566, 560, 562})
        if (!EraseBlock(this, reply[at] << 8 | reply[at + 1])) return 0;
    if (!ResetAndWait(this)) return 0;
    j.SubErrorCode = 0;
    return 1;
}

int TY6395Test::UpdateISPSerialnumber() {
    TY6395Job& j = Job;
    j.SubErrorCode = 0;
    j.ErrorCode = 0x48;
    SetPortStatus("Update ISP Serialnumber");
    std::vector<uint8_t> work(kLegacyIspMaxSize, 0);
    const int size = j.ISPImageSize;
    // A size the work buffer cannot hold, or no image to carry the result, is refused before
    // anything is read.
    if (size < kLegacyIspMinSize || size > kLegacyIspMaxSize || !j.ISPImage) {
        j.SubErrorCode = 3;
        return 0;
    }
    uint8_t reply[1024];
    if (!ReadFlashID(reply, 1)) {
        j.SubErrorCode = 1;
        return 0;
    }
    if (reply[3] == 0) {
        j.SubErrorCode = 3;
        return 0;
    }
    const int p = LegacyPageUnit(reply), ways = (reply[45] >> 5) + 1;
    const int group = p * ways * 512;
    const int groups = (size - 1024 + group - 1) / group + 1;
    std::vector<uint8_t> page((p + 1) * 512);
    int collected = 0;
    for (int i = 0; i < groups && collected < size; ++i)
        for (int w = 0; w < ways && collected < size; ++w) {
            uint8_t block[16] = {0xF0, 0x33, reply[564], reply[565]};
            block[8] = static_cast<uint8_t>(0x11 | w << 6);
            block[9] = static_cast<uint8_t>(i >> 8);
            block[10] = static_cast<uint8_t>(i);
            block[11] = static_cast<uint8_t>(p + 1);
            if (!SCSICommandRead(this, block, page.data(), static_cast<uint32_t>(page.size()))) {
                j.SubErrorCode = 9;
                return 0;
            }
            if (i == 0) {
                if (w == 0) {
                    memcpy(work.data(), page.data(), 1024);
                    collected = 1024;
                }
                continue;
            }
            // The last read is cut at the ISP size.
            const int take = std::min(p * 512, size - collected);
            memcpy(work.data() + collected, page.data(), take);
            collected += take;
        }
    LegacyPatchIdentityText(work.data(), kLegacyIspSerialOffset, kLegacyIdSerialOffset,
                            j.SerialNumber, 20, ' ');
    memcpy(j.ISPImage, work.data(), size);
    const int downloaded = DownloadISP();
    j.ErrorCode = 0x48;
    if (!downloaded) {
        j.SubErrorCode = 10;
        return 0;
    }
    return 1;
}

int LegacyResetCPUStep(TY6395Test* t) { return t->ResetCPU(); }
int LegacyForceROMCodeStep(TY6395Test* t) { return t->ForceROMCode(); }
int LegacyClearSMARTAndUnformatStep(TY6395Test* t) { return t->ClearSMARTAndUnformat(); }
int LegacyEraseSystemBlockStep(TY6395Test* t) { return t->EraseSystemBlock(); }
int LegacyUpdateISPSerialnumberStep(TY6395Test* t) { return t->UpdateISPSerialnumber(); }
