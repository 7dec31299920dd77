#include "device/vendor_tunnel.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "device/device_tables.h"
#include "device/drive_use.h"
#include "device/sector_io.h"
#include "device/vendor_protocol.h"
#include "platform/clock.h"
#include "platform/message_sink.h"

namespace {

bool MatchesSignature(const uint8_t* text, const char* signature) {
    return std::memcmp(text, signature, vendor::kSignatureLength) == 0;
}

int ReadOne(TransportStatus* status, DriveHandle handle, uint32_t lba, uint8_t* buffer,
            uint8_t transportType) {
    return ReadLBA(status, handle, lba, 0, buffer, 512, 30, transportType);
}

// The error class that an arming attempt ends with, from the last call. A call that
// succeeded leaves an all-zero record, and reads that succeed without ever showing a
// signature are exactly the "broken" case, so a successful last call counts as class 1.
int32_t ArmingClass(const TransportStatus& s, bool lastOk) {
    if (lastOk) return ERRCLASS_BROKEN;
    if (s.ioctlOk == 1) return s.scsiStatus == 0 ? ERRCLASS_BROKEN : ERRCLASS_OTHER;
    if (s.lastError == kErrorTimeout) return ERRCLASS_TIMEOUT;
    if (s.lastError == kErrorNoDevice) return ERRCLASS_NO_DEVICE;
    return ERRCLASS_OTHER;
}

// The registers of one phase of the ATA-command variant.
void VariantRegisters(int* regs, uint8_t features, uint8_t count) {
    regs[0] = features;
    regs[1] = count;
    regs[2] = vendor::kAtaLbaLow;
    regs[3] = vendor::kAtaLbaMid;
    regs[4] = vendor::kAtaLbaHigh;
    regs[5] = vendor::kAtaDevice;
    regs[6] = vendor::kAtaVendorOpcode;
}

// Whether the command phase of the ATA-command variant reached the drive: it completed (over
// SAT, the CK_COND return), or the drive itself ended it (the task file came back with its error
// bit: ABORTED COMMAND; a bridge that does not pass the command on: ILLEGAL REQUEST). A reset's
// UNIT ATTENTION, a drive still becoming ready or a failed call never reached the controller.
bool BlockReachedDrive(int sent, const TransportStatus& s, uint8_t transportType) {
    if (sent) return true;
    if (s.ioctlOk != 1) return false;
    if (UsesAtaPassThrough(transportType) || s.errorClass == ERRCLASS_NONE) return true;
    const uint8_t key = s.senseByte2 & 0x0F;
    return s.scsiStatus == 2 && (key == 0x0B || key == 0x05);
}

// Whether the sectors behind the command sector now hold the rest of a data-out phase where
// they held something else before: the drive stored the phase as plain data.
bool RestReadsAsData(DriveHandle handle, const uint8_t* sent, uint32_t dataLength,
                     const std::vector<uint8_t>& savedRest, uint8_t transportType) {
    if (dataLength <= 512) return false;
    std::vector<uint8_t> rest(dataLength - 512);
    TransportStatus probe{};
    return ReadLBA(&probe, handle, vendor::kCommandLba + 1, 0, rest.data(), dataLength - 512, 30,
                   transportType) &&
           std::memcmp(rest.data(), sent + 512, rest.size()) == 0 &&
           std::memcmp(savedRest.data(), sent + 512, rest.size()) != 0;
}

// What reading the saved sector again gave.
enum class SavedSector { kConfirmed, kNeverAgreed, kReadFailed };

// Reads the command sector again, at most twice more, until two of the reads agree (any two,
// the first one included): *saved then holds what they read. A read that fails ends it as a
// failed save read does, with the status of that read.
SavedSector ConfirmSavedSector(TransportStatus* status, DriveHandle handle, uint8_t* saved,
                               uint8_t transportType) {
    uint8_t reads[3][512];
    std::memcpy(reads[0], saved, 512);
    for (int n = 1; n < 3; ++n) {
        if (!ReadOne(status, handle, vendor::kCommandLba, reads[n], transportType))
            return SavedSector::kReadFailed;
        for (int earlier = 0; earlier < n; ++earlier) {
            if (std::memcmp(reads[n], reads[earlier], 512) != 0) continue;
            std::memcpy(saved, reads[n], 512);
            return SavedSector::kConfirmed;
        }
    }
    return SavedSector::kNeverAgreed;
}

}  // namespace

