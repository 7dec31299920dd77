/*
 * Carries vendor commands to a drive as plain reads and writes of one agreed sector address. A
 * command first goes through EnterVendorMode, then its 512-byte command sector is written, its
 * data moves through the same address, and a closing read ends it. ReadSectorT and WriteSectorT do
 * these transfers, by SCSI or ATA pass-through as one global switch says. The engine versions take
 * the handle from the job record and the ByHandle versions take it directly; the builders near the
 * end fill a command block and use the ByHandle read. The CDB senders skip the vendor sequence.
 * Results are 1 for success and 0 for failure.
 */
#include "device/legacy_transport.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "device/device_tables.h"
#include "device/sector_io.h"
#include "device/vendor_protocol.h"
#include "platform/clock.h"
#include "platform/message_sink.h"

// Shared by all threads and loaded anew whenever BaseTimeout is called, so a change reaches
// commands already under way at their next base-time-out transfer.
std::atomic<int> g_VendorTimeout{kLegacyVendorTimeout};
// Kept per thread, so that a longer time-out asked for by one port's step does not stretch the
// writes of steps on other threads.
thread_local int g_LegacyLongWriteSeconds = 0;

namespace {

constexpr uint32_t kSector = 512;
// Largest transfer in sectors, 255 * 512 = 130560 bytes. The count then fits the single
// sector-count byte of a 28-bit ATA command.
constexpr uint32_t kMaxSectors = 255;
constexpr uint8_t kRead = 0x28;
constexpr uint8_t kWrite = 0x2A;
constexpr uint32_t kCdbInTimeout = 5;
constexpr uint32_t kCdbOutTimeout = 300;
// A board port that lost its drive answers a read with 3 bytes.
constexpr uint32_t kEightPortIssueBytes = 3;

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* format, ...) {
    // vsnprintf cuts a longer message at 255 characters and still terminates it.
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    mp::DebugOutput(text);
}

uint32_t BaseTimeout() { return static_cast<uint32_t>(g_VendorTimeout.load()); }

bool IsCommand(const uint8_t* block, uint8_t cls, uint8_t sub) {
    return block[0] == cls && block[1] == sub;
}

// The long write rule: F1h 28h and F1h 6Bh run for up to 3000 s, or the step's own longer
// time-out, while the calling thread's step has asked for it.
uint32_t WriteTimeout(const uint8_t* sector) {
    // The comparison is signed, so zero, a negative value or a shorter wish falls back to the
    // standard long time-out, and only a larger one replaces it. With the standard at 3000, a wish
    // of 4000 gives 4000 and one of 1000 gives 3000.
    if (g_LongVendorWrite && (IsCommand(sector, vendor::kClassWrite, 0x28) ||
                              IsCommand(sector, vendor::kClassWrite, 0x6B)))
        return g_LegacyLongWriteSeconds > static_cast<int>(kLegacyLongWriteTimeout)
                   ? static_cast<uint32_t>(g_LegacyLongWriteSeconds)
                   : kLegacyLongWriteTimeout;
    return BaseTimeout();
}

// A command that starts other firmware (F1h 28h, F0h 2Ch) may lose its data phase to the
// restart; the closing read tells whether the drive took it. Every other command's data phase
// is part of the command.
bool DataPhaseMayBeCut(const uint8_t* sector) {
    return IsCommand(sector, vendor::kClassWrite, 0x28) ||
           IsCommand(sector, vendor::kClassRead, 0x2C);
}

bool IsDump(const uint8_t* block) { return IsCommand(block, vendor::kClassRead, 0x0D); }

