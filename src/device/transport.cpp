#include "device/transport.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t kInquiryOpcode = 0x12;

// Byte 2 of fixed-format sense; descriptor-format sense carries the key elsewhere, so the
// record gets the key where fixed-format readers expect it.
uint8_t SenseByte2(const mp::ScsiResult& r) {
    if (r.senseLength == 0) return 0;
    const uint8_t code = r.sense[0] & 0x7F;
    if (code == 0x72 || code == 0x73) return r.sense[1] & 0x0F;
    return r.senseLength > 2 ? r.sense[2] : 0;
}

bool AtaStatus50(const mp::ScsiResult& r) {
    const mp::SenseInfo info = mp::DecodeSense(r.sense, r.senseLength);
    return r.scsiStatus == 2 && info.ataValid && info.ataStatus == 0x50;
}

enum class Form { kDirect, kBuffered };

// A data-in reply whose residual says bytes never arrived is not a reply: the caller's buffer
// holds whatever was there before. INQUIRY is the exception, since a target answers it with as
// many bytes as it has, which is often fewer than the allocation length asks for.
bool MissingBytes(const mp::ScsiRequest& req, const mp::ScsiResult& r) {
    return req.direction == mp::DataDirection::kIn && req.length != 0 && r.residual != 0 &&
           !(req.cdbLength != 0 && req.cdb[0] == kInquiryOpcode);
}

int Finish(TransportStatus* status, const mp::ScsiRequest& req, const mp::ScsiResult& r,
           Form form) {
    if (r.callOk && r.scsiStatus == 0) {
        if (!MissingBytes(req, r)) return 1;
        status->ioctlOk = 1;
        status->errorClass = ERRCLASS_OTHER;
        return 0;
    }
    status->ioctlOk = r.callOk ? 1 : 0;
    status->scsiStatus = r.scsiStatus;
    status->senseByte2 = SenseByte2(r);
    if (!r.callOk) {
        status->lastError = r.error;
        status->errorClass = ErrorClassOfCall(r.error);
    } else {
        // A SAT command that asked for CK_COND comes back CHECK CONDITION with ATA status 50h:
        // the ATA command completed, so no error class. The direct read form never saw it.
        const bool ataDone = form == Form::kBuffered && AtaStatus50(r);
        status->errorClass = ataDone ? ERRCLASS_NONE : ERRCLASS_OTHER;
    }
    return 0;
}

mp::ScsiRequest MakeRequest(const uint8_t* cdb, uint8_t cdbLength, mp::DataDirection dir,
                            void* data, uint32_t length, uint32_t timeoutSeconds) {
    mp::ScsiRequest req;
    req.cdb = cdb;
    req.cdbLength = cdbLength > 16 ? 16 : cdbLength;
    req.direction = dir;
    req.data = data;
    req.length = length;
    req.timeoutSeconds = timeoutSeconds;
    return req;
}

}  // namespace

int SPTISSD_ReadCMD(TransportStatus* status, const uint8_t* cdb, uint8_t cdbLength,
                    uint32_t dataLength, void* buffer, uint32_t timeoutSeconds,
                    DriveHandle handle) {
    std::memset(status, 0, sizeof(*status));
    if (handle == kInvalidDriveHandle) {
        DebugTrace("[SPTISSD_ReadCMD]: Invalid Handle.\n");
        return 0;
    }
    mp::ScsiResult r;
    if (dataLength >= 8) {
        const mp::ScsiRequest req =
            MakeRequest(cdb, cdbLength, mp::DataDirection::kIn, buffer, dataLength, timeoutSeconds);
        handle->Scsi(req, &r);
        return Finish(status, req, r, Form::kDirect);
    }
    // The buffered form carries the data inside the request and copies it back whatever the
    // outcome, as callers of short reads expect.
    uint8_t inner[8] = {};
    const mp::ScsiRequest req =
        MakeRequest(cdb, cdbLength, mp::DataDirection::kIn, inner, dataLength, timeoutSeconds);
    handle->Scsi(req, &r);
    if (dataLength && buffer) std::memcpy(buffer, inner, dataLength);
    return Finish(status, req, r, Form::kBuffered);
}

int SPTISSD_WriteCMD(TransportStatus* status, const uint8_t* cdb, uint8_t cdbLength,
                     uint32_t dataLength, const void* buffer, uint32_t timeoutSeconds,
                     DriveHandle handle) {
    std::memset(status, 0, sizeof(*status));
    if (handle == kInvalidDriveHandle) {
        DebugTrace("[SPTISSD_WriteCMD]: Invalid Handle.\n");
        return 0;
    }
    mp::ScsiResult r;
    const mp::ScsiRequest req = MakeRequest(cdb, cdbLength, mp::DataDirection::kOut,
                                            const_cast<void*>(buffer), dataLength, timeoutSeconds);
    handle->Scsi(req, &r);
    // The write form applies the ATA-status rule as the buffered read does.
    return Finish(status, req, r, Form::kBuffered);
}

int SPTISSD_ReadNoStatus(const uint8_t* cdb, uint8_t cdbLength, uint32_t dataLength, void* buffer,
                         uint32_t timeoutSeconds, DriveHandle handle) {
    TransportStatus scratch;
    return SPTISSD_ReadCMD(&scratch, cdb, cdbLength, dataLength, buffer, timeoutSeconds, handle);
}

int SPTISSD_WriteNoStatus(const uint8_t* cdb, uint8_t cdbLength, uint32_t dataLength,
                          const void* buffer, uint32_t timeoutSeconds, DriveHandle handle) {
    TransportStatus scratch;
    return SPTISSD_WriteCMD(&scratch, cdb, cdbLength, dataLength, buffer, timeoutSeconds, handle);
}

int TestUnitReady(TransportStatus* status, DriveHandle handle) {
    const uint8_t cdb[6] = {};
    return SPTISSD_ReadCMD(status, cdb, 6, 0, nullptr, 30, handle);
}

int AllocAlignedBuffer(size_t length, size_t alignMask, void** alignedOut, void** rawOut) {
    void* raw = std::malloc(length + alignMask ? length + alignMask : 1);
    if (!raw) return 0;
    const uintptr_t p = reinterpret_cast<uintptr_t>(raw);
    *rawOut = raw;
    *alignedOut = reinterpret_cast<void*>((p + alignMask) & ~static_cast<uintptr_t>(alignMask));
    return 1;
}

void DebugTrace(const char*, ...) {}

int SendBufferedToTarget(const uint8_t* cdb, uint8_t cdbLength, uint32_t dataLength, void* buffer,
                         uint32_t timeoutSeconds, uint8_t targetId, DriveHandle handle,
                         uint8_t* scsiStatusOut) {
    if (handle == kInvalidDriveHandle) return 0;
    mp::ScsiRequest req =
        MakeRequest(cdb, cdbLength, dataLength ? mp::DataDirection::kIn : mp::DataDirection::kNone,
                    buffer, dataLength, timeoutSeconds);
    req.targetId = targetId;
    mp::ScsiResult r;
    handle->Scsi(req, &r);
    if (scsiStatusOut) *scsiStatusOut = r.scsiStatus;
    return r.callOk ? 1 : 0;
}
