// Giving a finished drive a partition and a file system with the system's own disk tools, and
// reading back which file system its volume holds.
//
// Two backends implement DiskFormatter: the Linux one below (sfdisk for an MBR with one primary
// partition, mkfs.ntfs or mkfs.exfat, blkid for the read-back), and the simulated bench's in
// sim/, which writes a partition table and a file-system signature into the simulated drive.
// Every tool runs through a ToolRunner with an argument vector, never through a shell, and no
// script file is written: tests hand the Linux backend a recording runner.
//
// The caller re-identifies the disk (same identity and serial as the handle it had open, not the
// system's, nothing mounted, no device-mapper, md or swap on it) just before. A name can go to
// another disk between two tools (the drive left, another one was plugged): before every tool the
// formatter checks that the node still names that disk, and gives the tools the disk's sequence
// path where the kernel offers one.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/storage.h"

namespace mp {

// The file systems the station makes (the values of the FormatFileSystem setting).
enum FormatFileSystemKind : int { kFormatNtfs = 0, kFormatExfat = 1 };

enum FormatOutcome : int {
    kFormatNotStarted = 0,
    kFormatToolsRan = 1,
    kFormatToolFailed = 2,
    kFormatDiskChanged = 3,  // another disk took the drive's name: the tools after stopped
};

struct FormatOrder {
    DiskDescription disk;
    int fileSystem = kFormatNtfs;
    // true: a new MBR with one primary partition over the whole disk, formatted; false: the
    // file system is made on the disk's existing volume (what a test board's format does).
    bool newPartition = true;
    // The letter the new volume is to be known by, where the backend letters volumes itself.
    char letter = 0;
};

// A disk tool's run: started, exit code, what it printed.
struct ToolRun {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;
    std::string output;
    std::string error;  // why it did not start, or what it wrote to standard error
};

// How the formatter reaches the machine's tools and device nodes.
class ToolRunner {
public:
    virtual ~ToolRunner() = default;
    // Runs the tool (a bare name such as "sfdisk") with the arguments after it, input on its
    // standard input, for at most timeoutMs.
    virtual ToolRun Run(const std::vector<std::string>& argv, const std::string& input,
                        unsigned timeoutMs) = 0;
    // Whether a device node exists (a new partition's node may take a moment to appear).
    virtual bool NodePresent(const std::string& node) = 0;
    // Whether a device node names the disk now: the disk itself, or for a partition's node the
    // disk it is a partition of (the same identity and serial).
    virtual bool NodeNamesDisk(const std::string& node, const DiskDescription& disk) = 0;
};

// Runs the tools found in the system's program folders (/usr/sbin, /sbin, /usr/bin, /bin),
// never through PATH: these tools rewrite disks and run with the station's rights.
class SystemToolRunner : public ToolRunner {
public:
    // storage tells which disk a node names (the storage the station's disk numbers and
    // identities come from); without it every node is taken as named.
    explicit SystemToolRunner(std::function<StorageSystem*()> storage = {})
        : storage_(std::move(storage)) {}
    ToolRun Run(const std::vector<std::string>& argv, const std::string& input,
                unsigned timeoutMs) override;
    bool NodePresent(const std::string& node) override;
    bool NodeNamesDisk(const std::string& node, const DiskDescription& disk) override;

private:
    std::function<StorageSystem*()> storage_;
};

// For tests: records every call and answers from its tables without running anything.
class RecordingToolRunner : public ToolRunner {
public:
    struct Call {
        std::vector<std::string> argv;
        std::string input;
        unsigned timeoutMs = 0;
    };
    ToolRun Run(const std::vector<std::string>& argv, const std::string& input,
                unsigned timeoutMs) override;
    // Present unless listed in absent, or a new partition's node ("...1") before its polls.
    bool NodePresent(const std::string& node) override;
    bool NodeNamesDisk(const std::string&, const DiskDescription&) override { return !swapped; }

    std::vector<Call> calls;
    std::set<std::string> absent;  // nodes that do not exist
    int partitionPolls = 0;        // polls of a partition node before it appears
    // Another disk takes the drive's name after this many tool runs, or at this poll of a
    // partition node (-1: never).
    int swapAfterRuns = -1;
    int swapAtPoll = -1;
    bool swapped = false;
    int polls = 0;
    std::string blkidOutput = "ntfs\n";  // what "blkid" prints
    std::set<std::string> missing;       // tools that cannot be started
    std::set<std::string> failing;       // tools that exit with 1
    std::set<std::string> timingOut;     // tools ended at their time-out
};

class DiskFormatter {
public:
    virtual ~DiskFormatter() = default;
    // Partitions and formats as ordered: kFormatToolsRan when every tool ran to its end (the
    // read-back tells whether they did their work), kFormatToolFailed when one reported a
    // failure or was ended at its time-out (the tools after it do not run), kFormatNotStarted
    // when one could not be started. *why says which tool and why.
    virtual int Format(const FormatOrder& order, std::string* why) = 0;
    // The file system of the volume the order names, as the system names it ("NTFS", "exFAT");
    // 0 when none can be read.
    virtual int FileSystemName(const FormatOrder& order, std::string* name) = 0;
};

// One tool may run this long; a tool still running then is ended and the format has failed.
constexpr unsigned kFormatToolTimeoutMs = 600000;

class LinuxFormatter : public DiskFormatter {
public:
    explicit LinuxFormatter(ToolRunner* runner) : runner_(runner) {}
    int Format(const FormatOrder& order, std::string* why) override;
    int FileSystemName(const FormatOrder& order, std::string* name) override;

    // The node of partition 1 of a disk node: "/dev/sdb1", "/dev/loop0p1", "/dev/nvme0n1p1".
    static std::string FirstPartitionNode(const std::string& diskNode);
    // The path of a disk by its kernel sequence number ("/dev/disk/by-diskseq/12"), which can
    // never name another disk; empty when the disk has none.
    static std::string SequencePath(const DiskDescription& disk);

private:
    std::string VolumeNode(const FormatOrder& order) const;
    ToolRunner* runner_;
};

}  // namespace mp
