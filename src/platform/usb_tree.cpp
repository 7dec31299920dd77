/*
 * Answers questions about the USB tree by reading sysfs folders and attribute files anew on each
 * call; only the root path is kept. A walk starts with HostControllers, takes a RootHub, then asks
 * HubPortCount and Port; the hubName that Port returns goes back in as the next hub. File system
 * errors come back as empty or default values.
 */
#include "platform/usb_tree.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace mp {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, which callers treat as a missing
// attribute.
std::string ReadLine(const fs::path& p) {
    std::ifstream f(p);
    std::string s;
    std::getline(f, s);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
    return s;
}

// The SCSI device folder of the first disk below a USB device's interfaces.
std::string FindDisk(const fs::path& device) {
    std::error_code ec;
    std::vector<fs::path> found;
    fs::recursive_directory_iterator it(device, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Bounds the walk: entries at depth 6 are still examined, deeper ones are not.
        if (it.depth() > 6) {
            it.disable_recursion_pending();
            continue;
        }
        const fs::path& p = it->path();
        // Sysfs links such as driver or subsystem lead outside this device's own folders.
        if (it->is_symlink(ec)) {
            it.disable_recursion_pending();
            continue;
        }
        // Interfaces of a child device belong to that device, not to this one.
        const std::string name = p.filename().string();
        // An interface folder has a colon, as in "1-2:1.0"; a child device such as "1-2.3" has
        // none.
        if (it.depth() == 0 && name.find(':') == std::string::npos) {
            it.disable_recursion_pending();
            continue;
        }
        // For ".../0:0:0:0/block/sda" this keeps ".../0:0:0:0". A partition sda1 sits inside sda,
        // not directly in block, and is not matched.
        if (name.compare(0, 2, "sd") == 0 && p.parent_path().filename() == "block")
            found.push_back(p.parent_path().parent_path());
    }
    if (found.empty()) return "";
    // Directory order is unspecified, so sorting makes the choice repeatable.
    std::sort(found.begin(), found.end());
    return "scsi:" + fs::weakly_canonical(found.front(), ec).string();
}

}  // namespace

SysfsUsbTree::SysfsUsbTree(std::string root) : root_(std::move(root)) {}

std::vector<std::string> SysfsUsbTree::HostControllers() {
    std::vector<int> buses;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root_, ec)) {
        const std::string n = e.path().filename().string();
        if (n.size() > 3 && n.compare(0, 3, "usb") == 0 &&
            n.find_first_not_of("0123456789", 3) == std::string::npos)
            buses.push_back(std::atoi(n.c_str() + 3));
    }
    // Sorted as numbers, so usb2 comes before usb10.
    std::sort(buses.begin(), buses.end());
    std::vector<std::string> out;
    for (int b : buses) {
        if (out.size() >= 10) break;
        out.push_back("usb" + std::to_string(b));
    }
    return out;
}

std::string SysfsUsbTree::RootHub(const std::string& hostController) {
    std::error_code ec;
    return fs::exists(fs::path(root_) / hostController, ec) ? hostController : "";
}

int SysfsUsbTree::HubPortCount(const std::string& hub) {
    const std::string v = ReadLine(fs::path(root_) / hub / "maxchild");
    if (v.empty()) return -1;
    return std::atoi(v.c_str());
}

// Port 2 of "usb1" is "1-2"; port 3 of that hub is "1-2.3".
std::string SysfsUsbTree::ChildName(const std::string& hub, int port) const {
    if (hub.compare(0, 3, "usb") == 0) return hub.substr(3) + "-" + std::to_string(port);
    return hub + "." + std::to_string(port);
}

UsbPortInfo SysfsUsbTree::Port(const std::string& hub, int port) {
    UsbPortInfo info;
    const std::string child = ChildName(hub, port);
    const fs::path dir = fs::path(root_) / child;
    std::error_code ec;
    if (!fs::exists(dir, ec)) return info;
    info.connected = true;
    // 09 is the USB hub class, compared as text because sysfs prints two hex digits.
    info.isHub = ReadLine(dir / "bDeviceClass") == "09";
    info.vendorId =
        static_cast<uint16_t>(std::strtoul(ReadLine(dir / "idVendor").c_str(), nullptr, 16));
    info.driverKey = child;
    if (info.isHub)
        info.hubName = child;
    else
        info.diskPath = FindDisk(dir);
    return info;
}

}  // namespace mp
