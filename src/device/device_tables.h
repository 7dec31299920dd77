// Per-port device tables of the last scan and the scan state shared by the station.
//
// Ports are numbered 1 to 16; per-port arrays have 17 entries and entry 0 stays empty.
// Written by the scans on the UI or scan thread before a run; read by the run control, the
// result pages and the bar-code dialog. Entries read while workers run are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

constexpr int kMaxPorts = 16;
constexpr int kMaxDisks = 24;

// What sits behind the drives found by the last scan.
enum AttachKind : int { ATTACH_DIRECT = 0, ATTACH_TESTER_BOARD = 1, ATTACH_GENESYS_BRIDGE = 2 };

extern std::atomic<uint8_t> HubConnect[kMaxPorts + 1];     // 1: a usable drive at the port
extern uint8_t g_PortDeviceFound[kMaxPorts + 1];           // 1: a device at the port
extern std::atomic<uint8_t> g_PortDriveId[kMaxPorts + 1];  // letter, disk number or slot; 0xFF none
extern uint8_t g_PortTransportType[kMaxPorts + 1];         // TRANSPORT_TYPE of the port's drive
extern int g_PortDiskNumber[kMaxPorts + 1];                // physical disk number, -1 none
extern int g_FoundDeviceCount;
// The scans write these while the update-CID page's jobs run and read them, so they are atomics.
extern std::atomic<int> g_AttachKind;
extern std::atomic<int> g_BridgeIoMode;  // 0 none, 1 test board reported IO mode, 2 bridge
extern std::atomic<int> g_TesterFeatureFlag;
extern int g_TesterBoardKind;  // 0 answered F0 83 with 55h AAh, 1 answered F8 00 with "TYX"
// Set by an older-engine step around its long F1h 28h / F1h 6Bh commands. Each thread has its
// own, so one port's step can neither lengthen nor cut short another port's commands.
extern thread_local int g_LongVendorWrite;
extern std::atomic<int> g_ControllerGeneration;  // -1 before a scan found a controller
extern std::atomic<int> g_DriveBusy[kMaxDisks];  // 1 while a job uses the disk
extern std::atomic<int> g_BoardPortNonZero;
extern uint8_t g_SideFlashId[6];  // reference flash ID of the side tools' scans

// Drive-letter tables, rebuilt by RebuildDriveLetterTables.
struct DiskLetterRecord {
    int diskNumber = 0;
    uint8_t letters[4] = {0xFF, 0xFF, 0xFF, 0xFF};  // 0xFF ends the list
};
extern uint8_t g_DiskLetter[kMaxDisks];  // the disk's letter, or the number itself
extern DiskLetterRecord g_DiskLetterList[kMaxDisks];
extern uint8_t g_DiskLetterSlots[kMaxDisks][4];  // letters never handed out; 0xFF empty
extern uint8_t g_NewDiskLetter[kMaxDisks];
// Held while a port's job updates the letter tables (g_DiskLetter, g_DiskLetterSlots,
// g_NewDiskLetter, g_PortDriveId), so that the copy of all 24 entries of g_NewDiskLetter never
// interleaves with another port's update.
extern std::mutex g_DriveTableLock;
extern int g_SystemDiskNumber;   // 255 none
extern int g_ProgramDiskNumber;  // 255 none

// Fixed USB port map and tester port mapping.
extern int g_FixedSlotKey[kMaxPorts];
extern int g_FixedPortCount;
extern int g_FixedSlotPresent[kMaxDisks];
extern char g_FixedSlotPath[kMaxPorts][255];  // disk interface path of the slot's drive
extern int g_FoundPortKey[kMaxPorts];
extern int g_UsbPortCounter;
extern int g_FoundPathCount;
extern int g_ENABLE_PORT_MAPPING;
extern int g_TesterPortMap[kMaxPorts + 1];

// Switches of the tool settings file that the device code obeys (read into the switch block
// at start-up; defined here so the device layer stands on its own).
extern int g_Fennix;         // signed-firmware mode
extern int g_ENABLESORTUSB;  // fixed USB-port mode
extern int g_ENABLEBARCODEWWN;
extern int g_ENABLEPATAPASSTHROUGHUDMA;  // every sector routine uses ATA pass-through
extern int g_ForceGenesys4Port;

// Clears the per-port tables and the found count, as every scan does before it probes.
void ClearPortDeviceTables();
