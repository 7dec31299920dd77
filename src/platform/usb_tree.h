// The USB tree as the port walk sees it: host controllers in a fixed order, each with a root
// hub, hubs with numbered ports, and for each port what is plugged in. The Linux tree reads
// sysfs; the simulated bench and tests provide their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mp {

struct UsbPortInfo {
    bool queryOk = true;     // the port's connection information could be read
    bool connected = false;  // a device is attached
    bool isHub = false;
    uint16_t vendorId = 0;
    std::string driverKey;  // the device's driver key name; empty when it cannot be read
    std::string diskPath;   // disk interface path of the disk behind the device, if any
    std::string hubName;    // a hub's own name (its id in this tree)
};

class UsbTree {
public:
    virtual ~UsbTree() = default;
    // Host controllers in walk order (at most 10); an empty name is a missing controller.
    virtual std::vector<std::string> HostControllers() = 0;
    // The root hub of a host controller; empty when it cannot be had.
    virtual std::string RootHub(const std::string& hostController) = 0;
    // Number of ports of a hub; -1 when the hub cannot be opened or described.
    virtual int HubPortCount(const std::string& hub) = 0;
    virtual UsbPortInfo Port(const std::string& hub, int port) = 0;
};

// Reads /sys/bus/usb/devices (or a copy of it): host controllers are the root hubs usbN in
// bus order, hub ports are counted by maxchild, a port's device is "<hub>.<port>" ("<bus>-
// <port>" below a root hub), and a disk behind a device is found under its interfaces. The
// disk interface path is "scsi:" followed by the disk's SCSI device folder, which the Linux
// storage backend opens.
class SysfsUsbTree : public UsbTree {
public:
    explicit SysfsUsbTree(std::string root = "/sys/bus/usb/devices");
    std::vector<std::string> HostControllers() override;
    std::string RootHub(const std::string& hostController) override;
    int HubPortCount(const std::string& hub) override;
    UsbPortInfo Port(const std::string& hub, int port) override;

private:
    std::string ChildName(const std::string& hub, int port) const;
    std::string root_;
};

}  // namespace mp
