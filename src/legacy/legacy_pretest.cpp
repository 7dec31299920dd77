/*
 * Takes one drive through the pretest: it reads the flash reply and the stored record, erases
 * outdated blocks, resets the controller, initializes it again, then downloads the image and
 * starts it. The flash reply read at the beginning serves the whole run, choosing the erases and
 * later going to BuildPretestBlock, although the controller is reset in between. State passes
 * through Job, whose codes tell the stage at which a 0 was returned. Blocks erased before a
 * failure stay erased.
 */
#include "legacy/legacy_pretest.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/page_globals.h"
#include "device/device_tables.h"
#include "device/legacy_transport.h"
#include "legacy/legacy_device_initial.h"
#include "legacy/legacy_files.h"
#include "legacy/legacy_long_write.h"
#include "legacy/legacy_maintenance.h"
#include "legacy/legacy_pretest_block.h"
#include "platform/clock.h"
#include "platform/message_sink.h"
#include "platform/paths.h"

namespace {

constexpr int kSector = 512;
constexpr uint32_t kChunk = 65536;
constexpr int kPowerCycleWaitMs = 4000;
constexpr int kFlashIdPauseMs = 1000;
constexpr int kFlashIdTries = 5;
constexpr int kReadyPauseMs = 1000;
constexpr int kPollPauseMs = 1000;

bool OnBoard() { return g_AttachKind == ATTACH_TESTER_BOARD || g_TesterBoardKind != 0; }

// Least significant byte first: 0x00110000 is stored as 00 00 11 00.
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int SendBoardPretest(DriveHandle handle, uint8_t byte2) {
    uint8_t cdb[16] = {0xF0, 0x89, byte2};
    return SendCDBInByHandle(0, nullptr, nullptr, 0, 0, 0, handle, nullptr, 0, cdb);
}

// F0 0C on one block (number high, low). 1 when erased.
int EraseBlock(TY6395Test* t, uint8_t high, uint8_t low) {
    // The sector read into scratch is not examined; the transport result alone tells whether the
    // erase succeeded.
    uint8_t cdb[16] = {0xF0, 0x0C, high, low};
    cdb[11] = 1;
    uint8_t scratch[kSector];
    return SCSICommandRead(t, cdb, scratch, kSector);
}

// Whether the enabled CEs and channels of the parameter record differ from the flash-ID table.
bool LayoutChanged(const uint8_t* reply, const uint8_t* record) {
    // Bytes 24 and 25 are bit masks of channels and CEs. With 03h and 01h, channels 0 and 1 are
    // expected at CE 0 only, so a flash ID found on channel 2, or none on channel 1, counts as a
    // change.
    for (int ce = 0; ce < 8; ++ce) {
        for (int ch = 0; ch < 4; ++ch) {
            const bool enabled = (record[25] >> ce & 1) && (record[24] >> ch & 1);
            const uint8_t maker = FlashIdEntry(reply, ch, ce)[0];
            const bool present = maker != 0 && maker != 0xFF;
            if (enabled != present) return true;
        }
    }
    return false;
}

std::string LinuxToolPath(const char* name) {
    return mp::ProgramPath(std::string("\\File For Linux Tool\\") + name);
}

}  // namespace

bool LegacyPretestFlashMaker(uint8_t maker) {
    static const uint8_t kMakers[] = {0xEC, 0x98, 0xAD, 0x07, 0x2C, 0xB5,
                                      0x89, 0x45, 0x20, 0xC8, 0xC1, 0x9B};
    return std::find(std::begin(kMakers), std::end(kMakers), maker) != std::end(kMakers);
}

int SendTesterPretestStart(DriveHandle handle) { return SendBoardPretest(handle, 0); }
int SendTesterPretestPoll(DriveHandle handle) { return SendBoardPretest(handle, 1); }

int TY6395Test::WaitForFlashID() {
    // Set in advance, so a failed read or five tries without a known maker both leave 57h; Pretest
    // puts 30h back once the reset has succeeded.
    Job.ErrorCode = 0x57;
    for (int attempt = 0; attempt < kFlashIdTries; ++attempt) {
        mp::SleepMs(kFlashIdPauseMs);
        uint8_t cdb[16] = {0xF0, 0x20};
        cdb[11] = 2;
        uint8_t reply[1024];
        if (!SCSICommandRead(this, cdb, reply, sizeof reply)) return 0;
        // The makers are ORed together: equal ones leave the value as it is and an entry of zeros
        // adds nothing. An entry with FFh in its first four bytes is passed over.
        uint8_t makers = 0;
        for (int at = kReplyIdTable; at <= 296; at += 8) {
            const uint8_t* e = reply + at;
            if (e[0] != 0xFF && e[1] != 0xFF && e[2] != 0xFF && e[3] != 0xFF) makers |= e[0];
        }
        if (LegacyPretestFlashMaker(makers)) return 1;
    }
    return 0;
}

