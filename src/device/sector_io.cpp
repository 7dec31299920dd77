/*
 * Moves sectors and a few ATA commands to and from a drive, choosing the command form by transport
 * type and address size. Reads and writes share one path in which a non-null out pointer means
 * write, down to the builders for ATA task files, SAT command blocks and plain SCSI commands. ATA
 * requests end in one pass-through routine that checks the drive's status register and copies data
 * back only on full success. The caller's TransportStatus carries the error details.
 */
#include "device/sector_io.h"

#include <cstdlib>
#include <cstring>

#include "device/device_tables.h"
#include "device/vendor_protocol.h"

namespace {

// First sector a 28-bit address can't reach: 268,435,456, or 128 GiB with 512-byte sectors.
constexpr uint64_t k28BitLimit = 1ull << 28;
// First sector beyond the four address bytes of the 10-byte SCSI commands: 2 TiB with 512-byte
// sectors.
constexpr uint64_t k32BitLimit = 1ull << 32;

constexpr uint8_t kAtaErr = 0x01;
constexpr uint8_t kAtaDf = 0x20;

// Either bit means failure: status 50h passes, while 51h has the error bit set and fails.
bool AtaCommandFailed(uint8_t statusRegister) { return (statusRegister & (kAtaErr | kAtaDf)) != 0; }

// One ATA pass-through call through an aligned bounce buffer, as the system's pass-through
// block hands the drive its own copy of the data.
int AtaPassThrough(TransportStatus* status, int* current, const int* previous, uint32_t length,
                   void* inBuffer, const void* outBuffer, int mode, uint32_t timeoutSeconds,
                   DriveHandle handle) {
    if (handle == kInvalidDriveHandle) return 0;
    void* raw = nullptr;
    void* bounce = nullptr;
    // bounce is the pointer used for the transfer, raw the one to free. A failed allocation
    // returns 0 before status is touched.
    if (length && !AllocAlignedBuffer(length, 3, &bounce, &raw)) return 0;
    if (outBuffer && length) std::memcpy(bounce, outBuffer, length);
    mp::AtaRequest req;
    for (int i = 0; i < 7; ++i) req.current[i] = static_cast<uint8_t>(current[i]);
    req.ext48 = mode == ATA_MODE_PIO48 || mode == ATA_MODE_DMA48;
    // The previous registers hold the high-order bytes of a 48-bit command, so the 28-bit modes
    // ignore whatever the caller passes.
    if (req.ext48 && previous)
        for (int i = 0; i < 7; ++i) req.previous[i] = static_cast<uint8_t>(previous[i]);
    req.dma = mode == ATA_MODE_DMA28 || mode == ATA_MODE_DMA48;
    // The direction depends only on outBuffer being non-null, so a write without data still needs
    // a non-null pointer.
    req.direction = outBuffer ? mp::DataDirection::kOut : mp::DataDirection::kIn;
    req.data = length ? bounce : nullptr;
    req.length = length;
    req.timeoutSeconds = timeoutSeconds;
    mp::AtaResult res;
    handle->Ata(req, &res);
    status->ioctlOk = res.callOk ? 1 : 0;
    if (!res.callOk) {
        status->lastError = res.error;
        status->errorClass = ErrorClassOfCall(res.error);
    }
    // Overwrites the caller's command byte with the drive's status, so a task file must have its
    // command set again before it is reused.
    current[6] = res.registers[6];
    int ok = res.callOk ? 1 : 0;
    if (ok && AtaCommandFailed(res.registers[6])) {
        // The call came back, but the drive ended the command with its error or fault bit:
        // the buffer holds nothing from the drive.
        status->lastError = res.registers[6];
        status->errorClass = ERRCLASS_OTHER;
        ok = 0;
    } else if (ok && inBuffer && length && res.residual) {
        // Not all the data arrived; a caller that needs every byte must not see success.
        status->lastError = mp::kErrIoDevice;
        status->errorClass = ERRCLASS_OTHER;
        ok = 0;
    }
    // Copied only after the checks above, so a failed or short read leaves the caller's buffer
    // unchanged.
    if (ok && inBuffer && length) std::memcpy(inBuffer, bounce, length);
    std::free(raw);
    return ok;
}

int AtaSectors(TransportStatus* status, DriveHandle handle, uint64_t lba, void* in, const void* out,
               uint32_t length, uint32_t timeoutSeconds) {
    // Only the low byte of the count reaches the drive, and the high count byte in prev stays 0 in
    // the 48-bit form, hence the limit of 255 sectors. A length of 4096 gives 8.
    const int sectors = static_cast<int>(length / 512);
    int cur[7] = {0,
                  sectors,
                  static_cast<int>(lba & 0xFF),
                  static_cast<int>((lba >> 8) & 0xFF),
                  static_cast<int>((lba >> 16) & 0xFF),
                  0xE0,
                  0};
    int prev[7] = {};
    int mode = ATA_MODE_DMA28;
    if (lba < k28BitLimit) {
        // The top four address bits share the device register: LBA 1234567h is sent as 67h, 45h,
        // 23h and device E1h.
        cur[5] = 0xE0 | static_cast<int>((lba >> 24) & 0x0F);
        cur[6] = out ? 0xCA : 0xC8;
    } else {
        mode = ATA_MODE_DMA48;
        cur[6] = out ? 0x35 : 0x25;
        // The upper three address bytes go into the previous registers. LBA 123456789Ah puts 9Ah,
        // 78h, 56h in cur and 34h, 12h, 00h in prev.
        prev[2] = static_cast<int>((lba >> 24) & 0xFF);
        prev[3] = static_cast<int>((lba >> 32) & 0xFF);
        prev[4] = static_cast<int>((lba >> 40) & 0xFF);
    }
    if (out) return PATAWrite(status, cur, prev, length, out, mode, timeoutSeconds, handle);
    return PATARead(status, cur, prev, length, in, mode, timeoutSeconds, handle);
}

int SatSectors(TransportStatus* status, DriveHandle handle, uint64_t lba, void* in, const void* out,
               uint32_t length, uint32_t timeoutSeconds) {
    const uint8_t sectors = static_cast<uint8_t>(length / 512);
    uint8_t cdb[16] = {};
    uint8_t cdbLength = 12;
    if (lba < k28BitLimit) {
        cdb[0] = 0xA1;
        // Read and write need different DMA protocol codes here, and the next byte differs by the
        // direction bit 08h. Both must agree with the command in byte 9.
        cdb[1] = out ? 0x16 : 0x14;
        cdb[2] = out ? 0x06 : 0x0E;
        cdb[4] = sectors;
        cdb[5] = lba & 0xFF;
        cdb[6] = (lba >> 8) & 0xFF;
        cdb[7] = (lba >> 16) & 0xFF;
        cdb[8] = 0xE0 | ((lba >> 24) & 0x0F);
        cdb[9] = out ? 0xCA : 0xC8;
    } else {
        cdbLength = 16;
        cdb[0] = 0x85;
        // The protocol codes of the 12-byte form with bit 0 added, which marks a 48-bit command.
        cdb[1] = out ? 0x17 : 0x15;
        cdb[2] = out ? 0x06 : 0x0E;
        cdb[6] = sectors;
        // Each high-order register byte comes before its low-order partner, so the address is not
        // in plain byte order: LBA 123456789Ah fills bytes 7 to 12 with 34 9A 12 78 00 56.
        cdb[7] = (lba >> 24) & 0xFF;
        cdb[8] = lba & 0xFF;
        cdb[9] = (lba >> 32) & 0xFF;
        cdb[10] = (lba >> 8) & 0xFF;
        cdb[11] = (lba >> 40) & 0xFF;
        cdb[12] = (lba >> 16) & 0xFF;
        cdb[13] = 0xE0;
        cdb[14] = out ? 0x35 : 0x25;
    }
    if (out) return SPTISSD_WriteCMD(status, cdb, cdbLength, length, out, timeoutSeconds, handle);
    return SPTISSD_ReadCMD(status, cdb, cdbLength, length, in, timeoutSeconds, handle);
}

int ScsiSectors(TransportStatus* status, DriveHandle handle, uint64_t lba, void* in,
                const void* out, uint32_t length, uint32_t timeoutSeconds) {
    const uint32_t sectors = length / 512;
    uint8_t cdb[16] = {};
    uint8_t cdbLength = 10;
    if (lba < k32BitLimit) {
        cdb[0] = out ? 0x2A : 0x28;
        // SCSI addresses are big-endian: LBA 12345678h is stored as 12 34 56 78 in bytes 2 to 5.
        for (int i = 0; i < 4; ++i) cdb[2 + i] = (lba >> (24 - 8 * i)) & 0xFF;
        // Only the low count byte is filled; byte 7 stays 0, which is enough for up to 255
        // sectors.
        cdb[8] = static_cast<uint8_t>(sectors);
    } else {
        cdbLength = 16;
        cdb[0] = out ? 0x8A : 0x88;
        // The 16-byte form takes an eight-byte address in bytes 2 to 9 and a four-byte count in
        // bytes 10 to 13.
        for (int i = 0; i < 8; ++i) cdb[2 + i] = (lba >> (56 - 8 * i)) & 0xFF;
        for (int i = 0; i < 4; ++i) cdb[10 + i] = (sectors >> (24 - 8 * i)) & 0xFF;
    }
    if (out) return SPTISSD_WriteCMD(status, cdb, cdbLength, length, out, timeoutSeconds, handle);
    return SPTISSD_ReadCMD(status, cdb, cdbLength, length, in, timeoutSeconds, handle);
}

int Sectors(TransportStatus* status, DriveHandle handle, uint32_t lbaLow, uint32_t lbaHigh,
            void* in, const void* out, uint32_t length, uint32_t timeoutSeconds,
            uint8_t transportType) {
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 with low
    // 0 gives 2^32, the first address that needs the 16-byte SCSI form.
    const uint64_t lba = (static_cast<uint64_t>(lbaHigh) << 32) | lbaLow;
    // Tested first, so the pass-through switch also overrides the SAT type. Types matching neither
    // test use plain SCSI commands.
    if (UsesAtaPassThrough(transportType))
        return AtaSectors(status, handle, lba, in, out, length, timeoutSeconds);
    if (transportType == TRANSPORT_SAT)
        return SatSectors(status, handle, lba, in, out, length, timeoutSeconds);
    return ScsiSectors(status, handle, lba, in, out, length, timeoutSeconds);
}

}  // namespace