// One direct SCSI pass-through of this generation: target id 1, a 16-byte CDB, no sense.
void PassThrough(DriveHandle handle, const uint8_t* cdb16, mp::DataDirection dir, void* data,
                 uint32_t length, uint32_t timeoutSeconds, mp::ScsiResult* result) {
    mp::ScsiRequest req;
    req.cdb = cdb16;
    req.cdbLength = 16;
    // A command without data must carry neither a direction nor a pointer, whatever the caller
    // passed; LegacyTestUnitReady relies on this with length 0.
    req.direction = length ? dir : mp::DataDirection::kNone;
    req.data = length ? data : nullptr;
    req.length = length;
    req.timeoutSeconds = timeoutSeconds;
    req.targetId = 1;
    // The handle is dereferenced without a test, so each caller has to turn away
    // kInvalidDriveHandle first, as the sector functions and SendCdb do.
    handle->Scsi(req, result);
}

bool ValidLength(uint32_t length) { return length / kSector <= kMaxSectors; }

void AtaSectorTaskFile(uint32_t lba, uint32_t length, bool write, int* tf) {
    // Task file of a 28-bit ATA command: features, sector count, LBA low, mid and high, device,
    // command. The device byte is E0h, which selects LBA addressing, with LBA bits 24-27 in its
    // low half; CAh is WRITE DMA and C8h READ DMA. LBA 0x012345 gives 45h, 23h, 01h and device
    // E0h.
    tf[0] = 0;
    tf[1] = static_cast<int>(length / kSector);
    tf[2] = static_cast<int>(lba & 0xFF);
    tf[3] = static_cast<int>((lba >> 8) & 0xFF);
    tf[4] = static_cast<int>((lba >> 16) & 0xFF);
    tf[5] = 0xE0 | static_cast<int>((lba >> 24) & 0x0F);
    tf[6] = write ? 0xCA : 0xC8;
}

int AtaPassThrough(DriveHandle handle, int* current, const int* previous, void* in, const void* out,
                   uint32_t length, int mode, uint32_t timeoutSeconds, uint32_t* lastError) {
    TransportStatus scratch{};
    int r;
    // A non-null out pointer makes this a write; otherwise the data goes to in. Exactly one of the
    // two is meant to be set, and AtaSectors and the public PATA functions keep to that.
    if (out) {
        r = PATAWrite(&scratch, current, previous, length, out, mode, timeoutSeconds, handle);
        // This generation has no status-51h rule: the call's own result counts.
        r = r || scratch.ioctlOk ? 1 : 0;
    } else {
        r = PATARead(&scratch, current, previous, length, in, mode, timeoutSeconds, handle);
    }
    *lastError = scratch.lastError;
    return r;
}

int LegacyPata(DriveHandle handle, int* current, const int* previous, void* in, const void* out,
               uint32_t length, int mode, uint32_t timeoutSeconds) {
    const bool write = out != nullptr;
    const char* name = write ? "[PATAWrite]: Write" : "[PATARead]: Read";
    if (handle == kInvalidDriveHandle) {
        Trace("%s LBA = 0x%04X, Disk handle invalid\n", name, current[2]);
        return 0;
    }
    uint32_t error = 0;
    int r =
        AtaPassThrough(handle, current, previous, in, out, length, mode, timeoutSeconds, &error);
    if (!r) {
        if (write) {
            // The first two data bytes are traced because in a command sector they are the class
            // and the sub-command. The length tests keep a short buffer from being read past its
            // end.
            const uint8_t* d = static_cast<const uint8_t*>(out);
            Trace(
                "[PATAWrite]: Write LBA = 0x%04x, CMD=0x%02X-0x%02X, DeviceIoControl ERROR = %d\n",
                current[2], length > 0 ? d[0] : 0, length > 1 ? d[1] : 0, static_cast<int>(error));
        } else {
            Trace("[PATARead]: Read LBA = 0x%04x, Length=%d, DeviceIoControl ERROR = %d\n",
                  current[2], static_cast<int>(length), static_cast<int>(error));
        }
    }
    return r;
}

// READ/WRITE DMA through ATA pass-through; the callers address only LBAs below 2^24.
int AtaSectors(DriveHandle handle, uint32_t lba, void* in, const void* out, uint32_t length,
               uint32_t timeoutSeconds) {
    // The previous task file holds the high-order bytes of 48-bit commands; a 28-bit command has
    // none, so it stays zero.
    int tf[7], prev[7] = {};
    AtaSectorTaskFile(lba, length, out != nullptr, tf);
    return LegacyPata(handle, tf, prev, in, out, length, ATA_MODE_DMA28, timeoutSeconds);
}

