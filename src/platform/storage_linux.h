// The Linux storage backend: SG_IO on the SCSI disks (/dev/sd*), ATA commands as SAT ATA
// PASS-THROUGH (16) with CK_COND so the status register comes back, drive letters and
// physical drive numbers derived from sysfs and the mount table.
//
// Physical drive numbers are the SCSI disks in name order (sda 0, sdb 1, ...). A drive letter
// stands for what Windows would letter: 'C' is the disk holding '/', then every other disk
// that has a mounted file system or reports itself removable gets the next letter in name
// order (one letter per disk). The disk holding '/' and the disk holding the program folder
// are never opened: production commands must not reach them.
#pragma once

#include <scsi/sg.h>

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
    std::string name;       // "sdb"
    std::string sysfsPath;  // resolved /sys/devices/... path of the disk's device
    bool removable = false;
    bool mounted = false;  // a mounted file system lives on it (directly or through dm, md, loop)
    bool heldBelow = false;  // mounted through a device stacked on it (never unmounted here)
    std::vector<std::string> mountPoints;  // file systems on the disk itself or its partitions
    std::vector<std::string> devNumbers;  // "8:16", "8:17" ... of the disk and its partitions
    char letter = 0;
};

class LinuxStorage : public StorageSystem {
public:
    // Roots are replaceable so tests run on a fake sysfs tree.
    explicit LinuxStorage(std::string sysRoot = "/sys", std::string devRoot = "/dev",
                          std::string mountsFile = "/proc/self/mounts", SgIoPort* port = nullptr);
    std::unique_ptr<StorageDevice> Open(const std::string& path, uint32_t* error) override;
    int DeviceNumberOfPath(const std::string& path) override;
    int DriveTypeOfLetter(char letter) override;
    char SystemLetter() override;
    char LetterOfFolder(const std::string& folder) override;

    // The disks in physical-number order with their letters.
    std::vector<LinuxDisk> Disks();
    // Index of the disk that holds a folder (by device number), -1 when none.
    int DiskOfFolder(const std::vector<LinuxDisk>& disks, const std::string& folder);
    const std::string& DevRoot() const { return devRoot_; }
    SgIoPort* Port() { return port_; }

private:
    int FindDisk(const std::vector<LinuxDisk>& disks, const std::string& path);
    std::string sysRoot_, devRoot_, mountsFile_;
    KernelSgIo kernel_;
    SgIoPort* port_;
};

}  // namespace mp
