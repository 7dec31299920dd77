// A drive as the operating system offers it: opened by a system-style path, commands sent as
// SCSI pass-through (CDB, direction, buffer, time-out) or ATA pass-through (task files), the
// volume locked, dismounted and closed, and the few properties the station asks of a disk.
//
// Two backends implement this: the Linux one (SG_IO, sysfs) and the simulated bench in sim/.
// Results carry the operating-system error the station acts on with the Windows numbering it
// was written for: 121 for a command time-out, 55 for a device that no longer exists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mp {

// Windows error numbers the station's retry rules act on.
enum : uint32_t {
    kErrFileNotFound = 2,
    kErrAccessDenied = 5,
    kErrNotReady = 21,
    kErrGenFailure = 31,
    kErrDeviceGone = 55,  // the device no longer exists
    kErrInvalidParameter = 87,
    kErrTimeout = 121,  // the storage stack's command time-out
    kErrIoDevice = 1117,
};

enum class DataDirection { kNone, kIn, kOut };

struct ScsiRequest {
    const uint8_t* cdb = nullptr;
    uint8_t cdbLength = 0;
    DataDirection direction = DataDirection::kNone;
    void* data = nullptr;
    uint32_t length = 0;
    uint32_t timeoutSeconds = 30;
    uint8_t targetId = 0;  // the LED fixture answers at target 1
};

struct ScsiResult {
    bool callOk = false;     // the pass-through call itself succeeded
    uint32_t error = 0;      // system error when callOk is false
    uint8_t scsiStatus = 0;  // 0 good, 2 CHECK CONDITION
    uint8_t sense[32] = {};  // raw sense data as the target returned it
    uint32_t senseLength = 0;
    uint32_t residual = 0;  // bytes not transferred
};

// Sense data decoded from either format (fixed 70h/71h or descriptor 72h/73h).
struct SenseInfo {
    bool valid = false;
    uint8_t senseKey = 0;
    uint8_t asc = 0, ascq = 0;
    bool ataValid = false;  // an ATA status return was present
    uint8_t ataError = 0, ataStatus = 0;
};
SenseInfo DecodeSense(const uint8_t* sense, uint32_t length);

// An ATA command: seven task-file registers (FEATURES, COUNT, LBA low, mid, high, DEVICE,
// COMMAND); previous holds the high bytes of 48-bit commands.
struct AtaRequest {
    uint8_t current[7] = {};
    uint8_t previous[7] = {};
    bool ext48 = false;
    bool dma = false;
    DataDirection direction = DataDirection::kNone;
    void* data = nullptr;
    uint32_t length = 0;
    uint32_t timeoutSeconds = 30;
};

// callOk says the pass-through call came back with the drive's task file; whether the command
// itself succeeded is in the status register (ERR or DF set: it failed).
struct AtaResult {
    bool callOk = false;
    uint32_t error = 0;
    uint8_t registers[7] = {};  // the returned task file; [6] is the status register
    uint32_t residual = 0;      // data-in bytes that did not arrive
};

// The storage device descriptor the station reads (bus type 7 is USB).
struct StorageDescriptor {
    uint8_t busType = 0;
    uint8_t commandQueueing = 0;
};

// What a disk is, for a job that is about to rewrite it: which disk it is for good and its
// serial number (to tell that a disk number or letter still names the disk the station
// registered), the device node the system's disk tools take, and whether it must be left alone.
struct DiskDescription {
    // The disk itself: its place and what tells two disks in one place apart (sysfs device path
    // and arrival; the bench drive). Another disk in the same place has another identity.
    std::string identity;
    // Where it sits: its ATA port or the USB port path of its device (a sysfs path; the bench's
    // socket). A disk the system replaced there (after a reset) has a new identity, same place.
    std::string place;
    std::string serial;    // unit serial number, empty when the disk has none
    std::string node;      // "/dev/sdb"
    std::string diskSeq;   // the kernel's sequence number of the disk, empty when it has none
    std::string volume;    // node of its first volume: the first partition, else the disk itself
    bool system = false;   // beneath '/' or the program folder
    bool mounted = false;  // a file system on it (or stacked on it) is mounted
    bool held = false;     // device-mapper, md or an active swap area uses it or a partition
};

// Whether two descriptions name one disk (the same identity and serial).
bool SameDisk(const DiskDescription& a, const DiskDescription& b);

class StorageDevice {
public:
    virtual ~StorageDevice() = default;
    virtual void Scsi(const ScsiRequest& request, ScsiResult* result) = 0;
    virtual void Ata(const AtaRequest& request, AtaResult* result) = 0;
    virtual bool Lock() = 0;
    virtual bool Unlock() = 0;
    virtual bool Dismount() = 0;
    virtual bool IsMounted() = 0;
    virtual bool QueryDescriptor(StorageDescriptor* out) = 0;
    // Physical drive number of the disk, -1 when unknown.
    virtual int DeviceNumber() = 0;
    // The sense data of the last command that returned any (for explaining a failure).
    virtual SenseInfo LastSense() { return SenseInfo{}; }
    // The disk this handle has open. False when the backend cannot tell.
    virtual bool Describe(DiskDescription* out) {
        (void)out;
        return false;
    }
};

// Drive type of a letter, with the values the station tests.
enum : int {
    kDriveNoRootDir = 1,
    kDriveRemovable = 2,
    kDriveFixed = 3,
    kDriveCdrom = 5,
};

class StorageSystem {
public:
    virtual ~StorageSystem() = default;
    // Opens "\\.\E:", "\\.\PhysicalDrive3" or a disk interface path. nullptr with *error set
    // when it cannot be opened.
    virtual std::unique_ptr<StorageDevice> Open(const std::string& path, uint32_t* error) = 0;
    // Physical drive number of a path without opening it for I/O; -1 when unknown.
    virtual int DeviceNumberOfPath(const std::string& path) = 0;
    // kDriveNoRootDir when no volume has the letter.
    virtual int DriveTypeOfLetter(char letter) = 0;
    // The letter of the volume holding the system folder, 0 when there is none.
    virtual char SystemLetter() = 0;
    // The letter of the volume holding the given folder, 0 when it has none.
    virtual char LetterOfFolder(const std::string& folder) = 0;
    // What a physical drive number names now. False when no disk has the number.
    virtual bool DescribeDisk(int number, DiskDescription* out) {
        (void)number;
        (void)out;
        return false;
    }
    // The disk a device node names now ("/dev/sdb", a partition's "/dev/sdb1" names its disk, a
    // link to either resolves). False when no disk has it.
    virtual bool DescribeNode(const std::string& node, DiskDescription* out) {
        (void)node;
        (void)out;
        return false;
    }
};

// Parses "\\.\E:" (letter) and "\\.\PhysicalDrive3" (number). Returns false for other paths.
bool ParseLetterPath(const std::string& path, char* letter);
bool ParsePhysicalDrivePath(const std::string& path, int* number);

}  // namespace mp
