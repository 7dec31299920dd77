// Drive probing: telling test-board, bridge and direct drives apart, resolving the port a drive
// belongs to, reading its flash information and registering it in the per-port tables; the
// board, bridge and LED-fixture commands used on the way, and the IDENTIFY field readers.
#pragma once

#include <atomic>
#include <cstdint>

#include "device/transport.h"

// How a scan's probe names itself to the other users of a drive (device/drive_use.h).
inline constexpr const char* kScanProbeHolder = "the scan";

// Returns the port 1 to 16 of an accepted drive, else 0. replyOut (1024 bytes) is optional.
// A disk another user of ours holds is passed over (0) without a command sent; so is one
// another program holds exclusively. A drive that lets one command run into its time-out is
// asked nothing more.
int ScanSingleUsbDevice(int diskOrSlot, char letter, int proposedPort, uint8_t* replyOut);
// Why the last ScanSingleUsbDevice of this disk (or slot) took no drive there, when it was not
// just a disk that is not ours: 1 a disk that would not open, even after the retries;
// kProbeHeldElsewhere a disk that answered as one of our drives but whose lock was refused
// (another program holds it), so nothing of ours may write it; kProbeHeldUnknown a disk another
// program holds exclusively, sent nothing at all, so nothing tells whether it is ours;
// kProbeSilent a drive that did not answer within a command's time-out, registered found but
// not usable at its board's port or, when it never told what it is, at the proposed port (if
// no drive has that port).
constexpr int kProbeHeldElsewhere = 2;
constexpr int kProbeHeldUnknown = 3;
constexpr int kProbeSilent = 4;
int ProbeOpenFailed(int diskOrSlot);
// How many drives ScanSingleUsbDevice accepted since a scan set it to 0: each judged by its own
// controller signature, unlike g_ControllerGeneration, which the last drive probed leaves.
extern std::atomic<int> g_AcceptedDriveCount;
int Inquiry_And_ReadFlashID(DriveHandle handle, uint8_t* replyOut, uint32_t length,
                            uint8_t transportType);
int RetryToReadFlashID(TransportStatus* status, DriveHandle handle, uint8_t* buffer,
                       uint32_t length, uint8_t transportType);

int SendLedBoardCommand(const char* devicePath, const uint8_t* command6);
int IsLedBoard(DriveHandle handle);
int IsTesterBoard(DriveHandle handle);
int IsGenesysBridge(DriveHandle handle);
int Send_Genesys_ScanDevice(DriveHandle handle, uint8_t* replyOut, uint32_t length);
int IdentifyTesterBoard(DriveHandle handle, uint8_t* reply512);
void ReadTesterBoardFlags(DriveHandle handle);
int RestartBridgeDevice(DriveHandle handle, int pause);
int CheckTesterBoardOfDrive(uint8_t driveId, uint8_t* reply512);
int Send_Inquiry_XP(int driveIdOrSlot);
// The same; *lockRefused tells a drive that answered as ours but whose lock is refused (another
// program holds it) from one that did not answer.
int Send_Inquiry_XP(int driveIdOrSlot, bool* lockRefused);
int IsVendorDevicePath(const char* diskInterfacePath);

// Reads the super block's bad-block table page named by the parameter page.
int ReadSuperBlockBadTable(TransportStatus* status, DriveHandle handle,
                           const uint8_t* parameterPage, uint8_t* out512);

// Fields of a 512-byte IDENTIFY table with the bytes of every word swapped; no terminator.
void GetIdentifySerial(const uint8_t* identify, char* out20);
void GetIdentifyModel(const uint8_t* identify, char* out40);
void GetIdentifyFirmware(const uint8_t* identify, char* out8);
void GetIdentifyVendorWords(const uint8_t* identify, uint8_t* out124);
void GetIdentifyWWN(const uint8_t* identify, uint8_t* out16);