int TYX_CMD_START(TransportStatus* status, DriveHandle handle, uint8_t transportType) {
    uint8_t sector[512];
    bool lastOk = false;
    for (int round = 1; round <= 10; ++round) {
        bool final = false;
        for (uint32_t guard : vendor::kGuardLba) {
            lastOk = ReadOne(status, handle, guard, sector, transportType) != 0;
            if (!lastOk && IsFinalError(status->lastError)) {
                final = true;
                break;
            }
        }
        if (final) break;
        std::memset(sector, 0, sizeof(sector));
        lastOk = ReadOne(status, handle, vendor::kCommandLba, sector, transportType) != 0;
        if (!lastOk && IsFinalError(status->lastError)) break;
        const uint8_t* sig = sector + vendor::kSignatureOffset;
        if (MatchesSignature(sig, vendor::kSignatureOwn) ||
            MatchesSignature(sig, vendor::kSignatureOther)) {
            g_ControllerGeneration = vendor::kGenerationNew;
            return 1;
        }
        char line[160];
        std::snprintf(line, sizeof(line),
                      "(%d) TYX_CMD_START(%d) success but content is mismatch ! %X %X %X %X %X "
                      "%X\n",
                      round, transportType, sig[0], sig[1], sig[2], sig[3], sig[4], sig[5]);
        mp::DebugOutput(line);
    }
    status->errorClass = ArmingClass(*status, lastOk);
    mp::DebugOutput("TYX_CMD_START() Broken !\n");
    return 0;
}

int TYX_VDR_CMD(TransportStatus* status, DriveHandle handle, const uint8_t* commandSector,
                uint8_t blockLength, void* data, uint32_t dataLength, uint32_t timeoutSeconds,
                int direction, uint8_t transportType) {
    const uint8_t subCommand = commandSector[1];
    // The whole sequence holds the disk: another thread's guard reads or block in the middle
    // would make the controller answer the wrong command.
    DriveSequenceHold hold(handle);
    if (g_Fennix) {
        // Signed-firmware mode: the block travels inside a vendor ATA command. The command
        // phase answers the CK_COND way, so its own result says nothing of success; it only
        // tells whether the block reached the drive.
        TransportStatus block{};
        const int sent = SendAtaVendorCmdBlock(&block, handle, commandSector, transportType);
        *status = block;
        // A time-out or a gone drive ends the command, as it does every loop: the data phase
        // would only wait out another time-out.
        if (block.ioctlOk == 0 && IsFinalError(block.lastError)) return 0;
        const int result =
            commandSector[0] == vendor::kClassWrite
                ? AtaVendorDataOut(status, handle, subCommand, data, dataLength, transportType)
                : AtaVendorDataIn(status, handle, subCommand, data, dataLength, transportType);
        // The drive aborts the data phase of a block that never reached it for that reason
        // alone: the caller is told what stopped the block, so a refusal it sees is always the
        // refusal of a block the drive received.
        if (!result && !BlockReachedDrive(sent, block, transportType)) *status = block;
        return result;
    }

    uint8_t saved[512];
    int restore = ReadOne(status, handle, vendor::kCommandLba, saved, transportType);
    // A drive that takes the block as plain data takes a data-out phase as plain data too, over
    // every sector it spans: those behind the command sector are kept as well, to be put back.
    const bool dataOut = direction == kDirDataOut && data && dataLength >= 512;
    // A saved sector that differs from the data's first sector is what later tells a phase stored
    // as data (the sector then reads as the data) from one the drive took, so it must be what
    // the drive holds and not one corrupted read: when the data equals what the sector held (a
    // zero-filled piece on a blank drive), a corrupted save would fail the drive and write the
    // corruption back. A drive whose reads never agree gets no command: nothing could be undone.
    if (restore && dataOut && std::memcmp(saved, data, sizeof(saved)) != 0) {
        const SavedSector confirmed = ConfirmSavedSector(status, handle, saved, transportType);
        if (confirmed == SavedSector::kNeverAgreed) {
            if (status->errorClass == ERRCLASS_NONE) status->errorClass = ERRCLASS_OTHER;
            return 0;
        }
        if (confirmed == SavedSector::kReadFailed) restore = 0;
    }
    if (!restore && IsFinalError(status->lastError)) return 0;
    std::vector<uint8_t> savedRest;
    bool restSaved = false;
    if (dataOut && restore && dataLength > 512) {
        savedRest.resize(dataLength - 512);
        restSaved = ReadLBA(status, handle, vendor::kCommandLba + 1, 0, savedRest.data(),
                            dataLength - 512, 30, transportType) != 0;
        if (!restSaved && IsFinalError(status->lastError)) return 0;
    }
    const bool savedIsSpan = restore && (dataLength <= 512 || restSaved);
    if (!TYX_CMD_START(status, handle, transportType)) return 0;

    uint8_t outgoing[512] = {};
    const size_t copy = blockLength;
    std::memcpy(outgoing, commandSector, copy);
    if (restore && std::memcmp(saved, outgoing, sizeof(outgoing)) == 0) restore = 0;

    int result = 0;
    if (!WriteLBA(status, handle, vendor::kCommandLba, 0, outgoing, 512, timeoutSeconds,
                  transportType)) {
        if (IsFinalError(status->lastError)) return 0;
        if (subCommand != kSubcmdResetCpu) {
            uint8_t scratch[512];
            TransportStatus ignored{};
            ReadOne(&ignored, handle, 0, scratch, transportType);
        }
        result = 0;
    } else {
        result = 1;
        if (direction == kDirDataIn) {
            if (subCommand == kSubcmdResetCpu) mp::SleepMs(1);
            result = ReadLBA(status, handle, vendor::kCommandLba, 0, data, dataLength,
                             timeoutSeconds, transportType);
        } else if (direction == kDirDataOut) {
            result = WriteLBA(status, handle, vendor::kCommandLba, 0, data, dataLength,
                              timeoutSeconds, transportType);
        }
        if (!result && IsFinalError(status->lastError)) return 0;
    }
    if (subCommand == kSubcmdResetCpu) mp::SleepMs(1000);

    const bool savedDataOut = dataOut && savedIsSpan;
    if (restore || savedDataOut) {
        // The drive took the block as plain data when the sector now reads back as the block,
        // or, after a data-out phase, as that data (the phase wrote over the block): put the
        // saved sectors back so no user data is lost, and fail the command.
        uint8_t check[512];
        TransportStatus probe{};
        const uint8_t* sent = static_cast<const uint8_t*>(data);
        bool stored = false;
        if (ReadOne(&probe, handle, vendor::kCommandLba, check, transportType)) {
            stored = restore && std::memcmp(check, outgoing, sizeof(check)) == 0;
            if (!stored && savedDataOut && std::memcmp(check, sent, 512) == 0)
                stored = std::memcmp(saved, sent, 512) != 0 ||
                         RestReadsAsData(handle, sent, dataLength, savedRest, transportType);
        }
        if (stored) {
            WriteLBA(&probe, handle, vendor::kCommandLba, 0, saved, 512, 30, transportType);
            if (savedDataOut && dataLength > 512)
                WriteLBA(&probe, handle, vendor::kCommandLba + 1, 0, savedRest.data(),
                         dataLength - 512, 30, transportType);
            return 0;
        }
    }
    return result;
}