void SatCdb12(uint8_t* cdb, uint8_t byte1, uint8_t byte2, const int* regs) {
    // The buffer must hold at least 12 bytes. The registers fill bytes 3 to 9, FEATURES first and
    // COMMAND last, and bytes 10 and 11 stay 0.
    std::memset(cdb, 0, 12);
    cdb[0] = 0xA1;
    cdb[1] = byte1;
    cdb[2] = byte2;
    for (int i = 0; i < 7; ++i) cdb[3 + i] = static_cast<uint8_t>(regs[i]);
}

bool UsesAtaPassThrough(uint8_t transportType) {
    return transportType == TRANSPORT_ATA || g_ENABLEPATAPASSTHROUGHUDMA != 0;
}

int PATARead(TransportStatus* status, int* currentTaskFile, const int* previousTaskFile,
             uint32_t length, void* buffer, int mode, uint32_t timeoutSeconds, DriveHandle handle) {
    // Cleared before the handle check, so a call on an invalid handle doesn't leave an older error
    // in the record.
    std::memset(status, 0, sizeof(*status));
    if (handle == kInvalidDriveHandle) {
        DebugTrace("[PATARead]: Invalid Handle.\n");
        return 0;
    }
    return AtaPassThrough(status, currentTaskFile, previousTaskFile, length, buffer, nullptr, mode,
                          timeoutSeconds, handle);
}