// The sector CDB of this generation: the opcode, the LBA in bytes 2-5 and the sector count in
// bytes 7-8 of a 16-byte CDB.
void SectorPassThrough(DriveHandle handle, uint32_t lba, uint8_t opcode, mp::DataDirection dir,
                       void* data, uint32_t length, uint32_t timeoutSeconds,
                       mp::ScsiResult* result) {
    uint8_t cdb[16] = {opcode};
    // The LBA goes out high byte first: 0x00123456 puts 00h, 12h, 34h, 56h into bytes 2-5.
    for (int i = 0; i < 4; ++i) cdb[2 + i] = static_cast<uint8_t>(lba >> (24 - 8 * i));
    const uint32_t sectors = length / kSector;
    // Both callers limit the length to 255 sectors, so byte 7 stays 0 and byte 8 carries the
    // count: 4096 bytes give 8.
    cdb[7] = static_cast<uint8_t>(sectors >> 8);
    cdb[8] = static_cast<uint8_t>(sectors);
    PassThrough(handle, cdb, dir, data, length, timeoutSeconds, result);
}

int ReadSectorT(DriveHandle handle, uint32_t lba, void* buffer, uint32_t length, uint8_t opcode,
                uint32_t timeoutSeconds) {
    if (handle == kInvalidDriveHandle || !ValidLength(length)) return 0;
    mp::ScsiResult r;
    // In ATA mode the opcode is ignored, because the task file brings its own command, and the
    // SCSI result checks below do not apply.
    if (g_ENABLEPATAPASSTHROUGHUDMA)
        return AtaSectors(handle, lba, buffer, nullptr, length, timeoutSeconds);
    SectorPassThrough(handle, lba, opcode, mp::DataDirection::kIn, buffer, length, timeoutSeconds,
                      &r);
    if (!r.callOk) {
        Trace("[TYXReadSector]: Read LBA = 0x%x, DeviceIoControl ERROR = %d\n", lba,
              static_cast<int>(r.error));
        return 0;
    }
    if (r.scsiStatus != 0) {
        Trace("[TYXReadSector]: Read LBA = 0x%x, Fw return error = %d\n", lba, r.scsiStatus);
        return 0;
    }
    // The length minus the residual is what really arrived: a 512-byte read with a residual of 509
    // brought 3 bytes. Such a read fails although the call and the SCSI status are both good.
    if (length - r.residual == kEightPortIssueBytes) {
        Trace("[TYXReadSector]: Read LBA = 0x%x, 8Port issue fail\n", lba);
        return 0;
    }
    return 1;
}

int WriteSectorT(DriveHandle handle, uint32_t lba, const void* buffer, uint32_t length,
                 uint8_t opcode, uint32_t timeoutSeconds) {
    if (handle == kInvalidDriveHandle || !ValidLength(length)) return 0;
    mp::ScsiResult r;
    if (g_ENABLEPATAPASSTHROUGHUDMA)
        return AtaSectors(handle, lba, nullptr, buffer, length, timeoutSeconds);
    // The cast is needed because PassThrough takes one mutable pointer for both directions; with
    // kOut the buffer is the source of the transfer.
    SectorPassThrough(handle, lba, opcode, mp::DataDirection::kOut, const_cast<void*>(buffer),
                      length, timeoutSeconds, &r);
    if (r.callOk && r.scsiStatus == 0) return 1;
    const uint8_t* d = static_cast<const uint8_t*>(buffer);
    const unsigned d0 = length > 0 && d ? d[0] : 0, d1 = length > 1 && d ? d[1] : 0;
    if (!r.callOk)
        Trace("[TYXWritesector]: Data[0] = 0x%x, Data[1] = 0x%x, DeviceIoControl ERROR = %d\n", d0,
              d1, static_cast<int>(r.error));
    else
        Trace("[TYXWritesector]: Data[0] = 0x%x, Data[1] = 0x%x, Fw return error = %d\n", d0, d1,
              r.scsiStatus);
    return 0;
}

