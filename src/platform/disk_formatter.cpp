#include "platform/disk_formatter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "platform/clock.h"

namespace mp {

namespace {

// The new partition's node appears when the kernel has read the table; this long at most.
constexpr int kPartitionNodePolls = 100;
constexpr uint32_t kPartitionNodePollMs = 100;

std::string Trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

ToolRun SystemToolRunner::Run(const std::vector<std::string>& argv, const std::string& input,
                              unsigned timeoutMs) {
    ToolRun run;
    if (argv.empty() || argv[0].find('/') != std::string::npos) {
        run.error = "not a tool name";
        return run;
    }
    std::string path;
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string candidate = folder + argv[0];
        if (access(candidate.c_str(), X_OK) == 0) {
            path = candidate;
            break;
        }
    }
    if (path.empty()) {
        run.error = argv[0] + " is not installed";
        return run;
    }
    std::vector<std::string> args = argv;
    args[0] = path;
    ProcessIo io;
    io.input = input;
    const ProcessResult r = RunProcessIo(args, &io, timeoutMs);
    run.started = r.started;
    run.timedOut = r.timedOut;
    run.exitCode = r.exitCode;
    run.output = io.output;
    run.error = r.started ? Trimmed(io.errors) : r.error;
    return run;
}

bool SystemToolRunner::NodePresent(const std::string& node) {
    struct stat st;
    return stat(node.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

bool SystemToolRunner::NodeNamesDisk(const std::string& node, const DiskDescription& disk) {
    StorageSystem* storage = storage_ ? storage_() : nullptr;
    if (!storage) return true;
    DiskDescription now;
    return storage->DescribeNode(node, &now) && SameDisk(now, disk);
}

ToolRun RecordingToolRunner::Run(const std::vector<std::string>& argv, const std::string& input,
                                 unsigned timeoutMs) {
    calls.push_back({argv, input, timeoutMs});
    if (static_cast<int>(calls.size()) == swapAfterRuns) swapped = true;
    ToolRun run;
    const std::string tool = argv.empty() ? "" : argv[0];
    if (missing.count(tool)) {
        run.error = tool + " is not installed";
        return run;
    }
    run.started = true;
    run.timedOut = timingOut.count(tool) > 0;
    run.exitCode = run.timedOut ? -1 : failing.count(tool) ? 1 : 0;
    if (tool == "blkid") run.output = blkidOutput;
    return run;
}

bool RecordingToolRunner::NodePresent(const std::string& node) {
    if (absent.count(node)) return false;
    const bool partition = !node.empty() && node.back() == '1';
    if (!partition) return true;
    ++polls;
    if (polls == swapAtPoll) swapped = true;
    return polls > partitionPolls;
}

std::string LinuxFormatter::SequencePath(const DiskDescription& disk) {
    if (disk.diskSeq.empty()) return "";
    const size_t slash = disk.node.rfind('/');
    const std::string dev = slash == std::string::npos ? "/dev" : disk.node.substr(0, slash);
    return dev + "/disk/by-diskseq/" + disk.diskSeq;
}

std::string LinuxFormatter::FirstPartitionNode(const std::string& diskNode) {
    // A disk name that ends in a digit takes a 'p' before the partition number.
    const bool digit =
        !diskNode.empty() && std::isdigit(static_cast<unsigned char>(diskNode.back()));
    return diskNode + (digit ? "p1" : "1");
}

std::string LinuxFormatter::VolumeNode(const FormatOrder& order) const {
    return order.newPartition ? FirstPartitionNode(order.disk.node) : order.disk.volume;
}

int LinuxFormatter::Format(const FormatOrder& order, std::string* why) {
    why->clear();
    if (order.fileSystem != kFormatNtfs && order.fileSystem != kFormatExfat) {
        *why = "no such file system";
        return kFormatToolFailed;
    }
    // Runs one tool; false when the chain must end here (with the outcome in *outcome).
    int outcome = kFormatToolsRan;
    auto step = [&](const std::vector<std::string>& argv, const std::string& input) {
        const ToolRun run = runner_->Run(argv, input, kFormatToolTimeoutMs);
        if (!run.started) {
            *why = argv[0] + ": " + run.error;
            outcome = kFormatNotStarted;
            return false;
        }
        if (run.timedOut) {
            // A tool that did not finish may have left the disk half done or not touched it:
            // the read-back could still find an old file system, so this is a failure.
            *why = argv[0] + ": ended after its time-out";
            outcome = kFormatToolFailed;
            return false;
        }
        if (run.exitCode != 0) {
            *why = argv[0] + " failed (" + std::to_string(run.exitCode) + "): " + run.error;
            outcome = kFormatToolFailed;
            return false;
        }
        return true;
    };

    // Where the kernel numbers its disks, the tools get the path by that number: it names this
    // disk or nothing. Otherwise the node by name, checked before every tool.
    const std::string sequence = SequencePath(order.disk);
    const bool bySequence = !sequence.empty() && runner_->NodePresent(sequence);
    const std::string disk = bySequence ? sequence : order.disk.node;
    std::string volume = VolumeNode(order);
    const bool wholeDisk = volume == order.disk.node;
    if (bySequence && order.newPartition) volume = sequence + "-part1";
    if (bySequence && wholeDisk) volume = sequence;
    auto stillTheDisk = [&](const std::string& node) {
        if (runner_->NodeNamesDisk(node, order.disk)) return true;
        *why = node + ": another disk took the drive's place";
        outcome = kFormatDiskChanged;
        return false;
    };
    if (order.newPartition) {
        // A new MBR whose one primary partition (type 07h) spans the disk; old signatures go.
        if (!stillTheDisk(disk) || !step({"sfdisk", "--quiet", "--wipe", "always",
                                          "--wipe-partitions", "always", "--label", "dos", disk},
                                         "type=7\n"))
            return outcome;
        // The kernel learns the new table (where it did not read it by itself).
        if (!stillTheDisk(disk) || !step({"partx", "--update", disk}, "")) return outcome;
        int polls = 0;
        while (!runner_->NodePresent(volume)) {
            if (!stillTheDisk(disk)) return outcome;
            if (++polls > kPartitionNodePolls) {
                *why = volume + " did not appear";
                return kFormatToolFailed;
            }
            SleepMs(kPartitionNodePollMs);
        }
    }
    std::vector<std::string> mkfs;
    if (order.fileSystem == kFormatNtfs) {
        mkfs = {"mkfs.ntfs", "--quick"};
        // A volume without a partition table is the whole disk, which mkfs.ntfs formats only
        // when told to; the caller has made sure that nothing on it is mounted.
        if (wholeDisk) mkfs.push_back("--force");
    } else {
        mkfs = {"mkfs.exfat"};
    }
    mkfs.push_back(volume);
    // The volume's node names a partition of this disk (or the disk itself).
    if (!stillTheDisk(volume)) return outcome;
    step(mkfs, "");
    return outcome;
}

int LinuxFormatter::FileSystemName(const FormatOrder& order, std::string* name) {
    name->clear();
    const ToolRun run = runner_->Run(
        {"blkid", "-p", "-o", "value", "-s", "TYPE", VolumeNode(order)}, "", kFormatToolTimeoutMs);
    if (!run.started || run.timedOut || run.exitCode != 0) return 0;
    const std::string type = Trimmed(run.output);
    if (type.empty()) return 0;
    // The names the system reports for the two file systems the station makes.
    if (type == "ntfs")
        *name = "NTFS";
    else if (type == "exfat")
        *name = "exFAT";
    else
        *name = type;
    return 1;
}

}  // namespace mp
