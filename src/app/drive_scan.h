// The production page's drive scan: finds the attached drives, gives each a port, probes the
// usable ones through the vendor commands and shows per port what it found.
//
// The scan runs on whatever thread asks for it (the page runs it on a scan thread so the
// window stays responsive; the automation links run it on theirs). It reaches the page only
// through ScanPage, whose methods may be called from any thread, and the drives only through
// ScanDeviceOps, so tests can put a bench or a scripted device layer beneath it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "device/transport.h"
#include "platform/ui_bridge.h"

// Bitmaps of the port buttons: an empty socket and a socket with a device.
constexpr int kBitmapNoDevice = 176;
constexpr int kBitmapDevice = 177;
constexpr mp::ColorRef kCaptionYellow = mp::Rgb(255, 255, 128);
constexpr mp::ColorRef kCaptionRed = mp::Rgb(255, 0, 0);
constexpr mp::ColorRef kCaptionGreen = mp::Rgb(0, 255, 0);

// What the scan needs of the device layer. An empty entry counts as a failed call (a device
// layer that cannot probe finds no drive).
struct ScanDeviceOps {
    std::function<void()> rebuildDriveLetterTables;
    // Fixed-port mode: maps the attached drives to the fixed slots; learn records new ones.
    std::function<int(int learn)> searchUsbPort;
    // The port 1..16 of an accepted device, else 0 (fills the per-port device tables).
    std::function<int(int diskOrSlot, uint8_t letter, int proposedPort, uint8_t* reply)>
        scanSingleUsbDevice;
    // After scanSingleUsbDevice gave no port: why, when a disk was there (ProbeOpenFailed: 1 it
    // would not open, kProbeHeldElsewhere, kProbeHeldUnknown, kProbeSilent), else 0.
    std::function<int(int diskOrSlot)> probeOpenFailed;
    std::function<int(int port, DriveHandle* handle, int lock)> openPortDrive;
    std::function<int(int port, DriveHandle handle, int unlock)> closePortDrive;
    std::function<uint8_t(DriveHandle handle)> queryTransportType;
    // The 1024-byte flash information reply, the 512-byte parameter page and ID table.
    std::function<int(DriveHandle handle, uint8_t* reply, uint8_t transportType)> readFlashId;
    std::function<int(DriveHandle handle, uint8_t* page, uint8_t transportType)> readParameter;
    std::function<int(DriveHandle handle, uint8_t* table, uint8_t transportType)> readIdTable;
    // LED fixture: whether the volume of a drive letter is the fixture, and a command to it.
    std::function<int(char letter)> isLedBoardLetter;
    std::function<int(const std::string& path, const uint8_t* command6)> sendLedBoardCommand;
};

// The device layer of this build.
ScanDeviceOps DefaultScanDeviceOps();

// The page side of the scan. Every method may be called from any thread.
class ScanPage {
public:
    virtual ~ScanPage() = default;
    virtual void FocusPortList() = 0;
    virtual void ShowSpendLabel(const std::string& text) = 0;
    // Start, Scan Drive, Quit, Debug, Fix USB Port, Connect, Standby; keepStart leaves Start.
    virtual void EnableRunControls(int enable, int keepStart) = 0;
    virtual void SetScanButtonText(const std::string& text) = 0;
    // The 16 port check boxes: enable[p] = 1 when port p's box is ticked.
    virtual void ReadPortCheckBoxes(int enable[17]) = 0;
    // Status cell and port button of a port (see CMainPage::UpdatePortView); a bitmap other
    // than 176 or 177 keeps the button's bitmap.
    virtual void UpdatePortView(int port, int setStatus, int statusColour,
                                const std::string& statusText, int setButton,
                                const std::string& caption, mp::ColorRef captionColour,
                                int captionHeight, int bitmapId) = 0;
    virtual void LoadButtonBitmap(int port, int bitmapId) = 0;
    // A cell of the port's row by logical column; hidden columns are skipped.
    virtual void SetPortCell(int port, int logicalColumn, const std::string& text) = 0;
    // Another page's scan rebuilt the port tables (g_PortTablesFromSideScan): the page shows
    // that Start needs its own scan first.
    virtual void PortTablesChangedElsewhere() {}
};

// Scan state the page keeps between scans.
struct ScanPageState {
    int portEnable[17] = {};
    std::atomic<int> learnFixedPorts{0};  // "Fix USB Port" asks the next scan to learn
    uint16_t presentMask = 0;
    uint16_t failMask = 0xFFFF;
    uint16_t runningMask = 0;
    int ledPresent = 0;
    std::string ledPath;
    std::string portInfoRootPath = "C";  // drive letter of the fixed port map's folder
    uint16_t portJobState[17] = {};      // 1: marked running by the scan until a start resets it
};

// The scan (OnButtonScanusb). Returns at once when a run is active or another scan runs.
void RunDriveScan(ScanPage* page, ScanPageState* state, const ScanDeviceOps& ops);

// Writes the fixed-port keys a learning scan found into FixUsbPort.set. A failed write is
// reported ("ERROR" with the file's path); the keys stay in the tables for this run.
int SaveLearnedPortMap(const std::string& portInfoRootPath);

// The LED fixture search: rebuilds the letter tables and looks for the fixture's volume.
void FindLedFixture(ScanPageState* state, const ScanDeviceOps& ops);

// Text of a flash maker by a flash ID's first byte; nullptr for an unknown maker.
const char* FlashMakerName(uint8_t firstByte);
// The Capacity cell: "%d MB", or "%d MB(romcode)" for exactly 1024 MB.
std::string CapacityCellText(uint64_t sectors);
// Capacity in sectors of a flash information reply: 40 bits in ISP modes 2 and 4, else 32.
uint64_t ReplyCapacitySectors(const uint8_t* reply);
// The serial text of an ID table: bytes 20..39 with the two bytes of each word swapped.
std::string IdTableSerial(const uint8_t* table);
