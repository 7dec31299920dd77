// Sector reads and writes by transport type, the ATA pass-through pair beneath them, ATA
// DOWNLOAD MICROCODE and the vendor ATA maintenance commands.
#pragma once

#include <cstdint>

#include "device/drive_handle.h"

enum ATA_TASKFILE_MODE : int {
    ATA_MODE_PIO28 = 0,
    ATA_MODE_PIO48 = 1,
    ATA_MODE_DMA28 = 2,
    ATA_MODE_DMA48 = 3,
};

// Task files are seven ints (FEATURES, COUNT, LBA low, mid, high, DEVICE, COMMAND); the low
// byte of each is sent. On return current[6] holds the drive's status register.
int PATARead(TransportStatus* status, int* currentTaskFile, const int* previousTaskFile,
             uint32_t length, void* buffer, int mode, uint32_t timeoutSeconds, DriveHandle handle);
int PATAWrite(TransportStatus* status, int* currentTaskFile, const int* previousTaskFile,
              uint32_t length, const void* buffer, int mode, uint32_t timeoutSeconds,
              DriveHandle handle);

// length is a multiple of 512 and at most 255 sectors.
int ReadLBA(TransportStatus* status, DriveHandle handle, uint32_t lbaLow, uint32_t lbaHigh,
            void* buffer, uint32_t length, uint32_t timeoutSeconds, uint8_t transportType);
int WriteLBA(TransportStatus* status, DriveHandle handle, uint32_t lbaLow, uint32_t lbaHigh,
             const void* buffer, uint32_t length, uint32_t timeoutSeconds, uint8_t transportType);

int DownloadMicrocode(TransportStatus* status, DriveHandle handle, uint32_t blockOffset,
                      uint8_t subcommand, uint8_t blockCount, const void* data, uint32_t length,
                      uint32_t timeoutSeconds, uint8_t transportType);

int AtaVendorSecurityLock(TransportStatus* status, DriveHandle handle, uint8_t transportType);
int AtaVendorSetMID(TransportStatus* status, DriveHandle handle, const uint8_t* data512,
                    uint32_t timeoutSeconds, uint8_t transportType);
int AtaVendorReadInfo(TransportStatus* status, DriveHandle handle, uint8_t* buffer512,
                      uint8_t transportType);

// SAT ATA PASS-THROUGH (12): protocol bytes 1 and 2, then the seven task-file registers.
void SatCdb12(uint8_t* cdb, uint8_t byte1, uint8_t byte2, const int* regs);

// True when sector traffic of this type goes through ATA pass-through (type 2 or the switch).
bool UsesAtaPassThrough(uint8_t transportType);
