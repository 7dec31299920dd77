// The bottom of the vendor-command transport: one pass-through routine pair that hands a CDB to
// the storage layer for a drive handle, the status record every call fills, the error classes
// callers act on, and TEST UNIT READY.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/storage.h"

// A drive handle: an open device of the storage layer, owned by whoever opened it.
using DriveHandle = mp::StorageDevice*;
constexpr DriveHandle kInvalidDriveHandle = nullptr;

enum ERROR_CLASS : int32_t {
    ERRCLASS_NONE = 0,
    ERRCLASS_BROKEN = 1,  // vendor mode never showed a controller signature
    ERRCLASS_TIMEOUT = 2,
    ERRCLASS_NO_DEVICE = 3,
    ERRCLASS_OTHER = 4,
};

// System errors that end every retry loop at once.
constexpr uint32_t kErrorTimeout = 121;
constexpr uint32_t kErrorNoDevice = 55;
inline bool IsFinalError(uint32_t lastError) {
    return lastError == kErrorTimeout || lastError == kErrorNoDevice;
}
// The error class of a pass-through call that failed with this system error.
inline int32_t ErrorClassOfCall(uint32_t error) {
    return error == kErrorTimeout    ? ERRCLASS_TIMEOUT
           : error == kErrorNoDevice ? ERRCLASS_NO_DEVICE
                                     : ERRCLASS_OTHER;
}

#pragma pack(push, 1)
struct TransportStatus {
    uint8_t ioctlOk;
    uint8_t scsiStatus;
    uint8_t senseByte2;
    uint32_t lastError;
    int32_t errorClass;
};
#pragma pack(pop)
static_assert(sizeof(TransportStatus) == 11, "TransportStatus is packed");

int SPTISSD_ReadCMD(TransportStatus* status, const uint8_t* cdb, uint8_t cdbLength,
                    uint32_t dataLength, void* buffer, uint32_t timeoutSeconds, DriveHandle handle);
int SPTISSD_WriteCMD(TransportStatus* status, const uint8_t* cdb, uint8_t cdbLength,
                     uint32_t dataLength, const void* buffer, uint32_t timeoutSeconds,
                     DriveHandle handle);
int SPTISSD_ReadNoStatus(const uint8_t* cdb, uint8_t cdbLength, uint32_t dataLength, void* buffer,
                         uint32_t timeoutSeconds, DriveHandle handle);
int SPTISSD_WriteNoStatus(const uint8_t* cdb, uint8_t cdbLength, uint32_t dataLength,
                          const void* buffer, uint32_t timeoutSeconds, DriveHandle handle);
int TestUnitReady(TransportStatus* status, DriveHandle handle);

// Allocates length + alignMask bytes; *rawOut is the block to free, *alignedOut the pointer
// rounded up to a multiple of alignMask + 1.
int AllocAlignedBuffer(size_t length, size_t alignMask, void** alignedOut, void** rawOut);

// The system's trace call; switched off, so it does nothing.
void DebugTrace(const char* format, ...);

// Sends a non-data or data-in command on a target id of the handle (the LED fixture answers
// at target 1); the buffered form without a status record.
int SendBufferedToTarget(const uint8_t* cdb, uint8_t cdbLength, uint32_t dataLength, void* buffer,
                         uint32_t timeoutSeconds, uint8_t targetId, DriveHandle handle,
                         uint8_t* scsiStatusOut);