int TY6395Test::PollingPretestStatus() {
    // The pause makes this roughly a limit in seconds, plus the time of the commands. A timeout of
    // 0 fails without a single poll.
    for (int poll = 0; poll < g_InitCardTimeoutSec; ++poll) {
        SetPortStatus("Polling Pretest status");
        if (SendTesterPretestPoll(Job.DeviceHandle)) {
            SetPortStatus("Pretest Finish");
            return 1;
        }
        mp::SleepMs(kPollPauseMs);
    }
    SetPortStatus("Polling Pretest Status fail");
    return 0;
}

int TY6395Test::Pretest() {
    TY6395Job& j = Job;
    j.SubErrorCode = 0;
    j.ErrorCode = 0x30;
    SetPortStatus("Pretest");
    // Checked before any command: without a whole template there is nothing to send.
    if (!j.PretestBuffer || j.PretestBufferSize < kLegacyPretestTemplateSize) {
        mp::DebugOutput("Pretest: no pretest image");
        j.ItemCode = 0xB4;
        j.SubErrorCode = 9;
        return 0;
    }
    // FFh means that neither nibble was set, as 0 and 0 give 15 + 240. Another value asks for the
    // information blocks to be erased below.
    const uint8_t n = LegacyPretestByte20(j.ParamByte20Low, j.ParamByte20High);

    uint8_t reply[1024];
    if (!ReadFlashID(reply, 1)) {
        j.SubErrorCode = 1;
        return 0;
    }
    const int mode = reply[kReplyFirmwareMode];
    // Both ISP blocks by their whole numbers, as the device initial keeps them.
    LegacyTakeSystemBlocks(j, reply);

    const bool hasRecord = (reply[9] & 3) != 0;
    uint8_t record[kSector] = {};
    if (mode == 2) {
        uint8_t cdb[16] = {0xF0, 0x04};
        cdb[11] = 1;
        if (!SCSICommandRead(this, cdb, record, kSector)) {
            j.ItemCode = 0xB7;
            j.SubErrorCode = 2;
            return 0;
        }
    } else if (hasRecord) {
        uint8_t cdb[16] = {0xF0, 0x0A, reply[kReplyInfoBlock], reply[kReplyInfoBlock + 1], 1};
        cdb[8] = 0x11;
        cdb[11] = 1;
        if (!SCSICommandRead(this, cdb, record, kSector)) {
            j.ItemCode = 0xB2;
            j.SubErrorCode = 3;
            return 0;
        }
    }
    const bool layoutChanged = hasRecord && LayoutChanged(reply, record);

    bool erased = true;
    int items = 0;
    // Both blocks are tried even if the first fails. ItemCode then names the groups that failed:
    // 0Fh system blocks, F0h information blocks, FFh both.
    if (mode == 2 && (j.SystemBlockAddr[2] || j.SystemBlockAddr[3])) {
        for (int at : {kReplySystemBlocks, kReplySystemBlocks + 2}) {
            j.ErrorCode = 0xA0;
            if (!EraseBlock(this, reply[at], reply[at + 1])) {
                erased = false;
                items = 0x0F;
            }
        }
    }
    bool mpispRan = false;
    if (n != 0xFF || layoutChanged || j.ParamByte20Alt) {
        // In mode 0 the MPISP is downloaded before the erase commands are sent, and the reset
        // below then becomes necessary as well.
        if (mode == 0) {
            DownloadMPISP();
            mpispRan = true;
        }
        for (int at : {kReplyInfoBlock, kReplyInfoBlock + 2}) {
            j.ErrorCode = 0xA1;
            if (!EraseBlock(this, reply[at], reply[at + 1])) {
                erased = false;
                items |= 0xF0;
            }
        }
    }
    if (!erased) {
        j.ItemCode = items;
        j.SubErrorCode = 4;
        return 0;
    }

    // Only a controller in mode 0 that received no MPISP goes on without a reset.
    if (mode != 0 || mpispRan) {
        int reset;
        if (g_AttachKind == ATTACH_GENESYS_BRIDGE) {
            j.ErrorCode = 0x51;
            uint8_t cdb[16] = {0x1B};
            reset = SendCDBIn(this, cdb, nullptr, 0, 0);
            mp::SleepMs(kPowerCycleWaitMs);
            // 1Bh is START STOP UNIT: byte 4 was 0 for stop and is now 1 for start.
            cdb[4] = 1;
            // The call stands before && so that the start is sent even when the stop failed; the
            // other way round the drive could be left stopped.
            reset = SendCDBIn(this, cdb, nullptr, 0, 0) && reset;
            mp::SleepMs(kPowerCycleWaitMs);
            reset = reset && WaitForFlashID();
        } else {
            reset = ResetCPU();
        }
        if (!reset) {
            j.ItemCode = j.SubErrorCode = 5;
            return 0;
        }
        mp::SleepMs(kReadyPauseMs);
        if (!LegacyTestUnitReadyLoop(this)) {
            // Replaces the 58h that the loop leaves, so that this step reports its own code.
            j.SubErrorCode = 0x10;
            j.ItemCode = 0x21;
            return 0;
        }
    }

    SetPortStatus("Pretest");
    j.ErrorCode = 0x30;
    // An ISP still running after the erase and reset counts as a failure, just like a failed
    // initialization.
    if (!DeviceInitial() || j.ISPRunning == 1) {
        j.ErrorCode = 0x30;
        j.SubErrorCode = 6;
        return 0;
    }
    j.ItemCode = 0;

    LegacyBusyTimerScope busy(j.DeviceHandle);
    if (OnBoard()) {
        // Twice the card timeout, held to 16 bits: 300 gives 600. The scope object is declared
        // outside this branch so that it lasts through the download and the polling.
        if (!SetTesterBusyTimer(j.DeviceHandle, 1, std::min(2 * g_InitCardTimeoutSec, 65535))) {
            j.SubErrorCode = 0x13;
            return 0;
        }
        busy.on = true;
    }

    const uint32_t length = static_cast<uint32_t>(j.PretestBufferSize - kLegacyPretestTemplateSize);
    // Rounds up: 100000 bytes make two pieces, 65536 and 34464.
    const uint32_t chunks = (length + kChunk - 1) / kChunk;
    uint8_t block[kSector];
    // Must come before the files and the download, because it patches the flash tables into the
    // same buffer that body points to.
    if (!BuildPretestBlock(reply, block)) return 0;
    const uint8_t* body = j.PretestBuffer + kLegacyPretestTemplateSize;
    if (j.DumpForLinuxTool) {
        // A missing folder skips the files.
        WriteLegacySharedFile(LinuxToolPath("PRET.bin"), body, length);
        WriteLegacySharedFile(LinuxToolPath("PRETH.bin"), block, kSector);
    }

    // The load address comes from the template, low byte first in bytes 6 to 9: 00 00 10 00 gives
    // 0x00100000.
    uint32_t address = 0;
    for (int i = 3; i >= 0; --i) address = address << 8 | block[6 + i];
    {
        // The inner braces end this scope before the board is polled.
        LegacyLongWriteScope longWrite;
        if (chunks > 1) {
            for (uint32_t i = 0; i < chunks; ++i) {
                // Each piece carries its own address: from 0x00100000 the second goes to
                // 0x00110000.
                PutLe32(block + 6, address + i * kChunk);
                const uint32_t piece = std::min(length - i * kChunk, kChunk);
                if (!SCSICommandWrite(this, block, body + size_t{i} * kChunk, piece)) {
                    j.ItemCode = 0xB4;
                    j.SubErrorCode = i + 1 == chunks ? 7 : 8;
                    return 0;
                }
            }
        } else if (!SCSICommandWrite(this, block, body, length)) {
            // The transport sends whole sectors, the tail padded with zeros in its own copy.
            j.ItemCode = 0xB4;
            j.SubErrorCode = 9;
            return 0;
        }
        // The same block, parameters included, is sent again with 28h in byte 1. The address must
        // be put back because the loop left it at the last piece.
        block[1] = 0x28;
        PutLe32(block + 6, address);
        const uint8_t empty[kSector] = {};
        if (!SCSICommandWrite(this, block, empty, kSector)) {
            j.ItemCode = 0xB5;
            j.SubErrorCode = 0x0A;
            return 0;
        }
    }

    // Without the assisted pretest, the 1 returned below means only that the last command was
    // accepted, not that the pretest has finished.
    if (g_TesterFeatureFlag == 1 && g_AttachKind == ATTACH_TESTER_BOARD) {
        if (!SendTesterPretestStart(j.DeviceHandle)) {
            j.ItemCode = 0x12;
            j.SubErrorCode = 0x11;
            return 0;
        }
        if (!PollingPretestStatus()) {
            j.ItemCode = 0x13;
            j.SubErrorCode = 0x12;
            return 0;
        }
    }
    return 1;
}

int LegacyPretestStep(TY6395Test* t) { return t->Pretest(); }
