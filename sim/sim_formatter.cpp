/*
 * Formats a simulated drive by writing an MBR and a boot sector through SCSI commands, reads the
 * file system's name back from that boot sector, and builds the descriptions by which a drive is
 * chosen. A description's identity joins the drive's index with its arrival count, and formatting
 * and read-back look the drive up again by that text, so an order for a replaced drive finds
 * nothing. The volume's start is not remembered between calls but taken from sector 0 each time. A
 * new partition table must therefore be written before its volume can be found again.
 */
#include "sim/sim_formatter.h"

#include <cstring>
#include <memory>

#include "sim/bench.h"
#include "sim/sim_drive.h"

namespace sim {

namespace {

// Builds a READ(10) or WRITE(10) command for one 512-byte sector. The LBA goes in big-endian, so
// 2048 (0x800) puts 08h in byte 4 and 00h in byte 5. Success needs both a completed call and SCSI
// status 0.
bool Transfer(SimDrive& drive, uint32_t lba, uint8_t* sector, bool write) {
    uint8_t cdb[10] = {static_cast<uint8_t>(write ? 0x2A : 0x28), 0};
    cdb[2] = static_cast<uint8_t>(lba >> 24);
    cdb[3] = static_cast<uint8_t>(lba >> 16);
    cdb[4] = static_cast<uint8_t>(lba >> 8);
    cdb[5] = static_cast<uint8_t>(lba);
    cdb[8] = 1;
    mp::ScsiRequest request;
    request.cdb = cdb;
    request.cdbLength = sizeof(cdb);
    request.direction = write ? mp::DataDirection::kOut : mp::DataDirection::kIn;
    request.data = sector;
    request.length = 512;
    mp::ScsiResult result;
    drive.Scsi(request, &result);
    return result.callOk && result.scsiStatus == 0;
}

// The top byte is widened before its shift, as a value from 80h up would not fit a signed int.
uint32_t Le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The start of the MBR's first partition, or 0 when sector 0 holds no partition table. The
// bench PC knows its disks' partitions without sending the drive a command (as Linux keeps
// them in sysfs), so describing a disk leaves nothing in the drive's command log; the look
// takes the drive's lock, as a description may be asked for beside another thread's commands.
uint32_t FirstPartitionStart(const SimDrive& drive) {
    uint8_t mbr[512];
    if (!drive.PeekSector(0, mbr) || mbr[510] != 0x55 || mbr[511] != 0xAA) return 0;
    const uint8_t* entry = mbr + 446;
    // Type 0 marks an unused entry, so its start field means nothing.
    if (entry[4] == 0) return 0;
    return Le32(entry + 8);
}

// The drive a description names, when it is still present.
std::shared_ptr<SimDrive> DriveOf(Bench* bench, const mp::DiskDescription& disk) {
    // Slots count from 1. The match relies on a drive's configured index being its slot number,
    // since descriptions are built from the index.
    for (int i = 1; i <= bench->DriveCount(); ++i) {
        auto drive = bench->Drive(i);
        if (drive && drive->Present() && BenchDiskIdentity(i, drive->Arrival()) == disk.identity)
            return drive;
    }
    return nullptr;
}

}  // namespace

// Index 3 gives "benchdisk3" for arrival 0 or 1 and "benchdisk3#2" for arrival 2.
std::string BenchDiskIdentity(int index, uint64_t arrival) {
    std::string identity = "benchdisk" + std::to_string(index);
    if (arrival > 1) identity += "#" + std::to_string(arrival);
    return identity;
}

mp::DiskDescription DescribeBenchDrive(SimDrive& drive, int number, uint64_t arrival) {
    mp::DiskDescription d;
    d.identity = BenchDiskIdentity(drive.Config().index, arrival ? arrival : drive.Arrival());
    d.place = drive.Config().place;
    d.serial = drive.Config().serial;
    d.node = std::string("/dev/sd") + static_cast<char>('a' + number);
    // A partitioned disk's volume is its first partition ("/dev/sdc1"), an unpartitioned one's the
    // whole disk. The system disk is named whole without a look at its sector 0.
    d.volume = number > 0 && FirstPartitionStart(drive) ? d.node + "1" : d.node;
    d.system = number == 0;
    d.mounted = number == 0 || drive.Config().mounted;
    d.held = drive.Config().held;
    return d;
}

bool Bench::DescribeDisk(int number, mp::DiskDescription* out) {
    auto drive = number == 0 ? systemDisk_ : DriveAtNumber(number);
    if (!drive) return false;
    *out = DescribeBenchDrive(*drive, number);
    return true;
}

int SimFormatter::Format(const mp::FormatOrder& order, std::string* why) {
    auto drive = DriveOf(bench_, order.disk);
    if (!drive) {
        *why = order.disk.node + ": no such disk";
        return mp::kFormatToolFailed;
    }
    ++runs_;
    uint32_t volumeStart = 0;
    if (order.newPartition) {
        // Starting from zeros drops whatever partitions the disk had: the other three entries stay
        // empty.
        uint8_t mbr[512] = {};
        uint8_t* entry = mbr + 446;
        entry[4] = 0x07;
        PutLe32(entry + 8, kSimPartitionStart);
        const uint64_t capacity = drive->Config().capacity;
        // A capacity of 1000000 gives a length of 997952; one of 2048 or less gives 0 instead of
        // wrapping round.
        PutLe32(entry + 12, static_cast<uint32_t>(
                                capacity > kSimPartitionStart ? capacity - kSimPartitionStart : 0));
        mbr[510] = 0x55;
        mbr[511] = 0xAA;
        if (!Transfer(*drive, 0, mbr, true)) {
            *why = "partition table not written";
            return mp::kFormatToolFailed;
        }
        volumeStart = kSimPartitionStart;
        // The new volume takes the letter it was given, as the system letters a new volume.
        auto& letters = drive->MutableConfig().letters;
        if (order.letter >= 'D' && order.letter <= 'Z' &&
            letters.find(order.letter) == std::string::npos)
            letters.insert(letters.begin(), order.letter);
    } else {
        // Without a partition table this is 0, and the boot sector goes to sector 0 itself.
        volumeStart = FirstPartitionStart(*drive);
    }
    if (order.fileSystem != mp::kFormatNtfs && order.fileSystem != mp::kFormatExfat) {
        *why = "no such file system";
        return mp::kFormatToolFailed;
    }
    // The bytes not set here stay zero. That includes byte 450, the type of an MBR's first entry,
    // so a boot sector at sector 0 still reads as a disk without partitions.
    uint8_t boot[512] = {0xEB, 0x76, 0x90};
    std::memcpy(boot + 3, order.fileSystem == mp::kFormatNtfs ? "NTFS    " : "EXFAT   ", 8);
    boot[510] = 0x55;
    boot[511] = 0xAA;
    if (!Transfer(*drive, volumeStart, boot, true)) {
        *why = "boot sector not written";
        return mp::kFormatToolFailed;
    }
    return mp::kFormatToolsRan;
}

int SimFormatter::FileSystemName(const mp::FormatOrder& order, std::string* name) {
    // Cleared first, so that each return of 0 leaves an empty name.
    name->clear();
    auto drive = DriveOf(bench_, order.disk);
    if (!drive) return 0;
    uint8_t boot[512];
    if (!Transfer(*drive, FirstPartitionStart(*drive), boot, false) || boot[510] != 0x55 ||
        boot[511] != 0xAA)
        return 0;
    if (std::memcmp(boot + 3, "NTFS    ", 8) == 0)
        *name = "NTFS";
    else if (std::memcmp(boot + 3, "EXFAT   ", 8) == 0)
        *name = "exFAT";
    else
        return 0;
    return 1;
}

}  // namespace sim