int PATAWrite(TransportStatus* status, int* currentTaskFile, const int* previousTaskFile,
              uint32_t length, const void* buffer, int mode, uint32_t timeoutSeconds,
              DriveHandle handle) {
    // Unlike the read, the record is not cleared: only ioctlOk and lastError are written.
    if (handle == kInvalidDriveHandle) return 0;
    // Stands in for a null buffer so that the request still counts as a write. It is one byte
    // long, so a null buffer goes only with length 0.
    static const uint8_t kNothing[1] = {};
    return AtaPassThrough(status, currentTaskFile, previousTaskFile, length, nullptr,
                          buffer ? buffer : kNothing, mode, timeoutSeconds, handle);
}

int ReadLBA(TransportStatus* status, DriveHandle handle, uint32_t lbaLow, uint32_t lbaHigh,
            void* buffer, uint32_t length, uint32_t timeoutSeconds, uint8_t transportType) {
    // The null out pointer is what selects the read commands further down.
    return Sectors(status, handle, lbaLow, lbaHigh, buffer, nullptr, length, timeoutSeconds,
                   transportType);
}

int WriteLBA(TransportStatus* status, DriveHandle handle, uint32_t lbaLow, uint32_t lbaHigh,
             const void* buffer, uint32_t length, uint32_t timeoutSeconds, uint8_t transportType) {
    // Keeps out non-null, without which the call would be built as a read; as in PATAWrite, a null
    // buffer goes only with length 0.
    static const uint8_t kNothing[1] = {};
    return Sectors(status, handle, lbaLow, lbaHigh, nullptr, buffer ? buffer : kNothing, length,
                   timeoutSeconds, transportType);
}

