/*
 * Builds the table of callbacks through which a scan reaches the drives, each bound to a device
 * function. Most forward their arguments unchanged, the three reads supply a status of their own,
 * and the LED board check opens and closes its own handle.
 */
#include "app/drive_scan.h"
#include "device/drive_handle.h"
#include "device/drive_letters.h"
#include "device/drive_probe.h"
#include "device/port_map.h"
#include "device/vendor_commands.h"

ScanDeviceOps DefaultScanDeviceOps() {
    ScanDeviceOps ops;
    ops.rebuildDriveLetterTables = [] { RebuildDriveLetterTables(); };
    ops.scanSingleUsbDevice = [](int disk, uint8_t letter, int proposed, uint8_t* reply) {
        return ScanSingleUsbDevice(disk, static_cast<char>(letter), proposed, reply);
    };
    ops.probeOpenFailed = [](int disk) { return ProbeOpenFailed(disk); };
    ops.openPortDrive = [](int port, DriveHandle* handle, int lock) {
        return OpenPortDrive(port, handle, lock);
    };
    ops.closePortDrive = [](int port, DriveHandle handle, int unlock) {
        return ClosePortDrive(port, handle, unlock);
    };
    ops.queryTransportType = [](DriveHandle handle) { return QueryTransportType(handle); };
    ops.readFlashId = [](DriveHandle handle, uint8_t* reply, uint8_t type) {
        // The status is dropped here and in the next two reads; the caller sees only the return
        // value.
        TransportStatus status{};
        // The reply buffer must have room for 1024 bytes, since its size is not passed in.
        return ReadFlashID(&status, handle, reply, 1024, type);
    };
    ops.readParameter = [](DriveHandle handle, uint8_t* page, uint8_t type) {
        TransportStatus status{};
        return ReadParameter(&status, handle, page, type);
    };
    ops.readIdTable = [](DriveHandle handle, uint8_t* table, uint8_t type) {
        TransportStatus status{};
        return ReadIDTable(&status, handle, table, type);
    };
    ops.isLedBoardLetter = [](char letter) {
        // Letter E gives the device path \\.\E: with its closing zero.
        const char path[] = {'\\', '\\', '.', '\\', letter, ':', 0};
        const DriveHandle handle = OpenDrivePath(path);
        // A drive that cannot be opened counts as no LED board.
        if (handle == kInvalidDriveHandle) return 0;
        const int led = IsLedBoard(handle);
        CloseDriveHandle(handle);
        return led;
    };
    ops.sendLedBoardCommand = [](const std::string& path, const uint8_t* command6) {
        return SendLedBoardCommand(path.c_str(), command6);
    };
    ops.searchUsbPort = [](int learn) { return SearchUsbPort(learn); };
    return ops;
}
