/*
 * Defines the scan and drive-letter state that the device code shares, and resets its per-port
 * part. Before the first ClearPortDeviceTables the drive ids are 0, not the 0xFF that means none.
 */
#include "device/device_tables.h"

#include <cstring>

#include "device/drive_letters.h"

std::atomic<uint8_t> HubConnect[kMaxPorts + 1] = {};
uint8_t g_PortDeviceFound[kMaxPorts + 1] = {};
std::atomic<uint8_t> g_PortDriveId[kMaxPorts + 1] = {};
uint8_t g_PortTransportType[kMaxPorts + 1] = {};
// Every entry is written out because an omitted one would start as 0, which is a valid disk
// number.
int g_PortDiskNumber[kMaxPorts + 1] = {-1, -1, -1, -1, -1, -1, -1, -1, -1,
                                       -1, -1, -1, -1, -1, -1, -1, -1};
int g_FoundDeviceCount = 0;
std::atomic<int> g_AttachKind{ATTACH_DIRECT};
std::atomic<int> g_BridgeIoMode{0};
std::atomic<int> g_TesterFeatureFlag{0};
int g_TesterBoardKind = 0;
thread_local int g_LongVendorWrite = 0;
std::atomic<int> g_ControllerGeneration{-1};
std::atomic<int> g_DriveBusy[kMaxDisks] = {};
std::atomic<int> g_BoardPortNonZero{0};
uint8_t g_SideFlashId[6] = {};

uint8_t g_DiskLetter[kMaxDisks] = {};
DiskLetterRecord g_DiskLetterList[kMaxDisks];
uint8_t g_DiskLetterSlots[kMaxDisks][4] = {};
uint8_t g_NewDiskLetter[kMaxDisks] = {};
std::mutex g_DriveTableLock;
int g_SystemDiskNumber = 255;
int g_ProgramDiskNumber = 255;

int g_FixedSlotKey[kMaxPorts] = {};
int g_FixedPortCount = 0;
int g_FixedSlotPresent[kMaxDisks] = {};
// Indexed by slot, which is port - 1, unlike the tables above that keep an unused entry 0.
char g_FixedSlotPath[kMaxPorts][255] = {};
int g_FoundPortKey[kMaxPorts] = {};
int g_UsbPortCounter = 0;
int g_FoundPathCount = 0;
int g_ENABLE_PORT_MAPPING = 0;
int g_TesterPortMap[kMaxPorts + 1] = {};

int g_Fennix = 0;
int g_ENABLESORTUSB = 0;
int g_ENABLEBARCODEWWN = 0;
int g_ENABLEPATAPASSTHROUGHUDMA = 0;
int g_ForceGenesys4Port = 0;

void ClearPortDeviceTables() {
    for (int p = 0; p <= kMaxPorts; ++p) {
        HubConnect[p] = 0;
        g_PortDeviceFound[p] = 0;
        // 0 would name physical disk 0, so an empty port needs 0xFF.
        g_PortDriveId[p] = 0xFF;
        g_PortTransportType[p] = 0;
        g_PortDiskNumber[p] = -1;
    }
    // Without this, OpenPortDrive could still follow a port to the disk an earlier scan
    // registered. The letter and fixed-slot tables are left as they are.
    ForgetPortDiskIdentities();
    g_FoundDeviceCount = 0;
}