int SendAtaVendorCmdBlock(TransportStatus* status, DriveHandle handle, const uint8_t* commandSector,
                          uint8_t transportType) {
    int regs[7];
    VariantRegisters(regs, vendor::kAtaCommandFeatures, 1);
    if (UsesAtaPassThrough(transportType)) {
        int prev[7] = {};
        return PATAWrite(status, regs, prev, 512, commandSector, ATA_MODE_DMA28, 30, handle);
    }
    uint8_t cdb[12];
    SatCdb12(cdb, 0x16, 0x26, regs);
    return SPTISSD_WriteCMD(status, cdb, 12, 512, commandSector, 30, handle);
}

int AtaVendorDataIn(TransportStatus* status, DriveHandle handle, uint8_t subCommand, void* buffer,
                    uint32_t length, uint8_t transportType) {
    int regs[7];
    VariantRegisters(regs, subCommand, static_cast<uint8_t>(length / 512));
    if (UsesAtaPassThrough(transportType)) {
        int prev[7] = {};
        return PATARead(status, regs, prev, length, length ? buffer : nullptr, ATA_MODE_DMA28, 30,
                        handle);
    }
    uint8_t cdb[12];
    if (length)
        SatCdb12(cdb, 0x14, 0x0E, regs);
    else
        SatCdb12(cdb, 0x06, 0x00, regs);
    return SPTISSD_ReadCMD(status, cdb, 12, length, buffer, 30, handle);
}

int AtaVendorDataOut(TransportStatus* status, DriveHandle handle, uint8_t subCommand,
                     const void* buffer, uint32_t length, uint8_t transportType) {
    int regs[7];
    VariantRegisters(regs, subCommand, static_cast<uint8_t>(length / 512));
    if (UsesAtaPassThrough(transportType)) {
        int prev[7] = {};
        return PATAWrite(status, regs, prev, length, buffer, ATA_MODE_DMA28, 30, handle);
    }
    uint8_t cdb[12];
    SatCdb12(cdb, 0x16, 0x03, regs);
    return SPTISSD_WriteCMD(status, cdb, 12, length, buffer, 30, handle);
}

void SetControllerGeneration(int firmwareMode, const uint8_t* reply) {
    if (firmwareMode == 2 || firmwareMode == 4) {
        if (MatchesSignature(reply + vendor::kReplyModelOffset, vendor::kSignatureOwn))
            g_ControllerGeneration = vendor::kGenerationNew;
        return;
    }
    const uint8_t* sig = reply + vendor::kSignatureOffset;
    if (MatchesSignature(sig, vendor::kSignatureOwn) ||
        MatchesSignature(sig, vendor::kSignatureOther))
        g_ControllerGeneration = vendor::kGenerationNew;
}
