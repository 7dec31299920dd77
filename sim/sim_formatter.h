// The bench's disk tools: what the station's formatter does to a simulated drive. A new MBR with
// one primary partition (type 07h from LBA 2048 to the end) or the drive's existing volume gets
// the boot sector of the asked file system, whose OEM name ("NTFS    ", "EXFAT   ") the read-back
// recognises as the system's tools would. The drive is written through its own SCSI commands.
#pragma once

#include <string>

#include "platform/disk_formatter.h"
#include "platform/storage.h"

namespace sim {

class Bench;
class SimDrive;

// Where the simulated partition starts.
constexpr uint32_t kSimPartitionStart = 2048;

// How the bench describes a drive at a physical drive number (0: the bench PC's system disk).
// Its node is the name Linux would give it ("/dev/sdc" for number 2).
// What the bench PC's system tells of a drive at a number; arrival 0: its arrival now (an
// older arrival is the device a handle opened before the drive was replaced).
mp::DiskDescription DescribeBenchDrive(SimDrive& drive, int number, uint64_t arrival = 0);
// The identity of one arrival of a bench drive: its first keeps the plain name.
std::string BenchDiskIdentity(int index, uint64_t arrival);

class SimFormatter : public mp::DiskFormatter {
public:
    explicit SimFormatter(Bench* bench) : bench_(bench) {}
    int Format(const mp::FormatOrder& order, std::string* why) override;
    int FileSystemName(const mp::FormatOrder& order, std::string* name) override;

    // Formats run so far (every call that reached a drive).
    int Runs() const { return runs_; }

private:
    Bench* bench_;
    int runs_ = 0;
};

}  // namespace sim