// The data phase of a vendor write, in whole sectors: a length that is not a multiple of 512
// goes out zero-padded from a copy (nothing is read past the caller's data). 1/0.
int WriteDataPhase(DriveHandle handle, const uint8_t* sector, const void* data, uint32_t length,
                   uint32_t timeout) {
    // A command without data is complete after its command sector, so a missing data phase counts
    // as success. A null pointer has the same effect, even with a nonzero length.
    if (!length || !data) return 1;
    int ok;
    if (length % kSector == 0) {
        ok = WriteSectorT(handle, vendor::kCommandLba, data, length, kWrite, timeout);
    } else {
        // Rounds up to the next whole sector: 700 bytes go out as 1024, the last 324 of them zero.
        const uint32_t padded = (length / kSector + 1) * kSector;
        std::vector<uint8_t> copy(padded, 0);
        memcpy(copy.data(), data, length);
        ok = WriteSectorT(handle, vendor::kCommandLba, copy.data(), padded, kWrite, timeout);
    }
    if (ok) return 1;
    Trace("SCSICommandWrite TYXWritesector ! %X %X %X %X", sector[0], sector[1], sector[2],
          sector[3]);
    // The failure is traced in either case, but for a command that restarts the firmware the
    // caller still goes on to its closing read, and that read decides the result.
    return DataPhaseMayBeCut(sector) ? 1 : 0;
}

// Looks for a signature at one fixed offset of the command sector just read. The table entries and
// the two single signatures have separate lengths, hence the separate comparisons.
bool SignatureSeen(const uint8_t* sector) {
    const uint8_t* at = sector + vendor::kSignatureOffset;
    for (const char* s : vendor::kLegacySignatures8)
        if (memcmp(at, s, vendor::kLegacySignatureLength) == 0) return true;
    return memcmp(at, vendor::kSignatureOwn, vendor::kSignatureLength) == 0 ||
           memcmp(at, vendor::kSignatureOther, vendor::kSignatureLength) == 0;
}

// Gets the drive to accept vendor commands by a fixed sequence of reads: the guard sectors in
// table order, then the command sector. A failed read or a missing signature starts the whole
// sequence again, up to five rounds. Nothing is written to the drive here, so a drive that never
// shows a signature receives no command sector from the callers.
int EnterVendorMode(DriveHandle handle) {
    uint8_t sector[kSector];
    for (int round = 1; round <= 5; ++round) {
        bool complete = true;
        // Every read reuses the same buffer. The guard sectors' content is therefore dropped, and
        // only the command sector, read last, is there for SignatureSeen.
        for (uint32_t lba : vendor::kGuardLba)
            if (!(complete = ReadSectorT(handle, lba, sector, kSector, kRead, BaseTimeout())))
                break;
        if (complete)
            complete =
                ReadSectorT(handle, vendor::kCommandLba, sector, kSector, kRead, BaseTimeout());
        // After a broken sequence the buffer does not hold the command sector's answer, so the
        // signature test is skipped for this round.
        if (!complete) continue;
        if (SignatureSeen(sector)) return 1;
        const uint8_t* s = sector + vendor::kSignatureOffset;
        Trace("(%d) TY639Start success but content is mismatch ! %X %X %X %X %X %X", round, s[0],
              s[1], s[2], s[3], s[4], s[5]);
    }
    Trace("TY639Start Command Broken !");
    return 0;
}

// Only the drive handle path exists on this station; a pipe mode asks for USB bulk pipes.
bool HandlePath(int pipeMode) { return pipeMode == 0; }

DriveHandle EngineHandle(TY6395Test* engine) {
    // A null engine and a pipe mode other than 0 both come back as the invalid handle, which lets
    // the callers cover all these cases with one test.
    if (!engine || !HandlePath(engine->Job.UsbPipeMode)) return kInvalidDriveHandle;
    return engine->Job.DeviceHandle;
}

