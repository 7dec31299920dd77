/*
 * Finds the drives behind the USB hubs and pairs each with the number of its port. BuildUsbPortMap
 * empties the shared found tables, sends each host controller through
 * EnumerateHostControllerSearch to its root hub, then copies the tables out to the caller.
 * GetPortDataSearch does the work and calls itself for child hubs, and Record appends to the
 * tables. Drives are probed and recorded only while g_ENABLESORTUSB is on, so that switch must be
 * read before the walk.
 */
#include "device/usb_walk.h"

#include <cstdio>
#include <cstring>

#include "device/device_tables.h"
#include "device/drive_probe.h"
#include "device/storage_backend.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"

namespace {

// The device name of the hub being walked; the disk path search writes its result here too,
// and the walk puts the hub name back after each port.
thread_local std::string g_CurrentHubName;

std::string DeviceName(const std::string& id) { return "\\\\.\\" + id; }

// 254 characters plus the terminator fill the 255 bytes that Record lets snprintf write.
std::string Bounded(const std::string& text) { return text.substr(0, 254); }

void Record(const std::string& path, int key) {
    if (g_FoundPathCount >= kMaxPorts) return;
    std::snprintf(g_FixedSlotPath[g_FoundPathCount], 255, "%.254s", path.c_str());
    g_FoundPortKey[g_FoundPathCount] = key;
    ++g_FoundPathCount;
}

}  // namespace

int GetPortDataSearch(const std::string& hub, int portCount, int depth) {
    mp::UsbTree& tree = DeviceUsbTree();
    const std::string record = mp::ProgramPath("\\FixPortHubCreatName.txt");
    const std::string saved = g_CurrentHubName;
    int result = 0;
    for (int i = 1; i <= portCount; ++i) {
        const int key = ++g_UsbPortCounter;  // every port counts, empty or not
        const mp::UsbPortInfo info = tree.Port(hub, i);
        if (!info.queryOk) continue;
        if (!info.connected || (!info.isHub && info.vendorId == 0)) {
            mp::DebugOutput("No device connect");
            continue;
        }
        // Hubs wait for the second loop, so a hub's own ports get consecutive keys. From a counter
        // of 0, a four-port hub takes keys 1 to 4 and the first child hub starts at 5.
        if (info.isHub) continue;
        if (info.driverKey.empty()) continue;
        result = 1;
        mp::DebugOutput(Bounded(info.driverKey));
        if (g_ENABLESORTUSB) {
            // A device without a disk path keeps the hub name here and still gets its line in the
            // record file.
            std::string found = g_CurrentHubName;
            if (!info.diskPath.empty()) found = Bounded(info.diskPath);
            const std::string line = found + "\r\n";
            mp::AppendFileBytes(record, line.data(), line.size());
            // The vendor probe stands last, so only storage paths are probed, and only while the
            // table has room.
            if ((found.find("usbstor") != std::string::npos ||
                 found.find("scsi") != std::string::npos) &&
                g_FoundPathCount < kMaxPorts && IsVendorDevicePath(found.c_str()))
                Record(found, key);
        }
        g_CurrentHubName = saved;
    }
    // Then the child hubs, each with all its descendants before the next.
    for (int i = 1; i <= portCount; ++i) {
        const mp::UsbPortInfo info = tree.Port(hub, i);
        if (!info.queryOk || !info.connected || !info.isHub) continue;
        g_CurrentHubName = Bounded(DeviceName(info.hubName));
        const int ports = tree.HubPortCount(info.hubName);
        if (ports >= 0) result = GetPortDataSearch(info.hubName, ports, depth + 1);
    }
    g_CurrentHubName = saved;
    return result;
}

int EnumerateHostControllerSearch(const std::string& hostController) {
    mp::UsbTree& tree = DeviceUsbTree();
    const std::string root = tree.RootHub(hostController);
    if (root.empty()) return 0;
    g_CurrentHubName = Bounded(DeviceName(root));
    const int ports = tree.HubPortCount(root);
    // A negative count means the hub could not be described; zero ports is a valid answer.
    if (ports < 0) return 0;
    return GetPortDataSearch(root, ports, 0);
}

int BuildUsbPortMap(char paths[16][kUsbPathSize], int keys[16], int) {
    g_FoundPathCount = 0;
    for (int s = 0; s < kMaxPorts; ++s) {
        g_FixedSlotPath[s][0] = 0;
        g_FoundPortKey[s] = 0;
        g_FixedSlotKey[s] = 0;
    }
    for (const std::string& hc : DeviceUsbTree().HostControllers())
        if (!hc.empty()) EnumerateHostControllerSearch(hc);
    for (int i = 0; i < g_FoundPathCount; ++i) {
        std::snprintf(paths[i], kUsbPathSize, "%.254s", g_FixedSlotPath[i]);
        keys[i] = g_FoundPortKey[i];
    }
    return g_FoundPathCount;
}
