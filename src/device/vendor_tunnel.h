// The vendor command tunnel: arming the controller's vendor mode with the guard reads, and
// carrying one 16-byte command block and its data phase through sector traffic, or inside a
// vendor ATA command in signed-firmware mode.
#pragma once

#include <cstdint>

#include "device/transport.h"

// Sub-command 2Ch resets the controller: it gets pauses around its data phase and no LBA-0
// read after a failed block write.
constexpr uint8_t kSubcmdResetCpu = 0x2C;

// Directions of TYX_VDR_CMD.
constexpr int kDirDataOut = 0;
constexpr int kDirDataIn = 1;
constexpr int kDirNoData = 2;

int TYX_CMD_START(TransportStatus* status, DriveHandle handle, uint8_t transportType);
// commandSector is 512 bytes with the block in bytes 0 to 15; dataLength is a multiple of
// 512 up to 65536.
int TYX_VDR_CMD(TransportStatus* status, DriveHandle handle, const uint8_t* commandSector,
                uint8_t blockLength, void* data, uint32_t dataLength, uint32_t timeoutSeconds,
                int direction, uint8_t transportType);

// The three phases of the ATA-command variant; only TYX_VDR_CMD calls them.
int SendAtaVendorCmdBlock(TransportStatus* status, DriveHandle handle, const uint8_t* commandSector,
                          uint8_t transportType);
int AtaVendorDataIn(TransportStatus* status, DriveHandle handle, uint8_t subCommand, void* buffer,
                    uint32_t length, uint8_t transportType);
int AtaVendorDataOut(TransportStatus* status, DriveHandle handle, uint8_t subCommand,
                     const void* buffer, uint32_t length, uint8_t transportType);

// The signature check of the scan in signed-firmware mode: reply is a flash information
// reply for firmware mode 2 or 4, else the sector at the command LBA.
void SetControllerGeneration(int firmwareMode, const uint8_t* reply);
