// The Linux formatter's tool runs as argument vectors (through a recording runner), its
// read-back, the child-process streams it runs the tools with, and a real format of a
// file-backed loop device where this machine offers one.
#include "platform/disk_formatter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"

namespace {

using Argv = std::vector<std::string>;

// Without a volume the disk node itself is the volume, which stands for a disk formatted without a
// partition table. With newPartition set, the expected commands name the first partition of the
// node instead.
mp::FormatOrder Order(const std::string& node, int fs, bool newPartition,
                      const std::string& volume = "") {
    mp::FormatOrder order;
    order.disk.node = node;
    order.disk.volume = volume.empty() ? node : volume;
    order.fileSystem = fs;
    order.newPartition = newPartition;
    order.letter = 'F';
    return order;
}

// Keeps just the argument vectors, so a whole chain can be compared at once. Input and time-outs
// are checked separately.
std::vector<Argv> Commands(const mp::RecordingToolRunner& runner) {
    std::vector<Argv> out;
    for (const auto& c : runner.calls) out.push_back(c.argv);
    return out;
}

// Lacks the disk, which With appends as the last argument. Both wipe options are set to always so
// that signatures of an earlier file system go, on the disk and in the new partition, without
// sfdisk asking.
const Argv kSfdisk = {"sfdisk", "--quiet", "--wipe", "always", "--wipe-partitions",
                      "always", "--label", "dos"};

// Takes the vector by value, so the shared kSfdisk stays unchanged.
Argv With(Argv argv, const std::string& last) {
    argv.push_back(last);
    return argv;
}

TEST(LinuxFormatterTools, RunsEachToolWithItsArgumentVector) {
    // A partition node is the disk name plus 1, with a p between when the disk name ends in a
    // digit: sdc gives sdc1, loop3 gives loop3p1. NTFS on a whole disk needs --force, because
    // mkfs.ntfs refuses a device that is not a partition.
    const struct {
        const char* name;
        mp::FormatOrder order;
        std::vector<Argv> commands;
    } cases[] = {
        {"new partition, NTFS",
         Order("/dev/sdc", mp::kFormatNtfs, true),
         {With(kSfdisk, "/dev/sdc"),
          {"partx", "--update", "/dev/sdc"},
          {"mkfs.ntfs", "--quick", "/dev/sdc1"}}},
        {"new partition, exFAT, a disk name ending in a digit",
         Order("/dev/loop3", mp::kFormatExfat, true),
         {With(kSfdisk, "/dev/loop3"),
          {"partx", "--update", "/dev/loop3"},
          {"mkfs.exfat", "/dev/loop3p1"}}},
        {"existing volume on a partition",
         Order("/dev/sdd", mp::kFormatNtfs, false, "/dev/sdd1"),
         {{"mkfs.ntfs", "--quick", "/dev/sdd1"}}},
        {"existing volume without a partition table",
         Order("/dev/sdd", mp::kFormatNtfs, false),
         {{"mkfs.ntfs", "--quick", "--force", "/dev/sdd"}}},
        {"existing volume, exFAT",
         Order("/dev/sdd", mp::kFormatExfat, false),
         {{"mkfs.exfat", "/dev/sdd"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mp::RecordingToolRunner runner;
        mp::LinuxFormatter formatter(&runner);
        std::string why;
        // This outcome says that the tools ran to their end. What is on the disk afterwards is for
        // FileSystemName to read.
        EXPECT_EQ(mp::kFormatToolsRan, formatter.Format(c.order, &why)) << why;
        EXPECT_EQ(c.commands, Commands(runner));
        // The partition table goes in on standard input: no script file is written.
        if (c.order.newPartition) {
            // Type 7 is the MBR type that NTFS and exFAT share, so the input is the same for both.
            // With no start or size given, sfdisk lets the partition fill the disk.
            EXPECT_EQ("type=7\n", runner.calls[0].input);
        }
        for (const auto& call : runner.calls) EXPECT_EQ(mp::kFormatToolTimeoutMs, call.timeoutMs);
    }
}

TEST(LinuxFormatterTools, AFailingOrMissingToolEndsTheChain) {
    // The run count includes the tool that went wrong: 1 for sfdisk, 2 for partx, 3 for mkfs. A
    // missing mkfs.ntfs gives kFormatNotStarted although two tools have already run, so that
    // outcome speaks of the tool and not of an untouched disk.
    const struct {
        const char* tool;
        bool missing;
        int outcome;
        size_t runs;
    } cases[] = {
        {"sfdisk", true, mp::kFormatNotStarted, 1},
        {"sfdisk", false, mp::kFormatToolFailed, 1},
        {"partx", false, mp::kFormatToolFailed, 2},
        {"mkfs.ntfs", true, mp::kFormatNotStarted, 3},
        {"mkfs.ntfs", false, mp::kFormatToolFailed, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + (c.missing ? " missing" : " failing"));
        mp::RecordingToolRunner runner;
        (c.missing ? runner.missing : runner.failing).insert(c.tool);
        mp::LinuxFormatter formatter(&runner);
        std::string why;
        EXPECT_EQ(c.outcome, formatter.Format(Order("/dev/sdc", mp::kFormatNtfs, true), &why));
        EXPECT_EQ(c.runs, runner.calls.size());
        // The reason has to name the tool, since the outcome alone does not tell which step ended
        // the chain.
        EXPECT_NE(std::string::npos, why.find(c.tool)) << why;
    }
    mp::RecordingToolRunner runner;
    mp::LinuxFormatter formatter(&runner);
    std::string why;
    // File system number 2 is turned down before sfdisk runs, so an order that cannot be finished
    // does not cost the disk its partition table.
    EXPECT_EQ(mp::kFormatToolFailed, formatter.Format(Order("/dev/sdc", 2, true), &why));
    EXPECT_TRUE(runner.calls.empty());

    // A tool ended at its time-out did not finish: the format has failed, whatever an old file
    // system on the disk would read back as.
    for (const char* tool : {"sfdisk", "partx", "mkfs.ntfs"}) {
        SCOPED_TRACE(tool);
        mp::RecordingToolRunner timing;
        timing.timingOut.insert(tool);
        mp::LinuxFormatter timed(&timing);
        EXPECT_EQ(mp::kFormatToolFailed, timed.Format(Order("/dev/sdc", 0, true), &why));
        // The tool that timed out is the last one called, so nothing ran after it.
        EXPECT_EQ(timing.calls.back().argv[0], tool);
        EXPECT_NE(std::string::npos, why.find("time-out")) << why;
    }
}

// The drive leaves between two tools and another disk is given its name: the chain stops before
// the next tool, whichever gap it was, and says so. While it waits for the new partition's node
// it looks at every poll, so it stops at the poll that sees the other disk, also when the node
// would never appear.
TEST(LinuxFormatterTools, AnotherDiskUnderTheNameStopsTheChainBeforeTheNextTool) {
    // The swap comes after partx in three of the cases, so they share these two commands and
    // differ in the number of polls.
    const std::vector<Argv> toPartx = {With(kSfdisk, "/dev/sdc"),
                                       {"partx", "--update", "/dev/sdc"}};
    // The swap is triggered by a number of finished tools or by a poll number, and -1 turns a
    // trigger off. In "during the node poll" the node would need 5 polls but the disk changes at
    // poll 2, so the chain ends with 2 polls and without mkfs. After partx the change is already
    // there, so the first poll finds it.
    const struct {
        const char* gap;
        bool newPartition;
        int swapAfterRuns, partitionPolls, swapAtPoll;
        std::vector<Argv> commands;
        int polls;  // of the partition node, up to the stop
    } cases[] = {
        {"before the first tool", true, 0, 0, -1, {}, 0},
        {"after sfdisk", true, 1, 0, -1, {With(kSfdisk, "/dev/sdc")}, 0},
        {"after partx", true, 2, 0, -1, toPartx, 1},
        {"during the node poll", true, -1, 5, 2, toPartx, 2},
        {"during the poll of a node that never appears", true, -1, 1000000, 3, toPartx, 3},
        {"before mkfs on the volume there", false, 0, 0, -1, {}, 0},
    };
    // The waits between polls go through this clock, so the test does not spend real time on them.
    // It is declared before the ScopedClock that refers to it and so outlives it.
    mp::FastClock clock;
    mp::ScopedClock useClock(&clock);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        mp::RecordingToolRunner runner;
        runner.swapAfterRuns = c.swapAfterRuns;
        // With 0 no tool run comes first to trigger the swap, so the other disk has to be in place
        // before Format is called.
        runner.swapped = c.swapAfterRuns == 0;
        runner.partitionPolls = c.partitionPolls;
        runner.swapAtPoll = c.swapAtPoll;
        mp::LinuxFormatter formatter(&runner);
        std::string why;
        EXPECT_EQ(mp::kFormatDiskChanged,
                  formatter.Format(Order("/dev/sdc", mp::kFormatNtfs, c.newPartition, "/dev/sdc1"),
                                   &why));
        EXPECT_EQ(c.commands, Commands(runner));
        // The exact count shows that the disk is looked at on each poll and not just when the node
        // appears or the waiting ends.
        EXPECT_EQ(c.polls, runner.polls);
        EXPECT_NE(std::string::npos, why.find("another disk took the drive's place")) << why;
    }
}

// Where the kernel numbers its disks, the tools get the disk's sequence path, which names this
// disk or none; without that path, the node by name.
TEST(LinuxFormatterTools, ToolsGetTheSequencePathWhereThereIsOne) {
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "linked" : "no link");
        mp::RecordingToolRunner runner;
        // The runner treats a path as present unless it is listed as absent, so this takes the
        // link away.
        if (!linked) runner.absent.insert("/dev/disk/by-diskseq/12");
        mp::LinuxFormatter formatter(&runner);
        mp::FormatOrder order = Order("/dev/sdc", mp::kFormatExfat, true);
        order.disk.diskSeq = "12";
        std::string why;
        EXPECT_EQ(mp::kFormatToolsRan, formatter.Format(order, &why)) << why;
        const std::string disk = linked ? "/dev/disk/by-diskseq/12" : "/dev/sdc";
        // Partitions of a sequence path are named with -part1. The rule for node names would add
        // p1 here, because 12 ends in a digit.
        const std::string volume = linked ? "/dev/disk/by-diskseq/12-part1" : "/dev/sdc1";
        EXPECT_EQ((std::vector<Argv>{
                      With(kSfdisk, disk), {"partx", "--update", disk}, {"mkfs.exfat", volume}}),
                  Commands(runner));
    }
}

TEST(LinuxFormatterTools, ReadsTheFileSystemBackUnderTheSystemsNames) {
    // The line break is cut off, ntfs and exfat get their usual spelling, and another name such as
    // vfat passes unchanged. When blkid fails, its output does not count: the last case prints
    // ntfs and still gives 0 and an empty name.
    const struct {
        const char* printed;
        bool failing;
        int result;
        const char* name;
    } cases[] = {
        {"ntfs\n", false, 1, "NTFS"}, {"exfat\n", false, 1, "exFAT"}, {"vfat\n", false, 1, "vfat"},
        {"", false, 0, ""},           {"ntfs\n", true, 0, ""},  // blkid found nothing it could name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        mp::RecordingToolRunner runner;
        runner.blkidOutput = c.printed;
        if (c.failing) runner.failing.insert("blkid");
        mp::LinuxFormatter formatter(&runner);
        std::string name;
        EXPECT_EQ(c.result, formatter.FileSystemName(Order("/dev/sdc", 0, true), &name));
        EXPECT_EQ(c.name, name);
        ASSERT_EQ(1u, runner.calls.size());
        // The order asks for a new partition, so sdc1 is probed and not the disk. With -p blkid
        // reads the device itself and not its cache, which could still hold the former file
        // system.
        EXPECT_EQ((Argv{"blkid", "-p", "-o", "value", "-s", "TYPE", "/dev/sdc1"}),
                  runner.calls[0].argv);
    }
}

TEST(ProcessStreams, FeedsInputAndCollectsOutput) {
    mp::ProcessIo io;
    io.input = "label: dos\n";
    // cat ends when its input is closed, so exit code 0 within the time limit also shows that the
    // caller closes the pipe after writing.
    mp::ProcessResult r = mp::RunProcessIo({"/bin/cat"}, &io, 10000);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("label: dos\n", io.output);

    // A child that never reads a large input neither blocks nor breaks the caller.
    mp::ProcessIo ignored;
    // 1 << 20 is 1048576 bytes, more than a Linux pipe holds by default (65536). A plain blocking
    // write would stall, and writing after the child has gone raises SIGPIPE, which ends a process
    // that does not handle it.
    ignored.input.assign(1 << 20, 'x');
    r = mp::RunProcessIo({"/bin/sh", "-c", "echo done >&2; exit 3"}, &ignored, 10000);
    EXPECT_EQ(3, r.exitCode);
    EXPECT_EQ("done\n", ignored.errors);

    mp::ProcessIo none;
    r = mp::RunProcessIo({"/nonexistent/tool"}, &none, 1000);
    // A tool that cannot be run is told apart from one that ran and failed: started is false and
    // the reason is in error, not in the child's error stream.
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.error.empty());
}