// Places the 16-byte block at the start of a zeroed sector. The zeros matter later as well: the
// closing read is compared with all 512 bytes.
void OutgoingSector(const uint8_t* block16, uint8_t* sector) {
    memset(sector, 0, kSector);
    memcpy(sector, block16, 16);
}

// Sends one CDB with no vendor sequence, retry or trace. Success needs both a completed call and
// SCSI status 0.
int SendCdb(DriveHandle handle, const uint8_t* cdb16, mp::DataDirection dir, void* buffer,
            uint32_t length, uint32_t timeoutSeconds) {
    if (handle == kInvalidDriveHandle || !cdb16) return 0;
    mp::ScsiResult r;
    PassThrough(handle, cdb16, dir, buffer, length, timeoutSeconds, &r);
    return r.callOk && r.scsiStatus == 0 ? 1 : 0;
}

// A builder's command: class F0h, the sub-command and its parameters, sent on a bare handle.
struct BuilderBlock {
    // Byte 0 is the read class and the other bytes start at zero, so a builder sets just the
    // parameters its sub-command uses.
    uint8_t bytes[16] = {vendor::kClassRead};
    BuilderBlock(uint8_t sub, uint32_t length) {
        bytes[1] = sub;
        // Byte 11 tells the drive the data length in sectors: 4096 bytes give 8. It is a single
        // byte, and a remainder below 512 is dropped.
        bytes[11] = static_cast<uint8_t>(length / kSector);
    }
    BuilderBlock& Block(int block) {
        // Block number, high byte first: 0x0123 becomes 01h, 23h. The returned reference is to the
        // block itself, so a chained assignment changes the same object.
        bytes[2] = static_cast<uint8_t>(block >> 8);
        bytes[3] = static_cast<uint8_t>(block);
        return *this;
    }
};

int SendBuilder(DriveHandle handle, const BuilderBlock& b, void* buffer, uint32_t length) {
    return SCSICommandReadByHandle(0, nullptr, nullptr, 0, 0, 0, handle, buffer, length, b.bytes);
}

// For commands that return nothing of use. The read path still has a data phase, so one sector is
// read and thrown away, while byte 11 of the block stays 0.
int SendScratchBuilder(DriveHandle handle, uint8_t sub) {
    uint8_t scratch[kSector];
    return SendBuilder(handle, BuilderBlock(sub, 0), scratch, kSector);
}

}  // namespace

int TYXReadSector(int pipeMode, PipeHandle, PipeHandle, int, int, int, DriveHandle handle,
                  uint32_t lba, void* buffer, uint32_t length, uint8_t opcode) {
    if (!HandlePath(pipeMode)) return 0;
    return ReadSectorT(handle, lba, buffer, length, opcode, BaseTimeout());
}

int TYXWritesector(int pipeMode, PipeHandle, PipeHandle, int, int, int, DriveHandle handle,
                   uint32_t lba, const void* buffer, uint32_t length, uint8_t opcode) {
    if (!HandlePath(pipeMode)) return 0;
    return WriteSectorT(handle, lba, buffer, length, opcode, BaseTimeout());
}

// The caller supplies the task files and the mode here, so neither the 255-sector limit nor the
// global ATA switch is applied.
int LegacyPATARead(DriveHandle handle, int* currentTaskFile, const int* previousTaskFile,
                   void* buffer, uint32_t length, int mode) {
    return LegacyPata(handle, currentTaskFile, previousTaskFile, buffer, nullptr, length, mode,
                      BaseTimeout());
}

int LegacyPATAWrite(DriveHandle handle, int* currentTaskFile, const int* previousTaskFile,
                    const void* buffer, uint32_t length, int mode) {
    return LegacyPata(handle, currentTaskFile, previousTaskFile, nullptr, buffer, length, mode,
                      BaseTimeout());
}

int TY639Start(int pipeMode, PipeHandle, PipeHandle, int, int, int, DriveHandle handle) {
    if (!HandlePath(pipeMode) || handle == kInvalidDriveHandle) return 0;
    return EnterVendorMode(handle);
}

