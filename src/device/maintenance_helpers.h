// Upkeep helpers for a production PC: device-tree re-enumeration and look-up, removal of the
// controller's factory devices, the two local message links, small file and byte helpers.
//
// Nothing in the station calls them; they are kept so that a service tool can. The device
// helpers work on sysfs (sysRoot is "/sys" except in tests) and need root to change anything.
// The links are Unix-domain sockets named "MP" (the station listens) and "TSClient" (the
// station connects) in a folder only this user can enter: $MPSTATION_PIPE_DIR when set, else
// $XDG_RUNTIME_DIR/mpstation, else /tmp/mpstation-<uid>.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/transport.h"

// Hardware IDs of the present USB and PCI devices, upper case, in the form the station's
// device tables use: "USB\VID_xxxx&PID_xxxx&REV_xxxx" and
// "PCI\VEN_xxxx&DEV_xxxx&SUBSYS_xxxxxxxx&REV_xx".
struct PresentDevice {
    std::string hardwareId;
    std::string sysPath;  // the device's folder under sysRoot
};
std::vector<PresentDevice> ListPresentDevices(const std::string& sysRoot = "/sys");

// Asks every SCSI host to scan its bus again. 1 when every host took the request (also when
// there is none), 0 when the hosts cannot be listed or one refuses (not root).
int ReenumerateDeviceTree(const std::string& sysRoot = "/sys");

// 1 when a present device's hardware ID begins with id. Prints "Search for Device ID: [%s]\n",
// "Compare device ID: [%s]\n" per device and "Found! [%s]\n" to standard output.
int FindDeviceById(const char* id, const std::string& sysRoot = "/sys");

// Removes (logically disconnects) the devices whose hardware ID matches the factory-driver
// pattern table when removeDevice is set. The table is empty, so nothing matches and the
// result is 0; otherwise the result of the last removal.
int RemoveFactoryDriverDevices(int removeDevice, const std::string& sysRoot = "/sys");
// The same walk with a given pattern table (hardware-ID prefixes, any case).
int RemoveDevicesMatching(const std::vector<std::string>& ids, int removeDevice,
                          const std::string& sysRoot = "/sys");

// "Func:%s || Error : %s\r\n" with the text of errno: in a message box (caption "Error",
// information icon) when show is set, else to the debugger output.
void ReportLastError(const char* functionName, int show);

// Waits for one message on the "MP" link and reads up to size bytes. 6 after a message; 5
// when no message came (after the second failed try without waitForever, or when stopWord
// becomes 1; tries are 1 s apart); 4 when the link cannot be created.
int ReceiveFromMpPipe(uint8_t* buffer, size_t size, int waitForever,
                      const std::atomic<int>* stopWord);
// Sends data on the "TSClient" link: 3 when sent, 2 when the write fails, 1 when there is no
// listener.
int SendToTsClientPipe(const uint8_t* data, size_t size);
// The folder that holds both links (created owner-only on first use); empty when unusable.
std::string PipeFolder();

// TEST UNIT READY (6-byte CDB, no data, 5 s) on an open drive; the pass-through's result.
int TestUnitReadyByHandle(DriveHandle handle);
// Opens drive letter 'C' + number (letterFlag set) or physical drive number and asks TEST UNIT
// READY up to 10 times, 1 s apart. 1 at the first ready answer, else 0.
int WaitDriveReady(int number, int letterFlag);
// 1 when a file system of the letter's disk is FAT32, FAT, exFAT or NTFS (mounts listed in
// mountsFile, "/proc/self/mounts" normally).
int IsKnownFileSystem(char letter, const std::string& mountsFile = "/proc/self/mounts");

// Deletes the folder with everything in it. Links are removed, never followed. 1, or 0 when
// the folder cannot be listed.
int DeleteFolderTree(const char* folder);

// 1 when the two byte ranges differ anywhere.
int BytesDiffer(const uint8_t* a, const uint8_t* b, size_t count);

// 1 for Windows 5.0, 2 for 5.1 and 6.x, else 0: the station answers as the supported release
// it stands for (2).
int GetWindowsGeneration();