int DownloadMicrocode(TransportStatus* status, DriveHandle handle, uint32_t blockOffset,
                      uint8_t subcommand, uint8_t blockCount, const void* data, uint32_t length,
                      uint32_t timeoutSeconds, uint8_t transportType) {
    // The block offset is sent in 16 bits, low byte first: 0123h goes out as 23h, 01h. Higher bits
    // are dropped, so offsets must stay below 10000h.
    int regs[7] = {subcommand,
                   blockCount,
                   static_cast<int>(blockOffset & 0xFF),
                   static_cast<int>((blockOffset >> 8) & 0xFF),
                   0,
                   0xE0,
                   0x92};
    if (UsesAtaPassThrough(transportType)) {
        int prev[7] = {};
        return PATAWrite(status, regs, prev, length, data, ATA_MODE_DMA28, timeoutSeconds, handle);
    }
    uint8_t cdb[12];
    SatCdb12(cdb, 0x0A, 0x03, regs);
    return SPTISSD_WriteCMD(status, cdb, 12, length, data, timeoutSeconds, handle);
}

// The lock and its check read tell their outcome by the drive's status: a locked drive aborts
// the information read. PATARead reports only the call, so these two look at the status
// register themselves (51h, as PATAWrite does).
static bool DriveAborted(const int* regs) { return (regs[6] & 0xFF) == 0x51; }

int AtaVendorSecurityLock(TransportStatus* status, DriveHandle handle, uint8_t transportType) {
    int regs[7] = {vendor::kAtaMaintLock, 0, 0, 0, 0, 0xE0, vendor::kAtaMaintOpcode};
    if (UsesAtaPassThrough(transportType)) {
        int prev[7] = {};
        uint8_t scratch[512];
        // The data read into scratch is thrown away; only the outcome counts. DriveAborted must
        // run after PATARead, because until then regs[6] still holds the command and not the
        // status.
        return PATARead(status, regs, prev, 512, scratch, ATA_MODE_DMA28, 30, handle) &&
               !DriveAborted(regs);
    }
    uint8_t cdb[12];
    // The SAT form is sent as a command without data, so its length is 0 and its buffer null.
    SatCdb12(cdb, 0x06, 0x00, regs);
    return SPTISSD_ReadCMD(status, cdb, 12, 0, nullptr, 30, handle);
}

int AtaVendorSetMID(TransportStatus* status, DriveHandle handle, const uint8_t* data512,
                    uint32_t timeoutSeconds, uint8_t transportType) {
    // COUNT is 1 to match the single 512-byte block sent below, so data512 must point to at least
    // 512 readable bytes.
    int regs[7] = {vendor::kAtaMaintSetMid, 1, 0, 0, 0, 0xE0, vendor::kAtaMaintOpcode};
    if (UsesAtaPassThrough(transportType)) {
        int prev[7] = {};
        return PATAWrite(status, regs, prev, 512, data512, ATA_MODE_DMA28, timeoutSeconds, handle);
    }
    uint8_t cdb[12];
    SatCdb12(cdb, 0x0A, 0x03, regs);
    return SPTISSD_WriteCMD(status, cdb, 12, 512, data512, timeoutSeconds, handle);
}

int AtaVendorReadInfo(TransportStatus* status, DriveHandle handle, uint8_t* buffer512,
                      uint8_t transportType) {
    int regs[7] = {vendor::kAtaMaintReadInfo, 1, 0, 0, 0, 0xE0, vendor::kAtaMaintOpcode};
    if (UsesAtaPassThrough(transportType)) {
        int prev[7] = {};
        // A failed call returns 0 without filling buffer512, so its contents count only when the
        // result is nonzero.
        return PATARead(status, regs, prev, 512, buffer512, ATA_MODE_DMA28, 30, handle) &&
               !DriveAborted(regs);
    }
    uint8_t cdb[12];
    // Unlike the lock, this command returns data: the protocol bytes select a transfer from the
    // drive, sized by the one sector in COUNT.
    SatCdb12(cdb, 0x08, 0x0E, regs);
    return SPTISSD_ReadCMD(status, cdb, 12, 512, buffer512, 30, handle);
}