// Sends a 16-byte read command and fetches its answer, with up to ten attempts. Failed transfers
// are retried; a failed vendor entry or a failed closing check ends the call at once. The buffer
// must hold length bytes.
int SCSICommandRead(TY6395Test* engine, const uint8_t* block, void* buffer, uint32_t length) {
    DriveHandle handle = EngineHandle(engine);
    if (handle == kInvalidDriveHandle || !block) return 0;
    const bool dump = IsDump(block);
    const uint32_t timeout = dump ? kLegacyDumpTimeout : BaseTimeout();
    // The dump gets a single attempt with its own time-out, since below it may count as done even
    // when its data phase fails.
    const int tries = dump ? 1 : 10;
    for (int attempt = 0; attempt < tries; ++attempt) {
        uint8_t saved[kSector] = {};
        // Keeps the present content of the command sector before anything is written there, so
        // that it can be put back if the drive turns out to store the block like ordinary data.
        ReadSectorT(handle, vendor::kCommandLba, saved, kSector, kRead, BaseTimeout());
        // The sequence is run again for each attempt, directly before the command sector is
        // written.
        if (!EnterVendorMode(handle)) {
            Trace("Vendor Read Command Broken ! %X %X %X %X", block[0], block[1], block[2],
                  block[3]);
            return 0;
        }
        uint8_t out[kSector];
        OutgoingSector(block, out);
        const bool sent = WriteSectorT(handle, vendor::kCommandLba, out, kSector, kWrite, timeout);
        // The data is read only if the command sector went out; otherwise the read would return
        // something other than this command's answer.
        const bool dataRead =
            sent && ReadSectorT(handle, vendor::kCommandLba, buffer, length, kRead, timeout);
        // The dump's data phase may fail while the command itself ran; a command block that
        // never reached the drive is a failure all the same.
        if (dataRead || (dump && sent)) {
            // Sub-command 2Ch starts other firmware, so the drive gets a second before the closing
            // read.
            if (IsCommand(block, vendor::kClassRead, 0x2C)) mp::SleepMs(1000);
            uint8_t back[kSector] = {};
            if (!ReadSectorT(handle, vendor::kCommandLba, back, kSector, kRead, timeout)) return 0;
            // If the sector reads back exactly as it was sent, the drive stored the command
            // instead of running it, and whatever the data phase delivered is not an answer.
            if (memcmp(back, out, kSector) == 0) {
                // The drive kept the block as plain data: put its sector back.
                WriteSectorT(handle, vendor::kCommandLba, saved, kSector, kWrite, BaseTimeout());
                return 0;
            }
            return 1;
        }
        Trace(sent ? "Retry %d - SCSICommandRead TYXReadSector Fail! %X %X %X %X"
                   : "Retry %d - SCSICommandRead TYXWritesector Fail! %X %X %X %X",
              attempt, block[0], block[1], block[2], block[3]);
        // Sector 0 is read between attempts and its result ignored. It lands in the caller's
        // buffer, so the content of that buffer means nothing after a return of 0.
        ReadSectorT(handle, 0, buffer, length, kRead, BaseTimeout());
    }
    Trace("Vendor Read Command Fail ! %X %X %X %X", block[0], block[1], block[2], block[3]);
    return 0;
}

