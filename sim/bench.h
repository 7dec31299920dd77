// The simulated bench: the drives of a bench file served through the storage interface, so
// every layer above runs unchanged. The bench file and the state kept beside it are described
// in station/bench/bench16.ini.
//
// Physical drive 0 is the bench PC's own system disk (letter C, never a vendor drive); the
// bench drives present at the first look follow as physical drives 1, 2, ... in bench-file
// order. As on Linux a number then stays with its disk: a drive put back (or one that came back
// from a reset as a new device) is a new disk and takes a number nobody holds.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/storage.h"
#include "platform/usb_tree.h"
#include "sim/sim_drive.h"

namespace sim {

// The bench's USB tree comes from its [USB] section: host controllers HC0..HC9 with their
// root hub's port count, hubs HUB<n> = "<parent>.<port>:<ports>" and other devices
// DEVICE<n> = "<parent>.<port>" (keyboards and the like); a drive sits at its USBPATH.
class Bench : public mp::StorageSystem, public mp::UsbTree {
public:
    // Loads a bench file and the drives' saved state. nullptr with *error set on failure.
    static std::unique_ptr<Bench> Load(const std::string& benchFile, std::string* error);
    ~Bench() override;

    std::unique_ptr<mp::StorageDevice> Open(const std::string& path, uint32_t* error) override;
    int DeviceNumberOfPath(const std::string& path) override;
    int DriveTypeOfLetter(char letter) override;
    char SystemLetter() override { return 'C'; }
    char LetterOfFolder(const std::string& folder) override;
    // Defined with the bench's disk tools (sim_formatter.cpp).
    bool DescribeDisk(int number, mp::DiskDescription* out) override;

    std::vector<std::string> HostControllers() override;
    std::string RootHub(const std::string& hostController) override;
    int HubPortCount(const std::string& hub) override;
    mp::UsbPortInfo Port(const std::string& hub, int port) override;
    // The disk interface path of a bench drive.
    static std::string InterfacePath(int index);

    int DriveCount() const { return static_cast<int>(drives_.size()); }
    // Drive n of the bench file (1-based), nullptr when there is none.
    std::shared_ptr<SimDrive> Drive(int index) const;
    // The drive at a physical drive number now, nullptr for the system disk or none.
    std::shared_ptr<SimDrive> DriveAtNumber(int number) const;
    // Physical drive number of a bench drive now, -1 when unplugged.
    int NumberOfDrive(int index) const;
    // Hot-plug between scans. A drive plugged again is a new arrival: a new identity and number.
    void Unplug(int index);
    void Plug(int index);
    // Writes every drive's state beside the bench file.
    bool SaveAll();
    const std::string& StateFolder() const { return stateFolder_; }
    const std::string& BenchFile() const { return benchFile_; }

private:
    Bench() = default;
    std::vector<std::shared_ptr<SimDrive>> Present() const;
    // Brings back what comes after a reset whose return is due; the lock is held.
    void ComeBackFromResets() const;
    // Gives numbers to the drives present now; the lock is held.
    void Renumber() const;
    struct NumberEntry {
        int index = 0;  // the bench drive (0: the system disk)
        uint64_t arrival = 0;
        bool present = false;
        uint64_t lastSeen = 0;
    };
    static constexpr size_t kNumbers = 24;
    mutable std::vector<NumberEntry> numbers_{NumberEntry{0, 1, true, 0}};
    mutable uint64_t generation_ = 0;
    std::shared_ptr<SimDrive> Resolve(const std::string& path, int* number) const;

    struct UsbHub {
        std::string name, parent;  // parent "HC0.3"; empty for a root hub
        int ports = 0;
    };
    bool LoadUsb(std::string* error);

    std::string benchFile_, stateFolder_;
    std::vector<UsbHub> hubs_;
    std::vector<std::string> hostControllers_;  // "HCD0".."HCD9", empty where missing
    std::vector<std::string> otherDevices_;     // places of keyboards and the like
    std::vector<std::shared_ptr<SimDrive>> drives_;
    std::shared_ptr<SimDrive> systemDisk_;
    mutable std::mutex lock_;
};

// Parses a flash ID written as hexadecimal bytes separated by blanks ("98 3C 98 B3 76 F2").
bool ParseFlashId(const std::string& text, uint8_t* out6);

}  // namespace sim
