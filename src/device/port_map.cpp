/*
 * Keeps port slots tied to physical USB ports by combining a saved key list with a live device
 * walk. Loading fills g_FixedSlotKey, the scan matches those keys against the drives found and
 * publishes paths, presence flags and disk numbers, and saving writes the keys back. The load
 * therefore has to come before the first scan, and keys learned by a scan stay in memory until the
 * save runs. Slots count from 0, while disk numbers and tester ports are indexed from 1.
 */
#include "device/port_map.h"

#include <cctype>
#include <cstring>
#include <string>

#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/usb_walk.h"
#include "device/vendor_tunnel.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace {

// Only a drive letter may name the folder: the setting never picks another path.
char RootLetter(const std::string& rootPath) {
    // The cast to unsigned char keeps isalpha defined for bytes above 7Fh. "d:\data" gives 'D',
    // while an empty setting or one starting with a digit gives 'C'.
    const unsigned char c = rootPath.empty() ? 'C' : static_cast<unsigned char>(rootPath[0]);
    return std::isalpha(c) ? static_cast<char>(std::toupper(c)) : 'C';
}

std::string PortInfoFolder(const std::string& rootPath) {
    return mp::DriveLetterPath(std::string(1, RootLetter(rootPath)) + ":\\TYX_Port_Info");
}

// Opens a found drive by its letter or number, else by its interface path, and asks for
// vendor mode.
bool AnswersVendorMode(const char* path) {
    char built[256] = {};
    DriveHandle h = kInvalidDriveHandle;
    // A failed build or a failed open leaves h invalid, which is what sends the next line to the
    // interface path.
    if (BuildDiskPathFromNumber(built, GetDeviceNumberOfPath(path))) h = OpenDrivePath(built);
    if (h == kInvalidDriveHandle) h = OpenDrivePath(path);
    if (h == kInvalidDriveHandle) return false;
    TransportStatus st{};
    const bool ok = TYX_CMD_START(&st, h, QueryTransportType(h)) != 0;
    CloseDriveHandle(h);
    return ok;
}

}  // namespace

std::string FixUsbPortSetPath(const std::string& portInfoRootPath) {
    return mp::DriveLetterPath(std::string(1, RootLetter(portInfoRootPath)) +
                               ":\\TYX_Port_Info\\FixUsbPort.set");
}

int LoadFixUsbPortMap(const std::string& portInfoRootPath) {
    const std::string file = FixUsbPortSetPath(portInfoRootPath);
    // Cleared before the file is looked for, so a missing file or a failed creation leaves an
    // empty map and not the keys of an earlier load.
    for (int s = 0; s < kMaxPorts; ++s) g_FixedSlotKey[s] = 0;
    g_FixedPortCount = 0;
    if (mp::FileExists(file)) {
        for (int s = 0; s < kMaxPorts; ++s) {
            const std::string key = "PORTINDEX" + std::to_string(s);
            // An entry missing from the file reads as the default 0, which marks the slot as free.
            g_FixedSlotKey[s] = mp::ProfileInt(file, "INITIAL", key.c_str(), 0);
            if (g_FixedSlotKey[s] != 0) ++g_FixedPortCount;
        }
        return 1;
    }
    const std::string folder = PortInfoFolder(portInfoRootPath);
    if (!mp::MakeFolders(folder)) {
        mp::ShowMessage(
            "Can't create folder, please help to create it manually.\r\nPath = " + folder, "ERROR",
            mp::MB_OK | mp::MB_ICONERROR);
        return 0;
    }
    // A file of zero length is enough: the next load finds it and reads 0 for every slot.
    if (!mp::WriteFileBytes(file, "", 0)) {
        mp::ShowMessage("Can't create file = " + file, "ERROR", mp::MB_OK | mp::MB_ICONERROR);
        return 0;
    }
    return 1;
}

int SaveFixUsbPortMap(const std::string& portInfoRootPath) {
    const std::string file = FixUsbPortSetPath(portInfoRootPath);
    mp::MakeFolders(PortInfoFolder(portInfoRootPath));
    int ok = 1;
    for (int s = 0; s < kMaxPorts; ++s) {
        // A free slot is skipped, not written as 0, so this loop does not touch an entry the file
        // already has for it.
        if (g_FixedSlotKey[s] == 0) continue;
        const std::string key = "PORTINDEX" + std::to_string(s);
        // One failed write makes the result 0, but the remaining slots are still written.
        if (!mp::WriteProfileString(file, "INITIAL", key.c_str(),
                                    std::to_string(g_FixedSlotKey[s])))
            ok = 0;
    }
    return ok;
}

