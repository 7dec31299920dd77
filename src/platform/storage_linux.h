// The Linux storage backend: SG_IO on the SCSI disks (/dev/sd*), ATA commands as SAT ATA
// PASS-THROUGH (16) with CK_COND so the status register comes back, drive letters and
// physical drive numbers derived from sysfs and the mount table.
//
// A physical drive number names one disk for good: the first scan numbers the SCSI disks in
// name order, a disk that appears later takes a number nobody holds, and a number whose disk
// has left answers "device gone" instead of reaching whichever disk took its name. A disk is
// the same disk by its place and the kernel's sequence number, else its serial number, else
// its USB device's serial, else its arrival (a USB device address is new at every plug; a disk
// without any of these is the same only while it is seen without a break). A drive letter
// stands for what Windows would letter: 'C' is the disk holding '/', then every other disk that
// has a mounted file system or reports itself removable gets the next letter in name order
// (one letter per disk), so letters move as disks are mounted and leave: the station keeps, with
// each letter, the identity of the disk it named at the scan. The disks beneath '/' and the
// program folder (through partitions, device-mapper, md, LVM, LUKS and loop devices) are never
// opened: production commands must not reach them.
#pragma once

#include <scsi/sg.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/storage.h"

namespace mp {

// The one kernel call, behind a seam so tests feed recorded kernel results.
class SgIoPort {
public:
    virtual ~SgIoPort() = default;
    // Returns 0, or the errno of a failed ioctl.
    virtual int Submit(int fd, sg_io_hdr_t* header) = 0;
};
class KernelSgIo : public SgIoPort {
public:
    int Submit(int fd, sg_io_hdr_t* header) override;
};

// Fills an SG_IO header for a request; sense goes to senseBuffer (32 bytes).
void BuildSgRequest(const ScsiRequest& request, uint8_t* senseBuffer, sg_io_hdr_t* header);
// Maps the kernel's answer to the station's result: ioctlErrno is 0 or the ioctl's errno.
void MapSgResult(int ioctlErrno, const sg_io_hdr_t& header, uint32_t timeoutSeconds,
                 ScsiResult* result);
// The ATA ERROR and STATUS registers of an ATA PASS-THROUGH reply's sense data, in either
// format as Linux returns them. False when the sense carries no ATA return.
bool DecodeAtaReturn(const uint8_t* sense, uint32_t length, uint8_t* error, uint8_t* status);
// Builds the SAT ATA PASS-THROUGH (16) CDB for an ATA command, CK_COND set.
void BuildSatAta16(const AtaRequest& request, uint8_t cdb[16]);

struct LinuxDisk {
    std::string name;        // "sdb"
    std::string sysfsPath;   // resolved /sys/devices/... path of the disk's device
    std::string serial;      // unit serial number (VPD 80h), empty when the disk has none
    std::string diskSeq;     // the kernel's sequence number of this disk, empty when unknown
    std::string usbSerial;   // the serial of the USB device it sits on, empty when none
    std::string usbArrival;  // "bus-address" of that USB device: new at every plug
    // Where the disk sits, which a disk the kernel replaced keeps: the sysfs path of its USB
    // device (the USB port path), else of its ATA port ("/sys/devices/.../ata1"), else its own.
    std::string place;
    uint64_t arrival = 0;  // what the number's entry was given to: new for every new disk
    bool removable = false;
    bool mounted = false;    // a mounted file system lives on it (directly or stacked)
    bool heldBelow = false;  // through device-mapper, md or loop: never unmounted here
    bool held = false;       // device-mapper or md over it or a partition, or an active swap
    bool system = false;     // beneath '/' or the station folder (or unknown): never opened
    std::vector<std::string> mountPoints;  // file systems on the disk itself or its partitions
    std::vector<std::string> partitions;   // "sdb1", "sdb2" ...
    std::vector<std::string> devNumbers;   // "8:16", "8:17" ... of the disk and its partitions
    char letter = 0;
    int number = -1;  // physical drive number
};

// A mount table field with the kernel's octal escapes (\040 blank, \011 tab, \012 newline,
// \134 backslash) turned back into the characters.
std::string UnescapeMountField(const std::string& field);

class LinuxStorage : public StorageSystem {
public:
    // Roots are replaceable so tests run on a fake sysfs tree.
    explicit LinuxStorage(std::string sysRoot = "/sys", std::string devRoot = "/dev",
                          std::string mountsFile = "/proc/self/mounts", SgIoPort* port = nullptr,
                          std::string swapsFile = "/proc/swaps");
    std::unique_ptr<StorageDevice> Open(const std::string& path, uint32_t* error) override;
    int DeviceNumberOfPath(const std::string& path) override;
    int DriveTypeOfLetter(char letter) override;
    char SystemLetter() override;
    char LetterOfFolder(const std::string& folder) override;
    bool DescribeNode(const std::string& node, DiskDescription* out) override;
    bool DescribeDisk(int number, DiskDescription* out) override;

    // The disks in name order with their letters and numbers.
    std::vector<LinuxDisk> Disks();
    const std::string& DevRoot() const { return devRoot_; }
    SgIoPort* Port() { return port_; }

    // What a physical drive number stands for once given.
    struct NumberEntry {
        std::string sysfsPath, serial, diskSeq, usbSerial, usbArrival;
        bool present = false;
        uint64_t lastSeen = 0;
        uint64_t arrival = 0;
    };
    // The numbers the station addresses (0 to 23); beyond them numbers of gone disks return.
    static constexpr size_t kStableNumbers = 24;

private:
    int FindDisk(const std::vector<LinuxDisk>& disks, const std::string& path);
    void AssignNumbers(std::vector<LinuxDisk>* disks);
    bool NumberWasGiven(int number);
    std::string sysRoot_, devRoot_, mountsFile_, swapsFile_;
    KernelSgIo kernel_;
    SgIoPort* port_;
    std::mutex numbersLock_;
    std::vector<NumberEntry> numbers_;  // index: the number
    uint64_t generation_ = 0;
    uint64_t arrivals_ = 0;
};

}  // namespace mp