// A file-backed loop device, detached and removed at the end.
class LoopDevice {
public:
    // Afterwards either Node holds the device or it is empty and Why has the reason. A losetup
    // failure is not reported by a throw, so the caller has to look at Node first.
    explicit LoopDevice(const std::string& image) : image_(image) {
        // Creates the file, or empties an old one, because resize_file needs an existing file.
        // 64ull << 20 is then 64 MiB.
        std::ofstream(image).close();
        std::filesystem::resize_file(image, 64ull << 20);
        mp::ProcessIo io;
        // --show prints the device that --find chose, which is where the node's name comes from.
        // --partscan makes the kernel create nodes for the partitions that are added later.
        const mp::ProcessResult r = mp::RunProcessIo(
            {"/usr/sbin/losetup", "--find", "--show", "--partscan", image}, &io, 30000);
        if (r.started && r.exitCode == 0 && io.output.rfind("/dev/loop", 0) == 0)
            node_ = io.output.substr(0, io.output.find('\n'));
        else
            why_ = io.errors.empty() ? r.error : io.errors;
    }
    ~LoopDevice() {
        // Without a node there is nothing to detach, but the image file exists all the same and is
        // removed below. Detaching comes first, while the file is still there.
        if (!node_.empty()) {
            mp::ProcessIo io;
            mp::RunProcessIo({"/usr/sbin/losetup", "--detach", node_}, &io, 30000);
        }
        std::filesystem::remove(image_);
    }
    const std::string& Node() const { return node_; }
    const std::string& Why() const { return why_; }

private:
    std::string image_, node_, why_;
};