// Unlike the read commands, which take a 16-byte block, this one sends the caller's command sector
// as it is, so sector must point to 512 bytes. There is no retry.
int SCSICommandWrite(TY6395Test* engine, const uint8_t* sector, const void* data, uint32_t length) {
    DriveHandle handle = EngineHandle(engine);
    if (handle == kInvalidDriveHandle || !sector) return 0;
    if (!EnterVendorMode(handle)) {
        Trace("Vendor Write Command Broken ! %X %X %X %X", sector[0], sector[1], sector[2],
              sector[3]);
        return 0;
    }
    // Chosen from the command's first two bytes and then used for the command sector, the data and
    // the closing read alike.
    const uint32_t timeout = WriteTimeout(sector);
    if (!WriteSectorT(handle, vendor::kCommandLba, sector, kSector, kWrite, timeout)) {
        Trace("SCSICommandWrite TYXWritesector ! %X %X %X %X", sector[0], sector[1], sector[2],
              sector[3]);
        // The one failure here that sets the job's error code. The others return 0 and leave the
        // code as it was, so a caller can tell that the command itself never went out.
        engine->Job.ErrorCode = kLegacyErrorCommandWrite;
        return 0;
    }
    if (!WriteDataPhase(handle, sector, data, length, timeout)) return 0;
    uint8_t back[kSector];
    // Only the success of this read counts; its content is not looked at.
    return ReadSectorT(handle, vendor::kCommandLba, back, kSector, kRead, timeout);
}

// The read command for callers without an engine. It makes one attempt, and a dump whose data
// phase fails is a failure here, unlike in SCSICommandRead.
int SCSICommandReadByHandle(int pipeMode, PipeHandle, PipeHandle, int, int, int, DriveHandle handle,
                            void* buffer, uint32_t length, const uint8_t* block) {
    if (!HandlePath(pipeMode) || handle == kInvalidDriveHandle || !block) return 0;
    uint8_t saved[kSector] = {};
    // Remembers whether the old content was really read; without it there is nothing to put back.
    bool restore = ReadSectorT(handle, vendor::kCommandLba, saved, kSector, kRead, BaseTimeout());
    if (!EnterVendorMode(handle)) return 0;
    uint8_t out[kSector];
    OutgoingSector(block, out);
    // If the sector already held this very block, finding it there again at the end would not show
    // that this call put it there.
    if (memcmp(out, saved, kSector) == 0) restore = false;  // nothing of the drive's to restore
    const uint32_t timeout = IsDump(block) ? kLegacyDumpTimeout : BaseTimeout();
    if (!WriteSectorT(handle, vendor::kCommandLba, out, kSector, kWrite, timeout)) {
        // The extra read of sector 0 goes to a scratch buffer, so the caller's buffer stays
        // untouched when the command could not be sent.
        uint8_t scratch[kSector];
        ReadSectorT(handle, 0, scratch, kSector, kRead, BaseTimeout());
        return 0;
    }
    if (!ReadSectorT(handle, vendor::kCommandLba, buffer, length, kRead, timeout)) return 0;
    if (!restore) return 1;
    uint8_t back[kSector] = {};
    // A failed closing read does not undo the success: the data has already arrived, and only a
    // proven echo of the block turns the result into 0.
    if (ReadSectorT(handle, vendor::kCommandLba, back, kSector, kRead, timeout) &&
        memcmp(back, out, kSector) == 0) {
        WriteSectorT(handle, vendor::kCommandLba, saved, kSector, kWrite, BaseTimeout());
        return 0;
    }
    return 1;
}

// Same steps and time-out rule as SCSICommandWrite, again with a full 512-byte sector, but with no
// job record there is no error code to set.
int SCSICommandWriteByHandle(int pipeMode, PipeHandle, PipeHandle, int, int, int,
                             DriveHandle handle, const uint8_t* sector, const void* data,
                             uint32_t length) {
    if (!HandlePath(pipeMode) || handle == kInvalidDriveHandle || !sector) return 0;
    if (!EnterVendorMode(handle)) return 0;
    const uint32_t timeout = WriteTimeout(sector);
    if (!WriteSectorT(handle, vendor::kCommandLba, sector, kSector, kWrite, timeout)) return 0;
    if (!WriteDataPhase(handle, sector, data, length, timeout)) return 0;
    uint8_t back[kSector];
    return ReadSectorT(handle, vendor::kCommandLba, back, kSector, kRead, timeout);
}

int SendCDBInByHandle(int pipeMode, PipeHandle, PipeHandle, int, int, int, DriveHandle handle,
                      void* buffer, uint32_t length, const uint8_t* cdb16) {
    if (!HandlePath(pipeMode)) return 0;
    return SendCdb(handle, cdb16, mp::DataDirection::kIn, buffer, length, kCdbInTimeout);
}

