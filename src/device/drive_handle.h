// Drive handles: naming and opening a drive by letter, physical number or fixed port, opening a
// port's drive with the volume locked and dismounted, the retrying open, storage-property
// queries and the choice of transport type.
#pragma once

#include <cstdint>

#include "device/transport.h"

// How a drive's sector and command traffic goes.
enum TRANSPORT_TYPE : uint8_t {
    TRANSPORT_SCSI = 0,  // SCSI READ/WRITE (10)/(16)
    TRANSPORT_SAT = 1,   // SAT ATA PASS-THROUGH (12)/(16) carrying ATA DMA commands
    TRANSPORT_ATA = 2,   // the storage layer's ATA pass-through
};

// A drive id of 'C' or above is a letter; below it, a physical drive number 0 to 23.
constexpr uint8_t kFirstDriveLetter = 'C';

DriveHandle GetHandleID(uint8_t driveId);
DriveHandle OpenDriveById(uint8_t driveId);
// Closes a handle opened by any routine here; false for an invalid handle.
int CloseDriveHandle(DriveHandle handle);
int BuildDiskPathFromNumber(char* pathOut, int diskNumber);
int OpenPortDrive(int port, DriveHandle* handleOut, int lock);
// Whether the port's drive id (or fixed slot) now names another disk than the one the scan
// registered there, or a disk that is gone, or the registered disk has left and another sits in
// its place: drives came or went since the scan, and the ports want a rescan. Opens and closes
// the path, sends nothing.
bool PortNamesAnotherDisk(int port);
// Whether the disk the scan registered at a port has left and another disk sits in its place
// (its ATA or USB port) or under its entry: the drive was changed since the scan.
bool PortDriveChanged(int port);
// After a step that resets a port's drive: a drive that the system replaced at the place of
// `former` (the port's handle before the reset), as a new device with a new number. kOpened: it
// answered as one of our controllers and is opened and locked like the port's own, in *out, and
// recorded as the port's disk (identity, number); kNothingYet: no new disk there (yet);
// kRefused: the disk there is not ours, or is another port's.
enum class DiskBack { kNothingYet, kOpened, kRefused };
DiskBack TakeDiskBackAtItsPlace(int port, DriveHandle former, uint8_t transportType,
                                DriveHandle* out);
int ClosePortDrive(int port, DriveHandle handle, int unlock);
int OpenDriveWithRetry(int driveIdOrSlot, DriveHandle* handleOut);
int UnlockAndCloseDrive(DriveHandle handle);
int GetDeviceNumberOfPath(const char* path);
// The first 40 bytes of the storage device descriptor: CommandQueueing at 11, BusType at 28.
int QueryStorageDeviceDescriptor(DriveHandle handle, uint8_t* out40);
int QueryBusType(DriveHandle handle, int* busTypeOut, uint8_t* descriptorOut40);
uint8_t QueryTransportType(DriveHandle handle);
// Opens a system-style path (letter, PhysicalDrive or interface path); invalid on failure.
DriveHandle OpenDrivePath(const char* path);
// The same, with the storage error of a failed open (kErrDeviceGone for a letter that now
// names another disk).
DriveHandle OpenDrivePath(const char* path, uint32_t* error);
// As OpenDrivePath, trying again every 1.5 s for about half a minute while the open fails (a
// new disk's node is briefly unavailable while the system probes it). With refusedIsFinal a
// refused access ends the tries at once: it does not pass by waiting.
DriveHandle OpenDrivePathWithRetry(const char* path, bool refusedIsFinal);

// Lets long loops on the UI thread keep the window responsive; the UI installs the pump.
int PumpMessages();
void SetMessagePump(void (*pump)());