TEST(LinuxFormatterLoop, FormatsALoopDeviceWithBothFileSystems) {
    // What the machine lacks leads to a skip and not to a failure: root rights, a tool, or loop
    // devices.
    if (geteuid() != 0) GTEST_SKIP() << "loop devices need root";
    for (const char* tool : {"losetup", "sfdisk", "partx", "mkfs.ntfs", "mkfs.exfat", "blkid"}) {
        bool found = false;
        for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"})
            found = found || access((std::string(folder) + tool).c_str(), X_OK) == 0;
        if (!found) GTEST_SKIP() << tool << " is not installed (scripts/deps.sh installs it)";
    }
    if (access("/dev/loop-control", F_OK) != 0) GTEST_SKIP() << "this machine has no loop devices";
    // The process number in the name keeps test runs at the same time from using one image.
    const std::string image = (std::filesystem::temp_directory_path() /
                               ("mp-format-" + std::to_string(getpid()) + ".img"))
                                  .string();
    // A local object, so the device is detached and the file removed on each way out of the test,
    // also after a failed ASSERT.
    LoopDevice loop(image);
    if (loop.Node().empty()) GTEST_SKIP() << "no loop device could be set up: " << loop.Why();

    mp::SystemToolRunner runner;
    mp::LinuxFormatter formatter(&runner);
    // The second pass partitions the same device again, so reading exFAT back shows that the NTFS
    // of the first pass is gone.
    for (const int fs : {mp::kFormatNtfs, mp::kFormatExfat}) {
        SCOPED_TRACE(fs);
        const mp::FormatOrder order = Order(loop.Node(), fs, true);
        std::string why, name;
        ASSERT_EQ(mp::kFormatToolsRan, formatter.Format(order, &why)) << why;
        ASSERT_EQ(1, formatter.FileSystemName(order, &name));
        EXPECT_EQ(fs == mp::kFormatNtfs ? "NTFS" : "exFAT", name);
    }
    // A test board's format: the file system made again on the volume that is there.
    mp::DiskDescription disk;
    disk.node = loop.Node();
    // A loop device's name ends in a digit, so this is a node such as /dev/loop3p1.
    disk.volume = mp::LinuxFormatter::FirstPartitionNode(loop.Node());
    // The loop above left exFAT on this partition, so reading NTFS back can only come from this
    // format.
    mp::FormatOrder existing = Order(loop.Node(), mp::kFormatNtfs, false, disk.volume);
    std::string why, name;
    ASSERT_EQ(mp::kFormatToolsRan, formatter.Format(existing, &why)) << why;
    ASSERT_EQ(1, formatter.FileSystemName(existing, &name));
    EXPECT_EQ("NTFS", name);
}

}  // namespace
