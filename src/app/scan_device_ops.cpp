#include "app/drive_scan.h"
#include "device/drive_handle.h"
#include "device/drive_letters.h"

ScanDeviceOps DefaultScanDeviceOps() {
    ScanDeviceOps ops;
    ops.rebuildDriveLetterTables = [] { RebuildDriveLetterTables(); };
    ops.openPortDrive = [](int port, DriveHandle* handle, int lock) {
        return OpenPortDrive(port, handle, lock);
    };
    ops.closePortDrive = [](int port, DriveHandle handle, int unlock) {
        return ClosePortDrive(port, handle, unlock);
    };
    // The drive probes (device acceptance, fixed-port search, flash information and the
    // LED fixture) join here as the device layer provides them; until then a scan finds
    // no drive.
    return ops;
}