int SendCDBOutByHandle(int pipeMode, PipeHandle, PipeHandle, int, int, int, DriveHandle handle,
                       const void* buffer, uint32_t length, const uint8_t* cdb16) {
    if (!HandlePath(pipeMode)) return 0;
    return SendCdb(handle, cdb16, mp::DataDirection::kOut, const_cast<void*>(buffer), length,
                   kCdbOutTimeout);
}

// The pipe mode is checked through EngineHandle, and the last parameter is ignored.
int SendCDBIn(TY6395Test* engine, const uint8_t* cdb16, void* buffer, uint32_t length, int) {
    return SendCdb(EngineHandle(engine), cdb16, mp::DataDirection::kIn, buffer, length,
                   kCdbInTimeout);
}

int LegacyTestUnitReady(TY6395Test* engine) {
    // Opcode 00h is TEST UNIT READY, so an all-zero CDB is the complete command, and it has no
    // data phase.
    const uint8_t cdb[16] = {};
    return SendCDBIn(engine, cdb, nullptr, 0, 0);
}

int SetTesterBusyTimer(DriveHandle handle, int enable, int value16) {
    // The value goes out high byte first in bytes 5 and 6: 300 becomes 01h, 2Ch. Only its low 16
    // bits are sent.
    const uint8_t cdb[16] = {0xF1,
                             0x81,
                             0x01,
                             0x05,
                             static_cast<uint8_t>(enable),
                             static_cast<uint8_t>(value16 >> 8),
                             static_cast<uint8_t>(value16)};
    // The length is 0, so despite the In function no data moves in either direction.
    return SendCDBInByHandle(0, nullptr, nullptr, 0, 0, 0, handle, nullptr, 0, cdb);
}

int LegacyTrimDevice(DriveHandle handle) { return SendScratchBuilder(handle, 0x80); }

int LegacySendStandby(DriveHandle handle) { return SendScratchBuilder(handle, 0x81); }

int LegacyReadFlashPage(DriveHandle handle, int block, int byte4, void* buffer, uint32_t length) {
    BuilderBlock b(0x0A, length);
    // Block returns a reference to b, so this one statement fills bytes 2-4 of the block that is
    // sent.
    b.Block(block).bytes[4] = static_cast<uint8_t>(byte4);
    b.bytes[8] = 0x11;
    return SendBuilder(handle, b, buffer, length);
}

int LegacyReadParameter(DriveHandle handle, void* buffer, uint32_t length) {
    return SendBuilder(handle, BuilderBlock(0x04, length), buffer, length);
}

int LegacyReadRDTResult(DriveHandle handle, void* buffer, uint32_t length) {
    return SendBuilder(handle, BuilderBlock(0xBC, length), buffer, length);
}

int LegacyReadRDTEraseCount(DriveHandle handle, void* buffer, uint32_t length) {
    return SendBuilder(handle, BuilderBlock(0xBD, length), buffer, length);
}

int LegacyReadFlashPage0(DriveHandle handle, int block, void* buffer, uint32_t length) {
    return LegacyReadFlashPage(handle, block, 0, buffer, length);
}

int LegacyReadEraseCount(DriveHandle handle, void* buffer, uint32_t length) {
    return SendBuilder(handle, BuilderBlock(0x06, length), buffer, length);
}

// Block goes into bytes 2-3 and page into bytes 9-10, both high byte first: page 258 becomes 01h,
// 02h. Byte 8 comes from the caller, whereas LegacyReadFlashPage fixes it.
int LegacyReadISPBlock(DriveHandle handle, int block, int page, int byte8, void* buffer,
                       uint32_t length) {
    BuilderBlock b(0x12, length);
    b.Block(block).bytes[8] = static_cast<uint8_t>(byte8);
    b.bytes[9] = static_cast<uint8_t>(page >> 8);
    b.bytes[10] = static_cast<uint8_t>(page);
    return SendBuilder(handle, b, buffer, length);
}