// Works on local copies of the keys and paths and publishes them at the end, so the refusal below
// leaves the stored keys and paths as they were.
int SearchUsbPort(int learn) {
    g_UsbPortCounter = 0;
    char paths[kMaxPorts][255] = {};
    int keys[kMaxPorts];
    int j = 0;
    for (int s = 0; s < kMaxPorts; ++s) {
        keys[s] = g_FixedSlotKey[s];
        if (keys[s] != 0)
            ++j;
        else
            g_FixedSlotPresent[s] = 0;
    }
    if (learn == 1 && (g_FixedPortCount >= kMaxPorts || j >= kMaxPorts)) {
        mp::ShowMessage(
            "Fixed USB Port number exceed maximum port index!\r\nIf want fixed port again, "
            "please delete original file \\TYX_Port_Info\\FixUsbPort.set",
            "ERROR", mp::MB_OK);
        return 0;
    }

    char foundPaths[kMaxPorts][kUsbPathSize] = {};
    int foundKeys[kMaxPorts] = {};
    const int n = BuildUsbPortMap(foundPaths, foundKeys, 0);

    // Keep the known slots: only the first j slots are matched.
    for (int r = 0; r < j; ++r) {
        g_FixedSlotPresent[r] = 0;
        for (int i = 0; i < n; ++i)
            if (foundKeys[i] == keys[r]) {
                // Each row starts zeroed and is filled once, so the bytes after the text stay 0
                // and the whole-buffer memcmp further down compares equal for equal paths.
                std::snprintf(paths[r], 255, "%.254s", foundPaths[i]);
                g_FixedSlotPresent[r] = 1;
                break;
            }
    }
    // Place the rest.
    int next = j;
    // The list ends at its first empty path, even if n is larger.
    for (int i = 0; i < n && foundPaths[i][0]; ++i) {
        char path[255] = {};
        std::snprintf(path, sizeof(path), "%.254s", foundPaths[i]);
        int held = -1;
        for (int q = 0; q < j; ++q)
            if (std::memcmp(paths[q], path, sizeof(path)) == 0) {
                held = q;
                break;
            }
        bool moved = false;
        if (held >= 0) {
            // The drive already sits in the slot that holds its port key, so nothing has to be
            // placed.
            if (keys[held] == foundKeys[i]) continue;
            g_FixedSlotPresent[held] = 0;
            moved = true;
        }
        // Without learning, a drive on an unknown port gets no slot. New slots start behind the
        // known ones: with three keys stored, j is 3 and the first new drive takes slot 3.
        if (learn != 1 || next >= kMaxPorts) continue;
        // Tested last because it opens the drive and sends it a command; a drive that already
        // matched or has no slot to go to is not disturbed.
        if (!moved && !AnswersVendorMode(path)) continue;
        std::memcpy(paths[next], path, sizeof(path));
        keys[next] = foundKeys[i];
        g_FixedSlotPresent[next] = 1;
        ++next;
    }

    // Copies the whole array, so g_FixedSlotPath must have the same row count and row size as
    // paths.
    std::memcpy(g_FixedSlotPath, paths, sizeof(paths));
    for (int s = 0; s < kMaxPorts; ++s) {
        g_FixedSlotKey[s] = keys[s];
        g_FoundPortKey[s] = keys[s];
        // Reset first, so an absent drive or a disk number outside 0 to kMaxDisks - 1 leaves -1
        // for the port.
        g_PortDiskNumber[s + 1] = -1;
        if (g_FixedSlotPresent[s] == 1) {
            const int d = GetDeviceNumberOfPath(paths[s]);
            if (d >= 0 && d < kMaxDisks) g_PortDiskNumber[s + 1] = d;
        }
    }
    return 1;
}

void LoadTesterPortMapping() {
    const std::string file = mp::ProgramPath("\\RAR_UD\\Setting.set");
    g_ENABLE_PORT_MAPPING = mp::ProfileInt(file, "TESTER_PORT_MAPPING", "ENABLE_PORT_MAPPING", 0);
    // Ports run from 1 to kMaxPorts, so the table needs kMaxPorts + 1 entries; entry 0 is not set
    // here.
    for (int p = 1; p <= kMaxPorts; ++p) {
        const std::string key = "PORT" + std::to_string(p);
        g_TesterPortMap[p] = mp::ProfileInt(file, "TESTER_PORT_MAPPING", key.c_str(), 0);
    }
}
